#pragma once

#include <expected>
#include <string>
#include <utility>

namespace dorvexa {

// The error half of every fallible operation: a display text, nothing more.
struct Error {
    std::string message;
};

// What a fallible operation yields. It is std::expected, marked [[nodiscard]] so that a result
// nobody looks at fails the build (-Werror=unused-result): a failure is never dropped by
// accident. A caller that means to ignore one says so with `(void)`.
template <class T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
  public:
    using std::expected<T, Error>::expected;
    Result(std::expected<T, Error> other) : std::expected<T, Error>(std::move(other)) {}  // NOLINT
};

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace dorvexa
