/*
 * Logs a fatal message, then ends the process without running exit handlers.
 */
#include "base/fatal.h"

#include <cstdlib>

#include "base/log.h"

namespace dorvexa {

void fatal(std::string_view message) {
    log_err(message);
    std::_Exit(kFatalExitCode);
}

}  // namespace dorvexa
