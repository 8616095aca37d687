/*
 * Canonicalizes absolute URL text and records where each part lies in the result. canonicalize
 * writes the lower-cased scheme, then the authority through write_authority and write_host (IPv4
 * hosts through write_ipv4), then the path through write_path or as opaque text, then the query
 * and fragment through encode. It stores each part's offsets in a Layout. Because it is a template
 * over an output sink, parse_url fills a growing StringOut and parse_url_into fills a FixedOut
 * over caller storage. Tabs, line feeds and carriage returns are removed before canonicalize runs.
 * make_view then turns the Layout offsets into views over the finished text.
 */
#include "base/url.h"

#include <array>
#include <cstring>

namespace dorvexa {
namespace {

enum class UrlError {
    no_scheme,
    missing_host,
    bad_host,
    non_ascii_host,
    bad_ipv4,
    bad_ipv6,
    bad_port,
    too_long,
};

// The return after the switch covers values outside the listed enumerators.
const char* describe(UrlError error) {
    switch (error) {
        case UrlError::no_scheme:
            return "not an absolute URL (no scheme)";
        case UrlError::missing_host:
            return "the URL has no host";
        case UrlError::bad_host:
            return "the host holds a forbidden character";
        case UrlError::non_ascii_host:
            return "the host is not ASCII";
        case UrlError::bad_ipv4:
            return "the host is not a valid IPv4 address";
        case UrlError::bad_ipv6:
            return "the host is not a valid IPv6 address";
        case UrlError::bad_port:
            return "the port is not a number from 0 to 65535";
        case UrlError::too_long:
            return "the URL is too long";
    }
    return "invalid URL";
}

// Where the parts lie in the canonical text.
struct Span {
    // Offsets into the output text, begin inclusive and end exclusive, as make_view takes end
    // minus begin characters.
    std::size_t begin = 0;
    std::size_t end = 0;
};
struct Layout {
    Span scheme, username, password, host, path;
    // Set only when a port is written, so a port equal to the scheme's default leaves it empty.
    std::optional<std::uint16_t> port;
    // Empty optionals mean the text had no '?' or '#'. A present but empty span means the
    // delimiter appeared with nothing after it.
    std::optional<Span> query, fragment;
};

// Output into a caller's fixed buffer; overflow is remembered and reported at the end.
class FixedOut {
  public:
    // Once the buffer is full, further characters are dropped and the flag is set. size() then
    // stops growing, canonicalize still runs to the end, and its final check turns the flag into
    // too_long.
    explicit FixedOut(std::span<char> storage) : m_storage(storage) {}
    void push_back(char c) {
        if (m_size < m_storage.size())
            m_storage[m_size++] = c;
        else
            m_overflow = true;
    }
    void append(std::string_view s) {
        for (char c : s)
            push_back(c);
    }
    void truncate(std::size_t n) { m_size = n; }
    // An insert that would not fit sets the overflow flag and changes nothing. Otherwise the tail
    // from at is moved right with memmove, because the source and destination overlap.
    void insert(std::size_t at, std::string_view s) {
        if (m_size + s.size() > m_storage.size()) {
            m_overflow = true;
            return;
        }
        std::memmove(m_storage.data() + at + s.size(), m_storage.data() + at, m_size - at);
        std::memcpy(m_storage.data() + at, s.data(), s.size());
        m_size += s.size();
    }
    std::size_t size() const { return m_size; }
    std::string_view view() const { return {m_storage.data(), m_size}; }
    bool overflow() const { return m_overflow; }

  private:
    std::span<char> m_storage;
    std::size_t m_size = 0;
    bool m_overflow = false;
};

// The growable sink used by parse_url; it never overflows, so canonicalize's final too_long check
// cannot trigger with it.
class StringOut {
  public:
    void push_back(char c) { m_text.push_back(c); }
    void append(std::string_view s) { m_text.append(s); }
    void truncate(std::size_t n) { m_text.resize(n); }
    void insert(std::size_t at, std::string_view s) { m_text.insert(at, s); }
    std::size_t size() const { return m_text.size(); }
    std::string_view view() const { return m_text; }
    bool overflow() const { return false; }
    std::string take() { return std::move(m_text); }

