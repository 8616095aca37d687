/*
 * Compiles a URL pattern string into eight components and tests URLs against them. tokenize turns
 * the text into tokens. compile cuts the token list at the scheme's ':', an optional '//', '@',
 * the host's ':', the search '?' and '#'. compile_component then turns each run into parts whose
 * fixed text is written as the URL parser would write it. Components the pattern leaves out get
 * defaults: the authority parts must be empty, and the path, search and hash match anything.
 * Matching parses the URL into a stack buffer, falls back to an allocating parse for long inputs,
 * and runs PartMatcher on each component in turn, stopping at the first that fails.
 */
#include "base/url_pattern.h"

#include <algorithm>

#include "base/url.h"

#include <charconv>
#include <span>

#include <fmt/format.h>

namespace dorvexa {
namespace {

using Part = UrlPattern::Part;
using Component = UrlPattern::Component;

// One lexical unit of a pattern. For name and asterisk tokens the value stays 0, and a name token
// keeps no name, since matching captures nothing.
struct Token {
    enum class Kind { character, escaped, name, asterisk, modifier } kind;
    char value = 0;  // the character, escaped character or modifier
};

constexpr bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_name_start(char c) {
    return is_alpha(c) || c == '_' || c == '$';
}
constexpr bool is_name_part(char c) {
    return is_name_start(c) || is_digit(c);
}
constexpr char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

Result<std::vector<Token>> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '*':
                tokens.push_back({Token::Kind::asterisk});
                break;
            case '?':
            case '+':
                tokens.push_back({Token::Kind::modifier, c});
                break;
            case '\\':
                if (i + 1 == text.size())
                    return fail("a backslash ends the pattern");
                // The escaped character becomes its own token and the index skips past it, so "\*"
                // is a literal asterisk rather than a wildcard.
                tokens.push_back({Token::Kind::escaped, text[++i]});
                break;
            case '(':
            case ')':
            case '{':
            case '}':
                // Any bracket is refused outright, closing ones included.
                return fail(fmt::format("groups (\"{}\") are not supported", c));
            case ':':
                if (i + 1 < text.size() && is_name_start(text[i + 1])) {
                    ++i;
                    while (i + 1 < text.size() && is_name_part(text[i + 1]))
                        ++i;
                    tokens.push_back({Token::Kind::name});
                    break;
                }
                [[fallthrough]];
            default:
                tokens.push_back({Token::Kind::character, c});
        }
    }
    return tokens;
}

using Tokens = std::span<const Token>;

// True only for an unescaped character token, so an escaped ':' or '/' never splits the pattern.
// An out-of-range index answers false, which lets callers look ahead without bounds checks.
bool is_char(Tokens t, std::size_t i, char c) {
    return i < t.size() && t[i].kind == Token::Kind::character && t[i].value == c;
}

// A "?" starts the search unless it modifies the part before it.
bool is_search_prefix(Tokens t, std::size_t i) {
    if (i >= t.size() || t[i].kind != Token::Kind::modifier || t[i].value != '?')
        return false;
    // After a name or asterisk the '?' is a modifier, which compile_component refuses; anywhere
    // else, including at index 0, it opens the search.
    return i == 0 || (t[i - 1].kind != Token::Kind::name && t[i - 1].kind != Token::Kind::asterisk);
}

// Index of the first character token c in [from, to), or to itself when there is none; callers
// compare the result with to to test for absence.
std::size_t find_char(Tokens t, std::size_t from, std::size_t to, char c) {
    for (std::size_t i = from; i < to; ++i)
        if (is_char(t, i, c))
            return i;
    return to;
}

// A pattern's host part also refuses "%": patterns name hosts literally.
bool is_forbidden_pattern_host_char(char c) {
    return c == '%' || is_forbidden_host_char(c);
}

