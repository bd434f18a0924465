// Dither to 8 Bit: triangular noise of a chosen depth added to every
// selected sample, each sample brought to the 8-bit grid (a multiple of 256)
// and the document's sample width set to 8. The same pass serves the
// dialog's preview.
#include "common/common.h"
#include "common/state.h"
#include "dialogs/dialogs.h"
#include "host/qwlkrn.h"
#include "host/qwlusr.h"
#include "process/process.h"

#define DITHER_DEPTH_MIN 1
#define DITHER_DEPTH_MAX 200
#define DITHER_SPIN_STEP 10

// Controls of template 105.
#define IDC_DITHER_EDIT 100
#define IDC_DITHER_SPIN 101

struct DITHERPRESET {
    const char* pszName;
    DITHERPARAMS params;
};

static const DITHERPRESET DitherPresets[] = {
    {nullptr, {150}},
};

// The noise generator's state, seeded from the tick count at every start of
// the operation. A pass runs it in a local copy and stores it back whenever
// it leaves.
static DWORD dwDitherSeed = 0;

// A value in 0..n-1; advances the generator's state *pdwSeed.
static inline WORD DitherRandom(DWORD* pdwSeed, WORD n)
{
    *pdwSeed = (DWORD)(*pdwSeed * 214013UL + 2531011UL);   // modulo 2^32
    DWORD r = (*pdwSeed >> 16) & 0x7FFF;
    return (WORD)((r * n) >> 15);
}

// The noise amplitude in 16-bit units: 2.56 per hundredth of a bit up to
// 1.00 bit, 7.68 above.
static WORD DitherAmplitude(WORD wDepth)
{
    LONG d = wDepth <= 100 ? (LONG)wDepth : 3 * (LONG)wDepth - 200;
    return (WORD)(d * 256 / 100);
}

// The nearest multiple of 256, halves going up, but never above 32512.
static SHORT QuantiseTo8Bit(LONG v)
{
    LONG q = v & ~0xFFL;
    if ((v & 0xFF) >= 128 && q != 0x7F00)
        q += 256;
    return (SHORT)q;
}

// 0 when the whole selection was processed, 1 when the user stopped it.
static SHORT DitherPass(LPPROGRESSINFO lpProg, LPSOUNDDOC lpDoc, WORD wAmplitude)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    WORD k = 0;
    DWORD p = 0;
    PROGRESSINITEX(0, lpProg, FarText("Dither to 8 Bit"), (DWORD)(doc->lSelEnd - doc->lSelStart));

    // The channels to process: both for a wChannelSel outside 0..2.
    WORD wChannels = ChannelsElseBoth(doc);
    WORD wFirst = (wChannels & CHANNEL_LEFT) ? 0 : 1;
    WORD wLast = (wChannels & CHANNEL_RIGHT) ? 1 : 0;

    // The sample services move neither the selection nor the buffer size.
    LONG lLast = doc->lSelEnd;
    WORD cbIoBuffer = doc->cbIoBuffer;
    DWORD dwSeed = dwDitherSeed;
    for (LONG f = doc->lSelStart; f <= lLast; f++) {
        for (WORD c = wFirst; c <= wLast; c++) {
            LONG s = GETSAMPLEVALUE16(lpDoc, f, c, 0);
            LONG t1 = (LONG)DitherRandom(&dwSeed, wAmplitude) - (LONG)wAmplitude;
            LONG t2 = (LONG)DitherRandom(&dwSeed, wAmplitude);
            SETSAMPLEVALUE16(lpDoc, f, c, QuantiseTo8Bit(Clip16(s + t1 + t2)));
        }
        if (++k == cbIoBuffer) {
            k = 0;
            p += cbIoBuffer;
            dwDitherSeed = dwSeed;
            if (PROGRESSUPDATEEX(lpProg, 0, p, 1) == 0) {
                // Stopped: the width stays, but the samples written so far
                // are changes the host must know of.
                FLUSHBUFFER(lpDoc);
                doc->dwChanges = DCH_PROCESSED;
                PROGRESSEND(lpProg);
                return 1;
            }
        }
        if (f == 0x7FFFFFFF)
            break;
    }
    dwDitherSeed = dwSeed;

    doc->wBitsPerSample = 8;
    FLUSHBUFFER(lpDoc);
    doc->dwChanges = DCH_RELAYOUT;
    PROGRESSEND(lpProg);
    return 0;
}

static BOOL ClampDitherDepth(HWND /*hwnd*/, void FAR* pParams)
{
    DITHERPARAMS FAR* p = static_cast<DITHERPARAMS FAR*>(pParams);
    if (p->wDepth < DITHER_DEPTH_MIN)
        p->wDepth = DITHER_DEPTH_MIN;
    if (p->wDepth > DITHER_DEPTH_MAX)
        p->wDepth = DITHER_DEPTH_MAX;
    return 1;
}

#define DEPTH_FORMAT "%u#%.02u"

