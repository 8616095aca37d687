#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "platform/post_and_wait.h"

namespace dorvexa::platform {
namespace {

using Task = std::move_only_function<void()>;

// A "main thread" of its own: runs each posted task on another thread, or drops it.
struct Loop {
    bool run = true;
    std::optional<std::thread::id> ran_on;
    Result<void> operator()(Task task) {
        if (!run)
            return {};  // posted, then dropped unrun with the task
        std::thread([this, task = std::move(task)]() mutable {
            ran_on = std::this_thread::get_id();
            task();
        }).join();
        return {};
    }
};

TEST(PostAndWait, TheAnswerComesFromTheOtherThread) {
    Loop loop;
    auto answer = post_and_wait_value(std::ref(loop), [] { return 42; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, 42);
    ASSERT_TRUE(loop.ran_on);
    EXPECT_NE(*loop.ran_on, std::this_thread::get_id());
}

TEST(PostAndWait, AReplyKeptForLaterStillAnswers) {
    std::function<void(bool)> kept;
    std::thread later;
    auto post = [&](Task task) -> Result<void> {
        task();  // the task stores its reply and returns at once, like a dialog
        later = std::thread([&] { kept(true); });
        return {};
    };
    auto answer = post_and_wait<bool>(post, [&](Reply<bool> reply) { kept = reply; });
    later.join();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(*answer);
}

TEST(PostAndWait, NoAnswerIsAFailureNotAWaitForEver) {
    Loop dropped{.run = false};
    EXPECT_FALSE(post_and_wait_value(std::ref(dropped), [] { return 1; }));

    Loop loop;
    EXPECT_FALSE(
        post_and_wait_value(std::ref(loop), []() -> int { throw std::runtime_error("no"); }));

    auto refused = [](Task) -> Result<void> { return fail("the loop is closed"); };
    auto answer = post_and_wait_value(refused, [] { return 1; });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "the loop is closed");
}

}  // namespace
}  // namespace dorvexa::platform