// Fixed text as the URL parser would write it, so that it compares with parsed URLs.
// An opaque path ("mailto:x") is encoded as the URL parser encodes it: control and non-ASCII
// bytes only.
Result<void> append_canonical(std::string& out, char c, UrlPattern::ComponentIndex index,
                              bool opaque_path) {
    // A byte is encoded as '%' and the upper-case hex digits of its high and low nibbles; for
    // example a space (0x20) becomes "%20".
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto u = static_cast<unsigned char>(c);
    const auto percent = [&] {
        out.push_back('%');
        out.push_back(kHex[u >> 4]);
        out.push_back(kHex[u & 0xf]);
    };
    // Control bytes and bytes from 0x7F up are encoded in every percent-encoded component; each
    // component then adds its own set of ASCII characters.
    const bool outside = u < 0x20 || u > 0x7e;
    switch (index) {
        case UrlPattern::protocol:
            // Scheme and host are lower-cased like a parsed URL's, and a character that cannot
            // appear in them fails compilation instead of being encoded.
            if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.')
                return fail(fmt::format("\"{}\" cannot stand in a scheme", c));
            out.push_back(lower(c));
            return {};
        case UrlPattern::hostname:
            if (is_forbidden_pattern_host_char(c))
                return fail(fmt::format("\"{}\" cannot stand in a host", c));
            out.push_back(lower(c));
            return {};
        case UrlPattern::port:
            if (!is_digit(c))
                return fail(fmt::format("\"{}\" cannot stand in a port", c));
            out.push_back(c);
            return {};
        case UrlPattern::username:
        case UrlPattern::password:
            if (outside ||
                std::string_view(" \"#<>?`{}/:;=@[\\]^|").find(c) != std::string_view::npos)
                percent();
            else
                out.push_back(c);
            return {};
        case UrlPattern::pathname:
            if (outside ||
                (!opaque_path && std::string_view(" \"#<>?`{}^").find(c) != std::string_view::npos))
                percent();
            else
                out.push_back(c);
            return {};
        case UrlPattern::search:
            if (outside || std::string_view(" \"#<>'").find(c) != std::string_view::npos)
                percent();
            else
                out.push_back(c);
            return {};
        case UrlPattern::hash:
            if (outside || std::string_view(" \"<>`").find(c) != std::string_view::npos)
                percent();
            else
                out.push_back(c);
            return {};
        // component_count names no real component; it falls through to the failure below.
        case UrlPattern::component_count:
            break;
    }
    return fail("no such component");
}

// Consecutive characters and escapes merge into a single text part, each name becomes a segment
// and each asterisk an any part. An empty run yields a component with no parts, which matches only
// the empty value. A name or asterisk followed by a modifier or another asterisk fails, as does a
// modifier standing alone.
Result<Component> compile_component(Tokens t, UrlPattern::ComponentIndex index,
                                    bool opaque_path = false) {
    Component component;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const Token& token = t[i];
        switch (token.kind) {
            case Token::Kind::character:
            case Token::Kind::escaped: {
                if (component.parts.empty() || component.parts.back().kind != Part::Kind::text)
                    component.parts.push_back({Part::Kind::text, {}});
                if (auto ok = append_canonical(component.parts.back().text, token.value, index,
                                               opaque_path);
                    !ok)
                    return std::unexpected(ok.error());
                break;
            }
            case Token::Kind::name:
            case Token::Kind::asterisk:
                if (i + 1 < t.size() && (t[i + 1].kind == Token::Kind::modifier ||
                                         t[i + 1].kind == Token::Kind::asterisk))
                    return fail("modifiers after a part are not supported");
                component.parts.push_back(
                    {token.kind == Token::Kind::name ? Part::Kind::segment : Part::Kind::any, {}});
                break;
            case Token::Kind::modifier:
                return fail(fmt::format("unexpected \"{}\"", token.value));
        }
    }
    return component;
}

// No parts and not any, so only the empty value matches; a URL with, say, a username fails a
// pattern that names none.
Component exactly_empty() {
    return Component{};
}
// Marks the component as matching every value without consulting its parts.
Component anything() {
    return Component{.any = true, .parts = {}};
}