static BOOL ShowDitherDepth(HWND hDlg, const void FAR* pParams, SHORT nId)
{
    const DITHERPARAMS FAR* p = static_cast<const DITHERPARAMS FAR*>(pParams);
    if (nId != IDC_DITHER_EDIT)
        return 0;
    ShowFixed(hDlg, IDC_DITHER_EDIT, DEPTH_FORMAT, p->wDepth / 100, p->wDepth % 100);
    SetControlPos(hDlg, IDC_DITHER_SPIN, (LONG)p->wDepth);
    return 1;
}

static BOOL ReadDitherDepth(HWND hDlg, void FAR* pParams, SHORT nId)
{
    DITHERPARAMS FAR* p = static_cast<DITHERPARAMS FAR*>(pParams);
    if (nId != IDC_DITHER_EDIT)
        return 0;
    // The text that the show step wrote stands for the depth it came from
    // (parsed again, 0.29 would come back as 28).
    double dValue;
    if (!EditStillShows(hDlg, IDC_DITHER_EDIT, 20, DEPTH_FORMAT, p->wDepth / 100, p->wDepth % 100) &&
        ReadEditDouble(hDlg, IDC_DITHER_EDIT, 20, &dValue))
        p->wDepth = LOWORD((DWORD)TruncateToLong(dValue * 100.0));
    ShowDitherDepth(hDlg, p, IDC_DITHER_EDIT);
    return 1;
}

// The dither pass on the preview document, without undo; the pass writes
// its wBitsPerSample and dwChanges. The validator's answer is not looked at.
static BOOL PreviewDither(HWND hDlg, LPVOID lpParams)
{
    DITHERPARAMS FAR* p = MapSL(FarCast<DITHERPARAMS>(lpParams));
    ClampDitherDepth(hDlg, p);
    PROGRESSPREPARE(hDlg, lpProgress, 0, 0, PROGRESS_PREVIEW_OPTIONS);
    SHORT nResult = DitherPass(lpProgress, GetPreviewDoc(hDlg), DitherAmplitude(p->wDepth));
    PROGRESSUNPREPARE(lpProgress);
    return nResult == 0;
}

static BOOL DitherDlgProc(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam);

static const SHORT DitherControls[] = {IDC_DITHER_EDIT};

const DIALOGOP DitherDialog = {
    105, "Dither to 8 Bit", "%u", sizeof(DITHERPARAMS), PDF_HIGH | PDF_PREVIEW, DitherDlgProc,
    PRESET_ROWS(DITHERPRESET, DitherPresets),
    DIALOG_CONTROLS(DitherControls),
    ClampDitherDepth, ShowDitherDepth, ReadDitherDepth, PreviewDither,
};

static BOOL DitherDlgProc(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam)
{
    switch (wMsg) {
    case WM_INITDIALOG:
        SetControlRange(hDlg, IDC_DITHER_SPIN, DITHER_DEPTH_MIN, DITHER_DEPTH_MAX);
        AttachSpinner(hDlg, IDC_DITHER_SPIN, IDC_DITHER_EDIT, 8);
        return TRUE;

    case WM_VSCROLL: {
        if (ScrollSender(lParam) != IDC_DITHER_SPIN)
            return FALSE;
        DITHERPARAMS FAR* p = MapSL(FarCast<DITHERPARAMS>(GetLiveParams(hDlg)));
        if (IsScrollEnd(wParam))
            ReadDitherDepth(hDlg, p, IDC_DITHER_EDIT);
        WORD wNew = LOWORD((DWORD)SpinnerScroll(wMsg, wParam, lParam, DITHER_SPIN_STEP, (LONG)p->wDepth));
        if (wNew != p->wDepth) {
            p->wDepth = wNew;
            ShowDitherDepth(hDlg, p, IDC_DITHER_EDIT);
        }
        return TRUE;
    }
    }
    return PresetDlgMessage(&DitherDialog, hDlg, wMsg, wParam, lParam);
}

SHORT DitherTo8Bit(LPSOUNDDOC lpDoc)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    dwDitherSeed = GetTickCount();
    DITHERPARAMS params;
    if (ShowPresetDialog(lpDoc, &DitherDialog, &params) < 0)
        return -1;
    // The validator's answer is not looked at: the depth is clamped, never
    // refused.
    ClampDitherDepth(doc->hwndDoc, &params);

    PROGRESSPREPARE(0, lpProgress, 0, 0, 0);
    LONG lFrames = doc->lSelEnd - doc->lSelStart + 1;
    if (SnapshotForUndo(lpDoc, FarText("Dither to 8 Bit"), doc->lSelStart, (DWORD)(lFrames * doc->nChannels)) ==
        -1) {
        PROGRESSUNPREPARE(lpProgress);
        return -1;
    }
    SHORT nResult = DitherPass(lpProgress, lpDoc, DitherAmplitude(params.wDepth));
    PROGRESSUNPREPARE(lpProgress);
    return nResult;
}
