/*
 * Keeps one call counter per fault kind, which arming resets and each check advances.
 */
#include "win16/faults.h"

namespace {

struct Armed {
    DWORD n = 0;      // strike at this call; 0 = disarmed
    DWORD calls = 0;  // calls since arming
};

Armed g_faults[FAULT_COUNT];

}  // namespace

void ArmWin16Fault(WIN16FAULT kind, DWORD n) { g_faults[kind] = Armed{n, 0}; }

void DisarmWin16Faults() {
    for (Armed& a : g_faults) a = Armed{};
}

DWORD Win16FaultCalls(WIN16FAULT kind) { return g_faults[kind].calls; }

bool Win16FaultStrikes(WIN16FAULT kind) {
    Armed& a = g_faults[kind];
    ++a.calls;
    // With n = 2 the first call passes, the second strikes and clears n, and later calls pass but
    // still count.
    if (a.n != 0 && a.calls == a.n) {
        a.n = 0;
        return true;
    }
    return false;
}