// Exactly one text part equal to text; used to recognise special schemes and the bare "/" path.
bool is_literal(const Component& c, std::string_view text) {
    return !c.any && c.parts.size() == 1 && c.parts[0].kind == Part::Kind::text &&
           c.parts[0].text == text;
}

// Matching with wildcards backtracks. With two or more wildcards among the parts, each
// (part, position) that failed is remembered, so a long address costs parts x length steps,
// not a power of its length; with fewer, each text part is tried at most once per position of
// the one wildcard, and no table is kept (nothing is allocated).
class PartMatcher {
  public:
    // The memo table is allocated only when two or more parts are wildcards. It holds one flag for
    // each part index (including the end) and each position (including the end of the value).
    PartMatcher(std::span<const Part> parts, std::string_view value, char delimiter)
        : m_parts(parts), m_value(value), m_delimiter(delimiter) {
        const auto wildcards = std::count_if(
            parts.begin(), parts.end(), [](const Part& p) { return p.kind != Part::Kind::text; });
        if (wildcards >= 2)
            m_failed.assign((parts.size() + 1) * (value.size() + 1), false);
    }

    // Whether the parts from part on match exactly the rest of m_value from at; running out of
    // parts succeeds only at the end of the value. Example: with a value of length 10, part 2 at
    // position 4 uses key 2 * 11 + 4 = 26.
    bool matches(std::size_t part, std::size_t at) {
        if (part == m_parts.size())
            return at == m_value.size();
        const std::size_t key = part * (m_value.size() + 1) + at;
        if (!m_failed.empty() && m_failed[key])
            return false;
        if (try_part(part, at))
            return true;
        // Only failures are recorded; a success returns straight up the whole recursion, so it
        // never needs remembering.
        if (!m_failed.empty())
            m_failed[key] = true;
        return false;
    }

  private:
    // Tries one part at position at and recurses into the remaining parts through matches, which
    // consults and fills the memo.
    bool try_part(std::size_t part, std::size_t at) {
        const Part& p = m_parts[part];
        const std::string_view value = m_value.substr(at);
        switch (p.kind) {
            case Part::Kind::text:
                return value.starts_with(p.text) && matches(part + 1, at + p.text.size());
            case Part::Kind::any:
                // Tries the longest run first, down to the empty run, so an any part also matches
                // nothing.
                for (std::size_t n = value.size() + 1; n-- > 0;)
                    if (matches(part + 1, at + n))
                        return true;
                return false;
            case Part::Kind::segment: {
                // A segment stops before the delimiter and needs at least one character; with
                // delimiter 0 it may run to the end. find returns npos when the delimiter is
                // absent, and min turns that into the remaining length. Example: host "a.b.com" at
                // 0 with delimiter '.' gives limit 1, so a name there can only take "a".
                const std::size_t limit =
                    m_delimiter ? std::min(value.find(m_delimiter), value.size()) : value.size();
                for (std::size_t n = limit; n >= 1; --n)
                    if (matches(part + 1, at + n))
                        return true;
                return false;
            }
        }
        return false;
    }

    std::span<const Part> m_parts;
    std::string_view m_value;
    char m_delimiter;
    std::vector<bool> m_failed;
};

// Builds a fresh matcher per call, so the memo table lives only while one component of one URL is
// tested.
bool match_parts(std::span<const Part> parts, std::string_view value, char delimiter) {
    return PartMatcher(parts, value, delimiter).matches(0, 0);
}

// A delimiter of 0 means none, so segments in these components may span any characters.
bool component_matches(const Component& c, std::string_view value, char delimiter = 0) {
    return c.any || match_parts(c.parts, value, delimiter);
}

}  // namespace

