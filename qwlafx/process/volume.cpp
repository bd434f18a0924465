// Volume: the selection scaled by a percentage (0-200 %) through the host's
// bulk scaling, with a one-fader dialog and a preview.
#include "common/common.h"
#include "dialogs/dialogs.h"
#include "host/qwlkrn.h"
#include "host/qwlusr.h"
#include "entry/qwlafx.h"
#include "process/process.h"

#define VOLUME_MAX 200

// Controls of template 100.
#define IDC_VOLUME_TEXT 100
#define IDC_VOLUME_FADER 101

struct VOLUMEPRESET {
    const char* pszName;
    VOLUMEPARAMS params;
};

static const VOLUMEPRESET VolumePresets[] = {
    {nullptr, {50}},
};
#define NUM_VOLUME_PRESETS (sizeof VolumePresets / sizeof VolumePresets[0])

static BOOL ValidateVolume(VOLUMEPARAMS FAR* p)
{
    if (p->wScale > VOLUME_MAX)
        p->wScale = VOLUME_MAX;
    return 1;
}

static BOOL ShowVolume(HWND hDlg, const VOLUMEPARAMS FAR* p, SHORT nId)
{
    if (nId != IDC_VOLUME_FADER)
        return 0;
    _QWSETDLGITEMTEXT(hDlg, IDC_VOLUME_TEXT, FarText("%u %%"), p->wScale);
    SetControlPos(hDlg, IDC_VOLUME_FADER, (LONG)p->wScale);
    return 1;
}

static BOOL ReadVolume(HWND hDlg, VOLUMEPARAMS FAR* p, SHORT nId)
{
    if (nId != IDC_VOLUME_FADER)
        return 0;
    p->wScale = (WORD)GetControlPos(hDlg, IDC_VOLUME_FADER);
    return 1;
}

// The scaling of lpDoc's selection, inside a progress phase of its own.
static SHORT ScaleSelection(LPSOUNDDOC lpDoc, WORD wScale)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    LONG lFrames = doc->lSelEnd - doc->lSelStart + 1;
    PROGRESSINITEX(0, lpProgress, FarText("Volume"), (DWORD)lFrames);
    SHORT nResult = SAMPLEMODIFY(lpDoc, SM_SCALE, doc->lSelStart, lFrames, doc->wChannelSel, (DWORD)wScale, 100,
                                 lpfnProgressCallback);
    return nResult;
}

static BOOL PreviewVolume(HWND hDlg, VOLUMEPARAMS FAR* p)
{
    ValidateVolume(p);
    LPSOUNDDOC lpPreview = GetPreviewDoc(hDlg);
    PROGRESSPREPARE(hDlg, lpProgress, 0, 0, PROGRESS_PREVIEW_OPTIONS);
    SHORT nResult = ScaleSelection(lpPreview, p->wScale);
    FLUSHBUFFER(lpPreview);
    PROGRESSEND(lpProgress);
    PROGRESSUNPREPARE(lpProgress);
    return nResult == 0;
}

BOOL VolumeDlgProc(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam)
{
    VOLUMEPARAMS FAR* p;
    switch (wMsg) {
    case WM_INITDIALOG:
        SetControlRange(hDlg, IDC_VOLUME_FADER, 0, VOLUME_MAX);
        return TRUE;

    case WM_VSCROLL: {
        // The dialog has one fader; the message is the default one's too.
        p = MapSL(FarCast<VOLUMEPARAMS>(GetLiveParams(hDlg)));
        WORD wNew = LOWORD((DWORD)FaderScroll(wMsg, wParam, lParam, 0));
        if (wNew != p->wScale) {
            p->wScale = wNew;
            ShowVolume(hDlg, p, IDC_VOLUME_FADER);
        }
        return FALSE;
    }

    case PDM_GETPARAMS:
        if (wParam == PDM_READCONTROLS) {
            p = MapSL(FarPtr<VOLUMEPARAMS>((DWORD)lParam));
            ReadVolume(hDlg, p, IDC_VOLUME_FADER);
            return DlgAnswer(hDlg, ValidateVolume(p));
        }
        if (wParam < NUM_VOLUME_PRESETS) {
            CopyBuiltInPreset(hDlg, VolumePresets[wParam].pszName, &VolumePresets[wParam].params,
                              sizeof(VOLUMEPARAMS), LPVOID((DWORD)lParam));
            return DlgAnswer(hDlg, 1);
        }
        return DlgAnswer(hDlg, 0);

    case PDM_SETPARAMS: {
        p = MapSL(FarPtr<VOLUMEPARAMS>((DWORD)lParam));
        BOOL fValid = ValidateVolume(p);
        if (fValid)
            ShowVolume(hDlg, p, IDC_VOLUME_FADER);
        return DlgAnswer(hDlg, fValid);
    }

    case PDM_VALIDATE:
        return DlgAnswer(hDlg, ValidateVolume(MapSL(FarPtr<VOLUMEPARAMS>((DWORD)lParam))));

    case PDM_PREVIEW:
        return DlgAnswer(hDlg, PreviewVolume(hDlg, MapSL(FarPtr<VOLUMEPARAMS>((DWORD)lParam))));
    }
    return FALSE;
}

static const PRESETCALL VolumeCall = {
    100, "Volume", &lpfnVolumeDlgProc, "%u", sizeof(VOLUMEPARAMS), 1521, PDF_HIGH | PDF_PREVIEW,
};

SHORT Volume(LPSOUNDDOC lpDoc)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    VOLUMEPARAMS params = VolumePresets[0].params;
    if (ShowPresetDialog(lpDoc, &VolumeCall, &params) < 0)
        return -1;
    if (!ValidateVolume(&params)) {
        MessageBeep(0);
        return -1;
    }

    LONG lFrames = doc->lSelEnd - doc->lSelStart + 1;
    PROGRESSPREPARE(0, lpProgress, 0, 0, 0);
    if (SnapshotForUndo(lpDoc, FarText("Volume"), doc->lSelStart, (DWORD)(lFrames * doc->nChannels)) == -1) {
        PROGRESSUNPREPARE(lpProgress);
        return -1;
    }
    SHORT nResult = ScaleSelection(lpDoc, params.wScale);
    PROGRESSEND(lpProgress);
    PROGRESSUNPREPARE(lpProgress);

    doc->dwChanges = 3;
    return nResult;
}
