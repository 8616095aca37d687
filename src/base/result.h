#pragma once

#include <expected>
#include <string>
#include <utility>

namespace dorvexa {

// The error half of every fallible operation: a display text, nothing more.
struct Error {
    std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace dorvexa
