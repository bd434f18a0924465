// Undo snapshots taken before an operation changes the document.
#include "common/common.h"
#include "host/qwlkrn.h"
#include "host/qwlusr.h"
#include "plugin/qwlafx.h"

// CHECKUNDOOK's answers.
#define UNDO_GO_ON_WITHOUT 1
#define UNDO_ABANDON 2

// The common ending of both snapshot functions. A negative nResult goes to HANDLEUNDOERROR, and
// only the answer UNDO_ABANDON becomes -1. With another answer the caller gets 0 and goes on,
// although the snapshot failed and no undo text was set.
static SHORT FinishSnapshot(LPSOUNDDOC lpDoc, LPCSTR lpszText, SHORT nResult)
{
    if (nResult >= 0) {
        QWSETUNDOTEXT(lpDoc, lpszText);
        return 0;
    }
    if (HANDLEUNDOERROR(lpDoc, nResult) == UNDO_ABANDON)
        return -1;
    return 0;
}

// Returns 0 when the operation may go on, with or without a snapshot, and -1 when it must be
// abandoned.
SHORT SnapshotForUndo(LPSOUNDDOC lpDoc, LPCSTR lpszText, LONG lStartFrame, DWORD dwSamples)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    SHORT nAnswer = CHECKUNDOOK(lpDoc, dwSamples);
    if (nAnswer == UNDO_GO_ON_WITHOUT)
        return 0;
    if (nAnswer == UNDO_ABANDON)
        return -1;

    UNDOREC rec = {};
    // lpRec is a 16-bit address of rec itself, so each change to rec is what the next
    // ADDUNDOOPERATION finds there. It must stay mapped until the last of those calls.
    LPCUNDOREC lpRec = MapLS(&rec);

    rec.wType = UNDO_NEWSTEP;
    ADDUNDOOPERATION(lpDoc, lpRec, 0, nullptr);
    rec.wType = UNDO_FORMAT;
    rec.dwCount = doc->wBitsPerSample;
    ADDUNDOOPERATION(lpDoc, lpRec, 0, nullptr);

    PROGRESSINITEX(0, lpProgress, FarText("Creating Undo"), 0);
    rec.wType = UNDO_SNAPSHOT;
    // Frames become samples here: frame 1000 of a stereo document is position 2000. dwSamples is
    // passed on unscaled.
    rec.dwPosition = (DWORD)(doc->nChannels * lStartFrame);
    rec.dwCount = dwSamples;
    SHORT nResult = ADDUNDOOPERATION(lpDoc, lpRec, rec.dwPosition, lpfnProgressCallback);
    PROGRESSEND(lpProgress);

    UnMapLS(lpRec);
    return FinishSnapshot(lpDoc, lpszText, nResult);
}

SHORT SnapshotForUndoEx(LPSOUNDDOC lpDoc, LPCSTR lpszText, DWORD dwStartSample, DWORD dwInsertedFrames,
                        DWORD dwSamples)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    SHORT nAnswer = CHECKUNDOOK(lpDoc, doc->nChannels * dwSamples);
    if (nAnswer == UNDO_GO_ON_WITHOUT)
        return 0;
    if (nAnswer == UNDO_ABANDON)
        return -1;

    UNDOREC rec = {};
    LPCUNDOREC lpRec = MapLS(&rec);

    rec.wType = UNDO_NEWSTEP;
    ADDUNDOOPERATION(lpDoc, lpRec, 0, nullptr);
    // The inserted frames get their own record, ahead of the snapshot; with none inserted it is
    // left out.
    if (dwInsertedFrames != 0) {
        rec.wType = UNDO_INSERTED;
        rec.dwPosition = 0;
        rec.dwCount = dwInsertedFrames;
        ADDUNDOOPERATION(lpDoc, lpRec, 0, nullptr);
    }

    // Progress is shared, so the flag is set before the display starts and cleared once it has
    // ended; left set, it would carry over into later progress displays.
    if ((doc->bDocFlags & (DOCF_NOSPACEMARK | DOCF_NOLISTS)) == 0)
        Progress.bFlags |= PIF_INSERTING;
    PROGRESSINITEX(0, lpProgress, FarText("Creating Undo"), 0);
    rec.wType = UNDO_SNAPSHOT;
    rec.dwPosition = dwStartSample;
    rec.dwCount = dwSamples;
    SHORT nResult = ADDUNDOOPERATION(lpDoc, lpRec, rec.dwPosition, lpfnProgressCallback);
    PROGRESSEND(lpProgress);
    Progress.bFlags &= ~PIF_INSERTING;

    UnMapLS(lpRec);
    return FinishSnapshot(lpDoc, lpszText, nResult);
}
