// The exit statuses of qwfx, named once: every command, the batch and the
// help's text take them from here.
#pragma once

namespace qw {

enum ExitStatus : int {
    kExitDone = 0,
    kExitFailed = 1,       // the operation did not run or failed
    kExitUsage = 2,        // a usage or input error
    kExitInterrupted = 130,  // stopped by Ctrl-C (SIGINT)
};

// The status of a run that a signal stopped: 128 + the signal.
constexpr int SignalStatus(int sig) { return 128 + sig; }
// Whether a status is one that a signal gave (130 for Ctrl-C, 128 + N).
constexpr bool IsSignalStatus(int status) { return status > 128 && status < 128 + 65; }

// "0 done; 1 the operation did not run or failed; 2 a usage or input error;
// 130 interrupted by Ctrl-C": the statuses as the help and the manual page
// list them.
const char* ExitStatusList();

}  // namespace qw
