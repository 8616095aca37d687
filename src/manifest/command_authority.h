#pragma once

#include <string>
#include <string_view>

namespace dorvexa::manifest {

// Where a page call comes from, as the engine tells it (never as the page claims it).
struct CallOrigin {
    // The page belongs to the application's own local origin.
    bool local = false;
    // The page's address (for a remote page).
    std::string url;
};

// Every command call of a page is checked against this. Filled in by the permission data.
class CommandAuthority {
public:
    // True when the command (key "plugin:<service>|<command>") may be called by the page
    // of that origin in the window and web view with these labels.
    bool allows(std::string_view key, const CallOrigin& origin, std::string_view window_label,
                std::string_view webview_label) const;
};

}  // namespace dorvexa::manifest
