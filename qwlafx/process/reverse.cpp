// Reverse: puts the selected frames in the opposite order. A selection
// smaller than the host's I/O buffer is reversed in place through the host's
// sample access; a larger one directly in the working data file, with one
// block from each end of the selection held in memory and exchanged.

#include "common/common.h"
#include "common/state.h"
#include "host/qwlkrn.h"
#include "host/qwlusr.h"
#include "process/process.h"
#include "win16/globalmem.h"
#include "win16/lfile.h"

// ReverseInFile's results besides 0 (done, or stopped by the user).
#define REV_CANNOTSTART (-1)  // no memory for the end buffer, or the file did not open
#define REV_IOERROR (-3)      // a seek, read or write of the working data file failed

// Which channels move: a mask of CHANNEL_LEFT and CHANNEL_RIGHT, the right
// one for a wChannelSel outside 0..2.
static WORD SelectedChannels(const SOUNDDOC FAR* doc)
{
    return ChannelsElseRight(doc);
}

// Every block that the pass reads lies inside the selection (it is at least
// one block long, and the start block is refilled only while more than a
// block's pairs remain), so a short read is a failure (ReadAt).

// Exchanges the selected channels of two frames of 16-bit values.
static void ExchangeFrames(BYTE* pA, BYTE* pB, WORD wChannels)
{
    for (WORD c = 0; c < 2; c++) {
        if (!(wChannels & (1 << c)))
            continue;
        BYTE* a = pA + 2 * c;
        BYTE* b = pB + 2 * c;
        BYTE b0 = a[0];
        BYTE b1 = a[1];
        a[0] = b[0];
        a[1] = b[1];
        b[0] = b0;
        b[1] = b1;
    }
}

// The block exchange over the working data file, from the first selected
// frame at byte lo to the last at byte hi. The start buffer is the host's
// I/O buffer and holds the bytes from loStart on; the end buffer holds those
// from hiStart on. Each buffer goes back to the file once the exchange has
// moved past it, and both at the end.
//
// A failed read or write ends the exchange as a stop would, writing back
// what the buffers still hold correctly, and answers REV_IOERROR.
static SHORT ReverseBlocks(LPPROGRESSINFO lpProg, LPSOUNDDOC lpDoc, LPBYTE lpEnd, HFILE hFile, LONG lo, LONG hi)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    WORD cbBlock = doc->cbIoBuffer;
    LONG fs = 2 * (LONG)doc->nChannels;
    LONG N = (LONG)cbBlock;
    WORD wChannels = SelectedChannels(doc);
    LPBYTE lpStart = doc->lpIoBuffer;
    BYTE* pStart = MapSL(lpStart, cbBlock, "start buffer");
    BYTE* pEnd = MapSL(lpEnd, cbBlock, "end buffer");
    BOOL fEndValid = TRUE;
    BOOL fStartValid = TRUE;
    BOOL fFailed = FALSE;

    LONG hiStart = hi + fs - N;
    if (!ReadAt(hFile, hiStart, lpEnd, cbBlock))
        fEndValid = FALSE;
    LONG loStart = lo;
    if (!ReadAt(hFile, lo, lpStart, cbBlock))
        fStartValid = FALSE;

    if (!fEndValid || !fStartValid) {
        // Nothing has moved yet: nothing to write back.
        return REV_IOERROR;
    }

    if (lo < hi) {
        do {
            if (hi < hiStart) {
                // The end block is used up.
                PROGRESSINFO FAR* prog = MapSL(lpProg);
                if (PROGRESSUPDATEEX(lpProg, 0, prog->dwPosition + 1, 1) == 0)
                    break;
                if (!WriteAt(hFile, hiStart, lpEnd, cbBlock)) {
                    // hiStart is kept: the write-back below tries once more.
                    fFailed = TRUE;
                    break;
                }
                hiStart = hiStart > N ? hiStart - N : 0;
                if (!ReadAt(hFile, hiStart, lpEnd, cbBlock)) {
                    fEndValid = FALSE;
                    fFailed = TRUE;
                    break;
                }
            }
            if (lo >= loStart + N) {
                // The start block is used up.
                if (!WriteAt(hFile, loStart, lpStart, cbBlock)) {
                    fFailed = TRUE;
                    break;
                }
                loStart = lo;
                if (!ReadAt(hFile, lo, lpStart, cbBlock)) {
                    fStartValid = FALSE;
                    fFailed = TRUE;
                    break;
                }
            }
            ExchangeFrames(pStart + (lo - loStart), pEnd + (hi - hiStart), wChannels);
            hi -= fs;
            lo += fs;
        } while (hi > lo);
    }

    // Write back, end block first; where the two blocks cover the same
    // bytes, the start buffer, written last, carries the right data. A
    // buffer whose refill failed holds nothing that still has to go back.
    if (fEndValid) {
        BOOL fOk;
        if (hi >= hiStart)
            fOk = WriteAt(hFile, hi, MAKELP<BYTE>(lpEnd.selector(), (WORD)(lpEnd.offset() + (hi - hiStart))),
                             (WORD)(hiStart + N - hi));
        else
            fOk = WriteAt(hFile, hiStart, lpEnd, cbBlock);
        if (!fOk)
            fFailed = TRUE;
    }
    if (fStartValid) {
        if (!WriteAt(hFile, loStart, lpStart, (WORD)(lo - loStart)))
            fFailed = TRUE;
    }
    return fFailed ? REV_IOERROR : 0;
}

