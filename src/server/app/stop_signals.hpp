#pragma once
// SIGTERM (a system shutdown, a service manager's stop), SIGINT (Ctrl+C) and
// SIGHUP (the terminal or the session closing) end the program through a
// clean stop; a second one while that stop runs ends it at once, the
// database server with it (an immediate shutdown: nothing committed is lost,
// the next start replays its log).
#include <sys/types.h>

#include <functional>

namespace mervane::app {

// Installs the handlers; `on_stop` runs once, on a thread of its own, at the
// first signal. Call once, before the first thread starts.
void on_stop_signals(std::function<void()> on_stop);

// The postmaster a second signal ends with the program (0: none).
void stop_at_once_ends(pid_t postmaster);

}  // namespace mervane::app
