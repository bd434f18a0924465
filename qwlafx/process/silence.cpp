// Insert Silence: the document made longer by a number of silent frames at
// its start, its end or the cursor. The undo step records the insertion
// itself; the host opens the gap, the bulk silence fills it and the host
// moves its markers behind it.
#include "common/common.h"
#include "common/state.h"
#include "dialogs/dialogs.h"
#include "host/qwlkrn.h"
#include "host/qwlusr.h"
#include "process/process.h"

#define SILENCE_TIME_MIN 1L         // 0.00001 s
#define SILENCE_TIME_MAX 60000000L  // 600.0 s
#define SILENCE_SPIN_STEP 10000L    // 0.1 s

// Controls of template 101.
#define IDC_SILENCE_EDIT 100
#define IDC_SILENCE_SPIN 101
#define IDC_SILENCE_TOTAL 110
#define IDC_SILENCE_START 150
#define IDC_SILENCE_CURSOR 152

// The host's font for value texts.
#define UIFONT_VALUE 102

struct SILENCEPRESET {
    const char* pszName;
    SILENCEPARAMS params;
};

static const SILENCEPRESET SilencePresets[] = {
    {nullptr, {INSERT_AT_CURSOR, 100000}},
};

// The duration in frames at the document's rate, truncated; the dialog's
// total and the handler both use it. A count beyond the signed 32-bit range
// (only at rates above 3.5 MHz) is held at its limit rather than wrapped.
static LONG SilenceFrames(LONG lSilenceTime, DWORD dwSamplesPerSec)
{
    return TruncateToLong((double)lSilenceTime * 0.00001 * (double)dwSamplesPerSec);
}

static BOOL ValidateSilence(HWND /*hwnd*/, void FAR* pParams)
{
    SILENCEPARAMS FAR* p = static_cast<SILENCEPARAMS FAR*>(pParams);
    if (p->nInsertAt < INSERT_AT_START)
        p->nInsertAt = INSERT_AT_START;
    if (p->nInsertAt > INSERT_AT_CURSOR)
        p->nInsertAt = INSERT_AT_CURSOR;
    if (p->lSilenceTime < SILENCE_TIME_MIN)
        p->lSilenceTime = SILENCE_TIME_MIN;
    if (p->lSilenceTime > SILENCE_TIME_MAX)
        p->lSilenceTime = SILENCE_TIME_MAX;
    return 1;
}

static BOOL ShowSilence(HWND hDlg, const void FAR* pParams, SHORT nId)
{
    const SILENCEPARAMS FAR* p = static_cast<const SILENCEPARAMS FAR*>(pParams);
    switch (nId) {
    case IDC_SILENCE_EDIT: {
        ShowFixed5(hDlg, IDC_SILENCE_EDIT, p->lSilenceTime);
        SetControlPos(hDlg, IDC_SILENCE_SPIN, p->lSilenceTime);
        const SOUNDDOC FAR* doc = MapSL(FarCast<const SOUNDDOC>(GetDialogDoc(hDlg)), 1, "document");
        ShowGroupedNumber(hDlg, IDC_SILENCE_TOTAL, SilenceFrames(p->lSilenceTime, doc->dwSamplesPerSec), nullptr);
        return 1;
    }
    case IDC_SILENCE_START:
        CheckRadioButton(hDlg, IDC_SILENCE_START, IDC_SILENCE_CURSOR, (SHORT)(IDC_SILENCE_START + p->nInsertAt));
        return 1;
    }
    return 0;
}

static BOOL ReadSilence(HWND hDlg, void FAR* pParams, SHORT nId)
{
    SILENCEPARAMS FAR* p = static_cast<SILENCEPARAMS FAR*>(pParams);
    switch (nId) {
    case IDC_SILENCE_EDIT: {
        LONG lTime = p->lSilenceTime;
        if (ReadFixed5(hDlg, IDC_SILENCE_EDIT, &lTime))
            p->lSilenceTime = lTime;
        ShowSilence(hDlg, p, IDC_SILENCE_EDIT);
        return 1;
    }
    case IDC_SILENCE_START:
        p->nInsertAt = (SHORT)(DLGWHICHRADIOBUTTON(hDlg, IDC_SILENCE_START, IDC_SILENCE_CURSOR, IDC_SILENCE_START) -
                               IDC_SILENCE_START);
        return 1;
    }
    return 0;
}

static BOOL SilenceDlgProc(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam);

// The radio buttons first, then the length.
static const SHORT SilenceControls[] = {IDC_SILENCE_START, IDC_SILENCE_EDIT};

// No preview: the dialog does not answer PDM_PREVIEW.
const DIALOGOP SilenceDialog = {
    101, "Insert Silence", "%d %ld", sizeof(SILENCEPARAMS), PDF_HIGH | PDF_INSERTS, SilenceDlgProc,
    PRESET_ROWS(SILENCEPRESET, SilencePresets),
    DIALOG_CONTROLS(SilenceControls),
    ValidateSilence, ShowSilence, ReadSilence, nullptr,
};

