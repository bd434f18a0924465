// The Delay/Echo engine's pre-echo variants: the delayed copy comes before
// the sound, so the processed region starts D frames before the selection.
// When the selection starts fewer than D frames into the document, silence
// is inserted at its start to make room.
//
// The pre-echo with feedback keeps its delay line in the delay file and
// works from the region's end toward its start, so that the values D frames
// ahead are final when they are needed. The single pre-echo needs no delay
// line: the samples D frames ahead are still unprocessed when it reaches
// them.
#include "effects/echo.h"

#include "common/common.h"
#include "common/state.h"
#include "host/qwlkrn.h"
#include "host/qwlusr.h"
#include "win16/globalmem.h"
#include "win16/lfile.h"

// The pre-echo pass's delay file: its path and its open-file record.
static char szPreDelayPath[DELAY_PATH_SIZE];
static OFSTRUCT ofPreDelay;
// Set by a pre-echo pass once it has inserted the room at the start.
static BOOL fPreInserted = FALSE;

// Inserts ins frames of silence at the start of the document. 0 done; -1
// failed or cancelled (reported as the host's answer requires), nothing
// inserted.
static SHORT MakeRoom(LPSOUNDDOC lpDoc, LONG ins, LPPROGRESSPROC lpfnProgress)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    if ((doc->bDocFlags & (DOCF_NOSPACEMARK | DOCF_NOLISTS)) == 0)
        Progress.bFlags |= PIF_INSERTING;
    // The host announces its own steps through the callback; the phase is
    // opened here so that it can be ended however early the host fails.
    PROGRESSINITEX(0, lpProgress, FarText("Delay/Echo"), 0);
    SHORT r = INSERTSPACEINTMPFILE(lpDoc, 0, (DWORD)(ins * doc->nChannels), lpfnProgress);
    PROGRESSEND(lpProgress);
    Progress.bFlags &= (BYTE)~PIF_INSERTING;
    if (r < 0) {
        if (r != QW_STOPPED)
            ReportNoDiskSpace(lpDoc);
        return -1;
    }
    fPreInserted = TRUE;
    for (LONG pos = 0; pos < ins; pos++) {
        SETSAMPLEVALUE16(lpDoc, pos, 0, 0);
        if (doc->nChannels == 2)
            SETSAMPLEVALUE16(lpDoc, pos, 1, 0);
    }
    return 0;
}

// Reads the b bytes of the delay line that end at position t (wrapping
// below 0 to DB) into the delay block buffer, or writes them back from it.
static BOOL TransferPreDelay(HFILE hDelay, LONG t, LONG DB, LPBYTE lpDelayBlock, WORD b, BOOL fWrite)
{
    BOOL (*transfer)(HFILE, LONG, LPBYTE, WORD) = fWrite ? WriteAt : ReadAt;
    if (t - (LONG)b >= 0)
        return transfer(hDelay, t - b, lpDelayBlock, b);
    WORD cbHigh = (WORD)(b - t);
    if (!transfer(hDelay, t - b + DB, lpDelayBlock, cbHigh))
        return FALSE;
    return transfer(hDelay, 0, EchoFarAt(lpDelayBlock, cbHigh), (WORD)t);
}

