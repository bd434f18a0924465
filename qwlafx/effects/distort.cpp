// Distortion: a threshold, then a hard clip at a clamp level or a curve, the
// distorted signal mixed with the dry one. The per-sample work is the host's
// (SAMPLEMODIFY operation 9); the plug-in owns the record, the dialog with
// its presets, and the distorted-out fader's steps.
#include "effects/distort.h"

#include "common/common.h"
#include "common/state.h"
#include "dialogs/dialogs.h"
#include "host/qwlkrn.h"
#include "host/qwlusr.h"

// Controls of template 104.
#define IDC_DRY_FADER 100
#define IDC_DRY_TEXT 101
#define IDC_DISTORTED_FADER 102
#define IDC_DISTORTED_TEXT 103
#define IDC_THRESHOLD_FADER 104
#define IDC_THRESHOLD_TEXT 105
#define IDC_SHAPE_LABEL 106
#define IDC_SHAPE_FADER 107
#define IDC_SHAPE_TEXT 108
#define IDC_HARDCLIP 110

#define THRESHOLD_MIN 1
#define THRESHOLD_MAX 100
#define SHAPE_MAX 100
#define DRY_MAX 100
// The last step stands for (65 - 55) * 1000 = 10000 %.
#define DISTORTED_STEP_MAX 65

// Rows are filled by position and so depend on the member order of DISTORTPARAMS. Like the dialog,
// they hold lDistortedOut as a fader step, which becomes a percentage only just before the host's
// pass.
struct DISTORTPRESET {
    const char* pszName;
    DISTORTPARAMS params;
};

// lDistortedOut is a step: 10 is 10 %, 28 100 %, 14 30 %, 51 500 %, 57 2000 %.
static const DISTORTPRESET DistortPresets[] = {
    {nullptr, {80, 95, 0, 10, 0}},
    {"50% limiter", {50, 50, 0, 28, 0}},
    {"Fuzz", {2, 0, 45, 51, 1}},
    {"Grunge", {3, 100, 0, 14, 1}},
    {"Hard clip", {5, 5, 0, 51, 1}},
    {"Soft clip", {5, 50, 0, 51, 0}},
    {"Dirty", {1, 1, 50, 57, 1}},
};

// The order in which the controls are read and shown.
static const SHORT DistortControls[] = {IDC_THRESHOLD_FADER, IDC_SHAPE_FADER, IDC_DISTORTED_FADER, IDC_DRY_FADER,
                                        IDC_HARDCLIP};

// Turns the even travel of the fader into increments that grow with the level, fine at the bottom
// and coarse at the top. The pieces join without a gap or a step back. The argument is not clamped
// here; the handler and the preview validate the record first.
LONG DistortStepToPercent(LONG lStep)
{
    // Steps 0 to 9 are 0 to 9 %, one percent each.
    if (lStep < 10)
        return lStep;
    // Steps 10 to 47 run from 10 to 195 % by 5; step 28 gives (28 - 8) * 5 = 100.
    if (lStep < 48)
        return (lStep - 8) * 5;
    // Steps 48 to 55 run from 200 to 900 % by 100; step 51 gives 500.
    if (lStep < 56)
        return (lStep - 46) * 100;
    // Steps from 56 on start at 1000 % and rise by 1000.
    return (lStep - 55) * 1000;
}

// Both limits are allowed values, and lMin must not exceed lMax.
static LONG ClampLong(LONG lValue, LONG lMin, LONG lMax)
{
    if (lValue < lMin)
        return lMin;
    if (lValue > lMax)
        return lMax;
    return lValue;
}

// Clamps the record in place and returns 1 in every case. lDistortedOut is limited as a step, so
// this has to run before the conversion: a percentage of 500 would be cut to 65.
static BOOL ValidateDistort(HWND /*hwnd*/, void FAR* pParams)
{
    DISTORTPARAMS FAR* p = static_cast<DISTORTPARAMS FAR*>(pParams);
    p->lThreshold = ClampLong(p->lThreshold, THRESHOLD_MIN, THRESHOLD_MAX);
    p->lShape = ClampLong(p->lShape, 0, SHAPE_MAX);
    p->lDistortedOut = ClampLong(p->lDistortedOut, 0, DISTORTED_STEP_MAX);
    p->lDryOut = ClampLong(p->lDryOut, 0, DRY_MAX);
    if (p->fHardClip < 0)
        p->fHardClip = 0;
    else if (p->fHardClip > 1)
        p->fHardClip = 1;
    return 1;
}

