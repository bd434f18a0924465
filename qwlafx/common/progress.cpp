// The progress callback handed to the host's long-running services.
#include "common/common.h"
#include "common/state.h"
#include "host/qwlusr.h"

WORD ProgressCallback(WORD wMode, DWORD dwValue)
{
    switch (wMode) {
    case 0:
        // The host announces its work: keep the caption of the current phase.
        PROGRESSINITEX(0, lpProgress, LPCSTR(), dwValue + 1);
        return 1;
    case 1:
        // The host finished one more unit.
        return PROGRESSUPDATEEX(lpProgress, 0, Progress.dwPosition + 1, 1) == 0 ? 0 : 1;
    default:
        return 1;
    }
}
