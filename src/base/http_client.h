#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"

namespace dorvexa::http {

struct ClientOptions {
    // Time allowed to set up the connection (TLS included).
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
    // A transfer during which no byte arrives for this long ends with an error. Without it
    // a server that stops sending would keep a download (and its progress window) forever.
    std::chrono::milliseconds stall_timeout{std::chrono::seconds(60)};
};

// What is known of a response once its head has arrived.
struct ResponseHead {
    long status = 0;
    // The body's size when the response states it exactly, nothing otherwise.
    std::optional<std::uint64_t> content_length;
};

// No cap on a body: for callers that bound what they keep themselves.
inline constexpr std::uint64_t kNoBodyLimit = std::numeric_limits<std::uint64_t>::max();

struct StreamHandlers {
    // Once per response, after the status check and before the first chunk.
    std::function<void(const ResponseHead&)> on_head;
    // Every piece of the body as it arrives.
    std::function<void(std::span<const std::uint8_t>)> on_chunk;
    // The most body bytes taken. A stated length above it is refused before any byte of the
    // body is read, and a body that grows past it ends the transfer with an error.
    std::uint64_t max_body_bytes = kNoBodyLimit;
};

// A GET-only HTTP(S) client. Redirects are followed (http and https only); certificates and
// host names are always verified. A status from 400 to 599 is an error. Each call is one
// blocking transfer on the calling thread; one client is used by one thread at a time.
class Client {
  public:
    explicit Client(ClientOptions options = {});
    ~Client();
    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;

    // The whole body, at most `max_body_bytes` of it (more is an error).
    Result<std::string> get(const std::string& url, std::uint64_t max_body_bytes);
    // The body piece by piece.
    Result<void> get_streamed(const std::string& url, const StreamHandlers& handlers);

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace dorvexa::http
