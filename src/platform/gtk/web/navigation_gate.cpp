/*
 * The program's end of the navigation gate. start binds a nonblocking SOCK_SEQPACKET listener to a
 * random abstract name, and the constructor watches it in the default GLib main context.
 * on_listen_ready accepts every waiting connection, drops peers of another user, and gives each
 * remaining descriptor its own fd source. on_peer_ready reads one datagram per wake-up. answer
 * then decodes it, asks the Decider, and replies with the ask's sequence. The Decider runs
 * synchronously inside that callback, on the thread that runs the default main loop.
 */
#include "platform/gtk/web/navigation_gate.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "platform/gtk/web/navigation_gate_protocol.h"

namespace dorvexa::platform::gtk {
namespace {

// The pid plus 96 random bits make a clash with a name already taken unlikely. A clash makes bind
// fail inside start.
std::string random_name() {
    return fmt::format("dorvexa-navigation-{}-{:08x}{:08x}{:08x}", getpid(), g_random_int(),
                       g_random_int(), g_random_int());
}

// name.size() + 1 must fit in sun_path. Abstract names are not NUL-terminated, so the length
// counts only the bytes used: with Linux's 2-byte offset, a 50-byte name gives 2 + 1 + 50 = 53.
sockaddr_un abstract_address(const std::string& name, socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path[0] stays 0: the abstract namespace, gone with the last descriptor.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

// SO_PEERCRED reports the peer's credentials as of its connect. A failed query counts as another
// user.
bool peer_is_this_user(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == geteuid();
}

}  // namespace

Result<std::unique_ptr<NavigationGate>> NavigationGate::start(Decider decider) {
    // Nonblocking so that the accept loop in on_listen_ready ends on EAGAIN instead of blocking
    // the main loop.
    Fd listener(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const int fd = listener.get();
    if (fd < 0)
        return fail(fmt::format("navigation gate: socket: {}", std::strerror(errno)));
    const std::string name = random_name();
    socklen_t length = 0;
    const sockaddr_un address = abstract_address(name, length);
    // On any failure `listener` closes the socket as it goes out of scope. The backlog is 16
    // pending connections.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0) {
        const int error = errno;
        return fail(fmt::format("navigation gate: cannot listen: {}", std::strerror(error)));
    }
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<NavigationGate>(
        new NavigationGate(std::move(listener), name, std::move(decider)));
}

NavigationGate::NavigationGate(Fd listen_fd, std::string name, Decider decider)
    : m_listen_fd(std::move(listen_fd)), m_name(std::move(name)), m_decider(std::move(decider)) {
    // `this` is the source's data, so the gate must stay at this address; start hands it out on
    // the heap. The source id is kept for the destructor.
    m_listen_source = g_unix_fd_add(m_listen_fd.get(), G_IO_IN, on_listen_ready, this);
}

NavigationGate::~NavigationGate() {
    // The listen source is removed before the descriptor closes, so GLib never polls a closed fd.
    if (m_listen_source != 0)
        g_source_remove(m_listen_source);
    m_listen_fd.reset();
}

gboolean NavigationGate::on_listen_ready(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<NavigationGate*>(data);
    for (;;) {
        // A refused peer's Fd closes it when `continue` leaves the loop body.
        Fd accepted(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        const int peer = accepted.get();
        if (peer < 0) {
            if (errno == EINTR)
                continue;
            break;  // EAGAIN: nothing more waiting
        }
        if (!peer_is_this_user(peer)) {
            log_err("[shell] navigation gate: refused a connection from another user");
            continue;
        }
        // The connection's source owns it from here on, and on_peer_ready closes it.
        g_unix_fd_add(accepted.release(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                      on_peer_ready, self);
    }
    return G_SOURCE_CONTINUE;
}

gboolean NavigationGate::on_peer_ready(gint fd, GIOCondition condition, gpointer data) {
    auto* self = static_cast<NavigationGate*>(data);
    if ((condition & G_IO_IN) != 0) {
        std::vector<char> buffer(gate::kMaxMessage);
        // MSG_TRUNC makes recv return the datagram's full length even when it is larger than the
        // buffer. An oversized message then shows as n > buffer.size() rather than being read cut
        // short.
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
        if (n > 0 && static_cast<std::size_t>(n) <= buffer.size()) {
            self->answer(fd, std::string(buffer.data(), static_cast<std::size_t>(n)));
            return G_SOURCE_CONTINUE;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return G_SOURCE_CONTINUE;
        // 0: the web process went away; larger than the buffer: not one of ours.
    }
    // Reached on HUP or ERR without data, on end of stream, on oversize, and on any other recv
    // error. The temporary Fd closes the descriptor, and returning REMOVE drops its source.
    Fd{fd}.reset();
    return G_SOURCE_REMOVE;
}

void NavigationGate::answer(int fd, const std::string& message) {
    auto ask = gate::decode_ask(message);
    if (!ask) {
        log_err("[shell] navigation gate: a malformed question was ignored");
        return;  // the asker times out and cancels
    }
    // The web process waits through this call. A decision slower than kAnswerTimeoutMs (5000 ms)
    // arrives after the asker has given up, and the asker skips it by its sequence.
    const bool allow = m_decider(ask->page_id, ask->url, ask->redirect);
    const std::string reply = gate::encode(gate::Answer{ask->sequence, allow});
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE. A failed send is
    // only logged.
    if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0)
        log_err(fmt::format("[shell] navigation gate: answer not sent: {}", std::strerror(errno)));
}

}  // namespace dorvexa::platform::gtk
