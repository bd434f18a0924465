// Smooth: a first-order recursive low-pass over the selected samples of each
// selected channel, y[n] = K x[n] + K y[n-1] with K = 0.5, in double
// precision. The first selected frame seeds the filter and is not written.
#include "common/common.h"
#include "common/state.h"
#include "host/qwlkrn.h"
#include "host/qwlusr.h"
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

    // The two states in locals for the loop, channel 0 still first; the
    // sample services do not move the selection.
    double y0 = y[0], y1 = y[1];
    BOOL fLeft = wFirstCh == 0, fRight = wLastCh == 1;
    LONG lLast = doc->lSelEnd;
    WORD k = 0;
    WORD cbIoBuffer = doc->cbIoBuffer;
    for (LONG f = doc->lSelStart + 1; f <= lLast; f++) {
        if (fLeft) {
            y0 = K * y0;
            double x = (double)GETSAMPLEVALUE16(lpDoc, f, 0, 0);
            y0 = K * x + y0;
            SETSAMPLEVALUE16(lpDoc, f, 0, (SHORT)(LONG)y0);
        }
        if (fRight) {
            y1 = K * y1;
            double x = (double)GETSAMPLEVALUE16(lpDoc, f, 1, 0);
            y1 = K * x + y1;
            SETSAMPLEVALUE16(lpDoc, f, 1, (SHORT)(LONG)y1);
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
