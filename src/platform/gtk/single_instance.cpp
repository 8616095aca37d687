/*
 * Keeps one copy of the program per user and identifier. `claim` picks a private folder and takes
 * an exclusive `flock` on a lock file there. If it wins, it binds a listening Unix socket next to
 * the lock. If it loses, it encodes this process's command line and working folder and keeps
 * offering them to the lock holder until an acknowledgement comes back or the answer timeout
 * passes. The winner's `SingleInstance` puts the listener on the GLib main loop in
 * `accept_hand_overs` and keeps each accepted connection in `m_connections`, keyed by its fd, with
 * a read source and a timeout source. `on_connection_ready` feeds bytes to a `HandOverReader`;
 * once a message is whole it acknowledges it, drops the connection and calls the handler.
 * `release` tears all of this down and unlinks the socket before it frees the lock.
 */
#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "base/whole_file.h"
#include "platform/gtk/desktop/xdg_dirs.h"

namespace dorvexa::platform::gtk {
namespace {

// Enough for every start of a burst to wait in the queue while the first copy gets going.
constexpr int kMaxPendingConnections = 256;
// A connection that has not delivered a whole message by then is not one of ours.
constexpr guint kConnectionTimeoutSeconds = 5;
// Pause between two passes of the claim loop. With the default 5000 ms answer timeout this allows
// at most about 250 passes, fewer when the attempts themselves take time.
constexpr auto kRetryPause = std::chrono::milliseconds(20);

using Clock = std::chrono::steady_clock;

// Turns an errno value into its readable message through the generic error category.
std::string system_error_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// The folder must be a real folder (not a symbolic link), ours, and closed to everyone
// else: the lock and the socket inside it are trusted by their names alone.
Result<void> check_private_folder(const std::filesystem::path& folder, bool may_tighten) {
    // `lstat` rather than `stat`: a symbolic link at the path is inspected as a link, so it fails
    // the `S_ISDIR` check instead of being followed to whatever it points at.
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0)
        return fail(
            fmt::format("cannot inspect {}: {}", folder.native(), system_error_text(errno)));
    if (!S_ISDIR(st.st_mode))
        return fail(fmt::format("{} is not a folder", folder.native()));
    if (st.st_uid != ::geteuid())
        return fail(fmt::format("{} belongs to another user", folder.native()));
    // 077 selects the group and other permission bits. `resolve_folder` passes `may_tighten` false
    // for `$XDG_RUNTIME_DIR`, so that folder is only checked and never altered; the folders it
    // creates or is given are chmod'ed to 0700 instead.
    if ((st.st_mode & 077) != 0) {
        if (!may_tighten)
            return fail(fmt::format("{} is open to other users", folder.native()));
        if (::chmod(folder.c_str(), 0700) != 0)
            return fail(fmt::format("cannot close {} to other users: {}", folder.native(),
                                    system_error_text(errno)));
    }
    return {};
}

// EEXIST is accepted so that a folder left by an earlier run is reused. It is then inspected, and
// tightened if needed, exactly like a new one, since the 0700 given to `mkdir` is still reduced by
// the umask.
Result<void> make_private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(fmt::format("cannot create {}: {}", folder.native(), system_error_text(errno)));
    return check_private_folder(folder, true);
}

