#include "app/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <utility>

#include "app/exit_status.h"
#include "qwlkrn/cleanup.h"
#include "qwlusr/progress_display.h"
#include "win16/win16.h"

namespace qw {

namespace {

volatile sig_atomic_t g_interrupts = 0;
// The first signal that asked the program to stop; it ends with 128 + it.
volatile sig_atomic_t g_stopSignal = 0;

// The signals that ask qwfx to stop: Ctrl-C, kill, a closed terminal or
// session (SIGHUP), SIGQUIT, a closed pipe on standard output or error, the
// file size limit.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

void OnStopSignal(int sig) {
    // The first one asks the running stage (reading, the operation, saving)
    // to stop through the progress display, and the batch's runs with it; a
    // second one ends the program at once, removing its work files.
    if (g_stopSignal == 0) g_stopSignal = sig;
    RequestStop();
    SignalChildGroups(sig);
    // A closed pipe and the file size limit raise their signal again at each
    // further write: a repeat is the same request, not a second one.
    if (sig == SIGPIPE || sig == SIGXFSZ) return;
    g_interrupts = g_interrupts + 1;
    if (g_interrupts == 1) return;
    EndChildGroups(sig, 5);
    RunCleanup();
    _exit(SignalStatus(g_stopSignal));
}

struct sigaction g_oldSegv, g_oldBus;

void OnCrash(int sig, siginfo_t* info, void* context) {
    // Nothing of the program can be trusted now: remove the work files,
    // stop the batch's runs, and let the crash take its course (the previous
    // handler, a sanitizer's report, or the default action).
    RunCleanup();
    SignalChildGroups(SIGTERM);
    const struct sigaction& old = sig == SIGSEGV ? g_oldSegv : g_oldBus;
    if ((old.sa_flags & SA_SIGINFO) && old.sa_sigaction) {
        old.sa_sigaction(sig, info, context);
    } else if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
        old.sa_handler(sig);
    }
    signal(sig, SIG_DFL);
    raise(sig);  // pending until this handler returns; a real fault repeats at once
}

void OnFault(const char* message) {
    std::fprintf(stderr, "qwfx: error: protection fault: %s\n", message);
    std::fflush(stderr);
    RunCleanup();
    _exit(kExitFailed);
}

}  // namespace

std::span<const int> StopSignals() { return kStopSignals; }

void InstallSignalHandlers() {
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kStopSignals) sigaddset(&sa.sa_mask, sig);
    for (int sig : kStopSignals) {
        // A signal ignored by whoever started qwfx (nohup, a background job
        // of a script) stays ignored.
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
    struct sigaction crash = {};
    crash.sa_sigaction = OnCrash;
    crash.sa_flags = SA_SIGINFO;
    sigemptyset(&crash.sa_mask);
    sigaction(SIGSEGV, &crash, &g_oldSegv);
    sigaction(SIGBUS, &crash, &g_oldBus);
    SetFaultHandler(OnFault);
    SetStopCheck(&StopRequested);
}

int FinalStatus(int status, bool apply) {
    std::cout.flush();
    const int sig = g_stopSignal;
    if (sig == 0) return status;
    if (apply && status == 0) {
        static bool told = false;  // once, however often the status is asked for
        if (!std::exchange(told, true))
            std::cerr << "qwfx: the stop request came after the output was written; it is complete\n";
        return 0;
    }
    return SignalStatus(sig);
}

}  // namespace qw
