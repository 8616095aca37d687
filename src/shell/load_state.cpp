/*
 * Keeps LoadState's retry count and latest load failure, each behind its own mutex, so watchdog
 * threads and main-thread handlers can read and change them at any time. No method takes both
 * locks, so neither can wait on the other.
 */
#include "shell/load_state.h"

namespace dorvexa::shell {

std::uint32_t LoadState::retries() const {
    std::lock_guard lock(m_retries_mutex);
    return m_retries;
}

bool LoadState::add_retry_if_below(std::uint32_t limit) {
    std::lock_guard lock(m_retries_mutex);
    if (m_retries >= limit)
        return false;
    ++m_retries;
    return true;
}

void LoadState::reset_retries() {
    std::lock_guard lock(m_retries_mutex);
    m_retries = 0;
}

void LoadState::record_failure(platform::LoadFailure failure) {
    std::lock_guard lock(m_failure_mutex);
    m_last_failure = std::move(failure);
}

std::optional<platform::LoadFailure> LoadState::last_failure() const {
    std::lock_guard lock(m_failure_mutex);
    return m_last_failure;
}

}  // namespace dorvexa::shell
