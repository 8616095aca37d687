/*
 * Registers the URL schemes named in the "deep-link" plugin settings and answers the deep-link
 * event by bringing the main window forward when the payload checks out. desktop_schemes reads the
 * settings, register_deep_link_schemes registers each scheme through the shell handle, and
 * listen_for_deep_links routes events to on_deep_link.
 */
#include "shell/deep_link.h"

#include "base/url.h"
#include "shell/desktop_integration.h"

namespace dorvexa::shell {

Result<std::vector<std::string>> desktop_schemes(const std::optional<Json>& deep_link_settings) {
    std::vector<std::string> schemes;
    if (!deep_link_settings || !deep_link_settings->is_object())
        return schemes;
    const auto desktop = deep_link_settings->find("desktop");
    if (desktop == deep_link_settings->end() || desktop->is_null())
        return schemes;
    // A desktop value that is neither null nor an object is treated like one without "schemes" and
    // so gives the error.
    const auto list = desktop->is_object() ? desktop->find("schemes") : desktop->end();
    if (list == desktop->end() || !list->is_array())
        return fail("the deep-link settings' desktop part has no list of schemes");
    // One element that is not text fails the whole list, so no partial list is returned.
    for (const auto& scheme : *list) {
        if (!scheme.is_string())
            return fail("a deep-link scheme is not a text");
        schemes.push_back(scheme.get<std::string>());
    }
    return schemes;
}

Result<void> register_deep_link_schemes(const platform::ShellHandle& app) {
    auto schemes = desktop_schemes(app->plugin_settings("deep-link"));
    if (!schemes)
        return std::unexpected(schemes.error());
    // Registration stops at the first failure; schemes before it are not unregistered here.
    for (const auto& scheme : *schemes)
        if (auto registered = app->register_url_scheme(scheme); !registered)
            return registered;
    return {};
}

void listen_for_deep_links(const platform::ShellHandle& app) {
    // The lambda captures the handle by value, so the listener holds its own copy of it.
    app->listen_event(kDeepLinkEvent,
                      [app](const std::string& payload) { on_deep_link(app, payload); });
}

bool is_deep_link_payload(std::string_view payload) {
    // The strict parser allows JSON white space around values and refuses anything after,
    // except that it reads a NUL byte as the end of the text; no JSON text holds one.
    if (payload.find('\0') != std::string_view::npos)
        return false;
    auto parsed = parse_json(payload);
    if (!parsed || !parsed->is_array())
        return false;
    // An empty array passes. Each element must be a text that parses as an address.
    for (const auto& element : *parsed) {
        if (!element.is_string())
            return false;
        if (!parse_url(element.get_ref<const std::string&>()))
            return false;
    }
    return true;
}

void on_deep_link(const platform::ShellHandle& app, const std::string& payload) {
    if (is_deep_link_payload(payload))
        show_main_window(app);
}

}  // namespace dorvexa::shell
