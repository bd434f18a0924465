// The Delay/Echo engine's echo variant and the pieces that all its variants
// share: the sample arithmetic, the delay file and the direct transfers of
// the working data file.
//
// The echo mixes into every processed channel of the selection the signal
// delayed by D frames, fed back with the decay factor; the selection grows
// by D frames at its end, and the document by what of that passes its end.
// Short delays keep their delay lines in memory and go through the host's
// sample access; long ones keep the delay line in the delay file and move
// the data in blocks of the host's I/O buffer.
#include "effects/echo.h"

#include <cstddef>

#include "common/common.h"
#include "common/state.h"
#include "host/qwlkrn.h"
#include "host/qwlusr.h"
#include "win16/globalmem.h"
#include "win16/lfile.h"
#include "win16/lstring.h"

DWORD dwListChanges = 0;

// The echo pass's delay file: its path and its open-file record, kept for
// the length of one pass.
static char szEchoDelayPath[DELAY_PATH_SIZE];
static OFSTRUCT ofEchoDelay;
// Set by the echo pass once it has made the document longer.
static BOOL fEchoExtended = FALSE;

// ---------------------------------------------------------------------------
// Shared pieces.

LONG EchoPercent(LONG lValue, LONG lPercent)
{
    return MulDiv32(lValue, lPercent, 100);
}

LONG EchoFeedback(LONG lValue, LONG lDecayFactor)
{
    return MulDiv32(lValue, lDecayFactor, 10000);
}

BOOL EchoChannelProcessed(const SOUNDDOC FAR* doc, WORD wChannel)
{
    return (ChannelsByBits(doc) & (1 << wChannel)) != 0;
}

static SHORT GetLE16(const BYTE* p)
{
    return (SHORT)(WORD)(p[0] | (p[1] << 8));
}

static void PutLE16(BYTE* p, SHORT v)
{
    p[0] = LOBYTE((WORD)v);
    p[1] = HIBYTE((WORD)v);
}

void EchoMixBlock(const SOUNDDOC FAR* doc, LPBYTE lpData, LPBYTE lpDelay, WORD cb, BOOL fFeedback,
                  LONG lDecayFactor, SHORT nDelayOut, SHORT nDryOut)
{
    BYTE* pData = MapSL(lpData, cb, "data block");
    BYTE* pDelay = MapSL(lpDelay, cb, "delay block");
    WORD nChannels = doc->nChannels == 2 ? 2 : 1;
    BOOL fProcess[2] = {EchoChannelProcessed(doc, 0), EchoChannelProcessed(doc, 1)};
    for (WORD i = 0; i + 1 < cb; i += 2) {
        WORD c = (WORD)((i / 2) % nChannels);
        if (!fProcess[c])
            continue;
        LONG x = GetLE16(pData + i);
        LONG w = GetLE16(pDelay + i);
        PutLE16(pData + i, Clip16(EchoPercent(w, nDelayOut) + EchoPercent(x, nDryOut)));
        if (fFeedback)
            PutLE16(pDelay + i, Clip16(x + EchoFeedback(w, lDecayFactor)));
    }
}

void EchoDryBlock(const SOUNDDOC FAR* doc, LPBYTE lpData, WORD cb, SHORT nDryOut)
{
    BYTE* pData = MapSL(lpData, cb, "data block");
    WORD nChannels = doc->nChannels == 2 ? 2 : 1;
    BOOL fProcess[2] = {EchoChannelProcessed(doc, 0), EchoChannelProcessed(doc, 1)};
    for (WORD i = 0; i + 1 < cb; i += 2) {
        WORD c = (WORD)((i / 2) % nChannels);
        if (fProcess[c])
            PutLE16(pData + i, (SHORT)EchoPercent(GetLE16(pData + i), nDryOut));
    }
}

LPBYTE EchoFarAt(LPBYTE lpBlock, WORD cb)
{
    return MAKELP<BYTE>(lpBlock.selector(), (WORD)(lpBlock.offset() + cb));
}

