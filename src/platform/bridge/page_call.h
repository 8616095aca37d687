#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "manifest/command_authority.h"

namespace dorvexa::platform {

// A command call as a page's script sends it. Only the command key and its arguments come
// from the page; who is calling (the frame's address, whether it is the top frame, the web
// view and window) is told by the engine and travels beside it.
struct PageCall {
    std::int64_t id = 0;
    std::string cmd;
    Json args;  // an object; `{}` when the page gave none
};

// Call texts larger than this are refused unread (an image's pixels as JSON stay well below).
inline constexpr std::size_t kMaxCallText = 64 * 1024 * 1024;

// Reads the call text `{"id": <integer>, "cmd": <text>, "args": <object>}`. A text over
// kMaxCallText, or nested deeper than kMaxJsonDepth, is refused before it is parsed.
[[nodiscard]] Result<PageCall> parse_page_call(std::string_view text);

// The id to answer a call with that parse_page_call refused, so that the page's promise
// settles: the page's script writes the id first (`{"id":12,...`), so it is read from there
// even in a text too large, too deep or cut short; otherwise from the whole text when that
// parses; 0 when there is none to read.
std::int64_t refused_call_id(std::string_view text);

// The text the page's script reads back for call `id`: `{"id":..,"ok":true,"value":..}` or
// `{"id":..,"ok":false,"error":"<message>"}`.
std::string reply_text(std::int64_t id, const Result<Json>& outcome);

// Where a frame's document comes from: local when its address is on `local_origin`
// ("scheme://host", no port, no user), otherwise the address itself as the page's URL.
manifest::CallOrigin call_origin_of(std::string_view document_url, std::string_view local_origin);

// The origin of an address for a log line ("https://app.example.com", "dorvexa://localhost"),
// never its path or query, which may hold what a page wants kept; "opaque (<scheme>:)" for
// an address without a host, "unparsable address" for one that does not parse.
std::string origin_for_log(std::string_view document_url);

// A page-supplied text made safe for one log line: control characters become "?", and a
// text longer than `limit` bytes is cut (at a character boundary) and marked with "...".
std::string loggable(std::string_view text, std::size_t limit = 200);

// The standard-error line for a refused call.
std::string refusal_log_line(std::string_view cmd, std::string_view window_label,
                             std::string_view origin, bool top_frame);

}  // namespace dorvexa::platform
