/*
 * Implements a grant's label test, the one-time fill and lookup of the table, and the command-key
 * format.
 */
#include "manifest/permission_table.h"

#include <fmt/format.h>

namespace dorvexa::manifest {

// A match in either list is enough; when both lists are empty, no label passes.
bool CommandGrant::matches_labels(std::string_view window_label,
                                  std::string_view webview_label) const {
    for (const Glob& glob : window_patterns)
        if (glob.matches(window_label))
            return true;
    for (const Glob& glob : webview_patterns)
        if (glob.matches(webview_label))
            return true;
    return false;
}

Result<void> PermissionTable::insert(std::string key, std::vector<CommandGrant> grants) {
    if (grants.empty())
        return fail(fmt::format("command \"{}\" has no grant", key));
    const std::size_t count = grants.size();
    // emplace never overwrites, so a duplicate key leaves both the table and the grant count as
    // they were.
    if (!m_map.emplace(std::move(key), std::move(grants)).second)
        return fail("a command key is inserted twice");
    m_grants += count;
    return {};
}

const std::vector<CommandGrant>* PermissionTable::find(std::string_view key) const {
    // The transparent std::less<> compares the string_view directly, without building a string.
    const auto it = m_map.find(key);
    return it == m_map.end() ? nullptr : &it->second;
}

std::string_view short_service_name(std::string_view service) {
    constexpr std::string_view kCore = "core:";
    return service.starts_with(kCore) ? service.substr(kCore.size()) : service;
}

// ("core:window", "title") gives "plugin:window|title"; ("dialog", "message") gives
// "plugin:dialog|message".
std::string command_key(std::string_view service, std::string_view command) {
    return fmt::format("plugin:{}|{}", short_service_name(service), command);
}

}  // namespace dorvexa::manifest