HFILE EchoCreateDelayFile(LPSOUNDDOC lpDoc, LPSTR lpszPath, LPOFSTRUCT lpOf)
{
    LPCSTR lpszWork = MAKELP<const char>(lpDoc.selector(), (WORD)(lpDoc.offset() + offsetof(SOUNDDOC, szWorkPath)));
    LPCSTR lpszName = FarText(DELAY_FILE_NAME);
    char* pszPath = MapSL(lpszPath, DELAY_PATH_SIZE, "delay path");
    pszPath[0] = '\0';
    QWGETPATHNAMEFROMFILEPATH(lpszWork, lpszPath, DELAY_PATH_SIZE);
    pszPath[DELAY_PATH_SIZE - 1] = '\0';
    // The name must fit behind the directory, with its NUL; a directory too
    // long for that cannot hold the file.
    if (lstrlen(lpszPath) + lstrlen(lpszName) >= DELAY_PATH_SIZE) {
        _QWMSGBOX(0, MB_ICONWARNING,
                  FarText("An error occurred trying to create the temporary file %s which is required to process "
                          "the selected data."),
                  lpszPath);
        return HFILE_ERROR;
    }
    lstrcat(lpszPath, lpszName);
    HFILE hFile = OpenFile(lpszPath, lpOf, OF_CREATE | OF_READWRITE);
    if (hFile == HFILE_ERROR) {
        _QWMSGBOX(0, MB_ICONWARNING,
                  FarText("An error occurred trying to create the temporary file %s which is required to process "
                          "the selected data."),
                  lpszPath);
        return HFILE_ERROR;
    }
    return hFile;
}

void EchoDeleteDelayFile(LPOFSTRUCT lpOf)
{
    OFSTRUCT FAR* of = MapSL(lpOf);
    LPCSTR lpszName = MAKELP<const char>(lpOf.selector(), (WORD)(lpOf.offset() + offsetof(OFSTRUCT, szPathName)));
    (void)of;
    OpenFile(lpszName, lpOf, OF_DELETE);
}

static void CloseIfOpen(HFILE hFile)
{
    if (hFile != HFILE_ERROR)
        _lclose(hFile);
}

void EchoReportIoError(void)
{
    _QWMSGBOX(0, MB_ICONWARNING,
              FarText("A read or write of a work file failed. The selected data may be only partly processed."));
}

// ---------------------------------------------------------------------------
// The echo.

// The work buffers of one echo pass; null where not obtained.
struct ECHOBUFFERS {
    LPBYTE lpBlock;       // block buffer
    LPBYTE lpDelayBlock;  // delay block buffer (file pass)
    LPBYTE lpLeft;        // left delay line (in-memory pass)
    LPBYTE lpRight;       // right delay line (in-memory pass, both channels)
};

static void ReleaseEchoBuffers(ECHOBUFFERS* b)
{
    if (b->lpRight)
        FreeLocked(b->lpRight);
    if (b->lpLeft)
        FreeLocked(b->lpLeft);
    if (b->lpDelayBlock)
        FreeLocked(b->lpDelayBlock);
    if (b->lpBlock)
        FreeLocked(b->lpBlock);
    *b = ECHOBUFFERS{};
}

// One sample of the in-memory pass: the line's sample p mixed in, the dry
// one fed back. The sample services never touch the line, so it is read
// after the host's sample and written before the host's write: nothing but
// the loop's own state lives across the calls.
static inline void EchoLineSample(LPSOUNDDOC lpDoc, LONG pos, WORD c, SHORT* p, LONG G, SHORT nDelayOut,
                                  SHORT nDryOut)
{
    LONG x = GETSAMPLEVALUE16(lpDoc, pos, c, 0);
    LONG w = *p;
    *p = Clip16(x + EchoFeedback(w, G));
    SETSAMPLEVALUE16(lpDoc, pos, c, Clip16(EchoPercent(w, nDelayOut) + EchoPercent(x, nDryOut)));
}

