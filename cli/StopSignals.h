#pragma once

#include <optional>

namespace corvane {

// The signals that stop a run as the window's Cancel does: SIGINT, SIGTERM,
// SIGHUP (the terminal or ssh session went away) and SIGQUIT. Their
// handlers resume interrupted calls, so a playlist being written is
// finished or dropped by the writer's own rules, and they write a byte to a
// pipe whose read end StopFd() gives, so a wait that polls it ends at once.
// A second stop signal ends the program at once, as that signal does (a
// run stuck on a share that stopped answering cannot finish otherwise).
// SIGPIPE is ignored: a reader that went away shows as EPIPE, and the run
// can clean up before it ends. SIGWINCH marks the terminal's width as
// changed. Call once, before the run.
void CatchSignals();

// The read end of the stop pipe; -1 before CatchSignals.
int StopFd();

// The first stop signal that came, if any.
std::optional<int> StopSignal();

// True once after each SIGWINCH.
bool TakeResize();

// Whether SIGPIPE was ignored when the program started, as a parent may
// ask: then a reader that goes away is an error like any other.
bool PipeSignalWasIgnored();

// Ends the program as Signal would have, once the run has cleaned up: the
// default action is restored and the signal raised, so a shell sees the
// program ended by it and stops its script too. SIGQUIT's default would
// dump core, so it (and any signal that does not end the program) exits
// with 128 + Signal instead.
[[noreturn]] void EndBySignal(int Signal);

}  // namespace corvane
