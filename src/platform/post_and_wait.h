#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/result.h"

namespace dorvexa::platform {

// The one cross-thread wait the program allows: a worker hands the main thread a task and
// waits for its answer. Never call it on the main thread, which would wait for its own loop.

// The answering end given to a task. Copies share one answer; the first call wins. When the
// last copy goes away unanswered (the task was dropped unrun, or a dialog's loop ended), the
// waiting worker is told there is no answer instead of waiting for ever.
template <class T>
class Reply {
  public:
    Reply() : m_promise(std::make_shared<std::promise<T>>()) {}
    void operator()(T value) const {
        try {
            m_promise->set_value(std::move(value));
        } catch (const std::future_error&) {
            // Answered already.
        }
    }
    std::future<T> future() const { return m_promise->get_future(); }

  private:
    std::shared_ptr<std::promise<T>> m_promise;
};

// Posts `task(reply)` with `post` (which takes a std::move_only_function<void()> and returns
// Result<void>) and waits until the task, now or later on the main thread, answers through
// `reply`. Fails when posting fails or when no answer can come any more.
template <class T, class Post, class Task>
Result<T> post_and_wait(Post&& post, Task task) {
    Reply<T> reply;
    std::future<T> answer = reply.future();
    Result<void> posted = post(
        [task = std::move(task), reply = std::move(reply)]() mutable { task(std::move(reply)); });
    if (!posted)
        return std::unexpected(posted.error());
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return fail("the main loop ended before it answered");
    }
}

// The same for a task that simply returns its answer. A task that throws gives no answer.
template <class Post, class Fn>
Result<std::invoke_result_t<Fn&>> post_and_wait_value(Post&& post, Fn fn) {
    using T = std::invoke_result_t<Fn&>;
    return post_and_wait<T>(std::forward<Post>(post), [fn = std::move(fn)](Reply<T> reply) mutable {
        try {
            reply(fn());
        } catch (...) {
            // Dropping the reply tells the worker there is no answer.
        }
    });
}

}  // namespace dorvexa::platform
