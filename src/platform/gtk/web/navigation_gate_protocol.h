#pragma once

// The messages between the web-process extension and the program about top-level
// navigations. Shared by both sides; plain C++ only, no GTK.
//
// The web process asks, just before the request of a top-level page load leaves it, whether
// the program lets it go; it waits for the answer. One message per datagram
// (SOCK_SEQPACKET), fields separated by line feeds, the address last so that it may hold
// anything:
//   ask:    "ask" LF <page id> LF <sequence> LF <"1" for a server redirect, else "0"> LF <address>
//   answer: "answer" LF <sequence> LF <"allow" | "cancel">

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorvexa::platform::gtk::gate {

// The largest datagram either side sends or accepts (addresses are cut off well before).
inline constexpr std::size_t kMaxMessage = 64 * 1024;

// Where a refused top-level request is sent instead, on the application's own scheme,
// which answers it with an error. Dropping the request outright would make the engine
// commit an empty page in place of the current one; a failed load keeps the current page.
inline constexpr const char* kRefusedNavigationUrl = "dorvexa://refused-navigation/";
inline constexpr const char* kRefusedNavigationHost = "refused-navigation";

// How long the web process waits for an answer before it cancels the load on its own.
inline constexpr int kAnswerTimeoutMs = 5000;

struct Ask {
    std::uint64_t page_id = 0;
    std::uint64_t sequence = 0;
    bool redirect = false;
    std::string url;
};

struct Answer {
    std::uint64_t sequence = 0;
    bool allow = false;
};

namespace detail {

inline std::optional<std::string_view> next_field(std::string_view& rest) {
    const auto end = rest.find('\n');
    if (end == std::string_view::npos)
        return std::nullopt;
    std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return field;
}

inline std::optional<std::uint64_t> number(std::optional<std::string_view> field) {
    if (!field || field->empty())
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(field->data(), field->data() + field->size(), value);
    if (error != std::errc() || end != field->data() + field->size())
        return std::nullopt;
    return value;
}

}  // namespace detail

inline std::string encode(const Ask& ask) {
    return "ask\n" + std::to_string(ask.page_id) + "\n" + std::to_string(ask.sequence) + "\n" +
           (ask.redirect ? "1" : "0") + "\n" + ask.url;
}

inline std::string encode(const Answer& answer) {
    return "answer\n" + std::to_string(answer.sequence) + "\n" +
           (answer.allow ? "allow" : "cancel");
}

inline std::optional<Ask> decode_ask(std::string_view message) {
    std::string_view rest = message;
    if (detail::next_field(rest) != "ask")
        return std::nullopt;
    auto page = detail::number(detail::next_field(rest));
    auto sequence = detail::number(detail::next_field(rest));
    auto redirect = detail::next_field(rest);
    if (!page || !sequence || (redirect != "0" && redirect != "1"))
        return std::nullopt;
    return Ask{*page, *sequence, redirect == "1", std::string(rest)};
}

inline std::optional<Answer> decode_answer(std::string_view message) {
    std::string_view rest = message;
    if (detail::next_field(rest) != "answer")
        return std::nullopt;
    auto sequence = detail::number(detail::next_field(rest));
    if (!sequence || (rest != "allow" && rest != "cancel"))
        return std::nullopt;
    return Answer{*sequence, rest == "allow"};
}

}  // namespace dorvexa::platform::gtk::gate
