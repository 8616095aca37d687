/*
 * Checks browser addresses and hands them to GIO's default URI handler. check_browser_address
 * accepts only absolute http or https addresses whose lower-cased scheme has a default handler.
 * launch_in_browser starts an asynchronous launch, and on_launched runs when it completes and logs
 * a failure. The address copy made for the launch travels as callback data and is wrapped in a
 * GCharPtr there.
 */
#include "platform/gtk/desktop/browser_opener.h"

#include <gio/gio.h>

#include <fmt/format.h>

#include "base/log.h"
#include "platform/gtk/glib_ownership.h"

namespace dorvexa::platform::gtk {
namespace {

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
    const GCharPtr url(static_cast<char*>(data));
    GErrorPtr error;
    if (!g_app_info_launch_default_for_uri_finish(result, into(error)))
        log_err(fmt::format("[shell] opening {} in the browser failed: {}", url.get(),
                            error_text(error.get())));
}

}  // namespace

Result<void> check_browser_address(const std::string& url) {
    // g_uri_parse_scheme gives null when the address has no valid scheme prefix, as with a bare
    // host name or a relative path.
    const GCharPtr scheme(g_uri_parse_scheme(url.c_str()));
    if (scheme == nullptr)
        return fail(fmt::format("not an absolute address: {}", url));
    const std::string name = GCharPtr(g_ascii_strdown(scheme.get(), -1)).get();
    if (name != "http" && name != "https")
        return fail(
            fmt::format("only http and https addresses open in the browser, not {}:", name));
    const GObjectPtr<GAppInfo> handler(g_app_info_get_default_for_uri_scheme(name.c_str()));
    if (handler == nullptr)
        return fail(fmt::format("no default application handles {} addresses", name));
    return {};
}

void launch_in_browser(const std::string& url) {
    // The strdup'd copy outlives the caller's string, which may be gone before the launch
    // completes; on_launched takes it over.
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, on_launched,
                                            g_strdup(url.c_str()));
}

}  // namespace dorvexa::platform::gtk
