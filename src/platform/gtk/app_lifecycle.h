#pragma once

namespace dorvexa::platform::gtk {

// Ends the process at once with the code, after flushing the standard streams. Threads,
// windows and web processes are not torn down one by one: the web processes end when
// their connection to this process closes.
[[noreturn]] void end_process(int code);

// Replaces the process with a fresh start of the running executable, with the same
// arguments. Descriptors are closed on exec, so locks and sockets held by this copy are
// free for the new one. Ends the process when exec fails.
[[noreturn]] void restart_process();

}  // namespace dorvexa::platform::gtk
