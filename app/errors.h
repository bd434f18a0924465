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
// An error and the status that goes with it (a reason that may go away on
// another try is noted: TemporaryOr).
int Fail(const std::string& text, int status = kExitFailed);
// A usage error: the error, "Run 'qwfx COMMAND --help' for usage." (no
// command: 'qwfx --help'), and status 2.
int UsageError(const std::string& text, std::string_view command);
// The last error or interruption said, without its "qwfx: error: ", for
// --results.
std::string LastReason();
// "qwfx: interrupted: WHAT"; status 130 (the final status is the signal's).
int Interrupted(const std::string& what);

// Loads the plug-in into the core; false, with a message, when it cannot be.
bool LoadPlugin(Core& core);

// Whether a failure's reason is one that may go on another try or node: a
// full disk or quota, no memory, a resource busy or locked.
bool IsTemporaryReason(std::string_view text);
// Notes such a cause (an allocation that failed, a work directory that
// could not be made) for TemporaryOr. Watches the host's warnings and
// errors too, once WatchMessages is called.
void NoteTemporaryCause();
void WatchMessages();
// A run's status, 75 in place of 1 when a cause worth another try was seen.
int TemporaryOr(int status);

// A document that could not be opened: its input is unusable (2), or the
// work directory could not be made (75: TMPDIR missing, unwritable or full).
int OpenStatus(OpenFailure failure);
// A dialog that could not do what it was asked: its error and status (2 for
// a request it could not take, else 1); 0 when it did.
int DialogStatus(const DialogOutcome& out);

}  // namespace qw
