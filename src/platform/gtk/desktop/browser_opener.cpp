#include "platform/gtk/desktop/browser_opener.h"

#include <gio/gio.h>

#include <fmt/format.h>

#include "base/log.h"

namespace dorvexa::platform::gtk {
namespace {

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
    char* url = static_cast<char*>(data);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
        log_err(fmt::format("[shell] opening {} in the browser failed: {}", url, error->message));
        g_error_free(error);
    }
    g_free(url);
}

}  // namespace

Result<void> check_browser_address(const std::string& url) {
    char* scheme = g_uri_parse_scheme(url.c_str());
    if (scheme == nullptr)
        return fail(fmt::format("not an absolute address: {}", url));
    char* lower = g_ascii_strdown(scheme, -1);
    g_free(scheme);
    const std::string name = lower;
    g_free(lower);
    if (name != "http" && name != "https")
        return fail(
            fmt::format("only http and https addresses open in the browser, not {}:", name));
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(name.c_str());
    if (handler == nullptr)
        return fail(fmt::format("no default application handles {} addresses", name));
    g_object_unref(handler);
    return {};
}

void launch_in_browser(const std::string& url) {
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, on_launched,
                                            g_strdup(url.c_str()));
}

}  // namespace dorvexa::platform::gtk
