/*
 * Starts detached threads: spawn_detached turns the std::system_error that std::thread throws on a
 * refused start into a failed Result, and spawn_detached_or_die makes that failure fatal.
 */
#include "base/thread.h"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/fatal.h"

namespace dorvexa {

Result<void> spawn_detached(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return {};
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
}

void spawn_detached_or_die(std::function<void()> body) {
    if (auto started = spawn_detached(std::move(body)); !started)
        fatal(fmt::format("failed to spawn thread: {}", started.error().message));
}

}  // namespace dorvexa
