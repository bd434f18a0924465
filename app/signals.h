// The command line's signals: a stop request from Ctrl-C, kill, a closed
// terminal or pipe; a second one ends the program at once; a crash removes
// the work files first.
#pragma once
#include <span>

namespace qw {

// The signals that ask qwfx to stop: Ctrl-C, kill, a closed terminal or
// session (SIGHUP), SIGQUIT, a closed pipe on standard output or error, the
// file size limit.
std::span<const int> StopSignals();

// Installs the handlers (a signal that whoever started qwfx ignores stays
// ignored).
void InstallSignalHandlers();

// The exit status once the command is done. A stop request that came from a
// signal makes it 128 + that signal, unless apply had already put its output
// in place: then the run is complete, and a notice says the stop came too
// late (once, however often it is asked).
int FinalStatus(int status, bool apply);

}  // namespace qw
