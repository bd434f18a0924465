/*
 * Turns failures into a line on standard error and an exit status, and remembers two things for
 * the end of the run: the last reason said, and whether a cause worth another try was seen. Error
 * and the message watcher feed both, and Fail, UsageError and LoadPlugin report through Error.
 * TemporaryOr and LastReason read them back, so they belong after the work is done. The host's own
 * messages count only from the call of WatchMessages on.
 */
#include "app/errors.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include "qwlkrn/messages.h"
#include "qwlkrn/workdir.h"

namespace qw {

namespace {

// Nothing clears this once it is set, so one temporary cause marks the whole process, even if a
// later failure has another reason.
bool g_temporary = false;
std::string g_lastReason;

std::string Lower(std::string_view text) {
    std::string out(text);
    // The cast matters for bytes above 127: tolower is undefined for a negative char.
    for (char& c : out) c = (char)std::tolower((unsigned char)c);
    return out;
}

// A message of another kind can mark the run as temporary too, but only an error replaces the last
// reason.
void Watch(MessageKind kind, const std::string& text) {
    if (IsTemporaryReason(text)) g_temporary = true;
    if (kind == MessageKind::Error) g_lastReason = text;
}

}  // namespace

const char* ExitStatusList() {
    return "0 done; 1 the operation refused or failed on this input (not worth retrying); 2 a usage error or an "
           "input that cannot be read; 75 worth another try, here or on another node (a full disk, TMPDIR missing "
           "or unwritable, out of memory, a lock held); 130 interrupted by Ctrl-C";
}

bool IsTemporaryReason(std::string_view text) {
    static const std::vector<std::string> kCauses = [] {
        // Not the plug-in's "not enough temporary disk space": it says so for
        // the working data's 2 GiB limit too (a full disk is told by
        // RoomRefusals).
        std::vector<std::string> causes = {"out of memory", "not enough memory"};
        // strerror answers in the locale in force at the first call, and the list keeps that
        // wording.
        for (int e : {ENOSPC, EDQUOT, ENOMEM, EAGAIN, EBUSY, ETXTBSY, ENOLCK, EMFILE, ENFILE})
            causes.push_back(Lower(std::strerror(e)));
        return causes;
    }();
    const std::string lower = Lower(text);
    for (const std::string& c : kCauses)
        if (lower.find(c) != std::string::npos) return true;
    return false;
}

void NoteTemporaryCause() { g_temporary = true; }

void WatchMessages() { SetMessageWatcher(Watch); }

// Only status 1 is ever changed: with a temporary cause 1 becomes 75, while 0, 2 and 130 come back
// as they are.
int TemporaryOr(int status) {
    const bool temporary = g_temporary || RoomRefusals() > 0;
    return status == kExitFailed && temporary ? kExitTempFail : status;
}

std::string LastReason() { return g_lastReason; }

void Error(const std::string& text) {
    if (IsTemporaryReason(text)) g_temporary = true;
    g_lastReason = text;
    std::cerr << "qwfx: error: " << text << "\n";
}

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
    g_lastReason = "interrupted: " + what;
    std::cerr << "qwfx: interrupted: " << what << "\n";
    return kExitInterrupted;
}

bool LoadPlugin(Core& core) {
    std::string error;
    if (core.LoadPlugin(error)) return true;
    Error(error);
    return false;
}

int OpenStatus(OpenFailure failure) { return failure == OpenFailure::WorkDir ? kExitTempFail : kExitUsage; }

// An empty error text is what counts as success here; usageError is looked at only when there is
// one.
int DialogStatus(const DialogOutcome& out) {
    if (out.error.empty()) return kExitDone;
    return Fail(out.error, out.usageError ? kExitUsage : kExitFailed);
}

}  // namespace qw