// Tries three places in order: an explicit `options.folder`, made private; `$XDG_RUNTIME_DIR`,
// used only if it passes the check as it is; else a folder per identifier under the home folder. A
// rejected `$XDG_RUNTIME_DIR` is logged and the next place is tried, rather than failing the
// claim.
Result<std::filesystem::path> resolve_folder(const SingleInstanceOptions& options) {
    if (options.folder) {
        if (auto made = make_private_folder(*options.folder); !made)
            return std::unexpected(made.error());
        return *options.folder;
    }
    // Requiring a leading '/' rejects both an empty value and a relative path, which would depend
    // on the working folder.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        if (auto checked = check_private_folder(runtime, false); checked)
            return std::filesystem::path(runtime);
        else
            log_err(fmt::format("[single-instance] not using $XDG_RUNTIME_DIR: {}",
                                checked.error().message));
    }
    auto home = home_folder();
    if (!home)
        return std::unexpected(home.error());
    const auto folder = private_runtime_folder(*home, options.identifier);
    // The parents of the per-identifier folder are created first; the leaf itself then goes
    // through the same create-and-tighten step as an explicit folder.
    if (auto parent = create_private_folders(folder.parent_path()); !parent)
        return std::unexpected(parent.error());
    if (auto made = make_private_folder(folder); !made)
        return std::unexpected(made.error());
    return folder;
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // `sun_path` must also hold the terminating NUL, so a path exactly as long as the buffer is
    // rejected. On Linux, where `sun_path` has 108 bytes, paths of at most 107 characters are
    // accepted.
    if (path.native().size() >= sizeof(address.sun_path))
        return fail("the socket path is too long");
    // Copies `size() + 1` bytes so that the NUL terminator is included.
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    return address;
}

// Asks the kernel for the pid, uid and gid of the process at the other end of a connected Unix
// socket; gives nothing when the query fails.
std::optional<ucred> peer_of(int fd) {
    ucred cred{};
    socklen_t length = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return std::nullopt;
    return cred;
}

// Clamped at 0 so `poll` never receives a negative timeout, which would mean waiting forever. For
// example, a deadline 3 ms in the past gives 0, and `poll` then returns at once.
int remaining_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Returns true as soon as `poll` reports any event, including error or hang-up; the following
// `send` or `recv` then surfaces the real outcome. An EINTR restarts the wait with the time still
// left before the same deadline.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remaining_ms(deadline));
        if (n > 0)
            return true;
        if (n == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

// Result of one hand-over attempt: `claim` returns on `taken`, fails at once on `other_user`, and
// retries on `not_there`.
enum class Attempt { taken, not_there, other_user };

// One try at handing over: connect, check who listens, send the frame, wait for the
// acknowledgement. `not_there` covers every way of not reaching a working first copy in
// time (no socket yet, a stale one, a copy that died or hangs); the caller retries.
Attempt try_hand_over(const sockaddr_un& address, std::string_view frame,
                      Clock::time_point deadline) {
    // The socket is non-blocking, so no `connect`, `send` or `recv` can outlast the deadline;
    // every wait goes through `wait_for`.
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return Attempt::not_there;
    // A full queue answers EAGAIN at once instead of blocking: that too is a retry.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return Attempt::not_there;
    // The peer is checked before any byte is sent, so this process's arguments are never written
    // to a socket that belongs to another user.
    const auto peer = peer_of(fd.get());
    if (!peer || peer->uid != ::geteuid())
        return Attempt::other_user;

    // A stream `send` may accept only part of the data, so `frame` is shortened by each count sent
    // until it is empty. MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    while (!frame.empty()) {
        const ssize_t n = ::send(fd.get(), frame.data(), frame.size(), MSG_NOSIGNAL);
        if (n > 0) {
            frame.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd.get(), POLLOUT, deadline))
                return Attempt::not_there;
        } else {
            return Attempt::not_there;
        }
    }

    std::string ack;
    // Asks only for the bytes still missing, so nothing after the acknowledgement is consumed. The
    // request stays within the 8-byte buffer only while `kHandOverAck` is at most 8 bytes long.
    while (ack.size() < kHandOverAck.size()) {
        char buffer[8];
        const ssize_t n = ::recv(fd.get(), buffer, kHandOverAck.size() - ack.size(), 0);
        if (n > 0) {
            ack.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd.get(), POLLIN, deadline))
                return Attempt::not_there;
        } else {
            // A return of 0 means the first copy closed the connection before acknowledging; like
            // any other error, this counts as not there and leads to a retry.
            return Attempt::not_there;
        }
    }
    // A reply of the right length but with different bytes is also treated as not there.
    return ack == kHandOverAck ? Attempt::taken : Attempt::not_there;
}

}  // namespace