// The in-memory pass over frames S to E: 0 done, -20 cancelled.
static SHORT EchoInMemory(LPSOUNDDOC lpDoc, const ECHOBUFFERS* b, LONG D, LONG G, SHORT nDelayOut, SHORT nDryOut)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    LONG S = doc->lSelStart;
    LONG E = doc->lSelEnd;
    WORD wHalf = (WORD)(doc->cbIoBuffer / 2);
    SHORT* pLine[2] = {nullptr, nullptr};
    WORD nLines = 0;
    WORD wChan[2] = {0, 0};
    for (WORD c = 0; c < 2; c++) {
        if (!EchoChannelProcessed(doc, c))
            continue;
        wChan[nLines] = c;
        pLine[nLines] = reinterpret_cast<SHORT*>(MapSL(nLines == 0 ? b->lpLeft : b->lpRight, (DWORD)(2 * D), "delay line"));
        nLines++;
    }

    PROGRESSINITEX(0, lpProgress, FarText("Delay/Echo"), (DWORD)(E - S - D));
    // The loop's state in locals: the sample services move neither the
    // selection nor the lines. Two lines are channels 0 and 1.
    SHORT* pFirst = pLine[0];
    SHORT* pSecond = pLine[1];
    const WORD wFirst = wChan[0];
    const BOOL fBoth = nLines == 2;
    LONG i = 0;
    WORD wCount = 0;
    DWORD dwDone = 0;
    for (LONG pos = S; pos <= E; pos++) {
        if (fBoth) {
            EchoLineSample(lpDoc, pos, 0, pFirst + i, G, nDelayOut, nDryOut);
            EchoLineSample(lpDoc, pos, 1, pSecond + i, G, nDelayOut, nDryOut);
        } else if (nLines == 1) {
            EchoLineSample(lpDoc, pos, wFirst, pFirst + i, G, nDelayOut, nDryOut);
        }
        if (++i == D)
            i = 0;
        if (++wCount == wHalf) {
            wCount = 0;
            dwDone += wHalf;
            if (PROGRESSUPDATEEX(lpProgress, 0, dwDone, 1) == 0)
                return QW_STOPPED;
        }
    }
    return 0;
}

// Reads the b bytes of the delay line from position q on (wrapping at DB)
// into the delay block buffer, or writes them back from it.
static BOOL TransferEchoDelay(HFILE hDelay, LONG q, LONG DB, LPBYTE lpDelayBlock, WORD b, BOOL fWrite)
{
    WORD cbFirst = b;
    if (q + (LONG)b >= DB)
        cbFirst = (WORD)(DB - q);
    WORD cbSecond = (WORD)(b - cbFirst);
    BOOL (*transfer)(HFILE, LONG, LPBYTE, WORD) = fWrite ? WriteAt : ReadAt;
    if (!transfer(hDelay, q, lpDelayBlock, cbFirst))
        return FALSE;
    return transfer(hDelay, 0, EchoFarAt(lpDelayBlock, cbFirst), cbSecond);
}