static BOOL ShowDistort(HWND hDlg, const void FAR* pParams, SHORT nId)
{
    const DISTORTPARAMS FAR* p = static_cast<const DISTORTPARAMS FAR*>(pParams);
    switch (nId) {
    case IDC_DRY_FADER:
        // The field is a LONG, so it is narrowed to suit %d; the threshold below goes out whole
        // with %ld. Values up to 100 fit either way.
        _QWSETDLGITEMTEXT(hDlg, IDC_DRY_TEXT, FarText("%d %%"), (SHORT)p->lDryOut);
        SetControlPos(hDlg, IDC_DRY_FADER, p->lDryOut);
        return 1;
    case IDC_DISTORTED_FADER:
        // The text shows the percentage while the fader keeps the step: for step 51 the number is
        // 500 and the position 51.
        ShowGroupedNumber(hDlg, IDC_DISTORTED_TEXT, DistortStepToPercent(p->lDistortedOut), " %");
        SetControlPos(hDlg, IDC_DISTORTED_FADER, p->lDistortedOut);
        return 1;
    case IDC_THRESHOLD_FADER:
        _QWSETDLGITEMTEXT(hDlg, IDC_THRESHOLD_TEXT, FarText("%ld %%"), p->lThreshold);
        SetControlPos(hDlg, IDC_THRESHOLD_FADER, p->lThreshold);
        return 1;
    case IDC_SHAPE_FADER:
        _QWSETDLGITEMTEXT(hDlg, IDC_SHAPE_TEXT, FarText("%d %%"), (SHORT)p->lShape);
        SetControlPos(hDlg, IDC_SHAPE_FADER, p->lShape);
        return 1;
    case IDC_HARDCLIP:
        CheckDlgButton(hDlg, IDC_HARDCLIP, (UINT)p->fHardClip);
        // lShape serves both modes, as the clamp level of the hard clip and as the curvature
        // otherwise, so its label has to change with the box.
        SetDlgItemText(hDlg, IDC_SHAPE_LABEL,
                       FarText(p->fHardClip ? "&Clamp level\n(0 - 100 %)" : "&Curvature\n(0 - 100 %)"));
        return 1;
    }
    return 0;
}

// Copies one control into the record without clamping or redrawing. The distorted-out fader's
// position is stored as it is, which keeps the record in steps.
static BOOL ReadDistort(HWND hDlg, void FAR* pParams, SHORT nId)
{
    DISTORTPARAMS FAR* p = static_cast<DISTORTPARAMS FAR*>(pParams);
    switch (nId) {
    case IDC_DRY_FADER:
        p->lDryOut = GetControlPos(hDlg, IDC_DRY_FADER);
        return 1;
    case IDC_DISTORTED_FADER:
        p->lDistortedOut = GetControlPos(hDlg, IDC_DISTORTED_FADER);
        return 1;
    case IDC_THRESHOLD_FADER:
        p->lThreshold = GetControlPos(hDlg, IDC_THRESHOLD_FADER);
        return 1;
    case IDC_SHAPE_FADER:
        p->lShape = GetControlPos(hDlg, IDC_SHAPE_FADER);
        return 1;
    case IDC_HARDCLIP:
        p->fHardClip = (SHORT)IsDlgButtonChecked(hDlg, IDC_HARDCLIP);
        return 1;
    }
    return 0;
}

// The field that a fader edits, or none.
static LONG FAR* FaderField(DISTORTPARAMS FAR* p, SHORT nId)
{
    switch (nId) {
    case IDC_DRY_FADER:
        return &p->lDryOut;
    case IDC_DISTORTED_FADER:
        return &p->lDistortedOut;
    case IDC_THRESHOLD_FADER:
        return &p->lThreshold;
    case IDC_SHAPE_FADER:
        return &p->lShape;
    }
    // The null result lets the scroll handler pass over a sender that is not one of the four
    // faders.
    return nullptr;
}

// Operation 9 over lpDoc's selection with the record at lpParams, whose
// lDistortedOut the caller has made a percentage.
static SHORT DistortSelection(LPSOUNDDOC lpDoc, FarPtr<DISTORTPARAMS> lpParams)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    // lSelEnd is the last selected frame, not the one after it: a selection from 100 to 199 has
    // 100 frames.
    LONG lFrames = doc->lSelEnd - doc->lSelStart + 1;
    return SAMPLEMODIFY(lpDoc, SM_DISTORT, doc->lSelStart, lFrames, doc->wChannelSel, lpParams.raw, 0,
                        lpfnProgressCallback);
}

// The handler's host call on the preview document, without undo and
// without dwChanges. A record that does not validate is not previewed.
static BOOL PreviewDistort(HWND hDlg, LPVOID lpRecord)
{
    // Both forms of the address are needed: the host's call takes the segmented one, while this
    // function works through the mapped pointer.
    FarPtr<DISTORTPARAMS> lpParams = FarCast<DISTORTPARAMS>(lpRecord);
    DISTORTPARAMS FAR* p = MapSL(lpParams);
    if (!ValidateDistort(hDlg, p))
        return 0;
    LPSOUNDDOC lpPreview = GetPreviewDoc(hDlg);
    SOUNDDOC FAR* doc = MapSL(lpPreview);
    PROGRESSPREPARE(hDlg, lpProgress, 0, 0, PROGRESS_PREVIEW_OPTIONS);
    PROGRESSINITEX(0, lpProgress, FarText("Distortion"), (DWORD)(doc->lSelEnd - doc->lSelStart + 1));
    // The percentage replaces the step in the live record only for the length of the pass, so the
    // step is kept here and put back whatever the result. Left in place, the 100 % made from step
    // 28 would be taken for step 100 and converted to 45000 %.
    LONG lStep = p->lDistortedOut;
    p->lDistortedOut = DistortStepToPercent(lStep);
    SHORT nResult = DistortSelection(lpPreview, lpParams);
    // The host holds its record in steps.
    p = MapSL(lpParams);
    p->lDistortedOut = lStep;
    FLUSHBUFFER(lpPreview);
    PROGRESSEND(lpProgress);
    PROGRESSUNPREPARE(lpProgress);
    return nResult == 0;
}

