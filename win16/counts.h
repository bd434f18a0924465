// What the platform layer counts: what is live, for leak checks in tests,
// and the transfers that failed, for a host that checks a handler's work.
#pragma once
#include "win16/types.h"

// Counts of what is live, for leak checks in tests.
struct WIN16COUNTS {
    DWORD cSelectors;      // every live selector
    DWORD cTempSelectors;  // MapLS selectors not yet released
    DWORD cGlobalBlocks;   // GlobalAlloc blocks not yet freed
    DWORD cOpenFiles;      // HFILEs not yet closed
    DWORD cModules;        // loaded modules
    DWORD cWindows;        // windows not yet destroyed
};
WIN16COUNTS GetWin16Counts();
// The _lread and _lwrite calls that failed so far (win16/lfile.cpp): an
// error, a write that came back short, or a read shortened by an injected
// fault (a read that stops at the end of the file is not counted). A host
// compares it before and after a handler to learn of failures the handler
// did not check.
DWORD GetFailedTransfers();