// The file pass over frames S to E: 0 done, -1 failed (reported), -20
// cancelled. The delay file is gone when it returns.
static SHORT EchoInFile(LPSOUNDDOC lpDoc, const ECHOBUFFERS* bufs, LONG D, LONG G, SHORT nDelayOut, SHORT nDryOut)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    LONG FB = 2 * (LONG)doc->nChannels;
    LONG S = doc->lSelStart;
    LONG E = doc->lSelEnd;
    LONG N = E - S + 1;
    LONG DB = D * FB;
    LONG B0 = S * FB;
    WORD cbIo = doc->cbIoBuffer;
    LPOFSTRUCT lpWork = WorkFileRecord(lpDoc);
    LPOFSTRUCT lpDelayOf = FarStatic(&ofEchoDelay);

    PROGRESSINITEX(0, lpProgress, FarText("Delay/Echo"), (DWORD)((N - D) * FB));
    FLUSHBUFFER(lpDoc);

    HFILE hDelay = EchoCreateDelayFile(lpDoc, FarStatic(szEchoDelayPath, DELAY_PATH_SIZE), lpDelayOf);
    if (hDelay == HFILE_ERROR)
        return -1;
    _llseek(hDelay, 0, 0);

    // Phase 1: the first D frames of the region become the initial delay
    // line and keep only their dry sound.
    BOOL fOk = TRUE;
    HFILE hData = ReopenFile(lpWork);
    LONG lPos = B0;
    for (LONG lLeft = DB; lLeft > 0 && fOk;) {
        WORD n = lLeft < (LONG)cbIo ? (WORD)lLeft : cbIo;
        fOk = ReadAt(hData, lPos, bufs->lpBlock, n) && WriteAt(hDelay, lPos - B0, bufs->lpBlock, n);
        if (fOk) {
            EchoDryBlock(doc, bufs->lpBlock, n, nDryOut);
            fOk = WriteAt(hData, lPos, bufs->lpBlock, n);
        }
        lPos += n;
        lLeft -= n;
    }
    CloseIfOpen(hData);
    _lclose(hDelay);

    // The remaining N - D frames.
    LONG Bw = B0 + DB;
    LONG q = 0;
    LONG lLeft = (N - D) * FB;
    DWORD dwDone = 0;
    WORD b = cbIo;
    while (fOk && lLeft > 0) {
        if ((LONG)b > lLeft)
            b = (WORD)lLeft;
        hData = ReopenFile(lpWork);
        fOk = ReadAt(hData, Bw, doc->lpIoBuffer, b);
        CloseIfOpen(hData);
        if (!fOk)
            break;
        hDelay = ReopenFile(lpDelayOf);
        fOk = TransferEchoDelay(hDelay, q, DB, bufs->lpDelayBlock, b, FALSE);
        CloseIfOpen(hDelay);
        if (!fOk)
            break;

        EchoMixBlock(doc, doc->lpIoBuffer, bufs->lpDelayBlock, b, TRUE, G, nDelayOut, nDryOut);

        dwDone += b;
        if (PROGRESSUPDATEEX(lpProgress, 0, dwDone, 1) == 0) {
            EchoDeleteDelayFile(lpDelayOf);
            return QW_STOPPED;
        }

        hData = ReopenFile(lpWork);
        fOk = WriteAt(hData, Bw, doc->lpIoBuffer, b);
        CloseIfOpen(hData);
        if (!fOk)
            break;
        Bw += b;
        lLeft -= b;

        hDelay = ReopenFile(lpDelayOf);
        fOk = TransferEchoDelay(hDelay, q, DB, bufs->lpDelayBlock, b, TRUE);
        CloseIfOpen(hDelay);
        q = (q + b) % DB;
    }

    EchoDeleteDelayFile(lpDelayOf);
    if (!fOk) {
        FLUSHBUFFER(lpDoc);
        GETSAMPLEVALUE16(lpDoc, S, 0, 1);
        EchoReportIoError();
        return -1;
    }
    return 0;
}

