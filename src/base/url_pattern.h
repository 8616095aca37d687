#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/url.h"

namespace dorvexa {

// A URL pattern in the constructor-string form of the WHATWG URL Pattern standard, such as
// "https://*.example.com/*": a scheme, then an authority (user, password, host, port), a
// path, a search and a hash, each a pattern of fixed text, "*" (any run of characters, none
// included) and ":name" (one or more characters up to the component's delimiter: "." in the
// host, "/" in the path). An authority that gives no user, password or port requires none,
// and a special scheme's default port counts as no port.
//
// Three defaults of our own widen the standard: an absent or empty search matches any
// search, the same for the hash, and an absent, empty or "/" path matches any path.
//
// Regular-expression groups "(...)", groups "{...}" and the modifiers "?", "+" and "*"
// after a part are refused when compiling rather than half-supported; so is a relative
// pattern (one without a scheme). Compiled once; matching allocates nothing, but
// for a component with two or more wildcards, which keeps a table of the positions tried so
// that no address makes it backtrack for long.
class UrlPattern {
  public:
    [[nodiscard]] static Result<UrlPattern> compile(std::string_view text);

    const std::string& text() const { return m_text; }

    bool matches(const UrlView& url) const;
    // Parses `url` first; a text that is no valid absolute URL matches nothing. Allocates
    // only for a URL whose canonical form exceeds 4 KiB.
    bool matches(std::string_view url) const;

    struct Part {
        enum class Kind { text, segment, any } kind;
        std::string text;  // canonical form, for Kind::text
    };
    struct Component {
        bool any = false;         // matches every value
        std::vector<Part> parts;  // otherwise the whole value must match these
    };
    enum ComponentIndex {
        protocol,
        username,
        password,
        hostname,
        port,
        pathname,
        search,
        hash,
        component_count
    };

    const Component& component(ComponentIndex index) const { return m_components[index]; }

  private:
    std::string m_text;
    std::array<Component, component_count> m_components;
};

}  // namespace dorvexa