// Allocation, opening, progress and clean-up around the block exchange.
static SHORT ReverseInFile(LPSOUNDDOC lpDoc)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    LONG fs = 2 * (LONG)doc->nChannels;
    LONG N = (LONG)doc->cbIoBuffer;
    LONG lo = doc->lSelStart * fs;
    LONG hi = doc->lSelEnd * fs;

    LPBYTE lpEnd = FarCast<BYTE>(AllocLocked(GMEM_MOVEABLE, doc->cbIoBuffer));
    if (!lpEnd)
        return REV_CANNOTSTART;  // the host has shown its low-memory message

    HFILE hFile = ReopenFile(WorkFileRecord(lpDoc));
    if (hFile < 0) {
        FreeLocked(lpEnd);
        return REV_CANNOTSTART;
    }

    PROGRESSINITEX(0, lpProgress, FarText("Reverse"), (DWORD)(((hi - lo) / N) / 2));
    SHORT nResult = ReverseBlocks(lpProgress, lpDoc, lpEnd, hFile, lo, hi);
    PROGRESSEND(lpProgress);
    _lclose(hFile);
    FreeLocked(lpEnd);
    GETSAMPLEVALUE16(lpDoc, 0, 0, 1);

    if (nResult == REV_IOERROR)
        _QWMSGBOX(0, MB_ICONWARNING,
                  FarText("A read or write of the working data file failed. The selection may be only partly "
                          "reversed."));
    return nResult;
}

SHORT Reverse(LPSOUNDDOC lpDoc)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    LONG lCount = doc->lSelEnd - doc->lSelStart + 1;
    LONG lBytes = lCount * (LONG)doc->nChannels * 2;
    SHORT nResult = 0;

    PROGRESSPREPARE(0, lpProgress, 0, 0, 0);
    if (SnapshotForUndo(lpDoc, FarText("Reverse"), doc->lSelStart, (DWORD)(lCount * doc->nChannels)) == -1) {
        PROGRESSUNPREPARE(lpProgress);
        return -1;
    }
    GETSAMPLEVALUE16(lpDoc, doc->lSelStart, 0, 1);

    // The file pass works on 16-bit working data only; the host's sample
    // access serves any width.
    if (lCount <= 0 || (DWORD)lBytes < (DWORD)doc->cbIoBuffer || doc->wDataBits != 16) {
        // In place, through the host's sample access.
        WORD wChannels = SelectedChannels(doc);
        LONG i = doc->lSelStart;
        LONG j = doc->lSelEnd;
        while (i <= j) {
            for (WORD c = 0; c < 2; c++) {
                if (!(wChannels & (1 << c)))
                    continue;
                SHORT a = GETSAMPLEVALUE16(lpDoc, i, c, 0);
                SETSAMPLEVALUE16(lpDoc, i, c, GETSAMPLEVALUE16(lpDoc, j, c, 0));
                SETSAMPLEVALUE16(lpDoc, j, c, a);
            }
            i++;
            j--;
        }
        FLUSHBUFFER(lpDoc);
    } else {
        FLUSHBUFFER(lpDoc);
        nResult = ReverseInFile(lpDoc);
        GETSAMPLEVALUE16(lpDoc, doc->lSelStart, 0, 1);
    }

    PROGRESSUNPREPARE(lpProgress);
    if (nResult < 0) {
        // Nothing, or not all of it, was reversed: no success is reported.
        return -1;
    }
    doc->dwChanges = DCH_PROCESSED;
    return 0;
}
