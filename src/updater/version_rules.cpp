/*
 * Reads version texts for the installer and portable paths and decides whether a minimum version
 * forces an update. It also renders optional texts for log lines. Quotes, backslashes and control
 * bytes are escaped, so a manifest value stays on one line.
 */
#include "updater/version_rules.h"

#include <cstdint>

#include <fmt/format.h>

#include "base/utf8_text.h"

namespace dorvexa::updater {
namespace {

std::string_view without_leading_v(std::string_view text) {
    // Every leading v is removed, so "vv1.2.3" reaches the parser as "1.2.3"; an uppercase V is
    // not removed.
    while (text.starts_with('v'))
        text.remove_prefix(1);
    return text;
}

}  // namespace

Result<SemVer> parse_installer_version(std::string_view text) {
    return SemVer::parse(without_leading_v(trim_white_space(text)));
}

Result<SemVer> parse_portable_version(std::string_view text) {
    return SemVer::parse(without_leading_v(text));
}

bool is_forced_update(const std::optional<SemVer>& min_version, const SemVer& current) {
    // No minimum never forces an update, and an equal version does not either; only a current
    // version strictly below the minimum does.
    return min_version && current < *min_version;
}

std::string debug_form(const std::optional<std::string>& text) {
    if (!text)
        return "None";
    std::string out = "Some(\"";
    const std::string& s = *text;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            // U+0080 to U+009F, the C1 controls, are two bytes in UTF-8: C2 80 to C2 9F.
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(s[i + 1]));
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out += "\")";
    return out;
}

}  // namespace dorvexa::updater
