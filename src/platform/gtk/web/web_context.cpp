#include "platform/gtk/web/web_context.h"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "base/whole_file.h"
#include "build_settings.h"
#include "platform/gtk/glib_ownership.h"
#include "platform/gtk/web/asset_scheme.h"

namespace dorvexa::platform::gtk {
namespace {

// Test builds trust the test server's certificate for the test hosts, and only for them.
void trust_test_certificate(WebKitWebContext* context) {
    if constexpr (settings::kTestBuild) {
        if (settings::kTrustedTestCertificate.empty())
            return;
        const std::string pem(settings::kTrustedTestCertificate);
        GErrorPtr error;
        const GObjectPtr<GTlsCertificate> certificate(
            g_tls_certificate_new_from_pem(pem.c_str(), -1, into(error)));
        if (certificate == nullptr) {
            log_err(
                fmt::format("[shell] test certificate not usable: {}", error_text(error.get())));
            return;
        }
        constexpr std::array kTestHosts = {"app.dorvexa.test",   "dorvexa.test",
                                           "other.dorvexa.test", "deep.sub.dorvexa.test",
                                           "xdorvexa.test",      "dorvexa.test.evil.test"};
        for (const char* host : kTestHosts)
            webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), host);
    }
}

}  // namespace

Result<GObjectPtr<WebKitWebContext>> make_web_context(const WebContextOptions& options,
                                                      const AssetTable& assets) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(options.web_extension_dir / kWebExtensionFile, error))
        return fail(fmt::format("the web-process extension is missing: {}",
                                (options.web_extension_dir / kWebExtensionFile).string()));

    const std::string data_dir = (options.app_data_dir / "webview" / "data").string();
    const std::string cache_dir = (options.app_data_dir / "webview" / "cache").string();
    // The engine would make them by the umask; they hold the pages' storage, which mirrors the
    // session. One that cannot be made (a read-only folder) is the engine's to cope with.
    for (const std::string& folder : {data_dir, cache_dir})
        (void)create_private_folders(folder);
    const GObjectPtr<WebKitWebsiteDataManager> data_manager(
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr));
    // No process swap on cross-site navigations: the navigation gate refuses a top-level
    // request by failing it, and with a swap the engine would already have given up the
    // current page by then (it turns blank instead of staying).
    GObjectPtr<WebKitWebContext> owned(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager.get(),
                     "process-swap-on-cross-site-navigation-enabled", FALSE, nullptr)));
    WebKitWebContext* context = owned.get();

    // Before the first web process starts: every process loads the extension.
    const std::string extension_dir = options.web_extension_dir.string();
    webkit_web_context_set_web_extensions_directory(context, extension_dir.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new_string(options.gate_socket_name.c_str()));

    register_asset_scheme(context, assets);
    trust_test_certificate(context);
    return owned;
}

}  // namespace dorvexa::platform::gtk
