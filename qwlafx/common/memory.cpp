// Locked global memory blocks, the full-disk report and arithmetic helpers.
#include <cstdint>

#include "common/common.h"
#include "host/qwlkrn.h"
#include "win16/globalmem.h"

void ReportNoDiskSpace(LPSOUNDDOC lpDoc)
{
    _QWMSGBOX(0, MB_ICONWARNING, FarText("You don't have enough temporary disk space to complete the operation."));
    QWSETUNDOTEXT(lpDoc, LPCSTR());
}

LPVOID AllocLocked(WORD wAllocFlags, WORD cbBlock)
{
    HGLOBAL hMem = GlobalAlloc(wAllocFlags, cbBlock);
    if (hMem == 0) {
        SHOWLOWMEMORY(0);
        return LPVOID();
    }
    LPVOID lpBlock = GlobalLock(hMem);
    if (!lpBlock) {
        GlobalFree(hMem);
        SHOWLOWMEMORY(0);
        return LPVOID();
    }
    return lpBlock;
}

void FreeLocked(LPVOID lpBlock)
{
    HGLOBAL hMem = LOWORD(GlobalHandle(lpBlock.selector()));
    GlobalUnlock(hMem);
    GlobalFree(hMem);
}

LONG MulDiv32(LONG a, LONG b, LONG c)
{
    const int64_t p = (int64_t)a * (int64_t)b;
    // The echo engine divides by 100 and 10000 for every sample: a division
    // by a constant is a multiplication, a general 64-bit one is not. The
    // quotient is the same.
    if (c == 100)
        return (LONG)(p / 100);
    if (c == 10000)
        return (LONG)(p / 10000);
    return (LONG)(p / (int64_t)c);
}