  private:
    std::string m_text;
};

constexpr bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr int hex_value(char c) {
    // Assumes c is a hex digit; callers check is_hex first.
    return is_digit(c) ? c - '0' : lower(c) - 'a' + 10;
}

// The second argument must already be lower case; only the first is folded, so "%2E" matches
// "%2e".
bool equals_lower(std::string_view text, std::string_view lower_text) {
    if (text.size() != lower_text.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != lower_text[i])
            return false;
    return true;
}

enum class EncodeSet { c0, fragment, query, special_query, path, userinfo };

// Every byte below 0x20 or above 0x7e, including DEL, is always encoded. The sets then nest: path
// adds ?, ^, `, { and } to the query set, and userinfo adds further delimiters to path. For
// example, '#' is written as "%23" in a query but left alone in the c0 set.
bool needs_encoding(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7e)
        return true;
    const auto query = [c] { return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; };
    const auto path = [&] {
        return query() || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    };
    switch (set) {
        case EncodeSet::c0:
            return false;
        case EncodeSet::fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::query:
            return query();
        case EncodeSet::special_query:
            return query() || c == '\'';
        case EncodeSet::path:
            return path();
        case EncodeSet::userinfo:
            return path() || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' ||
                   c == '\\' || c == ']' || c == '|';
    }
    return true;
}

template <class Out>
void encode(Out& out, std::string_view text, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (needs_encoding(c, set)) {
            out.push_back('%');
            // The high and low nibbles pick the hex digits: a space, 0x20, becomes "%20".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xf]);
        } else {
            out.push_back(ch);
        }
    }
}

// Adds control bytes, '%' and DEL to the host set; it is applied after percent-decoding, so "%2F"
// decoded to '/' is refused too.
bool is_forbidden_domain_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return is_forbidden_host_char(c) || u < 0x20 || c == '%' || u == 0x7f;
}

// The last label of a domain decides whether it is read as an IPv4 address.
bool ends_in_a_number(std::string_view host) {
    // One trailing dot is ignored: "1.2.3.4." is judged by "4". A host made only of a dot is not a
    // number.
    if (!host.empty() && host.back() == '.') {
        host.remove_suffix(1);
        if (host.empty())
            return false;
    }
    const std::size_t dot = host.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    // "a.." becomes "a." after the trailing dot is removed, which leaves an empty last label, so
    // it is not a number.
    if (last.empty())
        return false;
    bool digits = true;
    for (char c : last)
        digits = digits && is_digit(c);
    if (digits)
        return true;
    // A bare "0x" counts as a number because its empty hex tail passes the loop; ipv4_number then
    // reads it as 0.
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
        for (char c : last.substr(2))
            if (!is_hex(c))
                return false;
        return true;
    }
    return false;
}

// One part of an IPv4 address: decimal, octal with a leading 0, hexadecimal with 0x.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty())
        return std::nullopt;
    int radix = 10;
    // A lone "0" stays decimal because the octal branch needs two characters. "010" reads as octal
    // 8 and "0x1F" as 31.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int digit = 0;
        if (radix == 16 && is_hex(c))
            digit = hex_value(c);
        else if (radix == 10 && is_digit(c))
            digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7')
            digit = c - '0';
        else
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        // Capping keeps the next multiplication from wrapping 64 bits. The capped value is above
        // every limit write_ipv4 allows, so such a part is still rejected.
        if (value > 0xffffffffULL * 256)
            value = 0xffffffffULL * 256;  // saturate: too big anyway
    }
    return value;
}