// Declared ahead because the table below and the procedure refer to each other.
static BOOL DistortionDlgProc(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam);

// The format has to follow DISTORTPARAMS member by member, with the one %d for the SHORT fHardClip
// at its end.
const DIALOGOP DistortionDialog = {
    104, "Distortion", "%ld%ld%ld%ld%d", sizeof(DISTORTPARAMS), PDF_PREVIEW, DistortionDlgProc,
    PRESET_ROWS(DISTORTPRESET, DistortPresets),
    DIALOG_CONTROLS(DistortControls),
    ValidateDistort, ShowDistort, ReadDistort, PreviewDistort,
};

static BOOL DistortionDlgProc(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam)
{
    switch (wMsg) {
    case WM_INITDIALOG:
        SetControlRange(hDlg, IDC_THRESHOLD_FADER, THRESHOLD_MIN, THRESHOLD_MAX);
        SetControlRange(hDlg, IDC_SHAPE_FADER, 0, SHAPE_MAX);
        // This fader moves in steps, not percent, and its range matches the clamp in
        // ValidateDistort.
        SetControlRange(hDlg, IDC_DISTORTED_FADER, 0, DISTORTED_STEP_MAX);
        SetControlRange(hDlg, IDC_DRY_FADER, 0, DRY_MAX);
        return TRUE;

    case WM_COMMAND: {
        if (wParam != IDC_HARDCLIP)
            return FALSE;
        DISTORTPARAMS FAR* p = MapSL(FarCast<DISTORTPARAMS>(GetLiveParams(hDlg)));
        // The box is read into the record first, since ShowDistort picks the label of the shape
        // fader from fHardClip.
        ReadDistort(hDlg, p, IDC_HARDCLIP);
        ShowDistort(hDlg, p, IDC_HARDCLIP);
        return TRUE;
    }

    case WM_VSCROLL: {
        // Whichever control sent it, the answer is TRUE.
        SHORT nId = ScrollSender(lParam);
        LONG lNew = FaderScroll(wMsg, wParam, lParam, 0);
        DISTORTPARAMS FAR* p = MapSL(FarCast<DISTORTPARAMS>(GetLiveParams(hDlg)));
        LONG FAR* plField = FaderField(p, nId);
        // The null test has to come first. An unchanged value is not shown again.
        if (plField && lNew != *plField) {
            *plField = lNew;
            ShowDistort(hDlg, p, nId);
        }
        return TRUE;
    }
    }
    return PresetDlgMessage(&DistortionDialog, hDlg, wMsg, wParam, lParam);
}

SHORT Distortion(LPSOUNDDOC lpDoc)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    DISTORTPARAMS params;
    if (ShowPresetDialog(lpDoc, &DistortionDialog, &params) < 0)
        return -1;
    if (!ValidateDistort(doc->hwndDoc, &params)) {
        MessageBeep(0);
        return -1;
    }

    LONG lFrames = doc->lSelEnd - doc->lSelStart + 1;
    PROGRESSPREPARE(0, lpProgress, 0, 0, 0);
    // The undo step must be taken before the pass overwrites the samples. It is counted in samples
    // over all channels, so 1000 stereo frames make 2000, while the progress display below counts
    // frames. If it is refused, the command ends with the sound unchanged.
    if (SnapshotForUndo(lpDoc, FarText("Distortion"), doc->lSelStart, (DWORD)(lFrames * doc->nChannels)) == -1) {
        PROGRESSUNPREPARE(lpProgress);
        return -1;
    }
    PROGRESSINITEX(0, lpProgress, FarText("Distortion"), (DWORD)lFrames);
    // params is a local copy, so the percentage can stay in it; the preview, working on the live
    // record, has to restore the step.
    params.lDistortedOut = DistortStepToPercent(params.lDistortedOut);
    // The host needs a segmented address for a record on this function's stack. The mapping is
    // released straight after the pass, with no return in between, so a failed pass releases it
    // too.
    FarPtr<DISTORTPARAMS> lpParams = MapLS(&params);
    SHORT nResult = DistortSelection(lpDoc, lpParams);
    UnMapLS(lpParams);
    PROGRESSEND(lpProgress);
    PROGRESSUNPREPARE(lpProgress);

    // A stop part way is a run like any other; a failure of the host's
    // pass is not hidden from the caller. Either way samples may have
    // changed.
    doc->dwChanges = DCH_RELAYOUT;
    if (nResult < 0 && nResult != QW_STOPPED)
        return nResult;
    return 0;
}