// State for one accepted connection. `owner` lets the static GLib callbacks reach the instance.
// The two source ids are 0 when not registered, so `drop_connection` removes only live sources.
// `reader` gathers bytes across reads until a message is whole.
struct SingleInstance::Connection {
    SingleInstance* owner = nullptr;
    Fd fd;
    guint read_source = 0;
    guint timeout_source = 0;
    HandOverReader reader;
};

// Static trampolines from GLib's C callbacks into the private members; the `friend` declaration in
// the class allows this.
struct SingleInstanceSources {
    static gboolean listener_ready(gint, GIOCondition, gpointer self) {
        static_cast<SingleInstance*>(self)->on_listener_ready();
        return G_SOURCE_CONTINUE;
    }
    // Returning G_SOURCE_REMOVE after a false result is safe because `on_connection_ready` has
    // already zeroed `read_source` and dropped the connection, so GLib alone removes the source it
    // is dispatching.
    static gboolean connection_ready(gint, GIOCondition, gpointer data) {
        auto* connection = static_cast<SingleInstance::Connection*>(data);
        if (connection->owner->on_connection_ready(*connection))
            return G_SOURCE_CONTINUE;
        return G_SOURCE_REMOVE;
    }
    static gboolean connection_expired(gpointer data) {
        auto* connection = static_cast<SingleInstance::Connection*>(data);
        log_err(
            fmt::format("[single-instance] dropped a hand-over: nothing whole arrived within {} s",
                        kConnectionTimeoutSeconds));
        // Zeroed because returning G_SOURCE_REMOVE lets GLib remove this source itself;
        // `drop_connection` must not remove it a second time. That call also destroys
        // `connection`, so nothing after it may touch it.
        connection->timeout_source = 0;
        connection->owner->drop_connection(connection->fd.get());
        return G_SOURCE_REMOVE;
    }
};

// Private: only `claim` builds an instance, and only after the lock is held and the socket is
// listening.
SingleInstance::SingleInstance(InstancePaths paths, Fd lock_fd, Fd listen_fd)
    : m_paths(std::move(paths)), m_lock_fd(std::move(lock_fd)), m_listen_fd(std::move(listen_fd)) {}

SingleInstance::~SingleInstance() {
    release();
}

// Resolves the folder, paths and socket address, opens the lock file, then loops. A successful
// non-blocking `flock` makes this process the first copy. Otherwise it tries a hand-over and
// retries every `kRetryPause` until the deadline. Because the lock is tried again on every pass, a
// holder that exits mid-wait lets this process become the first copy instead of retrying in vain.
Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const SingleInstanceOptions& options,
                                                              const HandOver& mine) {
    auto folder = resolve_folder(options);
    if (!folder)
        return std::unexpected(folder.error());
    auto paths = instance_paths(*folder, options.identifier);
    if (!paths)
        return std::unexpected(paths.error());
    auto address = socket_address(paths->socket);
    if (!address)
        return std::unexpected(address.error());

    // The lock file is never removed: two copies must always lock the same file.
    Fd lock(::open(paths->lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0)
        return fail(
            fmt::format("cannot open {}: {}", paths->lock.native(), system_error_text(errno)));

    // The frame is encoded only once the lock turns out to be taken, and then reused on each
    // retry. The deadline is counted from before the first attempt.
    std::optional<std::string> frame;
    const auto deadline = Clock::now() + options.answer_timeout;
    for (;;) {
        // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of blocking. The lock
        // lasts as long as `lock` stays open; it is moved into the instance below.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            // Only the holder of the lock touches the socket's name, so removing a socket
            // left by a killed copy cannot remove the socket of a live one.
            if (::unlink(paths->socket.c_str()) != 0 && errno != ENOENT)
                return fail(fmt::format("cannot remove {}: {}", paths->socket.native(),
                                        system_error_text(errno)));
            // `bind` creates the socket file. `listen` with SOMAXCONN lets later starts wait in
            // the kernel queue until `accept_hand_overs` begins accepting them.
            Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            if (listener.get() < 0)
                return fail(fmt::format("cannot make a socket: {}", system_error_text(errno)));
            if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address),
                       sizeof(*address)) != 0 ||
                ::listen(listener.get(), SOMAXCONN) != 0)
                return fail(fmt::format("cannot listen on {}: {}", paths->socket.native(),
                                        system_error_text(errno)));
            return std::unique_ptr<SingleInstance>(
                new SingleInstance(std::move(*paths), std::move(lock), std::move(listener)));
        }
        // Any other `flock` error ends the claim; EWOULDBLOCK and EINTR both go on to a hand-over
        // attempt.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return fail(
                fmt::format("cannot lock {}: {}", paths->lock.native(), system_error_text(errno)));

        if (!frame) {
            auto encoded = encode_hand_over(mine);
            if (!encoded)
                return fail(fmt::format("cannot hand over to the running copy: {}",
                                        encoded.error().message));
            frame = std::move(*encoded);
        }
        switch (try_hand_over(*address, *frame, deadline)) {
            case Attempt::taken:
                // An empty pointer with no error means the running copy took the hand-over;
                // `claim_single_instance_or_exit` turns this into exit code 0.
                return nullptr;
            case Attempt::other_user:
                return fail(fmt::format("refusing to hand over: {} is not served by this user",
                                        paths->socket.native()));
            case Attempt::not_there:
                break;
        }
        // Checked after each attempt, and each attempt's own waits stop at the same deadline. With
        // 5000 ms, a first copy that never answers is given up after about five seconds.
        if (Clock::now() >= deadline)
            return fail(fmt::format(
                "the running copy of the program did not answer on {} within {} ms; giving up",
                paths->socket.native(), options.answer_timeout.count()));
        std::this_thread::sleep_for(kRetryPause);
    }
}