SHORT PreEchoPass(LPSOUNDDOC lpDoc, LONG lDelayFrames, LPPROGRESSPROC lpfnProgress, LONG lDecayFactor,
                  SHORT nDelayOut, SHORT nDryOut)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    LONG D = lDelayFrames;
    LONG FB = 2 * (LONG)doc->nChannels;
    LONG DB = D * FB;
    WORD Bsz = (DWORD)DB < (DWORD)doc->cbIoBuffer ? (WORD)DB : doc->cbIoBuffer;
    fPreInserted = FALSE;

    LPBYTE lpBlock = FarCast<BYTE>(AllocLocked(GMEM_MOVEABLE, Bsz));
    if (!lpBlock)
        return -1;
    LPBYTE lpDelayBlock = FarCast<BYTE>(AllocLocked(GMEM_MOVEABLE, Bsz));
    if (!lpDelayBlock) {
        FreeLocked(lpBlock);
        return -1;
    }

    if (doc->lSelStart >= D) {
        doc->lSelStart -= D;
    } else {
        LONG ins = D - doc->lSelStart;
        if (MakeRoom(lpDoc, ins, lpfnProgress) != 0) {
            FreeLocked(lpDelayBlock);
            FreeLocked(lpBlock);
            return -1;
        }
        doc->lSelEnd += ins;
        doc->lCursor = doc->lSelEnd + 1;
        doc->lSelStart = 0;
    }
    LONG S = doc->lSelStart;
    LONG E = doc->lSelEnd;
    LONG N = E - S + 1;

    PROGRESSINITEX(0, lpProgress, FarText("Delay/Echo"), (DWORD)((N - D) * FB));
    FLUSHBUFFER(lpDoc);

    LPOFSTRUCT lpWork = WorkFileRecord(lpDoc);
    LPOFSTRUCT lpDelayOf = FarStatic(&ofPreDelay);
    HFILE hDelay = EchoCreateDelayFile(lpDoc, FarStatic(szPreDelayPath, DELAY_PATH_SIZE), lpDelayOf);
    if (hDelay == HFILE_ERROR) {
        FreeLocked(lpDelayBlock);
        FreeLocked(lpBlock);
        return -1;
    }

    // Phase 1: the last D frames of the region, from the end backwards,
    // become the delay line and keep only their dry sound.
    BOOL fOk = TRUE;
    HFILE hData = ReopenFile(lpWork);
    LONG p = (E + 1) * FB;
    LONG t = DB;
    for (LONG lLeft = DB; lLeft > 0 && fOk;) {
        WORD n = lLeft < (LONG)Bsz ? (WORD)lLeft : Bsz;
        p -= n;
        t -= n;
        fOk = ReadAt(hData, p, lpBlock, n) && WriteAt(hDelay, t, lpBlock, n);
        if (fOk) {
            EchoDryBlock(doc, lpBlock, n, nDryOut);
            fOk = WriteAt(hData, p, lpBlock, n);
        }
        lLeft -= n;
    }
    if (hData != HFILE_ERROR)
        _lclose(hData);
    _lclose(hDelay);

    // The first N - D frames of the region, from their end toward S.
    LONG pe = (E + 1 - D) * FB;
    t = DB;
    WORD b = Bsz;
    LONG lLeft = (N - D) * FB;
    DWORD dwDone = 0;
    while (fOk && lLeft > 0) {
        if ((LONG)b > lLeft)
            b = (WORD)lLeft;
        hData = ReopenFile(lpWork);
        fOk = ReadAt(hData, pe - b, doc->lpIoBuffer, b);
        if (hData != HFILE_ERROR)
            _lclose(hData);
        if (!fOk)
            break;
        hDelay = ReopenFile(lpDelayOf);
        fOk = TransferPreDelay(hDelay, t, DB, lpDelayBlock, b, FALSE);
        if (hDelay != HFILE_ERROR)
            _lclose(hDelay);
        if (!fOk)
            break;

        EchoMixBlock(doc, doc->lpIoBuffer, lpDelayBlock, b, TRUE, lDecayFactor, nDelayOut, nDryOut);

        dwDone += b;
        if (PROGRESSUPDATEEX(lpProgress, 0, dwDone, 1) == 0) {
            EchoDeleteDelayFile(lpDelayOf);
            FreeLocked(lpDelayBlock);
            FreeLocked(lpBlock);
            return QW_STOPPED;
        }

        hData = ReopenFile(lpWork);
        fOk = WriteAt(hData, pe - b, doc->lpIoBuffer, b);
        if (hData != HFILE_ERROR)
            _lclose(hData);
        if (!fOk)
            break;
        pe -= b;
        lLeft -= b;

        hDelay = ReopenFile(lpDelayOf);
        fOk = TransferPreDelay(hDelay, t, DB, lpDelayBlock, b, TRUE);
        if (hDelay != HFILE_ERROR)
            _lclose(hDelay);
        t -= b;
        if (t < 0)
            t += DB;
    }

    EchoDeleteDelayFile(lpDelayOf);
    FLUSHBUFFER(lpDoc);
    if (!fOk) {
        GETSAMPLEVALUE16(lpDoc, 0, 0, 1);
        FreeLocked(lpDelayBlock);
        FreeLocked(lpBlock);
        EchoReportIoError();
        return -1;
    }
    doc->dwChanges = dwListChanges | DCH_RELAYOUT;
    doc->wCacheState = 0;
    GETSAMPLEVALUE16(lpDoc, 0, 0, 1);
    FreeLocked(lpDelayBlock);
    FreeLocked(lpBlock);
    PROGRESSEND(lpProgress);
    return 0;
}

