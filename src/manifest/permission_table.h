#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/glob.h"
#include "base/result.h"
#include "base/url_pattern.h"

namespace dorvexa::manifest {

// The page comes from the application's own local origin (the embedded files).
struct LocalOrigin {};
// The page comes from outside that origin and its URL matches the pattern.
struct RemoteOrigin {
    UrlPattern pattern;
};
using OriginRule = std::variant<LocalOrigin, RemoteOrigin>;

// One grant of a command: for pages of this origin in windows (or web views) whose labels
// match one of these patterns. It keeps nothing of the permission it came from.
struct CommandGrant {
    OriginRule origin_rule;
    std::vector<Glob> window_patterns;
    std::vector<Glob> webview_patterns;
    std::optional<std::uint64_t> scope_ref;

    bool is_local() const { return std::holds_alternative<LocalOrigin>(origin_rule); }
    // The window's label matches a window pattern, or the web view's a web-view pattern.
    bool matches_labels(std::string_view window_label, std::string_view webview_label) const;
};

// Command key ("plugin:window|title") to its grants, in byte order of the keys. Filled once,
// key by key; afterwards only read. Lookup is by the exact key and allocates nothing.
// A page's call is decided against this table by CommandAuthority::allows
// (manifest/command_authority.h); the grants themselves are built in permission_grants.h.
class PermissionTable {
  public:
    using Map = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

    // A key already present, or an empty grant list, is an error.
    [[nodiscard]] Result<void> insert(std::string key, std::vector<CommandGrant> grants);

    const std::vector<CommandGrant>* find(std::string_view key) const;
    bool empty() const { return m_map.empty(); }
    std::size_t size() const { return m_map.size(); }
    std::size_t grant_count() const { return m_grants; }
    Map::const_iterator begin() const { return m_map.begin(); }
    Map::const_iterator end() const { return m_map.end(); }

  private:
    Map m_map;
    std::size_t m_grants = 0;
};

// The short name of a service in command keys: a core service's name without "core:".
std::string_view short_service_name(std::string_view service);
// "plugin:" + short name + "|" + command.
std::string command_key(std::string_view service, std::string_view command);

}  // namespace dorvexa::manifest
