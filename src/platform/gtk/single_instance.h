#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/fd.h"
#include "base/result.h"
#include "platform/single_instance_protocol.h"

namespace dorvexa::platform::gtk {

// Long enough for a running copy that is still starting (its web views take a second or
// two), short enough that a hung copy does not leave the user waiting for nothing.
inline constexpr std::chrono::milliseconds kDefaultAnswerTimeout{5000};

struct SingleInstanceOptions {
    std::string identifier;
    std::chrono::milliseconds answer_timeout = kDefaultAnswerTimeout;
    // The folder of the lock and the socket; by default $XDG_RUNTIME_DIR when it is a
    // private folder of ours, else a private folder in the user's home.
    std::optional<std::filesystem::path> folder;
};

using HandOverHandler = std::function<void(const HandOver&)>;

// The first copy of the program: it holds the lock for as long as it lives and takes the
// hand-overs of later starts on its socket.
class SingleInstance {
  public:
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    // Takes the lock and listens, or hands `mine` to the copy that holds it.
    //  - a first copy: the instance, listening (hand-overs wait in the socket's queue until
    //    `accept_hand_overs`);
    //  - a second copy whose hand-over was taken: nullptr;
    //  - an error when the running copy does not take the hand-over within the answer
    //    timeout, refuses it, belongs to another user, or the folder cannot be made safe.
    [[nodiscard]] static Result<std::unique_ptr<SingleInstance>> claim(
        const SingleInstanceOptions& options, const HandOver& mine);

    // Starts taking hand-overs on the default GLib main context; the handler runs there,
    // on the main thread. Call it once the program can act on them (after its setup).
    void accept_hand_overs(HandOverHandler handler);

    // Stops listening, removes the socket and frees the lock, so that a successor (a
    // restart) can take over at once. Also done by the destructor.
    void release();

    const InstancePaths& paths() const { return m_paths; }

    struct Connection;

  private:
    SingleInstance(InstancePaths paths, Fd lock_fd, Fd listen_fd);
    friend struct SingleInstanceSources;
    void on_listener_ready();
    // False once the connection is done with (and dropped).
    bool on_connection_ready(Connection& connection);
    void drop_connection(int fd);

    InstancePaths m_paths;
    Fd m_lock_fd;
    Fd m_listen_fd;
    unsigned m_listen_source = 0;
    HandOverHandler m_handler;
    std::map<int, std::unique_ptr<Connection>> m_connections;
};

// This process's own hand-over: its command line (from /proc/self/cmdline, program path
// first) and its working folder (empty when it cannot be read).
HandOver current_process_hand_over();

// For the backend: the first copy's instance; a second copy that handed over ends the
// process here with exit code 0, before anything else of the program runs.
[[nodiscard]] Result<std::unique_ptr<SingleInstance>> claim_single_instance_or_exit(
    const SingleInstanceOptions& options);

}  // namespace dorvexa::platform::gtk
