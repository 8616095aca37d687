#pragma once

#include <cstddef>
#include <functional>

#include "base/result.h"

namespace dorvexa {

// Starts a detached thread with the default stack size. The error carries the system's
// text when the thread cannot be started.
Result<void> spawn_detached(std::function<void()> body);

// Starts a detached thread; a refused start is fatal ("failed to spawn thread").
void spawn_detached_or_die(std::function<void()> body);

}  // namespace dorvexa
