#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace dorvexa {

// An absolute URL in canonical form, after the WHATWG URL rules: scheme and host lower-cased,
// the scheme's default port dropped, dot segments of the path resolved, characters outside
// the allowed sets percent-encoded, and the path "/" for a special scheme (http, https, ws,
// wss, ftp, file) that gives none.
//
// Departures, all of them refusals: a host with non-ASCII characters (which would need IDNA)
// is refused rather than converted, and a bracketed IPv6 host is checked for its characters
// and lower-cased but not re-serialised.
struct Url {
    std::string text;  // the whole canonical URL
    std::string scheme;
    std::string username;
    std::string password;
    std::string host;  // empty when the URL has no host
    std::optional<std::uint16_t> port;
    std::string path;
    std::optional<std::string> query;     // without the "?"
    std::optional<std::string> fragment;  // without the "#"
};

// The same parts as views into a canonical text held elsewhere.
struct UrlView {
    std::string_view text;
    std::string_view scheme;
    std::string_view username;
    std::string_view password;
    std::string_view host;
    std::optional<std::uint16_t> port;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

[[nodiscard]] Result<Url> parse_url(std::string_view input);

// A character that may not stand in a host (the URL standard's forbidden host code points).
bool is_forbidden_host_char(char c);

// Parses without allocating: the canonical text is written into `storage` and the view
// refers into it. Nothing when the input is no valid absolute URL or its canonical form
// does not fit.
[[nodiscard]] std::optional<UrlView> parse_url_into(std::string_view input,
                                                    std::span<char> storage);

UrlView view_of(const Url& url);

// The default port of a special scheme, or nothing.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace dorvexa
