// Mute and Invert/Flip: the whole selection goes to one bulk call of the
// host after the undo snapshot. They differ in the operation code and name.
#include "common/common.h"
#include "common/state.h"
#include "host/qwlkrn.h"
#include "host/qwlusr.h"
#include "process/process.h"

static SHORT ModifySelection(LPSOUNDDOC lpDoc, WORD wOp, const char* pszName)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    LPCSTR lpszName = FarText(pszName);
    LONG lFrames = doc->lSelEnd - doc->lSelStart + 1;

    PROGRESSPREPARE(0, lpProgress, 0, 0, 0);
    if (SnapshotForUndo(lpDoc, lpszName, doc->lSelStart, (DWORD)(lFrames * doc->nChannels)) == -1) {
        PROGRESSUNPREPARE(lpProgress);
        return -1;
    }

    PROGRESSINITEX(0, lpProgress, lpszName, (DWORD)(lFrames / (LONG)doc->cbIoBuffer));
    SAMPLEMODIFY(lpDoc, wOp, doc->lSelStart, lFrames, doc->wChannelSel, 0, 0, lpfnProgressCallback);
    PROGRESSEND(lpProgress);
    PROGRESSUNPREPARE(lpProgress);

    doc->dwChanges = DCH_PROCESSED;
    return 0;
}

SHORT Mute(LPSOUNDDOC lpDoc)
{
    return ModifySelection(lpDoc, SM_SILENCE, "Mute");
}

SHORT InvertFlip(LPSOUNDDOC lpDoc)
{
    return ModifySelection(lpDoc, SM_INVERT, "Invert/Flip");
}
