#pragma once

#include <atomic>
#include <cassert>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "base/result.h"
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
        auto promise = std::make_shared<std::promise<Result<T>>>();
        std::future<Result<T>> answer = promise->get_future();
        auto posted = post([promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); });
        if (!posted)
            return std::unexpected(posted.error());
        try {
            return answer.get();
        } catch (const std::future_error&) {
            // The task was dropped unrun: the loop went away while we waited.
            return fail("the main loop ended before it answered");
        }
    }

    // Later posts fail; tasks already queued are dropped if the loop never runs again.
    void close() { m_open.store(false); }
    bool is_open() const { return m_open.load(); }

  private:
    std::thread::id m_id;
    std::atomic<bool> m_open{true};
};

}  // namespace dorvexa::platform::gtk
