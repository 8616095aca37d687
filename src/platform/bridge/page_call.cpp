/*
 * Reads and answers the texts of page calls. parse_page_call turns a JSON call into a PageCall.
 * When it refuses one, refused_call_id still recovers an id, first from the text's start through
 * leading_id and then from a full parse, so that reply_text's answer settles the page's promise.
 * call_origin_of decides whether a frame's address is on the local origin. origin_for_log,
 * loggable and refusal_log_line shape page-supplied texts into one log line.
 */
#include "platform/bridge/page_call.h"

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "base/url.h"

namespace dorvexa::platform {
namespace {

// Only the four JSON whitespace characters are skipped.
std::string_view skip_space(std::string_view text) {
    while (!text.empty() &&
           (text[0] == ' ' || text[0] == '\t' || text[0] == '\n' || text[0] == '\r'))
        text.remove_prefix(1);
    return text;
}

// `{ "id" : <integer>` followed by "," or "}", as JSON.stringify writes a call.
std::optional<std::int64_t> leading_id(std::string_view text) {
    // Reads just the start of the text, so it also works on texts too large to parse or cut short.
    text = skip_space(text);
    if (!text.starts_with('{'))
        return std::nullopt;
    text = skip_space(text.substr(1));
    if (!text.starts_with("\"id\""))
        return std::nullopt;
    text = skip_space(text.substr(4));
    if (!text.starts_with(':'))
        return std::nullopt;
    text = skip_space(text.substr(1));
    std::int64_t id = 0;
    // from_chars accepts a leading minus but not a plus; a number beyond int64 gives
    // result_out_of_range and is rejected.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end == text.data())
        return std::nullopt;
    // "-0", "01" and "1.5" are not the integers JSON.stringify writes.
    const std::string_view digits(text.data(), static_cast<std::size_t>(end - text.data()));
    // "0" alone passes because its size is 1, while "012" and "-0" fail.
    if (digits.starts_with("-0") || (digits.size() > 1 && digits[0] == '0'))
        return std::nullopt;
    const std::string_view rest = skip_space(text.substr(digits.size()));
    // After "1.5" or "1e3", from_chars stops at '.' or 'e', so this check rejects them.
    if (!rest.starts_with(',') && !rest.starts_with('}'))
        return std::nullopt;
    return id;
}

}  // namespace

Result<PageCall> parse_page_call(std::string_view text) {
    // The size check runs before parse_json so that an oversized text is never parsed.
    if (text.size() > kMaxCallText)
        return fail(fmt::format("the call is larger than {} MiB", kMaxCallText / (1024 * 1024)));
    auto parsed = parse_json(text);
    if (!parsed)
        return fail(fmt::format("the call does not parse: {}", parsed.error().message));
    Json& call = *parsed;
    if (!call.is_object())
        return fail("the call is not an object");
    const auto id = call.find("id");
    if (id == call.end() || !id->is_number_integer())
        return fail("the call has no integer id");
    // Read as a signed number, a larger one would come back in the reply as another id.
    if (id->is_number_unsigned() && id->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        return fail("the call's id is out of range");
    const auto cmd = call.find("cmd");
    if (cmd == call.end() || !cmd->is_string())
        return fail("the call names no command");
    PageCall out{
        .id = id->get<std::int64_t>(), .cmd = cmd->get<std::string>(), .args = Json::object()};
    // Absent or null arguments leave the default {}; an array, string or number is refused.
    if (const auto args = call.find("args"); args != call.end() && !args->is_null()) {
        if (!args->is_object())
            return fail("the call's arguments are not an object");
        // Moved, not copied: the arguments may be most of a 64 MiB text.
        out.args = std::move(*args);
    }
    return out;
}

std::int64_t refused_call_id(std::string_view text) {
    // The leading scan comes first so a text over kMaxCallText still yields its id. For example,
    // the cut text `{"id":12,"cmd":` gives 12.
    if (const auto id = leading_id(text))
        return *id;
    if (text.size() > kMaxCallText)
        return 0;
    const auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object())
        return 0;
    const auto id = parsed->find("id");
    if (id == parsed->end() || !id->is_number_integer() ||
        (id->is_number_unsigned() && id->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        return 0;
    return id->get<std::int64_t>();
}

std::string reply_text(std::int64_t id, const Result<Json>& outcome) {
    // Exactly one of "value" or "error" follows, chosen by whether the outcome holds a value.
    Json reply = {{"id", id}, {"ok", outcome.has_value()}};
    if (outcome)
        reply["value"] = *outcome;
    else
        reply["error"] = outcome.error().message;
    // Invalid UTF-8 in a value becomes U+FFFD rather than failing the whole reply.
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

manifest::CallOrigin call_origin_of(std::string_view document_url, std::string_view local_origin) {
    manifest::CallOrigin origin{.local = false, .url = std::string(document_url)};
    auto page = parse_url(document_url);
    auto local = parse_url(local_origin);
    if (page && local && !page->host.empty() && page->scheme == local->scheme &&
        page->host == local->host && page->port == local->port && page->username.empty() &&
        page->password.empty())
        origin.local = true;
    return origin;
}

std::string origin_for_log(std::string_view document_url) {
    auto url = parse_url(document_url);
    if (!url)
        return "unparsable address";
    // An address that parses without a host shows only its scheme.
    if (url->host.empty())
        return fmt::format("opaque ({}:)", url->scheme);
    if (url->port)
        return fmt::format("{}://{}:{}", url->scheme, url->host, *url->port);
    return fmt::format("{}://{}", url->scheme, url->host);
}

std::string loggable(std::string_view text, std::size_t limit) {
    std::string out;
    const bool cut = text.size() > limit;
    std::string_view kept = text.substr(0, limit);
    // Never end inside a UTF-8 sequence: a last sequence that the cut left short goes.
    if (cut) {
        std::size_t lead = kept.size();
        // Walks back over continuation bytes (10xxxxxx) to the last lead byte, whose value gives
        // the sequence length. For example, "a\xC3" left by a cut at 2 has lead C3, length 2, and
        // only 1 byte present, so kept becomes "a".
        while (lead > 0 && (static_cast<unsigned char>(kept[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            const auto first = static_cast<unsigned char>(kept[lead - 1]);
            const std::size_t length = first >= 0xF0   ? 4
                                       : first >= 0xE0 ? 3
                                       : first >= 0xC0 ? 2
                                                       : 1;
            if (kept.size() - (lead - 1) < length)
                kept = kept.substr(0, lead - 1);
        }
    }
    // The extra 3 bytes make room for "...".
    out.reserve(kept.size() + 3);
    for (char c : kept) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x20 and DEL become '?'; bytes from 0x80 pass through, so UTF-8 survives.
        out.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
    }
    if (cut)
        out += "...";
    return out;
}

std::string refusal_log_line(std::string_view cmd, std::string_view window_label,
                             std::string_view origin, bool top_frame) {
    // Only the command and label go through loggable; the origin is printed as given.
    return fmt::format("[bridge] refused {} in window \"{}\" from {}{}", loggable(cmd),
                       loggable(window_label), origin, top_frame ? "" : " (in a frame)");
}

}  // namespace dorvexa::platform
