/*
 * Arms one fault, named by an environment variable as KIND:N, and reports at exit when the run
 * never got that far. ArmTestFaultFromEnvironment drives it: ParseTestFault turns the text into a
 * TestFault, ArmTestFault hands that to the layer that will fail, and ReportIfNotReached later
 * compares the layer's call counter with N. g_armed and g_text carry the fault from the arming to
 * the exit handler. The editor's switches take a separate path, through the function pointer
 * g_editorTestSwitches.
 */
#include "app/testfaults.h"

#include <cstdlib>
#include <iostream>

#include "app/runs.h"
#include "core/executable_path.h"
#include "core/requests.h"
#include "editor/server/editor.h"
#include "qwlkrn/faults.h"
#include "qwlkrn/workdir.h"
#include "qwlusr/progress_display.h"
#include "win16/faults.h"

namespace qw {

namespace {

struct Name {
    const char* text;
    TestFaultKind kind;
};

// A new kind needs an entry here, a case in both Reached and ArmTestFault, and its name in the
// error text of ParseTestFault.
constexpr Name kNames[] = {
    {"alloc", TestFaultKind::Alloc},         {"openfile", TestFaultKind::OpenFile},
    {"lread", TestFaultKind::Read},          {"lread-short", TestFaultKind::ReadShort},
    {"lwrite", TestFaultKind::Write},        {"lwrite-short", TestFaultKind::WriteShort},
    {"host-read", TestFaultKind::HostRead},  {"host-write", TestFaultKind::HostWrite},
    {"host-open", TestFaultKind::HostOpen},  {"full", TestFaultKind::HostFull},
    {"host-alloc", TestFaultKind::HostAlloc}, {"cap", TestFaultKind::Cap},
    {"stop", TestFaultKind::Stop},
};

// Kept at namespace scope because a function registered with atexit gets no arguments.
TestFault g_armed;
std::string g_text;

// Whether the armed fault has struck: its call counter reached its point.
bool Reached(const TestFault& f) {
    // Each case has to read the counter of the same fault that ArmTestFault arms for that kind, or
    // the report at exit would be about another call. With n at 3, two calls are not enough and
    // the third is.
    switch (f.kind) {
        case TestFaultKind::Alloc: return Win16FaultCalls(FAULT_GLOBALALLOC) >= f.n;
        case TestFaultKind::OpenFile: return Win16FaultCalls(FAULT_OPENFILE) >= f.n;
        case TestFaultKind::Read: return Win16FaultCalls(FAULT_LREAD) >= f.n;
        case TestFaultKind::ReadShort: return Win16FaultCalls(FAULT_LREAD_SHORT) >= f.n;
        case TestFaultKind::Write: return Win16FaultCalls(FAULT_LWRITE) >= f.n;
        case TestFaultKind::WriteShort: return Win16FaultCalls(FAULT_LWRITE_SHORT) >= f.n;
        case TestFaultKind::HostRead: return testhooks::HostFaultCalls(testhooks::HostFault::Read) >= f.n;
        case TestFaultKind::HostWrite: return testhooks::HostFaultCalls(testhooks::HostFault::Write) >= f.n;
        case TestFaultKind::HostOpen: return testhooks::HostFaultCalls(testhooks::HostFault::Open) >= f.n;
        case TestFaultKind::HostFull: return testhooks::HostFaultCalls(testhooks::HostFault::Full) >= f.n;
        case TestFaultKind::HostAlloc: return testhooks::HostFaultCalls(testhooks::HostFault::Alloc) >= f.n;
        // A cap is a limit in bytes and not a call to wait for, so it is never reported as not
        // reached.
        case TestFaultKind::Cap: return true;
        case TestFaultKind::Stop: return StopArmedUpdates() >= f.n;
    }
    return true;
}

// At exit: tells the test that the run never came to the armed point, so
// that it knows where a fault stops striking.
void ReportIfNotReached() {
    // Exit handlers do not run after _exit, so a run ended by OnFault or by a second stop signal
    // prints no such line.
    if (!Reached(g_armed)) std::cerr << "qwfx: test fault " << g_text << " was not reached\n";
}

}  // namespace

std::optional<TestFault> ParseTestFault(const std::string& text, std::string& error) {
    // "alloc:3" splits into "alloc" and "3". Without a colon the whole text is the kind and count
    // is empty, which is refused below as a count of 0.
    const std::string::size_type colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    const std::string count = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    TestFault f;
    bool known = false;
    for (const Name& n : kNames)
        if (kind == n.text) {
            f.kind = n.kind;
            known = true;
        }
    char* end = nullptr;
    // strtoull would accept "-1" and wrap it to 18446744073709551615, so a leading minus is turned
    // into 0 here, which the next test refuses.
    const unsigned long long v = count.empty() || count[0] == '-' ? 0 : std::strtoull(count.c_str(), &end, 10);
    // end stays null when strtoull was not called, so it is tested before it is read. In "3x" it
    // points at the x, and the text is refused.
    if (!known || v == 0 || !end || *end != '\0') {
        error = "QWFX_TEST_FAULT='" + text + "' is not KIND:N with N >= 1 (kinds: alloc, openfile, lread, "
                "lread-short, lwrite, lwrite-short, host-read, host-write, host-open, full, host-alloc, cap, stop)";
        return std::nullopt;
    }
    f.n = v;
    return f;
}

void ArmTestFault(const TestFault& f) {
    // DWORD has 32 bits: a plain cast would turn 4294967297 into 1 and strike at the first call.
    // The host faults and the cap take the full f.n instead.
    const DWORD n = f.n > 0xFFFFFFFFull ? 0xFFFFFFFFu : (DWORD)f.n;
    switch (f.kind) {
        case TestFaultKind::Alloc: ArmWin16Fault(FAULT_GLOBALALLOC, n); break;
        case TestFaultKind::OpenFile: ArmWin16Fault(FAULT_OPENFILE, n); break;
        case TestFaultKind::Read: ArmWin16Fault(FAULT_LREAD, n); break;
        case TestFaultKind::ReadShort: ArmWin16Fault(FAULT_LREAD_SHORT, n); break;
        case TestFaultKind::Write: ArmWin16Fault(FAULT_LWRITE, n); break;
        case TestFaultKind::WriteShort: ArmWin16Fault(FAULT_LWRITE_SHORT, n); break;
        case TestFaultKind::HostRead: testhooks::ArmHostFault(testhooks::HostFault::Read, f.n); break;
        case TestFaultKind::HostWrite: testhooks::ArmHostFault(testhooks::HostFault::Write, f.n); break;
        case TestFaultKind::HostOpen: testhooks::ArmHostFault(testhooks::HostFault::Open, f.n); break;
        case TestFaultKind::HostFull: testhooks::ArmHostFault(testhooks::HostFault::Full, f.n); break;
        case TestFaultKind::HostAlloc: testhooks::ArmHostFault(testhooks::HostFault::Alloc, f.n); break;
        case TestFaultKind::Cap: testhooks::SetWorkDirCap(f.n); break;
        case TestFaultKind::Stop: ArmStopRequestAtUpdate(n); break;
    }
}

namespace {

// The editor's: QWFX_TEST_EDITOR_HOLD=1 holds its runs at their first
// progress update; QWFX_TEST_EDITOR_SEED=N fixes the tick count that the
// operations read (Dither's noise) as `qwfx apply --seed N` does, so that a
// test can compare the two; QWFX_TEST_EDITOR_SLOW_OVERVIEW=MS makes each
// step of reading an opened document's overview wait MS milliseconds.
void EditorTestSwitches(editor::Options& options) {
    const char* hold = std::getenv("QWFX_TEST_EDITOR_HOLD");
    // Exactly "1" holds the runs; another value, or none, leaves them running.
    options.holdRunsForTest = hold && std::string(hold) == "1";
    if (const char* slow = std::getenv("QWFX_TEST_EDITOR_SLOW_OVERVIEW"); slow && *slow)
        options.overviewStepDelayForTest = (int)std::strtol(slow, nullptr, 10);
    // This takes effect when the function is called and goes past options, unlike the two switches
    // above.
    if (const char* seed = std::getenv("QWFX_TEST_EDITOR_SEED"); seed && *seed)
        FixTickCount((uint32_t)std::strtoul(seed, nullptr, 10));
}

}  // namespace

bool ArmTestFaultFromEnvironment() {
    // Set before the fault's text is looked at, so the editor's switches work without a fault
    // armed.
    g_editorTestSwitches = EditorTestSwitches;
    if (std::getenv("QWFX_TEST_NO_PROC")) testhooks::SetProcExePath("/nonexistent/proc/self/exe");
    const char* text = std::getenv("QWFX_TEST_FAULT");
    // An empty variable counts as unset: nothing is armed and nothing is reported at exit.
    if (!text || !*text) return true;
    std::string error;
    std::optional<TestFault> f = ParseTestFault(text, error);
    if (!f) {
        std::cerr << "qwfx: error: " << error << "\n";
        return false;
    }
    ArmTestFault(*f);
    g_armed = *f;
    g_text = text;
    // Registered last, once g_armed and g_text hold the fault, and not at all for a text that was
    // refused.
    std::atexit(ReportIfNotReached);
    return true;
}

}  // namespace qw
