// Smooth: a first-order recursive low-pass over the selected samples of each
// selected channel, y[n] = K x[n] + K y[n-1] with K = 0.5, in double
// precision. The first selected frame seeds the filter and is not written.
#include "common/common.h"
#include "host/qwlkrn.h"
#include "host/qwlusr.h"
#include "entry/qwlafx.h"
#include "process/process.h"

static const double K = 0.5;

// Filters frames lSelStart + 1 .. lSelEnd of the selected channels in one
// frame loop, channel 0 first. Each output is the low 16 bits of the state
// truncated toward zero; the state keeps the untruncated value. A stop
// leaves the current frame written and the rest untouched.
static SHORT SmoothPass(LPPROGRESSINFO lpProg, LPSOUNDDOC lpDoc)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    PROGRESSINFO FAR* prog = MapSL(lpProg);

    // The channels to process. A mono document has only channel 0, whatever
    // the selection word says; on a stereo document 0 and 1 name one channel
    // and any other value both.
    WORD wFirstCh, wLastCh;
    if (doc->nChannels != 2) {
        wFirstCh = wLastCh = 0;
    } else if (doc->wChannelSel == 0 || doc->wChannelSel == 1) {
        wFirstCh = wLastCh = doc->wChannelSel;
    } else {
        wFirstCh = 0;
        wLastCh = 1;
    }

    double y[2] = {0.0, 0.0};
    for (WORD c = wFirstCh; c <= wLastCh; c++)
        y[c] = (double)GETSAMPLEVALUE16(lpDoc, doc->lSelStart, c, 0);

    WORD k = 0;
    WORD cbIoBuffer = doc->cbIoBuffer;
    for (LONG f = doc->lSelStart + 1; f <= doc->lSelEnd; f++) {
        for (WORD c = wFirstCh; c <= wLastCh; c++) {
            y[c] = K * y[c];
            double x = (double)GETSAMPLEVALUE16(lpDoc, f, c, 0);
            y[c] = K * x + y[c];
            SETSAMPLEVALUE16(lpDoc, f, c, (SHORT)(LONG)y[c]);
        }
        k = (WORD)(k + 1);
        if (k == cbIoBuffer) {
            if (PROGRESSUPDATEEX(lpProg, 0, prog->dwPosition + 1, 1) == 0)
                return 0;
            k = 0;
        }
    }
    return 0;
}

SHORT Smooth(LPSOUNDDOC lpDoc)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    LPCSTR lpszName = FarText("Smooth");

    PROGRESSPREPARE(0, lpProgress, 0, 0, 0);
    LONG lCount = doc->lSelEnd - doc->lSelStart + 1;
    if (SnapshotForUndo(lpDoc, lpszName, doc->lSelStart, (DWORD)(lCount * doc->nChannels)) == -1) {
        PROGRESSUNPREPARE(lpProgress);
        return -1;
    }

    PROGRESSINITEX(0, lpProgress, lpszName, (DWORD)(lCount / (LONG)doc->cbIoBuffer));
    SmoothPass(lpProgress, lpDoc);
    PROGRESSEND(lpProgress);
    PROGRESSUNPREPARE(lpProgress);
    FLUSHBUFFER(lpDoc);

    doc->dwChanges = 3;
    return 0;
}