// Replaces the handler on every call, but adds the listener source only once and only while the
// listener is open. After `release`, or on a repeat call, only the handler changes.
void SingleInstance::accept_hand_overs(HandOverHandler handler) {
    m_handler = std::move(handler);
    if (m_listen_source == 0 && m_listen_fd.valid())
        m_listen_source =
            g_unix_fd_add(m_listen_fd.get(), G_IO_IN, SingleInstanceSources::listener_ready, this);
}

void SingleInstance::on_listener_ready() {
    // Accepts until EAGAIN, so a burst of queued starts is taken in one dispatch. ECONNABORTED
    // means a client gave up while queued; it is skipped.
    for (;;) {
        Fd accepted(::accept4(m_listen_fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        const int fd = accepted.get();
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                log_err(fmt::format("[single-instance] cannot take a connection: {}",
                                    system_error_text(errno)));
            return;
        }
        const auto peer = peer_of(fd);
        // On `continue`, `accepted` goes out of scope and its fd is closed, so the refused peer
        // sees the connection close.
        if (!peer || peer->uid != ::geteuid()) {
            log_err(fmt::format("[single-instance] refused a hand-over from another user (uid {})",
                                peer ? static_cast<long>(peer->uid) : -1L));
            continue;
        }
        // Above `kMaxPendingConnections` open connections, new ones are closed at once; those
        // second copies keep retrying until their own deadline.
        if (m_connections.size() >= kMaxPendingConnections) {
            log_err("[single-instance] dropped a hand-over: too many are pending");
            continue;
        }
        // Each connection lives on the heap, so the pointer handed to both GLib sources stays
        // valid while the map changes. The map key is the fd, which is unique for as long as it
        // stays open.
        auto connection = std::make_unique<Connection>();
        connection->owner = this;
        connection->fd = std::move(accepted);
        connection->read_source =
            g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                          SingleInstanceSources::connection_ready, connection.get());
        connection->timeout_source = g_timeout_add_seconds(
            kConnectionTimeoutSeconds, SingleInstanceSources::connection_expired, connection.get());
        m_connections.emplace(fd, std::move(connection));
    }
}

