/*
 * Parses, prints and orders semantic versions. SemVer::parse first splits off build metadata at
 * the first '+' and then a pre-release at the first '-'. It reads the three dot-separated numbers
 * through parse_number and the dotted lists through parse_identifiers; leading-zero rules apply
 * only to numbers and pre-release identifiers. to_string writes the same shape back. operator<=>
 * orders by the three numbers, then the pre-release, then the build metadata, and both lists go
 * through compare_identifiers.
 */
#include "base/semver.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace dorvexa {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Rejects empty or non-digit text and any leading zero except a lone "0", so "007" fails while "0"
// parses. A digit string above the 64-bit maximum makes from_chars report an error, which becomes
// the out-of-range failure.
Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
    if (!is_digits(s))
        return fail(fmt::format("invalid {} number: \"{}\"", what, s));
    if (s.size() > 1 && s[0] == '0')
        return fail(fmt::format("leading zero in {} number: \"{}\"", what, s));
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size())
        return fail(fmt::format("{} number out of range: \"{}\"", what, s));
    return value;
}

// Splits at every '.', so "a..b", ".a" and "a." each contain an empty identifier and fail. With
// numeric_rules set, an all-digit identifier such as "01" is refused. Build metadata passes false,
// so "01" is kept there.
Result<std::vector<std::string>> parse_identifiers(std::string_view s, bool numeric_rules,
                                                   std::string_view what) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = s.find('.', start);
        const std::string_view id =
            s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (id.empty())
            return fail(fmt::format("empty identifier in {}", what));
        if (!std::all_of(id.begin(), id.end(), is_identifier_char))
            return fail(fmt::format("invalid character in {}: \"{}\"", what, id));
        if (numeric_rules && is_digits(id) && id.size() > 1 && id[0] == '0')
            return fail(fmt::format("leading zero in {} identifier: \"{}\"", what, id));
        out.emplace_back(id);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return out;
}

// SemVer 2.0.0 identifier precedence: numeric identifiers compare numerically and rank
// below alphanumeric ones, which compare in ASCII order; a shorter list that is a prefix
// of a longer one ranks lower.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool an = is_digits(a[i]);
        const bool bn = is_digits(b[i]);
        if (an && bn) {
            // Compare as numbers of any length: strip leading zeros, then length, then text.
            auto strip = [](std::string_view v) {
                // An all-zero identifier such as "000" strips to an empty view, which the length
                // test then ranks as the smallest value.
                const auto p = v.find_first_not_of('0');
                return p == std::string_view::npos ? std::string_view{} : v.substr(p);
            };
            const std::string_view x = strip(a[i]);
            const std::string_view y = strip(b[i]);
            // Comparing lengths first works for values of any size: "10" (length 2) ranks above
            // "9" (length 1) before any text is compared.
            if (x.size() != y.size())
                return x.size() <=> y.size();
            if (auto c = x.compare(y); c != 0)
                return c <=> 0;
            // Reached only when the values are equal but the texts differ, which build metadata
            // allows because it keeps leading zeros. "01" and "1" both strip to "1", and the raw
            // comparison puts "01" first, so distinct texts never compare equal.
            if (auto c = a[i].compare(b[i]); c != 0)
                return c <=> 0;
        } else if (an != bn) {
            return an ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = a[i].compare(b[i]); c != 0) {
            return c <=> 0;
        }
    }
    return a.size() <=> b.size();
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    if (text.empty())
        return fail("empty version text");
    std::string_view rest = text;
    std::string_view build_part;
    std::string_view pre_part;
    bool has_build = false;
    bool has_pre = false;
    // '+' is searched before '-' so that a hyphen inside build metadata stays there:
    // "1.0.0-rc+exp-2" gives pre-release "rc" and build "exp-2".
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        build_part = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
        has_build = true;
    }
    // Only the first '-' splits, so "1.0.0-x-y" has the single pre-release identifier "x-y".
    // "1.0.0-" leaves an empty pre-release part, which parse_identifiers rejects.
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        pre_part = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        has_pre = true;
    }
    SemVer v;
    std::string_view parts[3];
    for (int i = 0; i < 3; ++i) {
        const auto dot = rest.find('.');
        if (i < 2) {
            if (dot == std::string_view::npos)
                return fail(fmt::format("expected major.minor.patch in \"{}\"", text));
            parts[i] = rest.substr(0, dot);
            rest = rest.substr(dot + 1);
        } else {
            if (dot != std::string_view::npos)
                return fail(fmt::format("unexpected \".\" after patch number in \"{}\"", text));
            parts[i] = rest;
        }
    }
    auto major = parse_number(parts[0], "major");
    if (!major)
        return std::unexpected(major.error());
    auto minor = parse_number(parts[1], "minor");
    if (!minor)
        return std::unexpected(minor.error());
    auto patch = parse_number(parts[2], "patch");
    if (!patch)
        return std::unexpected(patch.error());
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (has_pre) {
        auto ids = parse_identifiers(pre_part, true, "pre-release");
        if (!ids)
            return std::unexpected(ids.error());
        v.pre_release = std::move(*ids);
    }
    if (has_build) {
        auto ids = parse_identifiers(build_part, false, "build metadata");
        if (!ids)
            return std::unexpected(ids.error());
        v.build = std::move(*ids);
    }
    return v;
}

std::string SemVer::to_string() const {
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    // An empty list adds nothing, so a version without pre-release or build prints as just
    // "major.minor.patch".
    auto join = [&out](char lead, const std::vector<std::string>& ids) {
        if (ids.empty())
            return;
        out.push_back(lead);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (i)
                out.push_back('.');
            out += ids[i];
        }
    };
    join('-', pre_release);
    join('+', build);
    return out;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    // A version without a pre-release ranks above the same version with one.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compare_identifiers(a.pre_release, b.pre_release); c != 0)
        return c;
    // No build metadata ranks below any.
    if (a.build.empty() != b.build.empty())
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    return compare_identifiers(a.build, b.build);
}

}  // namespace dorvexa
