/*
 * Serves canned HTTP responses on a loopback port for tests. The constructor binds an ephemeral
 * port and starts an accept thread, which starts one serve thread per connection. Each serve
 * thread reads the request head, records the path, looks up its route (404 when none is set) and
 * shapes the reply: length mode, endless streaming, write size, pauses, a hold until release_held,
 * or a stall until the server is destroyed. All shared state is guarded by m_mutex, and m_stop_cv
 * wakes the waiting connections.
 */
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

namespace dorvexa::testing {
namespace {

// Loops over partial sends. MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE, EINTR
// is retried, and any other error returns false.
bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool send_all(int fd, const std::string& s) {
    return send_all(fd, s.data(), s.size());
}

// Codes not listed here get the generic phrase "Status".
const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace

HttpTestServer::HttpTestServer() {
    m_listen_fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!m_listen_fd.valid())
        throw std::runtime_error("socket failed");
    const int one = 1;
    ::setsockopt(m_listen_fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname reads it back into m_port below.
    addr.sin_port = 0;
    if (::bind(m_listen_fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen_fd.get(), 64) != 0)
        throw std::runtime_error("bind/listen failed");
    socklen_t len = sizeof addr;
    ::getsockname(m_listen_fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Started last, so that m_port is already set when connections arrive.
    m_accept_thread = std::thread([this] { accept_loop(); });
}

// Setting m_stopping and shutting down the client sockets under the lock makes blocked recv and
// send calls return. The notify wakes stalled and held connections. Shutting down the listening
// socket makes accept4 return. The accept thread is joined before m_threads is taken, so no thread
// can be added after the swap.
HttpTestServer::~HttpTestServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (int fd : m_client_fds)
            ::shutdown(fd, SHUT_RDWR);
    }
    m_stop_cv.notify_all();
    ::shutdown(m_listen_fd.get(), SHUT_RDWR);
    if (m_accept_thread.joinable())
        m_accept_thread.join();
    m_listen_fd.reset();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        threads.swap(m_threads);
    }
    for (auto& t : threads)
        t.join();
}

void HttpTestServer::set_route(const std::string& path, HttpRoute route) {
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(route);
}

std::string HttpTestServer::host() const {
    return fmt::format("127.0.0.1:{}", m_port);
}

std::string HttpTestServer::url(const std::string& path) const {
    return "http://" + host() + path;
}

std::vector<std::string> HttpTestServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void HttpTestServer::accept_loop() {
    while (true) {
        // Checked under the lock after accepting, so a connection that arrives during shutdown is
        // dropped instead of getting a thread.
        Fd accepted(::accept4(m_listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        const int fd = accepted.get();
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        if (fd < 0) {
            // EINTR and ECONNABORTED are transient and retried; any other accept error ends the
            // loop.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        m_client_fds.push_back(fd);
        // The descriptor is handed to serve, and it stays in m_client_fds so the destructor can
        // shut it down.
        m_threads.emplace_back([this, fd = accepted.release()] { serve(fd); });
    }
}

void HttpTestServer::release_held() {
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_stop_cv.notify_all();
}

// Blocks until the destructor sets m_stopping; the result is always true.
bool HttpTestServer::wait_stop() {
    std::unique_lock lock(m_mutex);
    m_stop_cv.wait(lock, [this] { return m_stopping; });
    return true;
}

void HttpTestServer::serve(int fd) {
    // This thread owns the connection; it closes only once the list of open ones has forgotten it.
    const Fd connection(fd);
    std::string request;
    char buffer[4096];
    // Reads only up to the blank line ending the head, or until EOF or error; any request body is
    // ignored.
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    std::string path = "/";
    // The path is the text between the first two spaces, so "GET /a HTTP/1.1" gives "/a". With no
    // second space, sp2 is npos and the rest of the request is taken.
    if (const auto sp = request.find(' '); sp != std::string::npos) {
        const auto sp2 = request.find(' ', sp + 1);
        path = request.substr(sp + 1, sp2 - sp - 1);
    }
    HttpRoute route;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(path);
        if (auto it = m_routes.find(path); it != m_routes.end())
            route = it->second;
        else
            route = HttpRoute::with_status(404, "not found");
    }

    // The client gets no bytes at all until the server is destroyed.
    if (route.stall_before_head) {
        wait_stop();
    } else {
        std::string head = fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n", route.status,
                                       reason(route.status));
        for (const auto& [name, value] : route.headers)
            head += name + ": " + value + "\r\n";
        // announced_length can differ from the real body size, to test mismatched lengths.
        if (route.length == HttpRoute::Length::exact)
            head += fmt::format("Content-Length: {}\r\n",
                                route.announced_length.value_or(route.body.size()));
        if (route.length == HttpRoute::Length::chunked)
            head += "Transfer-Encoding: chunked\r\n";
        head += "\r\n";
        bool ok = send_all(fd, head);
        // Repeats the body until kEndlessStreamBytes have been sent or the server stops. An empty
        // body never loops.
        for (std::uint64_t sent = 0;
             ok && route.endless && !route.body.empty() && sent < kEndlessStreamBytes;
             sent += route.body.size()) {
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    break;
            }
            if (route.length == HttpRoute::Length::chunked)
                ok = send_all(fd, fmt::format("{:x}\r\n", route.body.size())) &&
                     send_all(fd, route.body.data(), route.body.size()) && send_all(fd, "\r\n");
            else
                ok = send_all(fd, route.body.data(), route.body.size());
        }
        // After streaming, the body is cleared so the finite loop below sends nothing more.
        if (route.endless)
            route.body.clear();
        // stall_after caps the bytes sent: a 10-byte body with stall_after 4 sends 4 bytes, then
        // waits.
        const std::size_t limit =
            std::min(route.body.size(), route.stall_after.value_or(route.body.size()));
        for (std::size_t pos = 0; ok && pos < limit;) {
            // Waits once, for release_held or shutdown; the reset keeps later writes from waiting
            // again.
            if (route.hold_after && pos >= *route.hold_after) {
                std::unique_lock lock(m_mutex);
                m_stop_cv.wait(lock, [this] { return m_stopping || m_released; });
                route.hold_after.reset();
            }
            std::size_t n = std::min(route.write_size, limit - pos);
            // Keeps a write from crossing the hold point: with write_size 8, hold_after 5 and pos
            // 0, n is 5.
            if (route.hold_after && pos < *route.hold_after)
                n = std::min(n, *route.hold_after - pos);
            if (route.length == HttpRoute::Length::chunked) {
                ok = send_all(fd, fmt::format("{:x}\r\n", n)) &&
                     send_all(fd, route.body.data() + pos, n) && send_all(fd, "\r\n");
            } else {
                ok = send_all(fd, route.body.data() + pos, n);
            }
            pos += n;
            // Pauses only between writes, never after the last one.
            if (ok && route.write_pause.count() > 0 && pos < limit)
                std::this_thread::sleep_for(route.write_pause);
        }
        // A stalled reply never gets the terminating chunk and stays open until shutdown.
        if (route.stall_after) {
            wait_stop();
        } else if (ok && route.length == HttpRoute::Length::chunked) {
            send_all(fd, "0\r\n\r\n");
        }
    }
    {
        // Removed from the list before the descriptor is closed, so the destructor cannot shut
        // down a number the system has reused.
        std::lock_guard lock(m_mutex);
        m_client_fds.erase(std::remove(m_client_fds.begin(), m_client_fds.end(), fd),
                           m_client_fds.end());
    }
    ::shutdown(fd, SHUT_WR);
}

}  // namespace dorvexa::testing
