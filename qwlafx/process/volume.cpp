// Volume: the selection scaled by a percentage (0-200 %) through the host's
// bulk scaling, with a one-fader dialog and a preview.
#include "common/common.h"
#include "common/state.h"
#include "dialogs/dialogs.h"
#include "host/qwlkrn.h"
#include "host/qwlusr.h"
#include "process/process.h"

#define VOLUME_MAX 200

// Controls of template 100.
#define IDC_VOLUME_TEXT 100
#define IDC_VOLUME_FADER 101

// The name is shown to the host's preset code; the params member has the layout that VolumeDialog
// describes with "%u" and sizeof(VOLUMEPARAMS), so a change to one means a change to the others.
struct VOLUMEPRESET {
    const char* pszName;
    VOLUMEPARAMS params;
};

static const VOLUMEPRESET VolumePresets[] = {
    {nullptr, {50}},
};

static BOOL ValidateVolume(HWND /*hwnd*/, void FAR* pParams)
{
    VOLUMEPARAMS FAR* p = static_cast<VOLUMEPARAMS FAR*>(pParams);
    // Too large a value is pulled back and not refused: 250 becomes 200, and the answer is 1
    // either way. There is no lower check because wScale is unsigned.
    if (p->wScale > VOLUME_MAX)
        p->wScale = VOLUME_MAX;
    return 1;
}

static BOOL ShowVolume(HWND hDlg, const void FAR* pParams, SHORT nId)
{
    const VOLUMEPARAMS FAR* p = static_cast<const VOLUMEPARAMS FAR*>(pParams);
    if (nId != IDC_VOLUME_FADER)
        return 0;
    _QWSETDLGITEMTEXT(hDlg, IDC_VOLUME_TEXT, FarText("%u %%"), p->wScale);
    SetControlPos(hDlg, IDC_VOLUME_FADER, (LONG)p->wScale);
    return 1;
}

static BOOL ReadVolume(HWND hDlg, void FAR* pParams, SHORT nId)
{
    VOLUMEPARAMS FAR* p = static_cast<VOLUMEPARAMS FAR*>(pParams);
    if (nId != IDC_VOLUME_FADER)
        return 0;
    // The position is stored as read; the range set in WM_INITDIALOG is what keeps it within 0 to
    // VOLUME_MAX here.
    p->wScale = (WORD)GetControlPos(hDlg, IDC_VOLUME_FADER);
    return 1;
}

// The scaling of lpDoc's selection, inside a progress phase of its own.
static SHORT ScaleSelection(LPSOUNDDOC lpDoc, WORD wScale)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    // lSelEnd is the last selected frame itself, hence the + 1: a selection from 10 to 19 is 10
    // frames.
    LONG lFrames = doc->lSelEnd - doc->lSelStart + 1;
    PROGRESSINITEX(0, lpProgress, FarText("Volume"), (DWORD)lFrames);
    // The factor goes over as a numerator and a denominator, so a wScale of 50 means 50/100, half
    // the amplitude, and 200 doubles it.
    SHORT nResult = SAMPLEMODIFY(lpDoc, SM_SCALE, doc->lSelStart, lFrames, doc->wChannelSel, (DWORD)wScale, 100,
                                 lpfnProgressCallback);
    // The phase is still open on return, whatever the result. Both callers close it with
    // PROGRESSEND before their PROGRESSUNPREPARE.
    return nResult;
}

// The handler's scaling on the preview document, without undo and without
// dwChanges; the validator's answer is not looked at.
static BOOL PreviewVolume(HWND hDlg, LPVOID lpParams)
{
    VOLUMEPARAMS FAR* p = MapSL(FarCast<VOLUMEPARAMS>(lpParams));
    ValidateVolume(hDlg, p);
    LPSOUNDDOC lpPreview = GetPreviewDoc(hDlg);
    PROGRESSPREPARE(hDlg, lpProgress, 0, 0, PROGRESS_PREVIEW_OPTIONS);
    SHORT nResult = ScaleSelection(lpPreview, p->wScale);
    FLUSHBUFFER(lpPreview);
    PROGRESSEND(lpProgress);
    PROGRESSUNPREPARE(lpProgress);
    return nResult == 0;
}

// Declared ahead because VolumeDialog holds the procedure's address and the procedure passes
// VolumeDialog on.
static BOOL VolumeDlgProc(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam);

static const SHORT VolumeControls[] = {IDC_VOLUME_FADER};

const DIALOGOP VolumeDialog = {
    100, "Volume", "%u", sizeof(VOLUMEPARAMS), PDF_HIGH | PDF_PREVIEW, VolumeDlgProc,
    PRESET_ROWS(VOLUMEPRESET, VolumePresets),
    DIALOG_CONTROLS(VolumeControls),
    ValidateVolume, ShowVolume, ReadVolume, PreviewVolume,
};

static BOOL VolumeDlgProc(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam)
{
    switch (wMsg) {
    case WM_INITDIALOG:
        SetControlRange(hDlg, IDC_VOLUME_FADER, 0, VOLUME_MAX);
        return TRUE;

    case WM_VSCROLL: {
        // The dialog has one fader; the message is the default one's too,
        // so it answers FALSE.
        VOLUMEPARAMS FAR* p = MapSL(FarCast<VOLUMEPARAMS>(GetLiveParams(hDlg)));
        WORD wNew = LOWORD((DWORD)FaderScroll(wMsg, wParam, lParam, 0));
        // The live parameters and the display are touched only when the fader really moved to
        // another value.
        if (wNew != p->wScale) {
            p->wScale = wNew;
            ShowVolume(hDlg, p, IDC_VOLUME_FADER);
        }
        return FALSE;
    }
    }
    return PresetDlgMessage(&VolumeDialog, hDlg, wMsg, wParam, lParam);
}

SHORT Volume(LPSOUNDDOC lpDoc)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    VOLUMEPARAMS params;
    // Leaving here, on a negative answer, comes before the undo snapshot and before any sample is
    // changed.
    if (ShowPresetDialog(lpDoc, &VolumeDialog, &params) < 0)
        return -1;
    if (!ValidateVolume(doc->hwndDoc, &params)) {
        MessageBeep(0);
        return -1;
    }

    LONG lFrames = doc->lSelEnd - doc->lSelStart + 1;
    PROGRESSPREPARE(0, lpProgress, 0, 0, 0);
    // The snapshot must precede the scaling, which overwrites the samples. Its size is in samples,
    // not frames: 1000 frames of two channels are 2000. On failure no phase has been opened yet,
    // so only the preparation is undone.
    if (SnapshotForUndo(lpDoc, FarText("Volume"), doc->lSelStart, (DWORD)(lFrames * doc->nChannels)) == -1) {
        PROGRESSUNPREPARE(lpProgress);
        return -1;
    }
    SHORT nResult = ScaleSelection(lpDoc, params.wScale);
    PROGRESSEND(lpProgress);
    PROGRESSUNPREPARE(lpProgress);

    // Set whatever ScaleSelection answered, and nResult is still handed back to the caller.
    doc->dwChanges = DCH_PROCESSED;
    return nResult;
}
