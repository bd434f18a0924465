// Undo snapshots taken before an operation changes the document.
#include "common/common.h"
#include "common/state.h"
#include "host/qwlkrn.h"
#include "host/qwlusr.h"

// CHECKUNDOOK's answers.
#define UNDO_GO_ON_WITHOUT 1
#define UNDO_ABANDON 2

// Adds one record of wType with its count to the open undo step.
static void AddRecord(LPSOUNDDOC lpDoc, UNDOREC FAR* rec, LPCUNDOREC lpRec, WORD wType, DWORD dwCount)
{
    rec->wType = wType;
    rec->dwPosition = 0;
    rec->dwCount = dwCount;
    ADDUNDOOPERATION(lpDoc, lpRec, 0, nullptr);
}

// Records the snapshot of the range in its own "Creating Undo" phase and
// answers the host's result.
static SHORT SnapshotRange(LPSOUNDDOC lpDoc, UNDOREC FAR* rec, LPCUNDOREC lpRec,
                           DWORD dwStartSample, DWORD dwSamples)
{
    PROGRESSINITEX(0, lpProgress, FarText("Creating Undo"), 0);
    rec->wType = UNDO_SNAPSHOT;
    rec->dwPosition = dwStartSample;
    rec->dwCount = dwSamples;
    SHORT nResult = ADDUNDOOPERATION(lpDoc, lpRec, rec->dwPosition, lpfnProgressCallback);
    PROGRESSEND(lpProgress);
    return nResult;
}

// Names the step after a snapshot, or lets the host decide what a failed
// one means: 0 go on, -1 abandon.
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

SHORT SnapshotForUndo(LPSOUNDDOC lpDoc, LPCSTR lpszText, LONG lStartFrame, DWORD dwSamples)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    SHORT nAnswer = CHECKUNDOOK(lpDoc, dwSamples);
    if (nAnswer == UNDO_GO_ON_WITHOUT)
        return 0;
    if (nAnswer == UNDO_ABANDON)
        return -1;

    UNDOREC rec = {};
    LPCUNDOREC lpRec = MapLS(&rec);
    AddRecord(lpDoc, &rec, lpRec, UNDO_NEWSTEP, 0);
    AddRecord(lpDoc, &rec, lpRec, UNDO_FORMAT, doc->wBitsPerSample);
    SHORT nResult = SnapshotRange(lpDoc, &rec, lpRec, (DWORD)(doc->nChannels * lStartFrame), dwSamples);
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
    AddRecord(lpDoc, &rec, lpRec, UNDO_NEWSTEP, 0);
    if (dwInsertedFrames != 0)
        AddRecord(lpDoc, &rec, lpRec, UNDO_INSERTED, dwInsertedFrames);

    if ((doc->bDocFlags & (DOCF_NOSPACEMARK | DOCF_NOLISTS)) == 0)
        Progress.bFlags |= PIF_INSERTING;
    SHORT nResult = SnapshotRange(lpDoc, &rec, lpRec, dwStartSample, dwSamples);
    Progress.bFlags &= (BYTE)~PIF_INSERTING;

    UnMapLS(lpRec);
    return FinishSnapshot(lpDoc, lpszText, nResult);
}
