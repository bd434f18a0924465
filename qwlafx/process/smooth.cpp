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

    // The channels to process: both for a wChannelSel outside 0..2.
    WORD wChannels = ChannelsElseBoth(doc);
    WORD wFirstCh = (wChannels & CHANNEL_LEFT) ? 0 : 1;
    WORD wLastCh = (wChannels & CHANNEL_RIGHT) ? 1 : 0;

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

    doc->dwChanges = DCH_PROCESSED;
    return 0;
}
