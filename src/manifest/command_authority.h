#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "manifest/permission_table.h"
#include "manifest/service_manifest.h"

namespace dorvexa::manifest {

// Where a page call comes from, as the engine tells it (never as the page claims it).
struct CallOrigin {
    // The page belongs to the application's own local origin.
    bool local = false;
    // The page's address (for a remote page).
    std::string url;
};

// Scope values that grants (through their scope_ref) or whole services attach to commands.
struct ScopeValues {
    std::vector<Json> allow;
    std::vector<Json> deny;
};
struct ScopeTables {
    std::map<std::uint64_t, ScopeValues> by_grant;
    std::map<std::string, ScopeValues> by_service;

    bool empty() const { return by_grant.empty() && by_service.empty(); }
};

// Every command call of a page is checked against this; built once, then only read, from
// any thread without a lock.
class CommandAuthority {
  public:
    CommandAuthority() = default;
    CommandAuthority(ManifestMap manifests, PermissionTable allowed, PermissionTable denied = {},
                     ScopeTables scopes = {});

    // True when the command (key "plugin:<service>|<command>") may be called by the page
    // of that origin in the window and web view with these labels. The call rule: a
    // denied entry for the key whose origin rule matches the page refuses; a key the
    // allowed table lacks is refused; otherwise one grant whose origin rule matches the
    // page and whose window (or web-view) patterns match the labels allows it. Allocates
    // nothing (but for a page URL whose canonical form exceeds 4 KiB).
    bool allows(std::string_view key, const CallOrigin& origin, std::string_view window_label,
                std::string_view webview_label) const;

    const ManifestMap& manifests() const { return m_manifests; }
    const PermissionTable& allowed() const { return m_allowed; }
    const PermissionTable& denied() const { return m_denied; }
    const ScopeTables& scopes() const { return m_scopes; }

  private:
    ManifestMap m_manifests;
    PermissionTable m_allowed;
    PermissionTable m_denied;
    ScopeTables m_scopes;
};

// The error text a refused call answers with: "Command <key> not allowed by ACL".
std::string refusal_text(std::string_view key);

}  // namespace dorvexa::manifest
