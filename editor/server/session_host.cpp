// The host's process-wide hooks as the session offers them (session.h).
#include <unistd.h>

#include <cstdio>

#include "editor/server/session.h"
#include "qwlkrn/cleanup.h"
#include "qwlkrn/messages.h"
#include "qwlusr/progress_display.h"
#include "win16/win16.h"

namespace qw::editor {

namespace {

// Forwards the session's process-wide hooks to the host's message sink, stop request and fault
// handler, turning message kinds into the session's notice kinds on the way. A protection fault
// prints its message, runs the host's cleanup and ends the process.
void OnFault(const char* message) {
    // The editor cannot go on; the work directories go.
    std::fprintf(stderr,
                 "qwfx: error: protection fault: %s\nqwfx: the editor stops; unsaved changes are lost\n", message);
    std::fflush(stderr);
    qw::RunCleanup();
    // _exit skips static destructors and atexit handlers, which would run on whatever state the
    // fault left, so the flush and the cleanup are called by hand first.
    _exit(1);
}

NoticeKind KindOf(MessageKind k) {
    return k == MessageKind::Error ? NoticeKind::Error
           : k == MessageKind::Warning ? NoticeKind::Warning
                                       : NoticeKind::Information;
}

}  // namespace

void SetNoticeSink(NoticeSink sink) {
    // An empty sink is passed on as empty: inside the lambda below it would count as set and be
    // called at the first message.
    if (!sink) {
        SetMessageSink({});
        return;
    }
    SetMessageSink([sink = std::move(sink)](MessageKind kind, const std::string& text) { sink(KindOf(kind), text); });
}

void RequestRunStop() noexcept { RequestStop(); }
bool RunStopRequested() noexcept { return StopRequested(); }
void InstallFaultHandler() { SetFaultHandler(OnFault); }

}  // namespace qw::editor