SHORT EchoPass(LPSOUNDDOC lpDoc, LONG lDelayFrames, LONG lTailFrames, LPPROGRESSPROC lpfnProgress,
               LONG lDecayFactor, SHORT nDelayOut, SHORT nDryOut)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    LONG D = lDelayFrames;
    LONG FB = 2 * (LONG)doc->nChannels;
    ECHOBUFFERS bufs = {};
    fEchoExtended = FALSE;

    bufs.lpBlock = FarCast<BYTE>(AllocLocked(GMEM_MOVEABLE, doc->cbIoBuffer));
    if (!bufs.lpBlock)
        return -1;
    BOOL fInMemory = (DWORD)(D * FB) < (DWORD)doc->cbIoBuffer;
    if (fInMemory) {
        WORD cbLine = (WORD)(2 * D);
        bufs.lpLeft = FarCast<BYTE>(AllocLocked(GMEM_MOVEABLE, cbLine));
        if (bufs.lpLeft && EchoChannelProcessed(doc, 0) && EchoChannelProcessed(doc, 1))
            bufs.lpRight = FarCast<BYTE>(AllocLocked(GMEM_MOVEABLE, cbLine));
        if (!bufs.lpLeft || (EchoChannelProcessed(doc, 0) && EchoChannelProcessed(doc, 1) && !bufs.lpRight)) {
            ReleaseEchoBuffers(&bufs);
            return -1;
        }
        for (WORD k = 0; k < 2; k++) {
            LPBYTE lpLine = k == 0 ? bufs.lpLeft : bufs.lpRight;
            if (lpLine) {
                BYTE* p = MapSL(lpLine, cbLine, "delay line");
                for (WORD j = 0; j < cbLine; j++)
                    p[j] = 0;
            }
        }
    } else {
        bufs.lpDelayBlock = FarCast<BYTE>(AllocLocked(GMEM_MOVEABLE, doc->cbIoBuffer));
        if (!bufs.lpDelayBlock) {
            ReleaseEchoBuffers(&bufs);
            return -1;
        }
    }

    LONG lOldEnd = doc->lSelEnd;
    LONG lOldCursor = doc->lCursor;
    doc->lSelEnd = doc->lSelEnd + lTailFrames;
    doc->lCursor = doc->lSelEnd + 1;

    if (doc->lSelEnd >= doc->lLength) {
        SHORT r = ADDBLANKSTOTMPFILE(lpDoc, (DWORD)((doc->lSelEnd - doc->lLength + 1) * doc->nChannels), lpfnProgress);
        if (r < 0) {
            if (r != QW_STOPPED)
                ReportNoDiskSpace(lpDoc);
            // The document did not grow: the selection and the cursor must
            // not point behind its end.
            doc->lSelEnd = lOldEnd;
            doc->lCursor = lOldCursor;
            ReleaseEchoBuffers(&bufs);
            return -1;
        }
        fEchoExtended = TRUE;
        GETSAMPLEVALUE16(lpDoc, doc->lSelStart, 0, 1);
    }

    SHORT r = fInMemory ? EchoInMemory(lpDoc, &bufs, D, lDecayFactor, nDelayOut, nDryOut)
                        : EchoInFile(lpDoc, &bufs, D, lDecayFactor, nDelayOut, nDryOut);
    if (r != 0) {
        ReleaseEchoBuffers(&bufs);
        return r;
    }

    PROGRESSEND(lpProgress);
    doc->dwChanges = dwListChanges | DCH_RELAYOUT;
    FLUSHBUFFER(lpDoc);
    ReleaseEchoBuffers(&bufs);
    return 0;
}

SHORT EchoWithUndo(LPSOUNDDOC lpDoc, LONG lDelayFrames, LONG lTailFrames, LPCSTR lpszTitle, LONG lDecayFactor,
                   SHORT nDelayOut, SHORT nDryOut)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    LONG lCount = doc->lSelEnd - doc->lSelStart + 1 + lTailFrames;
    LONG lOver = 0;
    if (doc->lSelStart + lCount > doc->lLength) {
        lOver = doc->lSelStart + lCount - doc->lLength;
        lCount -= lOver;
    }
    LONG L0 = doc->lLength;

    if (SnapshotForUndo(lpDoc, lpszTitle, doc->lSelStart, (DWORD)(lCount * doc->nChannels)) == -1)
        return ECHO_UNDO_REFUSED;

    UNDOREC rec = {};
    LPCUNDOREC lpRec = MapLS(&rec);
    if (lOver > 0) {
        rec.wType = UNDO_INSERTED;
        rec.dwPosition = (DWORD)L0;
        rec.dwCount = (DWORD)lOver;
        ADDUNDOOPERATION(lpDoc, lpRec, (DWORD)L0, nullptr);
    }

    SHORT r = EchoPass(lpDoc, lDelayFrames, lTailFrames, lpfnProgressCallback, lDecayFactor, nDelayOut, nDryOut);

    if (lOver > 0 && !(doc->bDocFlags & DOCF_NOLISTS) && fEchoExtended) {
        rec.wType = 0;
        rec.dwPosition = (DWORD)L0;
        rec.dwCount = (DWORD)lOver;
        dwListChanges = FIXLISTSANDLOOPS(lpDoc, lpRec, 1);
    } else {
        dwListChanges = 0;
    }
    UnMapLS(lpRec);
    return r;
}
