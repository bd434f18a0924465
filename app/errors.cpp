#include "app/errors.h"

#include <iostream>

namespace qw {

const char* ExitStatusList() {
    return "0 done; 1 the operation did not run or failed; 2 a usage or input error; 130 interrupted by Ctrl-C";
}

void Error(const std::string& text) { std::cerr << "qwfx: error: " << text << "\n"; }

int Fail(const std::string& text, int status) {
    Error(text);
    return status;
}

int UsageError(const std::string& text, std::string_view command) {
    Error(text);
    std::cerr << "Run 'qwfx " << command << (command.empty() ? "" : " ") << "--help' for usage.\n";
    return kExitUsage;
}

int Interrupted(const std::string& what) {
    std::cerr << "qwfx: interrupted: " << what << "\n";
    return kExitInterrupted;
}

bool LoadPlugin(Core& core) {
    std::string error;
    if (core.LoadPlugin(error)) return true;
    Error(error);
    return false;
}

int OpenStatus(OpenFailure failure) { return failure == OpenFailure::WorkDir ? kExitFailed : kExitUsage; }

int DialogStatus(const DialogOutcome& out) {
    if (out.error.empty()) return kExitDone;
    return Fail(out.error, out.usageError ? kExitUsage : kExitFailed);
}

}  // namespace qw