// Splits the token list in the order scheme, authority, path, search, hash, each split looking
// only at character tokens. Every error is prefixed with the whole pattern text, and m_text keeps
// the pattern as written.
Result<UrlPattern> UrlPattern::compile(std::string_view text) {
    const auto failed = [text](const Error& e) {
        return fail(fmt::format("URL pattern \"{}\": {}", text, e.message));
    };
    auto tokenized = tokenize(text);
    if (!tokenized)
        return failed(tokenized.error());
    // t points into tokenized, which lives until compile returns, so every subspan handed to set
    // stays valid.
    const Tokens t = *tokenized;
    const std::size_t n = t.size();

    UrlPattern pattern;
    pattern.m_text = std::string(text);
    auto& c = pattern.m_components;
    // Compiles tokens [from, to) into the component at index; to must not be below from.
    const auto set = [&](ComponentIndex index, std::size_t from, std::size_t to,
                         bool opaque_path = false) -> Result<void> {
        auto compiled = compile_component(t.subspan(from, to - from), index, opaque_path);
        if (!compiled)
            return std::unexpected(compiled.error());
        c[index] = std::move(*compiled);
        return {};
    };

    // The scheme runs to the first unescaped ':' character token; none, or a colon at index 0,
    // means the pattern is relative or has no scheme.
    const std::size_t colon = find_char(t, 0, n, ':');
    if (colon == 0 || colon == n)
        return failed(Error{"a pattern must begin with its scheme"});
    // A '/', '#' or search '?' before the colon also means no scheme comes first, as in "/a:b".
    for (std::size_t i = 0; i < colon; ++i)
        if (is_char(t, i, '/') || is_char(t, i, '?') || is_char(t, i, '#') ||
            is_search_prefix(t, i))
            return failed(Error{"a pattern must begin with its scheme"});
    if (auto ok = set(protocol, 0, colon); !ok)
        return failed(ok.error());

    std::size_t k = colon + 1;
    bool authority = false;
    // "//" after the scheme opens the authority; a literal special scheme opens it even without
    // them.
    if (is_char(t, k, '/') && is_char(t, k + 1, '/')) {
        authority = true;
        k += 2;
    } else {
        for (std::string_view s : {"http", "https", "ws", "wss", "ftp", "file"})
            authority = authority || is_literal(c[protocol], s);
    }

    // Defaults before the authority is read: user, password, host and port must be empty unless
    // the pattern gives them, so a pattern without an authority requires a URL without a host.
    c[username] = c[password] = c[hostname] = c[port] = exactly_empty();
    if (authority) {
        std::size_t end = k;
        // The authority ends at the first '/', '#' or search '?'.
        while (end < n && !is_char(t, end, '/') && !is_char(t, end, '#') &&
               !is_search_prefix(t, end))
            ++end;
        std::size_t host_begin = k;
        // The userinfo runs to the first '@' in the authority, and the password starts after the
        // first ':' within it; a userinfo without ':' sets only the username.
        if (const std::size_t at = find_char(t, k, end, '@'); at != end) {
            const std::size_t split = find_char(t, k, at, ':');
            if (auto ok = set(username, k, split); !ok)
                return failed(ok.error());
            if (split != at)
                if (auto ok = set(password, split + 1, at); !ok)
                    return failed(ok.error());
            host_begin = at + 1;
        }
        std::size_t host_end = host_begin;
        // depth counts brackets so that a ':' inside "[...]" does not end the host; the first ':'
        // at depth 0 starts the port.
        int depth = 0;
        for (; host_end < end; ++host_end) {
            if (is_char(t, host_end, '['))
                ++depth;
            if (is_char(t, host_end, ']'))
                --depth;
            if (depth == 0 && is_char(t, host_end, ':'))
                break;
        }
        // An IPv6 host would need its colons escaped; no pattern of ours has one.
        if (host_begin < host_end && is_char(t, host_begin, '['))
            return failed(Error{"IPv6 hosts are not supported"});
        if (auto ok = set(hostname, host_begin, host_end); !ok)
            return failed(ok.error());
        // The port is compiled only when a ':' was found; "host:" gives an empty run, which
        // matches only a URL without a port.
        if (host_end < end)
            if (auto ok = set(port, host_end + 1, end); !ok)
                return failed(ok.error());
        k = end;
    }

    // Path, search and hash default to matching anything and change only when the pattern gives
    // non-empty text for them.
    c[pathname] = c[search] = c[hash] = anything();
    std::size_t path_end = k;
    while (path_end < n && !is_char(t, path_end, '#') && !is_search_prefix(t, path_end))
        ++path_end;
    if (path_end > k) {
        // Without an authority and without a leading '/', the path is opaque and is encoded the
        // way the URL parser encodes opaque paths.
        if (auto ok = set(pathname, k, path_end, !authority && !is_char(t, k, '/')); !ok)
            return failed(ok.error());
        // A bare "/" path widens to any path, as the header promises.
        if (is_literal(c[pathname], "/"))
            c[pathname] = anything();
    }
    k = path_end;
    if (is_search_prefix(t, k)) {
        const std::size_t end = find_char(t, k + 1, n, '#');
        // A '?' followed directly by '#' or by the end leaves the search matching anything.
        if (end > k + 1)
            if (auto ok = set(search, k + 1, end); !ok)
                return failed(ok.error());
        k = end;
    }
    // Only text after '#' sets the hash; a trailing '#' keeps the default.
    if (is_char(t, k, '#') && k + 1 < n)
        if (auto ok = set(hash, k + 1, n); !ok)
            return failed(ok.error());

    // A special scheme's default port is no port, as in a parsed URL.
    if (c[protocol].parts.size() == 1 && c[protocol].parts[0].kind == Part::Kind::text &&
        !c[port].any && c[port].parts.size() == 1 && c[port].parts[0].kind == Part::Kind::text) {
        const auto default_value = default_port(c[protocol].parts[0].text);
        unsigned value = 0;
        const std::string& digits = c[port].parts[0].text;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc{} || ptr != digits.data() + digits.size() || value > 65535)
            return failed(Error{"the port is not a number from 0 to 65535"});
        if (default_value && *default_value == value)
            c[port] = exactly_empty();
    }
    return pattern;
}

