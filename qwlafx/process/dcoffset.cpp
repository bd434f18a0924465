// DC Offset: a constant added to the selection through the host's bulk
// offset. The record keeps one offset per sample width; the dialog edits the
// one that matches the document, with the range of that width.
#include "common/common.h"
#include "common/state.h"
#include "dialogs/dialogs.h"
#include "host/qwlkrn.h"
#include "host/qwlusr.h"
#include "process/process.h"

// Controls of template 102.
#define IDC_DCOFFSET_LABEL 100
#define IDC_DCOFFSET_EDIT 101
#define IDC_DCOFFSET_SPIN 102

struct DCOFFSETPRESET {
    const char* pszName;
    DCOFFSETPARAMS params;
};

static const DCOFFSETPRESET DCOffsetPresets[] = {
    {nullptr, {0, 0}},
};

// What the dialog shows for each sample width.
struct DCOFFSETRANGE {
    const char* pszLabel;
    LONG lMin, lMax;
    // Passed to SpinnerScroll as the step of the spinner: 10 units in an 8-bit document, 1000 in
    // any other.
    LONG lStep;
};

static const DCOFFSETRANGE Range8 = {"&DC Offset (-128 - 127):", -128, 127, 10};
static const DCOFFSETRANGE Range16 = {"&DC Offset (-32,768 - 32,767):", -32768, 32767, 1000};

// Goes by wBitsPerSample, not wDataBits, so 8-bit samples held as 16-bit data are still edited in
// 8-bit units; DCOffset does the scaling later.
static BOOL IsEightBit(HWND hDlg)
{
    return MapSL(GetDialogDoc(hDlg), 1, "document")->wBitsPerSample == 8;
}

static const DCOFFSETRANGE* RangeOf(HWND hDlg)
{
    return IsEightBit(hDlg) ? &Range8 : &Range16;
}

// The field that the dialog edits for the document of hDlg.
static SHORT GetActiveOffset(HWND hDlg, const DCOFFSETPARAMS FAR* p)
{
    return IsEightBit(hDlg) ? p->nOffset8 : p->nOffset16;
}

// Writes only the field of the document's own width, so the offset kept for the other width
// survives the edit.
static void SetActiveOffset(HWND hDlg, DCOFFSETPARAMS FAR* p, SHORT nOffset)
{
    if (IsEightBit(hDlg))
        p->nOffset8 = nOffset;
    else
        p->nOffset16 = nOffset;
}

// Corrects the record instead of refusing it, so the answer is always 1: an nOffset8 of 300
// becomes 127. nOffset16 needs no check, because its range is that of a SHORT.
static BOOL ValidateDCOffset(HWND /*hwnd*/, void FAR* pParams)
{
    DCOFFSETPARAMS FAR* p = static_cast<DCOFFSETPARAMS FAR*>(pParams);
    if (p->nOffset8 < -128)
        p->nOffset8 = -128;
    if (p->nOffset8 > 127)
        p->nOffset8 = 127;
    return 1;
}

// Sets the edit text and the spinner position together so that they agree; answers 0 for a control
// it does not own.
static BOOL ShowDCOffset(HWND hDlg, const void FAR* pParams, SHORT nId)
{
    const DCOFFSETPARAMS FAR* p = static_cast<const DCOFFSETPARAMS FAR*>(pParams);
    if (nId != IDC_DCOFFSET_EDIT)
        return 0;
    SHORT nOffset = GetActiveOffset(hDlg, p);
    ShowGroupedNumber(hDlg, IDC_DCOFFSET_EDIT, nOffset, nullptr);
    SetControlPos(hDlg, IDC_DCOFFSET_SPIN, (LONG)nOffset);
    return 1;
}

static BOOL ReadDCOffset(HWND hDlg, void FAR* pParams, SHORT nId)
{
    DCOFFSETPARAMS FAR* p = static_cast<DCOFFSETPARAMS FAR*>(pParams);
    if (nId != IDC_DCOFFSET_EDIT)
        return 0;
    LONG lValue;
    // When the text cannot be read, the stored offset stays. The 8-bit range is not applied here
    // but in ValidateDCOffset.
    if (ReadEditLong(hDlg, IDC_DCOFFSET_EDIT, 12, &lValue))
        SetActiveOffset(hDlg, p, Clip16(lValue));
    // Shows the stored value again, which replaces unreadable or clipped text and brings the
    // spinner into line.
    ShowDCOffset(hDlg, p, IDC_DCOFFSET_EDIT);
    return 1;
}

// Declared ahead because DCOffsetDialog points to it, while its body passes DCOffsetDialog on to
// PresetDlgMessage.
static BOOL DCOffsetDlgProc(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam);