SHORT SinglePreEchoPass(LPSOUNDDOC lpDoc, LONG lDelayFrames, LPPROGRESSPROC lpfnProgress, SHORT nDelayOut,
                        SHORT nDryOut)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    LONG D = lDelayFrames;
    LONG FB = 2 * (LONG)doc->nChannels;
    LONG DB = D * FB;
    WORD cbIo = doc->cbIoBuffer;
    WORD wHalf = (WORD)(cbIo / 2);
    fPreInserted = FALSE;

    LPBYTE lpAhead = FarCast<BYTE>(AllocLocked(GMEM_MOVEABLE, cbIo));
    if (!lpAhead)
        return -1;

    if (doc->lSelStart < D) {
        LONG ins = D - doc->lSelStart;
        if (MakeRoom(lpDoc, ins, lpfnProgress) != 0) {
            FreeLocked(lpAhead);
            return -1;
        }
        doc->lSelEnd += ins;
        doc->lSelStart = D;
    }
    LONG S = doc->lSelStart;
    LONG E = doc->lSelEnd;

    if ((DWORD)DB < (DWORD)wHalf) {
        // Short delays through the host's sample access.
        PROGRESSINITEX(0, lpProgress, FarText("Delay/Echo"), (DWORD)(E - S));
        WORD wCount = 0;
        DWORD dwDone = 0;
        for (LONG pos = S; pos <= E; pos++) {
            for (WORD c = 0; c < 2; c++) {
                if (!EchoChannelProcessed(doc, c))
                    continue;
                LONG a = GETSAMPLEVALUE16(lpDoc, pos, c, 0);
                LONG d = GETSAMPLEVALUE16(lpDoc, pos - D, c, 0);
                SETSAMPLEVALUE16(lpDoc, pos - D, c, Clip16(EchoPercent(a, nDelayOut) + EchoPercent(d, nDryOut)));
            }
            if (++wCount == wHalf) {
                wCount = 0;
                dwDone += wHalf;
                if (PROGRESSUPDATEEX(lpProgress, 0, dwDone, 1) == 0) {
                    FreeLocked(lpAhead);
                    return QW_STOPPED;
                }
            }
        }
    } else {
        // Blocks of the data file, the samples D frames ahead read before
        // the block behind them is written.
        WORD Bsz = (DWORD)DB < (DWORD)cbIo ? (WORD)DB : cbIo;
        LONG Bw = (S - D) * FB;
        LONG lLeft = (E - S + 1) * FB;
        DWORD dwDone = 0;
        LPOFSTRUCT lpWork = WorkFileRecord(lpDoc);
        BOOL fOk = TRUE;
        PROGRESSINITEX(0, lpProgress, FarText("Delay/Echo"), (DWORD)lLeft);
        FLUSHBUFFER(lpDoc);
        while (lLeft > 0) {
            WORD b = (LONG)Bsz < lLeft ? Bsz : (WORD)lLeft;
            HFILE hData = ReopenFile(lpWork);
            fOk = ReadAt(hData, Bw, doc->lpIoBuffer, b) && ReadAt(hData, Bw + DB, lpAhead, b);
            if (hData != HFILE_ERROR)
                _lclose(hData);
            if (!fOk)
                break;
            EchoMixBlock(doc, doc->lpIoBuffer, lpAhead, b, FALSE, 0, nDelayOut, nDryOut);
            dwDone += b;
            if (PROGRESSUPDATEEX(lpProgress, 0, dwDone, 1) == 0) {
                FreeLocked(lpAhead);
                return QW_STOPPED;
            }
            hData = ReopenFile(lpWork);
            fOk = WriteAt(hData, Bw, doc->lpIoBuffer, b);
            if (hData != HFILE_ERROR)
                _lclose(hData);
            if (!fOk)
                break;
            Bw += b;
            lLeft -= b;
        }
        if (!fOk) {
            FLUSHBUFFER(lpDoc);
            GETSAMPLEVALUE16(lpDoc, 0, 0, 1);
            FreeLocked(lpAhead);
            EchoReportIoError();
            return -1;
        }
    }

    // The last D frames keep only their dry sound.
    for (LONG pos = E - D + 1; pos <= E; pos++) {
        for (WORD c = 0; c < 2; c++) {
            if (EchoChannelProcessed(doc, c))
                SETSAMPLEVALUE16(lpDoc, pos, c,
                                 (SHORT)EchoPercent(GETSAMPLEVALUE16(lpDoc, pos, c, 0), nDryOut));
        }
    }

    PROGRESSEND(lpProgress);
    doc->dwChanges = dwListChanges | DCH_RELAYOUT;
    FLUSHBUFFER(lpDoc);
    FreeLocked(lpAhead);
    return 0;
}