template <class Out>
std::optional<UrlError> write_ipv4(Out& out, std::string_view host) {
    if (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    std::array<std::uint64_t, 4> parts{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::string_view piece =
            host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
        // Checked before the piece is parsed, so a fifth piece fails even when it would be a valid
        // number.
        if (count == 4)
            return UrlError::bad_ipv4;
        const auto number = ipv4_number(piece);
        // Empty pieces fail here, so "1..2" is refused, and so is "1.2.3.4..", which keeps an
        // empty last piece after one trailing dot is removed.
        if (!number)
            return UrlError::bad_ipv4;
        parts[count++] = *number;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    for (std::size_t i = 0; i + 1 < count; ++i)
        if (parts[i] > 255)
            return UrlError::bad_ipv4;
    // The last part fills all the bytes the earlier parts leave free: with 1 part the limit is
    // 2^32, with 2 it is 2^24, with 3 it is 2^16 and with 4 it is 2^8.
    const std::uint64_t limit = 1ULL << (8 * (5 - count));
    if (parts[count - 1] >= limit)
        return UrlError::bad_ipv4;
    std::uint64_t address = parts[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i)
        address += parts[i] << (8 * (3 - i));
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto octet = static_cast<unsigned>((address >> shift) & 0xff);
        char digits[3];
        int n = 0;
        unsigned v = octet;
        // The decimal digits come out lowest first, so they are buffered and then pushed in
        // reverse. An octet is at most 255, so three digits suffice.
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0)
            out.push_back(digits[--n]);
        if (shift != 0)
            out.push_back('.');
    }
    return std::nullopt;
}

template <class Out>
std::optional<UrlError> write_host(Out& out, std::string_view host, bool special) {
    if (!host.empty() && host.front() == '[') {
        // "[::]" is the shortest accepted form. Only hex digits, ':' and '.' may appear, at least
        // one ':' is required, and the text is copied lower-cased with its brackets.
        if (host.size() < 4 || host.back() != ']')
            return UrlError::bad_ipv6;
        bool colon = false;
        for (char c : host.substr(1, host.size() - 2)) {
            if (!is_hex(c) && c != ':' && c != '.')
                return UrlError::bad_ipv6;
            colon = colon || c == ':';
        }
        if (!colon)
            return UrlError::bad_ipv6;
        for (char c : host)
            out.push_back(lower(c));
        return std::nullopt;
    }
    if (!special) {
        // An opaque host: only percent-encoded, and lower-cased so that hosts compare without case.
        // The hex digits of an escape are upper-cased instead, as those the encoding writes, so
        // that the canonical text parses to itself.
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (std::size_t i = 0; i < host.size(); ++i) {
            const char ch = host[i];
            if (is_forbidden_host_char(ch))
                return UrlError::bad_host;
            const auto c = static_cast<unsigned char>(ch);
            // A well-formed escape keeps its value with upper-case digits: "A%2fB" becomes
            // "a%2Fb". A '%' without two hex digits after it is copied as a plain character.
            if (ch == '%' && i + 2 < host.size() && is_hex(host[i + 1]) && is_hex(host[i + 2])) {
                out.push_back('%');
                out.push_back(kHex[hex_value(host[i + 1])]);
                out.push_back(kHex[hex_value(host[i + 2])]);
                i += 2;
            } else if (needs_encoding(c, EncodeSet::c0)) {
                out.push_back('%');
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xf]);
            } else {
                out.push_back(lower(ch));
            }
        }
        return std::nullopt;
    }
    // A special host: percent-decoded, then checked and lower-cased as an ASCII domain.
    std::array<char, 256> domain_buffer;  // a DNS name has at most 253 characters
    std::size_t n = 0;
    for (std::size_t i = 0; i < host.size(); ++i) {
        char c = host[i];
        // Decoding comes before the checks, so "%41" is read as 'A' and stored as 'a'.
        if (c == '%' && i + 2 < host.size() && is_hex(host[i + 1]) && is_hex(host[i + 2])) {
            c = static_cast<char>(hex_value(host[i + 1]) * 16 + hex_value(host[i + 2]));
            i += 2;
        }
        if (static_cast<unsigned char>(c) >= 0x80)
            return UrlError::non_ascii_host;
        if (is_forbidden_domain_char(c))
            return UrlError::bad_host;
        // Hosts longer than the buffer are refused as bad_host rather than truncated.
        if (n == domain_buffer.size())
            return UrlError::bad_host;
        domain_buffer[n++] = lower(c);
    }
    const std::string_view domain(domain_buffer.data(), n);
    if (domain.empty())
        return UrlError::missing_host;
    // A domain whose last label is numeric must be a valid IPv4 address; write_ipv4's error
    // becomes the host's error.
    if (ends_in_a_number(domain))
        return write_ipv4(out, domain);
    out.append(domain);
    return std::nullopt;
}

bool is_single_dot(std::string_view s) {
    return s == "." || equals_lower(s, "%2e");
}
bool is_double_dot(std::string_view s) {
    return s == ".." || equals_lower(s, ".%2e") || equals_lower(s, "%2e.") ||
           equals_lower(s, "%2e%2e");
}

