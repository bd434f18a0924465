// Fault injection for tests: makes the n-th call of a platform service fail
// (counting from when the fault was armed, 1 being the next call). It is
// switched by tests only: by test code, or through qwfx-test, the test
// build of the command line, whose QWFX_TEST_FAULT variable arms one fault
// for a run (app/testfaults.h). qwfx itself is built without that switch.
#pragma once
#include "win16.h"

enum WIN16FAULT {
    FAULT_GLOBALALLOC,  // GlobalAlloc returns 0
    FAULT_OPENFILE,     // OpenFile returns HFILE_ERROR
    FAULT_LREAD,        // _lread returns HFILE_ERROR
    FAULT_LREAD_SHORT,  // _lread returns half the bytes asked for
    FAULT_LWRITE,       // _lwrite returns HFILE_ERROR
    FAULT_LWRITE_SHORT, // _lwrite writes half the bytes asked for
    FAULT_COUNT
};

// Arms fault kind to strike at the n-th call from now (n >= 1); 0 disarms it.
void ArmWin16Fault(WIN16FAULT kind, DWORD n);
void DisarmWin16Faults();
// How many calls of the kind have been made since it was armed.
DWORD Win16FaultCalls(WIN16FAULT kind);
// True (once) for the call that must fail; services call it on every call.
bool Win16FaultStrikes(WIN16FAULT kind);
