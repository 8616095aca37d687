#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace dorvexa::http {

// The proxies to try for an address, best first, in the form of GIO's proxy resolvers:
// "direct://" for none, otherwise "<scheme>://[user:password@]host:port" with the scheme one
// of http, https, socks, socks4, socks4a, socks5 or socks5h. Called once per request.
using ProxyLookup = std::function<Result<std::vector<std::string>>(const std::string& url)>;

struct ClientOptions {
    // Time allowed to set up the connection (TLS included).
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
    // A transfer during which no byte arrives for this long ends with an error. Without it
    // a server that stops sending would keep a download (and its progress window) forever.
    std::chrono::milliseconds stall_timeout{std::chrono::seconds(60)};
    // Where requests go through. Absent: libcurl's own rule, the proxy environment variables.
    // Present, its answer is final (no proxy variable is read): the first proxy of a kind
    // this client speaks is used, and an answer with none of them is an error. Redirects
    // keep the proxy chosen for the first address.
    ProxyLookup proxy_lookup{};
};

// The libcurl form of a resolver's proxy address: "" for a direct connection, nothing for a
// kind libcurl does not speak. Generic "socks" is taken as SOCKS 5 with the name resolved by
// the proxy, as GIO's own SOCKS client tries first.
std::optional<std::string> curl_proxy_form(const std::string& proxy);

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

struct PagePreparer;

// A response body held whole in memory, such as a package. `reserve` sizes it once, before
// the first byte arrives, from the length the response states; a helper thread then makes
// the reserved pages ready while the transfer fills them. Filled page by page by the
// transfer itself, a buffer of some hundred megabytes costs the receiving thread about as
// much in page faults as the transfer takes, on a fast link.
class BodyBuffer {
  public:
    BodyBuffer();
    ~BodyBuffer();
    BodyBuffer(const BodyBuffer&) = delete;
    BodyBuffer& operator=(const BodyBuffer&) = delete;

    // Room for `length` bytes; the caller caps a server's word before it gets here.
    void reserve(std::uint64_t length);
    // More bytes than reserved are taken too: the buffer then grows as a vector does.
    void append(std::span<const std::uint8_t> bytes);
    std::size_t size() const { return m_bytes.size(); }
    std::span<const std::uint8_t> bytes() const { return m_bytes; }
    // Gives the memory back at once.
    void release();

  private:
    void stop_preparing();

    std::vector<std::uint8_t> m_bytes;
    std::unique_ptr<PagePreparer> m_preparer;
};

}  // namespace dorvexa::http