// A hierarchical path: segments joined by "/", dot segments resolved.
template <class Out>
void write_path(Out& out, std::string_view path, bool special, std::size_t path_begin) {
    const auto is_separator = [special](char c) { return c == '/' || (special && c == '\\'); };
    // An empty special path becomes "/"; an empty non-special path stays empty.
    if (path.empty()) {
        if (special)
            out.push_back('/');
        return;
    }
    if (is_separator(path.front()))
        path.remove_prefix(1);
    std::size_t start = 0;
    while (true) {
        std::size_t end = start;
        while (end < path.size() && !is_separator(path[end]))
            ++end;
        const std::string_view segment = path.substr(start, end - start);
        const bool last = end == path.size();
        // "/a/b/../c" writes "/a/b", cuts back to "/a" at "..", then adds "/c", giving "/a/c". A
        // final "..", as in "/a/b/..", leaves "/a/", because a trailing dot segment keeps its
        // slash.
        if (is_double_dot(segment)) {
            const std::size_t slash = out.view().rfind('/');
            if (slash != std::string_view::npos && slash >= path_begin)
                out.truncate(slash);
            if (last)
                out.push_back('/');
        } else if (is_single_dot(segment)) {
            if (last)
                out.push_back('/');
        } else {
            // Empty segments are kept, so "a//b" becomes "/a//b", and a trailing separator yields
            // a final empty segment that writes "/".
            out.push_back('/');
            encode(out, segment, EncodeSet::path);
        }
        if (last)
            break;
        start = end + 1;
    }
    // Ensures a special URL's path is never empty.
    if (special && out.size() == path_begin)
        out.push_back('/');
}

template <class Out>
std::optional<UrlError> write_authority(Out& out, Layout& layout, std::string_view authority,
                                        bool special, std::string_view scheme) {
    std::string_view username, password, hostport = authority;
    // The last '@' separates the userinfo, so earlier ones stay in the username and are encoded:
    // "u@v@host" gives the username "u%40v".
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        hostport = authority.substr(at + 1);
        // The password starts after the first ':', and any later ':' stays in the password, where
        // it is encoded.
        const std::size_t colon = userinfo.find(':');
        username = userinfo.substr(0, colon);
        if (colon != std::string_view::npos)
            password = userinfo.substr(colon + 1);
        if (hostport.empty())
            return UrlError::missing_host;
    }
    std::string_view host = hostport, port_text;
    bool has_port = false;
    // For a bracketed host, the port may only follow the ']', because the address itself holds
    // colons.
    if (!hostport.empty() && hostport.front() == '[') {
        const std::size_t close = hostport.find(']');
        if (close == std::string_view::npos)
            return UrlError::bad_ipv6;
        host = hostport.substr(0, close + 1);
        const std::string_view after = hostport.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return UrlError::bad_host;
            port_text = after.substr(1);
            has_port = true;
        }
    } else if (const std::size_t colon = hostport.find(':'); colon != std::string_view::npos) {
        host = hostport.substr(0, colon);
        port_text = hostport.substr(colon + 1);
        has_port = true;
    }
    // An empty host is allowed only for a non-special scheme with no username, password or port
    // digits.
    if (host.empty() && (special || !username.empty() || !password.empty() || !port_text.empty()))
        return UrlError::missing_host;

    out.append("//");
    // Both credential spans default to empty spans just after "//", so they are valid even when
    // the URL has no userinfo.
    layout.username = layout.password = {out.size(), out.size()};
    if (!username.empty() || !password.empty()) {
        layout.username.begin = out.size();
        encode(out, username, EncodeSet::userinfo);
        layout.username.end = out.size();
        if (!password.empty()) {
            out.push_back(':');
            layout.password.begin = out.size();
            encode(out, password, EncodeSet::userinfo);
            layout.password.end = out.size();
        } else {
            layout.password = {out.size(), out.size()};
        }
        out.push_back('@');
    }
    layout.host.begin = out.size();
    if (auto error = write_host(out, host, special))
        return error;
    layout.host.end = out.size();

    // An empty port text, as in "h:", writes nothing, so the colon is dropped.
    if (has_port && !port_text.empty()) {
        std::uint32_t value = 0;
        for (char c : port_text) {
            if (!is_digit(c))
                return UrlError::bad_port;
            // The limit is checked after every digit in 32 bits, so long digit strings cannot wrap
            // before they are rejected.
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            if (value > 65535)
                return UrlError::bad_port;
        }
        const auto port = static_cast<std::uint16_t>(value);
        if (default_port(scheme) != port) {
            layout.port = port;
            out.push_back(':');
            char digits[5];
            int n = 0;
            do {
                digits[n++] = static_cast<char>('0' + value % 10);
                value /= 10;
            } while (value != 0);
            while (n > 0)
                out.push_back(digits[--n]);
        }
    }
    return std::nullopt;
}

