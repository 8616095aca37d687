#pragma once

#include <atomic>
#include <cassert>
#include <memory>
#include <thread>
#include <utility>

#include "base/result.h"
#include "platform/post_and_wait.h"
#include "platform/shell.h"

namespace dorvexa::platform::gtk {

// The thread that owns the GTK main loop, and the way other threads hand it work.
class MainThread {
  public:
    // The calling thread becomes the main thread.
    MainThread() : m_id(std::this_thread::get_id()) {}

    bool is_current() const { return std::this_thread::get_id() == m_id; }

    // Queues the task on the main loop. It never runs inline, not even when called on the
    // main thread, so callers may hold their own state across the call. Fails once the
    // loop has been closed.
    Result<void> post(MainThreadTask task);

    // Runs `fn` on the main thread and returns its result: directly when called there,
    // otherwise posted while the caller waits.
    template <class T, class Fn>
    Result<T> call(Fn fn) {
        if (is_current())
            return fn();
        auto answer =
            post_and_wait_value([this](MainThreadTask task) { return post(std::move(task)); },
                                [fn = std::move(fn)]() mutable -> Result<T> { return fn(); });
        if (!answer)
            return std::unexpected(answer.error());
        return std::move(*answer);
    }

    // Later posts fail; tasks already queued are dropped if the loop never runs again.
    void close() { m_open.store(false); }
    bool is_open() const { return m_open.load(); }

  private:
    std::thread::id m_id;
    std::atomic<bool> m_open{true};
};

}  // namespace dorvexa::platform::gtk