// Writes the port as decimal digits into an eight-byte buffer (five at most are needed); an absent
// port leaves it empty, which an exactly-empty port component accepts. Components are checked in
// order, with host segments stopping at '.' and path segments at '/'. An absent query or fragment
// compares as the empty string, the same as an empty one.
bool UrlPattern::matches(const UrlView& url) const {
    char port_text[8];
    std::size_t port_length = 0;
    if (url.port)
        port_length = static_cast<std::size_t>(
            std::to_chars(port_text, port_text + sizeof port_text, *url.port).ptr - port_text);
    const auto& c = m_components;
    return component_matches(c[protocol], url.scheme) &&
           component_matches(c[username], url.username) &&
           component_matches(c[password], url.password) &&
           component_matches(c[hostname], url.host, '.') &&
           component_matches(c[port], std::string_view(port_text, port_length)) &&
           component_matches(c[pathname], url.path, '/') &&
           component_matches(c[search], url.query.value_or("")) &&
           component_matches(c[hash], url.fragment.value_or(""));
}

bool UrlPattern::matches(std::string_view url) const {
    // With 4096 bytes, any input of up to 1020 bytes (4 * 1020 + 16 = 4096) is settled by the
    // first parse; only longer inputs that failed it are parsed again.
    std::array<char, 4096> storage;
    if (const auto view = parse_url_into(url, storage))
        return matches(*view);
    // A refusal is final only when the storage cannot have been too small. It holds the input
    // freed of tabs and line feeds (when it has any) and then the canonical form, which is at
    // most three times that (percent-encoding) and a few bytes (an IPv4 host written out, a
    // "/" or "//" added).
    if (4 * url.size() + 16 <= storage.size())
        return false;
    // A longer input may have failed only for lack of room, so the allocating parse decides.
    const auto parsed = parse_url(url);
    return parsed && matches(view_of(*parsed));
}

}  // namespace dorvexa