// Writes the canonical form of `in` (already free of tabs and line feeds) and its layout.
template <class Out>
std::optional<UrlError> canonicalize(std::string_view in, Out& out, Layout& layout) {
    // Leading and trailing bytes up to 0x20, that is control characters and spaces, are removed
    // before the scheme is read.
    while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20)
        in.remove_prefix(1);
    while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20)
        in.remove_suffix(1);

    std::size_t colon = 0;
    if (in.empty() || !is_alpha(in[0]))
        return UrlError::no_scheme;
    while (colon < in.size() && (is_alpha(in[colon]) || is_digit(in[colon]) || in[colon] == '+' ||
                                 in[colon] == '-' || in[colon] == '.'))
        ++colon;
    if (colon == in.size() || in[colon] != ':')
        return UrlError::no_scheme;
    for (char c : in.substr(0, colon))
        out.push_back(lower(c));
    // The scheme span starts at 0 because both callers pass an empty sink.
    layout.scheme = {0, colon};
    out.push_back(':');

    // A scheme longer than eight characters leaves scheme empty, so it is treated as non-special,
    // not file, and without a default port.
    std::array<char, 8> scheme_buffer{};
    std::string_view scheme;
    if (colon <= scheme_buffer.size()) {
        for (std::size_t i = 0; i < colon; ++i)
            scheme_buffer[i] = lower(in[i]);
        scheme = std::string_view(scheme_buffer.data(), colon);
    }
    const bool special = is_special_scheme(scheme);
    const bool file = scheme == "file";
    const auto is_separator = [special](char c) { return c == '/' || (special && c == '\\'); };

    std::string_view rest = in.substr(colon + 1);
    // The fragment is split off first, so a '?' after '#' belongs to the fragment.
    const std::size_t hash = rest.find('#');
    std::string_view before_hash = rest.substr(0, hash);
    const std::size_t question = before_hash.find('?');
    std::string_view hierarchy = before_hash.substr(0, question);

    bool has_host = false;
    if (file) {
        has_host = true;
        std::string_view host;
        if (hierarchy.size() >= 2 && is_separator(hierarchy[0]) && is_separator(hierarchy[1])) {
            hierarchy.remove_prefix(2);
            std::size_t end = 0;
            while (end < hierarchy.size() && !is_separator(hierarchy[end]))
                ++end;
            host = hierarchy.substr(0, end);
            hierarchy.remove_prefix(end);
        }
        out.append("//");
        layout.host.begin = out.size();
        if (!host.empty() && !equals_lower(host, "localhost"))
            if (auto error = write_host(out, host, true))
                return error;
        layout.host.end = out.size();
        layout.username = layout.password = {layout.host.begin, layout.host.begin};
    } else if (special || hierarchy.starts_with("//")) {
        has_host = true;
        // Special schemes skip any number of separators, so "http:example.com" and "http:\\\\x"
        // still reach a host. Other schemes need exactly "//".
        while (special && !hierarchy.empty() && is_separator(hierarchy.front()))
            hierarchy.remove_prefix(1);
        if (!special)
            hierarchy.remove_prefix(2);
        std::size_t end = 0;
        while (end < hierarchy.size() && !is_separator(hierarchy[end]))
            ++end;
        if (auto error = write_authority(out, layout, hierarchy.substr(0, end), special, scheme))
            return error;
        hierarchy.remove_prefix(end);
    }

    layout.path.begin = out.size();
    if (has_host || hierarchy.starts_with("/")) {
        write_path(out, hierarchy, special, layout.path.begin);
        // Without a host, a path that starts with an empty segment must not read as one.
        if (!has_host && out.view().substr(layout.path.begin).starts_with("//")) {
            out.insert(layout.path.begin, "/.");
            layout.path.begin += 2;
        }
    } else {
        encode(out, hierarchy, EncodeSet::c0);  // an opaque path
    }
    layout.path.end = out.size();
    // Without an authority, host and credentials become empty spans at the path start.
    if (!has_host)
        layout.host = layout.username = layout.password = {layout.path.begin, layout.path.begin};

    if (question != std::string_view::npos) {
        out.push_back('?');
        const std::size_t begin = out.size();
        encode(out, before_hash.substr(question + 1),
               special ? EncodeSet::special_query : EncodeSet::query);
        layout.query = Span{begin, out.size()};
    }
    if (hash != std::string_view::npos) {
        out.push_back('#');
        const std::size_t begin = out.size();
        encode(out, rest.substr(hash + 1), EncodeSet::fragment);
        layout.fragment = Span{begin, out.size()};
    }
    // Overflow is reported only once the whole text has been attempted, as FixedOut only records
    // it.
    if (out.overflow())
        return UrlError::too_long;
    return std::nullopt;
}

