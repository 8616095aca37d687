#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace dorvexa::platform {

// What a second start hands to the copy that is already running.
struct HandOver {
    std::vector<std::string> args;
    std::string cwd;
    friend bool operator==(const HandOver&, const HandOver&) = default;
};

// The wire form, one frame per connection:
//   magic "DXH1", body length (u32, big-endian), body
//   body: argument count (u32), then per argument its length (u32) and bytes,
//         then the working folder's length (u32) and bytes
// The running copy answers a whole, valid frame with the four bytes of kHandOverAck.
inline constexpr std::string_view kHandOverMagic = "DXH1";
inline constexpr std::string_view kHandOverAck = "DXA1";
inline constexpr std::size_t kHandOverHeaderBytes = 8;
// Any command line the system starts a program with must fit. Linux takes at most three
// quarters of the 8 MiB stack limit for the arguments and the environment together (6 MiB),
// and a frame spends less per argument (4 length bytes) than the system does (a pointer and
// a NUL); the rest leaves room for a working folder longer than PATH_MAX. Anything bigger is
// a mistake or an attack on the reader's memory.
inline constexpr std::size_t kMaxHandOverBodyBytes = 8 * 1024 * 1024;

// Fails when the frame would exceed the cap, or when an argument or the working folder
// holds a NUL byte (no command line can carry one).
[[nodiscard]] Result<std::string> encode_hand_over(const HandOver& hand_over);

// Parses a body (without the header). Every length must fit what is left, nothing may
// follow the working folder, and no text may hold a NUL byte.
[[nodiscard]] Result<HandOver> decode_hand_over_body(std::string_view body);

// Reads one frame from bytes as they arrive on a non-blocking connection. An oversized
// length is refused as soon as the header is in, before the body is buffered.
class HandOverReader {
  public:
    enum class State { need_more, complete, failed };

    State feed(std::string_view bytes);
    State state() const { return m_state; }
    // The message once the state is complete.
    const HandOver& message() const { return m_message; }
    // Why the state is failed.
    const std::string& error() const { return m_error; }

  private:
    State fail_with(std::string why);

    State m_state = State::need_more;
    std::string m_buffer;
    std::size_t m_body_bytes = 0;
    bool m_header_read = false;
    HandOver m_message;
    std::string m_error;
};

// Where the lock file and the socket of one application live.
struct InstancePaths {
    std::filesystem::path folder;
    std::filesystem::path lock;
    std::filesystem::path socket;
};

// A socket address holds at most this many bytes of path (108 with its closing NUL).
inline constexpr std::size_t kMaxSocketPathBytes = 107;

// "<identifier>.lock" and "<identifier>.sock" in the folder. Fails when the identifier is
// not a plain file name or the socket's path would not fit a socket address.
[[nodiscard]] Result<InstancePaths> instance_paths(const std::filesystem::path& folder,
                                                   std::string_view identifier);

// The private folder used when there is no runtime folder: ".cache/<identifier>-instance" in
// the user's home. Not in the shared temporary folder: any name there is predictable, and
// another user who made it first would keep the program from starting.
std::filesystem::path private_runtime_folder(const std::filesystem::path& home,
                                             std::string_view identifier);

}  // namespace dorvexa::platform
