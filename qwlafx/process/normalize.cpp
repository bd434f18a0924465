// Normalize: a level scan that reads the selection straight from the host's
// working data file and finds its largest magnitude, then one bulk call of
// the host that scales the selection so that this peak lands just below full
// scale.

#include "common/common.h"
#include "common/state.h"
#include "host/qwlkrn.h"
#include "host/qwlusr.h"
#include "process/process.h"
#include "win16/lfile.h"

// The scan's results besides 0 (done) and QW_STOPPED (the callback asked
// to stop).
#define SCAN_READERROR (-1)

// Asks the progress callback; FALSE when it asked to stop.
static BOOL GoOn(LPPROGRESSPROC lpfnCallback, WORD wMode, DWORD dwValue)
{
    if (!lpfnCallback)
        return TRUE;
    return ResolveProc(lpfnCallback, "progress callback")(wMode, dwValue) != 0;
}

// Reads dwValues signed 16-bit little-endian values from the current
// position of hFile, cbBuffer bytes at a time into lpBuffer, and looks at
// every wStep-th value from value wFirst of each load. 0 done, -1 a read
// failed or came back short, QW_STOPPED the callback asked to stop.
static SHORT ScanLevels(HFILE hFile, LPBYTE lpBuffer, WORD cbBuffer, DWORD dwValues, WORD wFirst, WORD wStep,
                        SHORT FAR* lpnMin, SHORT FAR* lpnMax, LPPROGRESSPROC lpfnCallback)
{
    SHORT nMin = 32767;
    SHORT nMax = -32767;
    DWORD dwLeft = dwValues * 2;
    WORD wChunk = dwLeft < cbBuffer ? (WORD)dwLeft : cbBuffer;
    const BYTE* pBuffer = MapSL(lpBuffer, cbBuffer, "scan buffer");

    if (!GoOn(lpfnCallback, 0, dwLeft / cbBuffer))
        return QW_STOPPED;

    while (dwLeft != 0) {
        if (!GoOn(lpfnCallback, 1, dwLeft))
            return QW_STOPPED;
        // A failing read answers HFILE_ERROR, which as a byte count would be
        // more than was asked for: anything but the whole chunk is an error.
        UINT cbRead = _lread(hFile, lpBuffer, wChunk);
        if (cbRead != wChunk)
            return SCAN_READERROR;
        for (UINT i = wFirst; i < cbRead / 2; i += wStep) {
            SHORT v = (SHORT)(pBuffer[2 * i] | (pBuffer[2 * i + 1] << 8));
            if (v > nMax)
                nMax = v;
            if (v < nMin)
                nMin = v;
        }
        dwLeft -= cbRead;
        if (dwLeft < cbBuffer)
            wChunk = (WORD)dwLeft;
    }

    *lpnMin = nMin;
    *lpnMax = nMax;
    return 0;
}

// The magnitude of a sample value; -32768 counts as 32767.
static SHORT Magnitude(SHORT v)
{
    if (v == -32768)
        return 32767;
    return v < 0 ? (SHORT)-v : v;
}

SHORT Normalize(LPSOUNDDOC lpDoc)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    LONG lFrames = doc->lSelEnd - doc->lSelStart + 1;

    PROGRESSPREPARE(0, lpProgress, 0, 0, 0);
    if (SnapshotForUndo(lpDoc, FarText("Normalize"), doc->lSelStart, (DWORD)(lFrames * doc->nChannels)) == -1) {
        PROGRESSUNPREPARE(lpProgress);
        return -1;
    }

    // The working data file must hold the current samples before it is read.
    FLUSHBUFFER(lpDoc);

    PROGRESSINITEX(0, lpProgress, FarText("Scanning Levels"), (DWORD)(lFrames / (LONG)doc->cbIoBuffer));
    HFILE hFile = ReopenFile(WorkFileRecord(lpDoc));

    SHORT nMin = 0;
    SHORT nMax = 0;
    SHORT nResult = SCAN_READERROR;
    if (hFile >= 0) {
        WORD cbFrame = (WORD)((doc->wDataBits / 8) * doc->nChannels);
        LONG lOffset = doc->lSelStart * (LONG)cbFrame;
        WORD wStep = 1;
        WORD wFirst = 0;
        if (doc->nChannels == 2 && doc->wChannelSel != 2) {
            // Only the selected channel is scanned.
            wStep = 2;
            wFirst = doc->wChannelSel;
        }
        if (_llseek(hFile, lOffset, 0) == lOffset)
            nResult = ScanLevels(hFile, doc->lpIoBuffer, doc->cbIoBuffer, (DWORD)lFrames * doc->nChannels, wFirst,
                                 wStep, &nMin, &nMax, lpfnProgressCallback);
    }
    PROGRESSEND(lpProgress);
    if (hFile >= 0)
        _lclose(hFile);

    if (nResult < 0) {
        PROGRESSUNPREPARE(lpProgress);
        return -1;
    }

    SHORT nPeak = Magnitude(nMax) > Magnitude(nMin) ? Magnitude(nMax) : Magnitude(nMin);
    LONG lDivisor = (LONG)nPeak + 1;
    if (lDivisor == 32767) {
        // The scale factor would be exactly 1: nothing to change.
        PROGRESSUNPREPARE(lpProgress);
        return 0;
    }

    PROGRESSINITEX(0, lpProgress, FarText("Normalize"), (DWORD)(lFrames / (LONG)doc->cbIoBuffer));
    SAMPLEMODIFY(lpDoc, SM_SCALE, doc->lSelStart, lFrames, doc->wChannelSel, 32767, (DWORD)lDivisor,
                 lpfnProgressCallback);
    PROGRESSEND(lpProgress);
    PROGRESSUNPREPARE(lpProgress);
    FLUSHBUFFER(lpDoc);

    doc->dwChanges = DCH_PROCESSED;
    return 0;
}
