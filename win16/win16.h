// The 16-bit platform layer: the types, far pointers and services that the
// plug-in and the host libraries were written against, rebuilt on Linux.
//
// Records that cross between modules hold far pointers: 32-bit values with a
// 16-bit offset in the low word and a 16-bit selector in the high word. A
// selector names an entry of this layer's selector table (base, limit, access,
// owner). Every far pointer is resolved through that table with its limit
// checked; one that does not resolve is a protection fault, reported with a
// clear message through the fault handler, never undefined behaviour.
//
// The layer belongs to one thread, the user-interface thread of the host.
//
// This header gathers the types (win16/types.h) and the selector table
// (win16/selector.h), and adds the layer's live counts.
#pragma once

#include "win16/selector.h"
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
// The _lread and _lwrite calls that failed so far: an error, a write that
// came back short, or a read shortened by an injected fault (a read that
// stops at the end of the file is not counted). A host compares it before
// and after a handler to learn of failures the handler did not check.
DWORD GetFailedTransfers();
