// Pan Left to Right, Pan Right to Left and Swap Channels: stereo only, frame
// by frame through the host's 16-bit sample access. The pan mixes each frame
// down to mono and moves it across the stereo field on an integer gain ramp.
#include "common/common.h"
#include "common/state.h"
#include "host/qwlkrn.h"
#include "host/qwlusr.h"
#include "process/process.h"

// One progress step of a frame loop: FALSE when the user asked to stop.
// Out of line, so that the loops keep their counter in a register.
__attribute__((noinline)) static BOOL FrameProgressStep(LPPROGRESSINFO lpProg)
{
    PROGRESSINFO FAR* prog = MapSL(lpProg);
    return PROGRESSUPDATEEX(lpProg, 0, prog->dwPosition + 1, 1) != 0;
}

// Advances the progress counter of a frame loop by one frame: every
// cbIoBuffer frames one progress step. FALSE when the user asked to stop.
static inline BOOL StepFrameCounter(LPPROGRESSINFO lpProg, WORD FAR* pwCount, WORD cbIoBuffer)
{
    *pwCount = (WORD)(*pwCount + 1);
    if (*pwCount != cbIoBuffer)
        return TRUE;
    if (!FrameProgressStep(lpProg))
        return FALSE;
    *pwCount = 0;
    return TRUE;
}

// Rewrites frames lFirst..lLast as the mono mix of each frame, channel 0
// panned from wFrom % to wTo % and channel 1 from wTo % to wFrom %. Gains are
// on a scale of at most 1024 and move by one unit every lStepLen frames until
// they reach their end values. A stop leaves frame f and the rest untouched.
static SHORT PanRamp(LPPROGRESSINFO lpProg, LPSOUNDDOC lpDoc, LONG lFirst, LONG lLast, WORD wFrom, WORD wTo)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);

    // Nothing to do for an empty range; checked before the step length is
    // worked out, which divides by the frame count.
    if (lLast < lFirst)
        return 0;

    LONG lCount = lLast - lFirst + 1;
    LONG lScale;
    if (lCount > 1023)
        lScale = 1024;
    else if (lCount >= 512)
        lScale = 512;
    else
        lScale = lCount;

    BOOL fUp = wTo > wFrom;
    LONG lGain0 = lScale * wFrom / 100;
    LONG lEnd0 = lScale * wTo / 100;
    LONG lGain1 = lScale * wTo / 100;
    LONG lEnd1 = lScale * wFrom / 100;

    LONG lStepLen = lCount / lScale;
    if (wTo != wFrom) {
        DWORD dwSpan = wTo > wFrom ? (DWORD)(wTo - wFrom) : (DWORD)(wFrom - wTo);
        lStepLen = (LONG)((DWORD)lStepLen * 100UL / dwSpan);
    }
    LONG j = 0;
    WORD k = 0;
    WORD cbIoBuffer = doc->cbIoBuffer;

    for (LONG f = lFirst; f <= lLast; f++) {
        if (!StepFrameCounter(lpProg, &k, cbIoBuffer))
            return 0;

        LONG s0 = GETSAMPLEVALUE16(lpDoc, f, 0, 0);
        LONG s1 = GETSAMPLEVALUE16(lpDoc, f, 1, 0);
        LONG lMid = (s0 + s1) / 2;
        SETSAMPLEVALUE16(lpDoc, f, 0, Clip16(lMid * lGain0 / lScale));
        SETSAMPLEVALUE16(lpDoc, f, 1, Clip16(lMid * lGain1 / lScale));

        if (++j == lStepLen) {
            if (fUp) {
                lGain0 = lGain0 + 1 < lEnd0 ? lGain0 + 1 : lEnd0;
                lGain1 = lGain1 - 1 > lEnd1 ? lGain1 - 1 : lEnd1;
            } else {
                lGain0 = lGain0 - 1 > lEnd0 ? lGain0 - 1 : lEnd0;
                lGain1 = lGain1 + 1 < lEnd1 ? lGain1 + 1 : lEnd1;
            }
            j = 0;
        }
    }
    return 0;
}

// The checks, undo, progress and ending around the ramp: 0 when it ran (also
// when stopped part way), -1 when it did not.
static SHORT PanSelection(LPSOUNDDOC lpDoc, LONG lFirst, LONG lLast, WORD wFrom, WORD wTo)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    if (doc->nChannels != 2) {
        _QWMSGBOX(0, MB_ICONINFORMATION, FarText("Only Stereo files can be panned."));
        return -1;
    }
    if (lFirst < 0)
        return -1;

    LPCSTR lpszName = FarText("Pan");
    LONG lCount = lLast - lFirst + 1;

    PROGRESSPREPARE(0, lpProgress, 0, 0, 0);
    if (SnapshotForUndo(lpDoc, lpszName, doc->lSelStart, (DWORD)(2 * lCount)) == -1) {
        PROGRESSUNPREPARE(lpProgress);
        return -1;
    }

    PROGRESSINITEX(0, lpProgress, lpszName, (DWORD)(lCount / (LONG)doc->cbIoBuffer));
    PanRamp(lpProgress, lpDoc, lFirst, lLast, wFrom, wTo);
    PROGRESSEND(lpProgress);
    PROGRESSUNPREPARE(lpProgress);

    doc->dwChanges = DCH_PROCESSED;
    FLUSHBUFFER(lpDoc);
    return 0;
}

SHORT PanLeftToRight(LPSOUNDDOC lpDoc)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    return PanSelection(lpDoc, doc->lSelStart, doc->lSelEnd, 100, 0) < 0 ? -1 : 0;
}

SHORT PanRightToLeft(LPSOUNDDOC lpDoc)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    return PanSelection(lpDoc, doc->lSelStart, doc->lSelEnd, 0, 100) < 0 ? -1 : 0;
}

SHORT SwapChannels(LPSOUNDDOC lpDoc)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    if (doc->nChannels != 2) {
        _QWMSGBOX(0, MB_ICONINFORMATION, FarText("Only Stereo files can have their channels swapped."));
        return -1;
    }

    LPCSTR lpszName = FarText("Swap Channels");
    LONG lCount = doc->lSelEnd - doc->lSelStart + 1;
    PROGRESSPREPARE(0, lpProgress, 0, 0, 0);
    if (SnapshotForUndo(lpDoc, lpszName, doc->lSelStart, (DWORD)(2 * lCount)) == -1) {
        PROGRESSUNPREPARE(lpProgress);
        return -1;
    }

    PROGRESSINITEX(0, lpProgress, lpszName, (DWORD)(lCount / (LONG)doc->cbIoBuffer));
    WORD k = 0;
    WORD cbIoBuffer = doc->cbIoBuffer;
    // The sample services do not move the selection.
    LONG lLast = doc->lSelEnd;
    for (LONG f = doc->lSelStart; f <= lLast; f++) {
        if (!StepFrameCounter(lpProgress, &k, cbIoBuffer))
            break;
        SHORT t = GETSAMPLEVALUE16(lpDoc, f, 0, 0);
        SETSAMPLEVALUE16(lpDoc, f, 0, GETSAMPLEVALUE16(lpDoc, f, 1, 0));
        SETSAMPLEVALUE16(lpDoc, f, 1, t);
    }
    PROGRESSEND(lpProgress);
    PROGRESSUNPREPARE(lpProgress);

    doc->dwChanges = DCH_PROCESSED;
    FLUSHBUFFER(lpDoc);
    return 0;
}
