#pragma once

#include <chrono>
#include <thread>

namespace dorvexa::testing {

// Polls `condition` until it holds or `limit` passes; true when it held. The limit only
// bounds a broken run: a passing test never waits for it.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace dorvexa::testing