static BOOL SilenceDlgProc(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam)
{
    switch (wMsg) {
    case WM_INITDIALOG:
        SetControlRange(hDlg, IDC_SILENCE_SPIN, SILENCE_TIME_MIN, SILENCE_TIME_MAX);
        AttachSpinner(hDlg, IDC_SILENCE_SPIN, IDC_SILENCE_EDIT, 12);
        SendDlgItemMsg(hDlg, IDC_SILENCE_TOTAL, WM_SETFONT, QWGETUIFONT(UIFONT_VALUE), 0);
        return TRUE;

    case WM_VSCROLL: {
        if (ScrollSender(lParam) != IDC_SILENCE_SPIN)
            return FALSE;
        SILENCEPARAMS FAR* p = MapSL(FarCast<SILENCEPARAMS>(GetLiveParams(hDlg)));
        if (IsScrollEnd(wParam))
            ReadSilence(hDlg, p, IDC_SILENCE_EDIT);
        LONG lNew = SpinnerScroll(wMsg, wParam, lParam, SILENCE_SPIN_STEP, p->lSilenceTime);
        if (lNew != p->lSilenceTime) {
            p->lSilenceTime = lNew;
            ShowSilence(hDlg, p, IDC_SILENCE_EDIT);
        }
        return TRUE;
    }
    }
    return PresetDlgMessage(&SilenceDialog, hDlg, wMsg, wParam, lParam);
}

// Opens a gap of dwCountSamples samples at dwPosSamples in the working data,
// in a progress phase of its own. The host's answer: negative on failure,
// QW_STOPPED when the user stopped it.
static SHORT InsertSpace(LPSOUNDDOC lpDoc, DWORD dwPosSamples, DWORD dwCountSamples)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    if ((doc->bDocFlags & (DOCF_NOSPACEMARK | DOCF_NOLISTS)) == 0)
        Progress.bFlags |= PIF_INSERTING;
    PROGRESSINITEX(0, lpProgress, FarText("Inserting"), 100);
    SHORT nResult = INSERTSPACEINTMPFILE(lpDoc, dwPosSamples, dwCountSamples, lpfnProgressCallback);
    PROGRESSEND(lpProgress);
    Progress.bFlags &= (BYTE)~PIF_INSERTING;
    return nResult;
}

SHORT InsertSilence(LPSOUNDDOC lpDoc)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    SILENCEPARAMS params;
    if (ShowPresetDialog(lpDoc, &SilenceDialog, &params) < 0)
        return -1;
    if (!ValidateSilence(doc->hwndDoc, &params)) {
        MessageBeep(0);
        return -1;
    }

    LONG lAt;
    switch (params.nInsertAt) {
    case INSERT_AT_START:
        lAt = 0;
        break;
    case INSERT_AT_END:
        lAt = doc->lLength;
        break;
    default:
        lAt = doc->lCursor;
        break;
    }
    // A cursor outside the document inserts at its nearer end.
    if (lAt < 0)
        lAt = 0;
    if (lAt > doc->lLength)
        lAt = doc->lLength;

    LONG lFrames = SilenceFrames(params.lSilenceTime, doc->dwSamplesPerSec);
    if (lFrames == 0)
        return 0;

    PROGRESSPREPARE(0, lpProgress, 0, 0, 0);

    UNDOREC rec = {};
    LPCUNDOREC lpRec = MapLS(&rec);
    rec.wType = UNDO_NEWSTEP;
    ADDUNDOOPERATION(lpDoc, lpRec, 0, nullptr);
    rec.wType = UNDO_INSERTED;
    rec.dwPosition = (DWORD)lAt;
    rec.dwCount = (DWORD)lFrames;
    ADDUNDOOPERATION(lpDoc, lpRec, rec.dwPosition, nullptr);
    QWSETUNDOTEXT(lpDoc, FarText("Insert Silence"));

    SHORT nResult = InsertSpace(lpDoc, (DWORD)lAt * doc->nChannels, doc->nChannels * (DWORD)lFrames);
    if (nResult < 0) {
        if (nResult != QW_STOPPED)
            ReportNoDiskSpace(lpDoc);
        // InsertSpace has ended its phase already.
        PROGRESSUNPREPARE(lpProgress);
        UnMapLS(lpRec);
        QWSETUNDOTEXT(lpDoc, LPCSTR());
        doc->dwChanges = DCH_RELAYOUT;
        FLUSHBUFFER(lpDoc);
        return -1;
    }

    PROGRESSINITEX(0, lpProgress, FarText("Insert Silence"), 0);
    SAMPLEMODIFY(lpDoc, SM_SILENCE, lAt, lFrames, 2, 0, 0, lpfnProgressCallback);
    DWORD dwMarks = 0;
    if (!(doc->bDocFlags & DOCF_NOLISTS)) {
        rec.wType = 0;
        rec.dwPosition = (DWORD)lAt;
        rec.dwCount = (DWORD)lFrames;
        dwMarks = FIXLISTSANDLOOPS(lpDoc, lpRec, 1);
    }
    UnMapLS(lpRec);
    PROGRESSEND(lpProgress);
    PROGRESSUNPREPARE(lpProgress);

    doc->dwChanges = dwMarks | DCH_RELAYOUT;
    FLUSHBUFFER(lpDoc);
    return 0;
}
