// How the command line reports what went wrong: one line on standard error
// and the exit status that goes with it.
#pragma once
#include <string>
#include <string_view>

#include "app/exit_status.h"
#include "core/frontend.h"

namespace qw {

// "qwfx: error: TEXT".
void Error(const std::string& text);
// An error and the status that goes with it.
int Fail(const std::string& text, int status = kExitFailed);
// A usage error: the error, "Run 'qwfx COMMAND --help' for usage." (no
// command: 'qwfx --help'), and status 2.
int UsageError(const std::string& text, std::string_view command);
// "qwfx: interrupted: WHAT"; status 130 (the final status is the signal's).
int Interrupted(const std::string& what);

// Loads the plug-in into the core; false, with a message, when it cannot be.
bool LoadPlugin(Core& core);

// A document that could not be opened: its input is unusable (2), or the
// work directory could not be made (1).
int OpenStatus(OpenFailure failure);
// A dialog that could not do what it was asked: its error and status (2 for
// a request it could not take, else 1); 0 when it did.
int DialogStatus(const DialogOutcome& out);

}  // namespace qw
