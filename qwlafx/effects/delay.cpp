// Delay/Echo: the parameter dialog with its presets, the conversion of the
// times into frames and a feedback factor, and the choice of the engine's
// variant.
#include "effects/delay.h"

#include "common/common.h"
#include "common/state.h"
#include "dialogs/dialogs.h"
#include "effects/echo.h"
#include "host/qwlkrn.h"
#include "host/qwlusr.h"

#define DELAY_SPIN_STEP 10000L  // 0.1 s
#define DELAY_FADER_EXTRA 10

// Controls of template 103.
#define IDC_DELAY_EDIT 100
#define IDC_DECAY_EDIT 101
#define IDC_DELAYOUT_FADER 103
#define IDC_DELAYOUT_TEXT 104
#define IDC_DRYOUT_FADER 105
#define IDC_DRYOUT_TEXT 106
#define IDC_DECAY_LABEL 107
#define IDC_DELAY_SPIN 110
#define IDC_DECAY_SPIN 111
#define IDC_MULTIPLE 120
#define IDC_PREDELAY 121

// Rows are filled by position and so depend on the member order of DELAYPARAMS. "Echo chamber",
// for example, is a series of echoes 0.4 s apart with a decay time of 2 s, at 30 % delayed and 90
// % dry sound.
struct DELAYPRESET {
    const char* pszName;
    DELAYPARAMS params;
};

static const DELAYPRESET DelayPresets[] = {
    {nullptr, {0, 0, 10000, 100000, 50, 50}},
    {"Echo chamber", {0, 1, 40000, 200000, 30, 90}},
    {"Slap-back echo", {0, 0, 40000, 200000, 25, 90}},
    {"Grand canyon", {0, 1, 100000, 300000, 20, 95}},
    {"Pre-delay 1", {1, 1, 20000, 200000, 50, 95}},
    {"Pseudo-stereo (select one channel only)", {0, 0, 1000, 10000, 100, 0}},
};

// The order in which the dialog reads and shows its controls.
static const SHORT DelayControls[] = {IDC_DELAY_EDIT, IDC_DECAY_EDIT, IDC_DELAYOUT_FADER,
                                      IDC_DRYOUT_FADER, IDC_MULTIPLE, IDC_PREDELAY};

// Values out of range are pulled to the nearest limit in the caller's record, and the result is 1
// in every case. A delay time of 0, for instance, becomes 1. fMultiple is left as it is, because
// the conversion and the choice of variant only test it for nonzero.
static BOOL ValidateDelay(HWND /*hwnd*/, void FAR* pParams)
{
    DELAYPARAMS FAR* p = static_cast<DELAYPARAMS FAR*>(pParams);
    if (p->fPreDelay < 0)
        p->fPreDelay = 0;
    if (p->fPreDelay > 1)
        p->fPreDelay = 1;
    if (p->lDelayTime < DELAY_TIME_MIN)
        p->lDelayTime = DELAY_TIME_MIN;
    if (p->lDelayTime > DELAY_TIME_MAX)
        p->lDelayTime = DELAY_TIME_MAX;
    if (p->lDecayTime < DECAY_TIME_MIN)
        p->lDecayTime = DECAY_TIME_MIN;
    if (p->lDecayTime > DECAY_TIME_MAX)
        p->lDecayTime = DECAY_TIME_MAX;
    if (p->nDelayOut < 0)
        p->nDelayOut = 0;
    if (p->nDelayOut > DELAY_LEVEL_MAX)
        p->nDelayOut = DELAY_LEVEL_MAX;
    if (p->nDryOut < 0)
        p->nDryOut = 0;
    if (p->nDryOut > DELAY_LEVEL_MAX)
        p->nDryOut = DELAY_LEVEL_MAX;
    return 1;
}

// Writes one field of the record to its controls. A time goes to both the edit and its spinner, so
// that the two agree after each call. An id without a case gives 0.
static BOOL ShowDelay(HWND hDlg, const void FAR* pParams, SHORT nId)
{
    const DELAYPARAMS FAR* p = static_cast<const DELAYPARAMS FAR*>(pParams);
    switch (nId) {
    case IDC_DELAY_EDIT:
        ShowFixed5(hDlg, IDC_DELAY_EDIT, p->lDelayTime);
        SetControlPos(hDlg, IDC_DELAY_SPIN, p->lDelayTime);
        return 1;
    case IDC_DECAY_EDIT:
        ShowFixed5(hDlg, IDC_DECAY_EDIT, p->lDecayTime);
        SetControlPos(hDlg, IDC_DECAY_SPIN, p->lDecayTime);
        return 1;
    case IDC_DELAYOUT_FADER:
        _QWSETDLGITEMTEXT(hDlg, IDC_DELAYOUT_TEXT, FarText("%d %%"), p->nDelayOut);
        SetControlPos(hDlg, IDC_DELAYOUT_FADER, (LONG)p->nDelayOut);
        return 1;
    case IDC_DRYOUT_FADER:
        _QWSETDLGITEMTEXT(hDlg, IDC_DRYOUT_TEXT, FarText("%d %%"), p->nDryOut);
        SetControlPos(hDlg, IDC_DRYOUT_FADER, (LONG)p->nDryOut);
        return 1;
    case IDC_MULTIPLE: {
        CheckDlgButton(hDlg, IDC_MULTIPLE, (UINT)(WORD)p->fMultiple);
        // The decay time has no effect on a single echo, where DecayFactor gives 0, so its edit,
        // label and spinner are enabled and disabled together.
        BOOL fEnable = p->fMultiple != 0;
        EnableWindow(GetDlgItem(hDlg, IDC_DECAY_EDIT), fEnable);
        EnableWindow(GetDlgItem(hDlg, IDC_DECAY_LABEL), fEnable);
        EnableWindow(GetDlgItem(hDlg, IDC_DECAY_SPIN), fEnable);
        return 1;
    }
    case IDC_PREDELAY:
        // The test is for exactly 1, as in ApplyDelayEcho, so that the box shows the variant that
        // will run.
        CheckDlgButton(hDlg, IDC_PREDELAY, p->fPreDelay == 1 ? BST_CHECKED : BST_UNCHECKED);
        return 1;
    }
    return 0;
}