bool has_tab_or_newline(std::string_view s) {
    for (char c : s)
        if (c == '\t' || c == '\n' || c == '\r')
            return true;
    return false;
}

UrlView make_view(std::string_view text, const Layout& layout) {
    const auto part = [text](Span s) { return text.substr(s.begin, s.end - s.begin); };
    UrlView view;
    view.text = text;
    view.scheme = part(layout.scheme);
    view.username = part(layout.username);
    view.password = part(layout.password);
    view.host = part(layout.host);
    view.port = layout.port;
    view.path = part(layout.path);
    if (layout.query)
        view.query = part(*layout.query);
    if (layout.fragment)
        view.fragment = part(*layout.fragment);
    return view;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

Result<Url> parse_url(std::string_view input) {
    std::string filtered;
    // Filtering copies only when such a character is present; otherwise the input is used as
    // given.
    if (has_tab_or_newline(input)) {
        for (char c : input)
            if (c != '\t' && c != '\n' && c != '\r')
                filtered.push_back(c);
        input = filtered;
    }
    StringOut out;
    Layout layout;
    if (auto error = canonicalize(input, out, layout))
        return fail(describe(*error));
    Url url;
    url.text = out.take();
    // The views are taken over url.text, the canonical text now owned by the result.
    const UrlView view = make_view(url.text, layout);
    url.scheme = view.scheme;
    url.username = view.username;
    url.password = view.password;
    url.host = view.host;
    url.port = view.port;
    url.path = view.path;
    if (view.query)
        url.query = std::string(*view.query);
    if (view.fragment)
        url.fragment = std::string(*view.fragment);
    return url;
}

// Returns no value for every failure, whatever its kind. The returned views point into storage.
std::optional<UrlView> parse_url_into(std::string_view input, std::span<char> storage) {
    std::span<char> output = storage;
    if (has_tab_or_newline(input)) {
        // The filtered input takes the front of the storage, the canonical text the rest.
        std::size_t n = 0;
        for (char c : input) {
            if (c == '\t' || c == '\n' || c == '\r')
                continue;
            // If the filtered input alone fills storage, no room is left for the canonical text.
            if (n == storage.size())
                return std::nullopt;
            storage[n++] = c;
        }
        input = std::string_view(storage.data(), n);
        output = storage.subspan(n);
    }
    FixedOut out(output);
    Layout layout;
    if (canonicalize(input, out, layout))
        return std::nullopt;
    return make_view(out.view(), layout);
}

UrlView view_of(const Url& url) {
    UrlView view;
    view.text = url.text;
    view.scheme = url.scheme;
    view.username = url.username;
    view.password = url.password;
    view.host = url.host;
    view.port = url.port;
    view.path = url.path;
    if (url.query)
        view.query = *url.query;
    if (url.fragment)
        view.fragment = *url.fragment;
    return view;
}

// A forbidden host code point of the URL standard (ASCII only: non-ASCII hosts are refused).
bool is_forbidden_host_char(char c) {
    switch (c) {
        case '\0':
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

}  // namespace dorvexa