static const SHORT DCOffsetControls[] = {IDC_DCOFFSET_EDIT};

// No preview: the dialog does not answer PDM_PREVIEW.
const DIALOGOP DCOffsetDialog = {
    102, "DC Offset", "%d %d", sizeof(DCOFFSETPARAMS), 0, DCOffsetDlgProc,
    PRESET_ROWS(DCOFFSETPRESET, DCOffsetPresets),
    DIALOG_CONTROLS(DCOffsetControls),
    ValidateDCOffset, ShowDCOffset, ReadDCOffset, nullptr,
};

static BOOL DCOffsetDlgProc(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam)
{
    switch (wMsg) {
    case WM_INITDIALOG: {
        const DCOFFSETRANGE* range = RangeOf(hDlg);
        _QWSETDLGITEMTEXT(hDlg, IDC_DCOFFSET_LABEL, FarText(range->pszLabel));
        SetControlRange(hDlg, IDC_DCOFFSET_SPIN, range->lMin, range->lMax);
        AttachSpinner(hDlg, IDC_DCOFFSET_SPIN, IDC_DCOFFSET_EDIT, 12);
        return TRUE;
    }

    case WM_VSCROLL: {
        if (ScrollSender(lParam) != IDC_DCOFFSET_SPIN)
            return FALSE;
        DCOFFSETPARAMS FAR* p = MapSL(FarCast<DCOFFSETPARAMS>(GetLiveParams(hDlg)));
        // Has to precede the fetch of nOffset, so that a number typed into the edit is what the
        // spinner starts from.
        if (IsScrollEnd(wParam))
            ReadDCOffset(hDlg, p, IDC_DCOFFSET_EDIT);
        SHORT nOffset = GetActiveOffset(hDlg, p);
        // The low word cast back to SHORT keeps the sign: -10 is 0xFFFFFFF6, its low word 0xFFF6,
        // and that is -10 again.
        SHORT nNew = (SHORT)LOWORD((DWORD)SpinnerScroll(wMsg, wParam, lParam, RangeOf(hDlg)->lStep, nOffset));
        if (nNew != nOffset) {
            SetActiveOffset(hDlg, p, nNew);
            ShowDCOffset(hDlg, p, IDC_DCOFFSET_EDIT);
        }
        return TRUE;
    }
    }
    return PresetDlgMessage(&DCOffsetDialog, hDlg, wMsg, wParam, lParam);
}

// Answers 0 once the offset has been handed to the host, and -1 when the dialog or the undo
// snapshot ends it first, with no sample changed.
SHORT DCOffset(LPSOUNDDOC lpDoc)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    DCOFFSETPARAMS params;
    if (ShowPresetDialog(lpDoc, &DCOffsetDialog, &params) < 0)
        return -1;
    if (!ValidateDCOffset(doc->hwndDoc, &params)) {
        MessageBeep(0);
        return -1;
    }

    // An 8-bit document held as 16-bit data takes the 8-bit offset x 256.
    SHORT nOffset;
    // The product fits a SHORT only because the offset was clamped above: -128 gives -32768 and
    // 127 gives 32512, whereas 200 would give 51200.
    if (doc->wBitsPerSample == 8)
        nOffset = doc->wDataBits != 8 ? (SHORT)(params.nOffset8 * 256) : params.nOffset8;
    else
        nOffset = params.nOffset16;

    // lSelEnd is the last selected frame, not the one after it: 0 to 99 makes 100 frames.
    LONG lFrames = doc->lSelEnd - doc->lSelStart + 1;
    PROGRESSPREPARE(0, lpProgress, 0, 0, 0);
    // The snapshot is sized in samples over all channels, even if wChannelSel picks fewer, and has
    // to be taken before SAMPLEMODIFY changes the data.
    if (SnapshotForUndo(lpDoc, FarText("DC Offset"), doc->lSelStart, (DWORD)(lFrames * doc->nChannels)) == -1) {
        PROGRESSUNPREPARE(lpProgress);
        return -1;
    }
    PROGRESSINITEX(0, lpProgress, FarText("DC Offset"), (DWORD)lFrames);
    // Going through LONG extends the sign, so an offset of -5 is passed as 0xFFFFFFFB.
    SAMPLEMODIFY(lpDoc, SM_OFFSET, doc->lSelStart, lFrames, doc->wChannelSel, (DWORD)(LONG)nOffset, 0,
                 lpfnProgressCallback);
    PROGRESSEND(lpProgress);
    PROGRESSUNPREPARE(lpProgress);

    doc->dwChanges = DCH_PROCESSED;
    return 0;
}
