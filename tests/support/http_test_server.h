#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/fd.h"

namespace dorvexa::testing {

// Where an endless answer gives up by itself, so that no test can stream without bound.
inline constexpr std::uint64_t kEndlessStreamBytes = 1ull << 30;

// One answer of the test server.
struct HttpRoute {
    enum class Length {
        exact,    // Content-Length
        none,     // no length: the body ends when the connection closes
        chunked,  // Transfer-Encoding: chunked
    };
    int status = 200;
    std::string body;
    Length length = Length::exact;
    std::vector<std::pair<std::string, std::string>> headers;
    // Bytes of the body per write, and a pause between writes.
    std::size_t write_size = 64 * 1024;
    std::chrono::milliseconds write_pause{0};
    // Send the head and this many body bytes, then nothing more until the server stops.
    std::optional<std::size_t> stall_after;
    // Accept the request and send nothing at all until the server stops.
    bool stall_before_head = false;
    // Send the head and this many body bytes, then wait until release_held() (or the stop).
    std::optional<std::size_t> hold_after;
    // The Content-Length sent instead of the body's real size (a server that lies).
    std::optional<std::uint64_t> announced_length;
    // Send the body over and over until the client goes away, the server stops or
    // kEndlessStreamBytes have gone out: a server that never ends its answer.
    bool endless = false;

    static HttpRoute ok(std::string body) {
        HttpRoute r;
        r.body = std::move(body);
        return r;
    }
    static HttpRoute with_status(int status, std::string body = {}) {
        HttpRoute r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
    static HttpRoute redirect(std::string location) {
        HttpRoute r = with_status(302);
        r.headers.emplace_back("Location", std::move(location));
        return r;
    }
    static HttpRoute stalled_before_head() {
        HttpRoute r;
        r.stall_before_head = true;
        return r;
    }
    HttpRoute& length_mode(Length mode) {
        length = mode;
        return *this;
    }
    HttpRoute& writes(std::size_t size, std::chrono::milliseconds pause = {}) {
        write_size = size;
        write_pause = pause;
        return *this;
    }
    HttpRoute& stalling_after(std::size_t bytes) {
        stall_after = bytes;
        return *this;
    }
    HttpRoute& announcing_length(std::uint64_t bytes) {
        announced_length = bytes;
        return *this;
    }
    HttpRoute& without_end() {
        endless = true;
        return *this;
    }
    HttpRoute& holding_after(std::size_t bytes) {
        hold_after = bytes;
        return *this;
    }
};

// A small HTTP/1.1 server on 127.0.0.1 with a port of its own, one thread per connection,
// every answer with "Connection: close". Paths without a route answer 404.
class HttpTestServer {
  public:
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    void set_route(const std::string& path, HttpRoute route);
    // "127.0.0.1:PORT"
    std::string host() const;
    // "http://127.0.0.1:PORT" + path
    std::string url(const std::string& path) const;
    // The request paths in arrival order.
    std::vector<std::string> requests() const;
    // Lets every held answer go on, now and from now on.
    void release_held();

  private:
    void accept_loop();
    void serve(int fd);
    bool wait_stop();  // sleeps until the server stops

    Fd m_listen_fd;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_stop_cv;
    bool m_stopping = false;
    bool m_released = false;
    std::map<std::string, HttpRoute> m_routes;
    std::vector<std::string> m_requests;
    std::vector<int> m_client_fds;
    std::vector<std::thread> m_threads;
    std::thread m_accept_thread;
};

}  // namespace dorvexa::testing
