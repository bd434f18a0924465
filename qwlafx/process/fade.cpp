// Fade In and Fade Out: one call of the host's fade service over the
// selection after the undo snapshot. The gain runs linearly from the start
// level at the first selected frame to the end level at the last; the host
// rounds and saturates each sample (docs/host-arithmetic.md, "Fade").
#include "common/common.h"
#include "common/state.h"
#include "host/qwlkrn.h"
#include "host/qwlusr.h"
#include "process/process.h"

// Levels in percent: the start level in the high word, the end level in the
// low word.
#define FADE_IN_LEVELS 0x00000064UL   // 0 % -> 100 %
#define FADE_OUT_LEVELS 0x00640000UL  // 100 % -> 0 %

// Fades the selection with dwLevels. -1 when undo was refused, otherwise the
// result of QWFADE (negative when the host failed or was stopped).
static SHORT FadeSelection(LPSOUNDDOC lpDoc, DWORD dwLevels)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    LPCSTR lpszName = FarText("Fade");
    LONG lFrames = doc->lSelEnd - doc->lSelStart + 1;

    PROGRESSPREPARE(0, lpProgress, 0, 0, 0);
    if (SnapshotForUndo(lpDoc, lpszName, doc->lSelStart, (DWORD)(lFrames * doc->nChannels)) == -1) {
        PROGRESSUNPREPARE(lpProgress);
        return -1;
    }

    // The byte size of the selection's 16-bit samples over the buffer size.
    // The working data never passes 2^31 - 1 bytes, so the product fits.
    LONG lBytes = (LONG)((DWORD)lFrames * doc->nChannels * 2);
    PROGRESSINITEX(0, lpProgress, lpszName, (DWORD)(lBytes / (LONG)doc->cbIoBuffer));
    SHORT nResult = QWFADE(lpDoc, doc->lSelStart, lFrames, dwLevels, doc->wChannelSel, 0, lpfnProgressCallback);
    PROGRESSEND(lpProgress);
    PROGRESSUNPREPARE(lpProgress);

    doc->dwChanges = DCH_PROCESSED;
    FLUSHBUFFER(lpDoc);
    return nResult;
}

SHORT FadeIn(LPSOUNDDOC lpDoc)
{
    return FadeSelection(lpDoc, FADE_IN_LEVELS) < 0 ? -1 : 0;
}

SHORT FadeOut(LPSOUNDDOC lpDoc)
{
    return FadeSelection(lpDoc, FADE_OUT_LEVELS) < 0 ? -1 : 0;
}
