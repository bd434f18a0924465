// The exit statuses of qwfx, named once: every command, the batch and the
// help's text take them from here.
#pragma once

namespace qw {

// In the order of their weight: a batch's status is its worst run's by this
// order (0, 1, 2, 75, then a signal's 128 + N), which is also their order as
// numbers.
enum ExitStatus : int {
    kExitDone = 0,
    kExitFailed = 1,         // the operation refused or failed on this input: not worth retrying
    kExitUsage = 2,          // a usage error, or an input that cannot be read
    kExitTempFail = 75,      // may work on another try or node (EX_TEMPFAIL): a full disk, TMPDIR
                             // missing or unwritable, out of memory, a lock held
    kExitInterrupted = 130,  // stopped by Ctrl-C (SIGINT)
};

// The status of a run that a signal stopped: 128 + the signal.
constexpr int SignalStatus(int sig) { return 128 + sig; }
// Whether a status is one that a signal gave (130 for Ctrl-C, 128 + N).
constexpr bool IsSignalStatus(int status) { return status > 128 && status < 128 + 65; }

// "0 done; 1 ...; 2 ...; 75 ...; 130 interrupted by Ctrl-C": the statuses as
// the help and the manual page list them.
const char* ExitStatusList();

}  // namespace qw