static BOOL ReadDelay(HWND hDlg, void FAR* pParams, SHORT nId)
{
    DELAYPARAMS FAR* p = static_cast<DELAYPARAMS FAR*>(pParams);
    switch (nId) {
    case IDC_DELAY_EDIT:
    case IDC_DECAY_EDIT: {
        LONG FAR* pl = nId == IDC_DELAY_EDIT ? &p->lDelayTime : &p->lDecayTime;
        // The field's present value goes in first and is replaced only when ReadFixed5 succeeds,
        // so unreadable text leaves the record unchanged. ShowDelay then rewrites the edit from
        // the record and brings the spinner to the same value.
        LONG lTime = *pl;
        if (ReadFixed5(hDlg, nId, &lTime))
            *pl = lTime;
        ShowDelay(hDlg, p, nId);
        return 1;
    }
    case IDC_DELAYOUT_FADER:
        p->nDelayOut = (SHORT)GetControlPos(hDlg, IDC_DELAYOUT_FADER);
        return 1;
    case IDC_DRYOUT_FADER:
        p->nDryOut = (SHORT)GetControlPos(hDlg, IDC_DRYOUT_FADER);
        return 1;
    case IDC_MULTIPLE:
        p->fMultiple = (SHORT)IsDlgButtonChecked(hDlg, IDC_MULTIPLE);
        return 1;
    case IDC_PREDELAY:
        p->fPreDelay = IsDlgButtonChecked(hDlg, IDC_PREDELAY) != BST_UNCHECKED ? 1 : 0;
        return 1;
    }
    return 0;
}

SHORT ApplyDelayEcho(LPSOUNDDOC lpDoc, const DELAYPARAMS FAR* p)
{
    const SOUNDDOC FAR* doc = MapSL(lpDoc);
    // A time of 1 at 44100 Hz is 0.441 frames and truncates to 0. That case has to leave here,
    // before any undo step, since DecayFactor divides by the frame count.
    LONG lDelay = DelayFrames(p->lDelayTime, doc->dwSamplesPerSec);
    if (lDelay == 0)
        return -1;
    // A delay of 0.4 s with a decay time of 2 s has the ratio 5 and gives 0.0316^(1/5), a factor
    // of about 5011: each echo is roughly half as strong as the one before.
    LONG lDecay = DecayFactor(p->fMultiple, p->lDecayTime, lDelay, doc->dwSamplesPerSec);

    // The delay is passed twice, as the length of the delay line and as the tail by which the
    // selection grows, so that the last echo has room to sound. With factor 0 nothing delayed is
    // fed back and one echo remains.
    if (p->fPreDelay != 1)
        return EchoWithUndo(lpDoc, lDelay, lDelay, FarText("Delay/Echo"), p->fMultiple != 0 ? lDecay : 0,
                            p->nDelayOut, p->nDryOut);
    if (p->fMultiple != 0)
        return PreEchoWithUndo(lpDoc, lDelay, lDecay, p->nDelayOut, p->nDryOut);
    return SinglePreEchoWithUndo(lpDoc, lDelay, p->nDelayOut, p->nDryOut);
}

// The engine as the handler runs it, on the preview document: it records
// undo for that document and writes its dwChanges. A record that does not
// validate is not previewed.
static BOOL PreviewDelay(HWND hDlg, LPVOID lpParams)
{
    DELAYPARAMS FAR* p = MapSL(FarCast<DELAYPARAMS>(lpParams));
    if (!ValidateDelay(hDlg, p))
        return 0;
    PROGRESSPREPARE(hDlg, lpProgress, 0, 0, PROGRESS_PREVIEW_OPTIONS);
    // The engine reports through the shared lpProgress, which therefore has to be prepared before
    // this call and released after it.
    SHORT nResult = ApplyDelayEcho(GetPreviewDoc(hDlg), p);
    PROGRESSUNPREPARE(lpProgress);
    // Only 0 counts as a preview; a refused undo step and a stop by the user give FALSE just like
    // a failure.
    return nResult == 0;
}

