#pragma once

#include <string_view>

namespace dorvexa::platform {

// How a page's call reaches the shell without the page being able to say who it is.
//
// The page scripts run in the page's own script world, where the page can change anything.
// The message handler lives in an isolated world of ours that the page cannot see or
// touch; a script of ours in that world, in every frame, reads the frame's real address
// and whether it is the top frame, and carries the page's calls across. The two worlds
// share only the document, so they talk in DOM events whose details are JSON texts:
//
//   page -> world  kCallEvent       {"id", "cmd", "args"} (cancelable; the world script
//                                   cancels it, so an uncancelled event means no bridge)
//   world -> page  kReplyEvent      the reply text of page_call.h
//   world -> page  kCallbacksEvent  [{"id": <callback>, "data": ...}, ...]
//
// The world script posts to the handler kHandlerName:
//   a call: {call: <call text>, url: document.URL, top: <bool>, frame: <token>}
//   a poll: {poll: true, url, top, frame}; held by the shell until callbacks for that frame
//           (event listeners, channels) are due, answered with their JSON array text.
// `frame` is a random token of the document, made in the world, that the page never sees.
inline constexpr const char* kBridgeWorld = "dorvexa-bridge";
inline constexpr const char* kHandlerName = "dorvexa";
inline constexpr std::string_view kCallEvent = "__dorvexa_call__";
inline constexpr std::string_view kReplyEvent = "__dorvexa_reply__";
inline constexpr std::string_view kCallbacksEvent = "__dorvexa_callbacks__";

// The script of the isolated world; one line of plain ASCII.
std::string_view bridge_world_script();

}  // namespace dorvexa::platform