// The steps around either pass: the undo step for the region (and for the
// frames to be inserted), the pass, the markers moved behind the insertion.
static SHORT PreEchoWrapper(LPSOUNDDOC lpDoc, LONG D, BOOL fFeedback, LONG G, SHORT nDelayOut, SHORT nDryOut)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    LONG lCount = doc->lSelEnd - doc->lSelStart + D + 1;
    LONG ins = 0;
    LONG lFirst;
    if (doc->lSelStart < D) {
        ins = D - doc->lSelStart;
        lCount -= ins;
        lFirst = 0;
    } else {
        lFirst = doc->lSelStart - D;
    }

    if (SnapshotForUndoEx(lpDoc, FarText("Pre-Delay/Echo"), (DWORD)(lFirst * doc->nChannels), (DWORD)ins,
                          (DWORD)(lCount * doc->nChannels)) == -1)
        return ECHO_UNDO_REFUSED;

    SHORT r = fFeedback ? PreEchoPass(lpDoc, D, lpfnProgressCallback, G, nDelayOut, nDryOut)
                        : SinglePreEchoPass(lpDoc, D, lpfnProgressCallback, nDelayOut, nDryOut);

    if (ins > 0 && !(doc->bDocFlags & DOCF_NOLISTS) && fPreInserted) {
        UNDOREC rec = {};
        LPCUNDOREC lpRec = MapLS(&rec);
        rec.wType = 0;
        rec.dwPosition = 0;
        rec.dwCount = (DWORD)ins;
        dwListChanges = FIXLISTSANDLOOPS(lpDoc, lpRec, 1);
        UnMapLS(lpRec);
    } else {
        dwListChanges = 0;
    }
    return r;
}

SHORT PreEchoWithUndo(LPSOUNDDOC lpDoc, LONG lDelayFrames, LONG lDecayFactor, SHORT nDelayOut, SHORT nDryOut)
{
    return PreEchoWrapper(lpDoc, lDelayFrames, TRUE, lDecayFactor, nDelayOut, nDryOut);
}

SHORT SinglePreEchoWithUndo(LPSOUNDDOC lpDoc, LONG lDelayFrames, SHORT nDelayOut, SHORT nDryOut)
{
    return PreEchoWrapper(lpDoc, lDelayFrames, FALSE, 0, nDelayOut, nDryOut);
}