// Reads until EAGAIN, which returns true and keeps the source. End of stream, a read error or a
// parse failure breaks out to drop the connection. A complete message is acknowledged and copied,
// the connection is dropped, and only then is the handler called. A false return tells GLib to
// remove the source being dispatched.
bool SingleInstance::on_connection_ready(Connection& connection) {
    const int fd = connection.fd.get();
    for (;;) {
        char buffer[16 * 1024];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // 0 means the peer closed the connection; a negative value is any error other than EINTR
        // or EAGAIN.
        if (n <= 0) {
            log_err(n == 0 ? "[single-instance] dropped a hand-over: the connection closed before "
                             "the message was whole"
                           : fmt::format("[single-instance] dropped a hand-over: {}",
                                         system_error_text(errno)));
            break;
        }
        const auto state =
            connection.reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (state == HandOverReader::State::failed) {
            log_err(fmt::format("[single-instance] dropped a hand-over: {}",
                                connection.reader.error()));
            break;
        }
        if (state == HandOverReader::State::complete) {
            // The second copy waits for nothing else: four bytes always fit an empty socket buffer.
            (void)::send(fd, kHandOverAck.data(), kHandOverAck.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            // Copied out before `drop_connection` destroys the reader that holds it.
            HandOver message = connection.reader.message();
            // Zeroed because the false return below lets GLib remove this read source;
            // `drop_connection` still removes the timeout source.
            connection.read_source = 0;
            drop_connection(fd);
            // Called only after the connection is gone, so a handler that calls `release` or
            // touches the instance finds no half-dropped state.
            if (m_handler)
                m_handler(message);
            return false;
        }
    }
    // Same teardown for the error paths: GLib removes the read source through the false return.
    connection.read_source = 0;
    drop_connection(fd);
    return false;
}

// An unknown fd is ignored, so dropping twice does nothing. Erasing the entry frees the
// `Connection`.
void SingleInstance::drop_connection(int fd) {
    auto it = m_connections.find(fd);
    if (it == m_connections.end())
        return;
    if (it->second->read_source != 0)
        g_source_remove(it->second->read_source);
    if (it->second->timeout_source != 0)
        g_source_remove(it->second->timeout_source);
    it->second->fd.reset();
    m_connections.erase(it);
}

// Order matters. Stop the listener source, drop every connection, close the listener and unlink
// its socket while the lock is still held, and only then close the lock fd to free the lock. A
// second call finds no source, no connections and no listener.
void SingleInstance::release() {
    if (m_listen_source != 0)
        g_source_remove(std::exchange(m_listen_source, 0));
    // Always takes `begin()`, because `drop_connection` erases entries and would invalidate a held
    // iterator.
    while (!m_connections.empty())
        drop_connection(m_connections.begin()->first);
    if (m_listen_fd.valid()) {
        m_listen_fd.reset();
        // Removed while the lock is still held, so no successor's socket is removed.
        (void)::unlink(m_paths.socket.c_str());
    }
    m_lock_fd.reset();
}

// /proc/self/cmdline holds the arguments, each ending in a NUL. For example, "prog\0-x\0" gives
// "prog" (start 0, stop 4), then "-x" (start 5, stop 7); start then reaches 8, the size, and the
// loop ends. The final NUL adds no empty argument, but empty arguments in the middle are kept. An
// unreadable file gives no arguments at all.
HandOver current_process_hand_over() {
    HandOver hand_over;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find('\0', start);
        const std::size_t stop = end == std::string::npos ? all.size() : end;
        hand_over.args.emplace_back(all.substr(start, stop - start));
        start = stop + 1;
    }
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (!ec)
        hand_over.cwd = cwd.native();
    return hand_over;
}

// Errors are passed back to the caller and do not exit; only a hand-over that was taken ends the
// process.
Result<std::unique_ptr<SingleInstance>> claim_single_instance_or_exit(
    const SingleInstanceOptions& options) {
    auto claimed = SingleInstance::claim(options, current_process_hand_over());
    if (!claimed)
        return std::unexpected(claimed.error());
    if (!*claimed)
        std::exit(0);
    return claimed;
}

}  // namespace dorvexa::platform::gtk