// A fader's or a spinner's move, into the record the controls edit.
static BOOL ScrollDelay(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam)
{
    DELAYPARAMS FAR* p = MapSL(FarCast<DELAYPARAMS>(GetLiveParams(hDlg)));
    SHORT nId = ScrollSender(lParam);
    switch (nId) {
    case IDC_DELAYOUT_FADER:
    case IDC_DRYOUT_FADER: {
        SHORT FAR* pn = nId == IDC_DELAYOUT_FADER ? &p->nDelayOut : &p->nDryOut;
        SHORT nNew = (SHORT)LOWORD((DWORD)FaderScroll(wMsg, wParam, lParam, DELAY_FADER_EXTRA));
        // The text and the fader are rewritten only for a real change, so repeated messages at one
        // position cost nothing.
        if (nNew != *pn) {
            *pn = nNew;
            ShowDelay(hDlg, p, nId);
        }
        return TRUE;
    }
    case IDC_DELAY_SPIN:
    case IDC_DECAY_SPIN: {
        SHORT nEdit = nId == IDC_DELAY_SPIN ? IDC_DELAY_EDIT : IDC_DECAY_EDIT;
        LONG FAR* pl = nId == IDC_DELAY_SPIN ? &p->lDelayTime : &p->lDecayTime;
        // When the scroll ends, the edit's text is taken into the record first, because the next
        // step starts from *pl and would otherwise overwrite a typed time with one derived from
        // the older value.
        if (IsScrollEnd(wParam))
            ReadDelay(hDlg, p, nEdit);
        LONG lNew = SpinnerScroll(wMsg, wParam, lParam, DELAY_SPIN_STEP, *pl);
        if (lNew != *pl) {
            *pl = lNew;
            ShowDelay(hDlg, p, nEdit);
        }
        return TRUE;
    }
    }
    return FALSE;
}

// Declared ahead because the table points to the procedure and the procedure hands the table to
// PresetDlgMessage.
static BOOL DelayEchoDlgProc(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam);

// The format has to follow DELAYPARAMS member by member: two SHORT, two LONG, two SHORT, 16 bytes
// in all.
const DIALOGOP DelayEchoDialog = {
    103, "Delay/Echo", "%d%d%ld%ld%d%d", sizeof(DELAYPARAMS), PDF_PREVIEW, DelayEchoDlgProc,
    PRESET_ROWS(DELAYPRESET, DelayPresets),
    DIALOG_CONTROLS(DelayControls),
    ValidateDelay, ShowDelay, ReadDelay, PreviewDelay,
};

static BOOL DelayEchoDlgProc(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam)
{
    switch (wMsg) {
    case WM_INITDIALOG:
        // The ranges use the same limits as ValidateDelay, so a change to one of them has to reach
        // both.
        SetControlRange(hDlg, IDC_DELAY_SPIN, DELAY_TIME_MIN, DELAY_TIME_MAX);
        AttachSpinner(hDlg, IDC_DELAY_SPIN, IDC_DELAY_EDIT, 12);
        SetControlRange(hDlg, IDC_DECAY_SPIN, DECAY_TIME_MIN, DECAY_TIME_MAX);
        AttachSpinner(hDlg, IDC_DECAY_SPIN, IDC_DECAY_EDIT, 12);
        SetControlRange(hDlg, IDC_DELAYOUT_FADER, 0, DELAY_LEVEL_MAX);
        SetControlRange(hDlg, IDC_DRYOUT_FADER, 0, DELAY_LEVEL_MAX);
        return TRUE;

    case WM_COMMAND: {
        if (wParam != IDC_MULTIPLE)
            return FALSE;
        DELAYPARAMS FAR* p = MapSL(FarCast<DELAYPARAMS>(GetLiveParams(hDlg)));
        // The new state of the box must be in the record before ShowDelay runs, since that enables
        // or disables the decay controls from fMultiple.
        ReadDelay(hDlg, p, IDC_MULTIPLE);
        ShowDelay(hDlg, p, IDC_MULTIPLE);
        return TRUE;
    }

    case WM_VSCROLL:
        return ScrollDelay(hDlg, wMsg, wParam, lParam);
    }
    return PresetDlgMessage(&DelayEchoDialog, hDlg, wMsg, wParam, lParam);
}

SHORT DelayEcho(LPSOUNDDOC lpDoc)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    DELAYPARAMS params;
    // A negative result ends the command before the document or its undo list is touched.
    if (ShowPresetDialog(lpDoc, &DelayEchoDialog, &params) < 0)
        return -1;
    if (!ValidateDelay(doc->hwndDoc, &params)) {
        MessageBeep(0);
        return -1;
    }

    PROGRESSPREPARE(0, lpProgress, 0, 0, 0);
    SHORT nResult = ApplyDelayEcho(lpDoc, &params);
    PROGRESSUNPREPARE(lpProgress);

    // EchoPass has already written dwChanges, but with the dwListChanges of that moment.
    // EchoWithUndo sets the variable again afterwards, from FIXLISTSANDLOOPS or to 0, so the flags
    // are composed once more here with the new value.
    doc->dwChanges = dwListChanges | DCH_RELAYOUT;
    return nResult;
}
