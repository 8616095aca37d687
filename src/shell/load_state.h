#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/window.h"

namespace dorvexa::shell {

// The main window's load state, shared (by shared_ptr) by its navigation handler, its
// page-load handler and every load watchdog. All atomic accesses use the default,
// sequentially consistent order.
class LoadState {
  public:
    // Counts watchdog starts; a watchdog acts only while this still equals its own value.
    std::atomic<std::uint64_t> generation{0};
    // A service page has finished loading since the latest watchdog start.
    std::atomic<bool> loaded{false};
    // A watchdog gave up and showed the error page, and no service address was navigated
    // to since.
    std::atomic<bool> failed{false};
    // A service page has finished loading at least once in this process.
    std::atomic<bool> ever_loaded{false};

    // Reloads made by watchdogs since the last finished service page or the last give-up.
    // The lock is held for one read or one read-modify-write only, never across a window
    // operation, so each of these is one short critical section.
    std::uint32_t retries() const;
    // Adds one and yields true when the count is below `limit`; yields false and leaves it
    // as it is otherwise.
    bool add_retry_if_below(std::uint32_t limit);
    void reset_retries();

    // The main window's latest failed top-level load, kept to say why the error page shows.
    void record_failure(platform::LoadFailure failure);
    std::optional<platform::LoadFailure> last_failure() const;

  private:
    mutable std::mutex m_failure_mutex;
    std::optional<platform::LoadFailure> m_last_failure;
    mutable std::mutex m_retries_mutex;
    std::uint32_t m_retries = 0;
};

}  // namespace dorvexa::shell
