// The conventions shared by the parameter dialogs.
#include "dialogs/dialogs.h"

#include <cstring>

#include "common/state.h"
#include "host/qwlkrn.h"
#include "host/qwlusr.h"
#include "win16/lstring.h"

// ---------------------------------------------------------------------------
// One dialog operation.

// The dialog operations bound at library start, each with the help id of
// its row of the effect table.
struct BOUNDDIALOG {
    // The record's address is the key: lookups compare pointers, not contents, so an operation
    // must use the same DIALOGOP for binding, showing and answering messages.
    const DIALOGOP* pOp;
    WORD wHelpId;
};
#define MAX_DIALOGS 8
// Entries 0 to nBoundDialogs - 1 are in use, in the order of first binding, and no entry is ever
// taken out.
static BOUNDDIALOG BoundDialogs[MAX_DIALOGS];
static WORD nBoundDialogs = 0;

BOOL BindDialogProc(const DIALOGOP* pOp, HINSTANCE hInst, WORD wHelpId)
{
    // Done before the table is touched, so a failure here leaves any earlier binding as it was.
    if (!MakeProcInstance(pOp->pfnDlgProc, hInst))
        return FALSE;
    // A library loaded again binds its dialogs again.
    WORD i = 0;
    while (i < nBoundDialogs && BoundDialogs[i].pOp != pOp)
        i++;
    // The search ends at MAX_DIALOGS only when all 8 entries belong to other operations. An
    // operation already in a full table stops at its own entry and can still be bound again.
    if (i == MAX_DIALOGS)
        return FALSE;
    if (i == nBoundDialogs)
        nBoundDialogs++;
    BoundDialogs[i].pOp = pOp;
    BoundDialogs[i].wHelpId = wHelpId;
    return TRUE;
}

// Answers 0 for an operation that has not been bound, so BindDialogProc has to run before the
// dialog is shown.
static DWORD DialogHelpId(const DIALOGOP* pOp)
{
    for (WORD i = 0; i < nBoundDialogs; i++)
        if (BoundDialogs[i].pOp == pOp)
            return BoundDialogs[i].wHelpId;
    return 0;
}

// The far pointer that BindDialogProc made: a procedure has one instance,
// and making it again gives that one back.
static FarProc<DLGPROC> DialogProcOf(const DIALOGOP* pOp)
{
    return MakeProcInstance(pOp->pfnDlgProc, hInstance);
}

// Row n of the operation's built-in presets: its name and its record.
static const char* PresetRowName(const DIALOGOP* pOp, WORD n)
{
    // Row types differ between operations, so rows are found by byte arithmetic: with 24-byte
    // rows, row 2 starts 48 bytes in. The cast makes the product an unsigned 32-bit one.
    const BYTE* pRow = static_cast<const BYTE*>(pOp->pPresetRows) + (DWORD)n * pOp->cbPresetRow;
    // The name pointer is the row's first member, so the start of the row is read as a pointer. It
    // may be null.
    return *reinterpret_cast<const char* const*>(pRow);
}

static const void* PresetRowRecord(const DIALOGOP* pOp, WORD n)
{
    // wRowRecord comes from offsetof, so it also covers any padding between the name pointer and
    // the record.
    return static_cast<const BYTE*>(pOp->pPresetRows) + (DWORD)n * pOp->cbPresetRow + pOp->wRowRecord;
}

// The record that a private message names in lParam.
static void FAR* MessageRecord(const DIALOGOP* pOp, LONG lParam)
{
    return MapSL(LPVOID((DWORD)lParam), pOp->cbParams);
}

BOOL PresetDlgMessage(const DIALOGOP* pOp, HWND hDlg, UINT wMsg, WORD wParam, LONG lParam)
{
    switch (wMsg) {
    case PDM_GETPARAMS:
        // wParam carries either this code or a row number, so the code is tested first. As a row
        // number, 0xFFFF would fall past the table and be answered 0.
        if (wParam == PDM_READCONTROLS) {
            void FAR* p = MessageRecord(pOp, lParam);
            // The read steps' answers are not looked at. The validator runs once, after the last
            // control, and so sees the complete record.
            for (WORD i = 0; i < pOp->nControls; i++)
                pOp->pfnRead(hDlg, p, pOp->pControls[i]);
            return DlgAnswer(hDlg, pOp->pfnValidate(hDlg, p));
        }
        if (wParam < pOp->nPresetRows) {
            CopyBuiltInPreset(hDlg, PresetRowName(pOp, wParam), PresetRowRecord(pOp, wParam), pOp->cbParams,
                              LPVOID((DWORD)lParam));
            return DlgAnswer(hDlg, 1);
        }
        return DlgAnswer(hDlg, 0);

    case PDM_SETPARAMS: {
        void FAR* p = MessageRecord(pOp, lParam);
        // Validation comes first because it clamps the record in place: the controls then show the
        // clamped values, not the ones passed in. When it answers 0, the controls keep what they
        // show.
        BOOL fValid = pOp->pfnValidate(hDlg, p);
        if (fValid)
            for (WORD i = 0; i < pOp->nControls; i++)
                pOp->pfnShow(hDlg, p, pOp->pControls[i]);
        return DlgAnswer(hDlg, fValid);
    }

    case PDM_VALIDATE:
        return DlgAnswer(hDlg, pOp->pfnValidate(hDlg, MessageRecord(pOp, lParam)));

    case PDM_PREVIEW:
        // FALSE means the message was not handled, and DWL_MSGRESULT stays untouched. A preview
        // that fails is different: it returns TRUE with 0 stored as the answer.
        if (!pOp->pfnPreview)
            return FALSE;
        return DlgAnswer(hDlg, pOp->pfnPreview(hDlg, LPVOID((DWORD)lParam)));
    }
    return FALSE;
}

// ---------------------------------------------------------------------------
// Showing a dialog.

SHORT ShowPresetDialog(LPSOUNDDOC lpDoc, const DIALOGOP* pOp, void* pParams)
{
    SOUNDDOC FAR* doc = MapSL(lpDoc);
    DWORD dwFlags = pOp->dwFlags;
    if (doc->bDocFlags & DOCF_PRESETFLAG)
        dwFlags |= PDF_DOCFLAG;
    // Whatever the caller had in pParams is overwritten, so each showing starts from the defaults
    // in row 0.
    std::memcpy(pParams, PresetRowRecord(pOp, 0), pOp->cbParams);

    PRESETDLGINFO info;
    // Fields not assigned below, such as szPresetName and lpPreviewDoc, start as zero.
    std::memset(static_cast<void*>(&info), 0, sizeof info);
    LPVOID lpParams = MapLSRaw(pParams, pOp->cbParams, true);
    info.cbSize = sizeof(PRESETDLGINFO);
    info.dwFlags = dwFlags;
    info.hInstance = hInstance;
    // A template named by number travels as a far pointer with selector 0 and the id as its
    // offset: template 100 becomes 0000:0064.
    info.lpszTemplate = LPCSTR(MAKELONG(pOp->wTemplate, 0));
    info.lpfnDlgProc = DialogProcOf(pOp);
    info.lpDoc = lpDoc;
    info.cbParams = pOp->cbParams;
    info.lpParams = lpParams;
    info.lpszFormat = FarText(pOp->pszFormat);
    info.lpszModule = FarText("qwlafx");
    info.lpszTitle = FarText(pOp->pszTitle);
    info.dwHelpId = DialogHelpId(pOp);

    LPPRESETDLGINFO lpInfo = MapLS(&info);
    // The call is modal, so info and the caller's record can be lent to the host through mappings
    // that are released only after it returns.
    SHORT nResult = PRESETDIALOGBOX(doc->hwndDoc, lpInfo);
    UnMapLS(lpInfo);
    UnMapLS(lpParams);
    return nResult;
}

// ---------------------------------------------------------------------------
// Inside a dialog procedure.

LPPRESETDLGINFO GetPresetInfo(HWND hDlg)
{
    // Looked up again on each call instead of being kept in a static, so open dialogs share no
    // state here.
    return LPPRESETDLGINFO((DWORD)GetWindowLong(hDlg, DWL_USER));
}

LPVOID GetLiveParams(HWND hDlg)
{
    // The result is still a far pointer, and the caller has to map it before reading the record.
    return MapSL(GetPresetInfo(hDlg), 1, "preset dialog record")->lpParams;
}

LPSOUNDDOC GetDialogDoc(HWND hDlg)
{
    return MapSL(GetPresetInfo(hDlg), 1, "preset dialog record")->lpDoc;
}

LPSOUNDDOC GetPreviewDoc(HWND hDlg)
{
    return MapSL(GetPresetInfo(hDlg), 1, "preset dialog record")->lpPreviewDoc;
}

BOOL DlgAnswer(HWND hDlg, LONG lAnswer)
{
    // Windows takes a dialog procedure's return value only as handled or not handled. The sender's
    // result is read from DWL_MSGRESULT, so even an answer of 0 is stored here and TRUE returned.
    SetWindowLong(hDlg, DWL_MSGRESULT, lAnswer);
    return TRUE;
}

void CopyBuiltInPreset(HWND hDlg, const char* pszName, const void* pParams, WORD cbParams, LPVOID lpDest)
{
    // Without a name, as for row 0, szPresetName keeps its previous text.
    if (pszName) {
        LPPRESETDLGINFO lpInfo = GetPresetInfo(hDlg);
        // The field's far address is built from the record's own selector and its offset plus the
        // field's, because lstrcpy here takes far pointers.
        LPSTR lpszPresetName = MAKELP<char>(lpInfo.selector(),
                                            (WORD)(lpInfo.offset() + offsetof(PRESETDLGINFO, szPresetName)));
        lstrcpy(lpszPresetName, FarText(pszName));
    }
    std::memcpy(MapSL(lpDest, cbParams, "parameter record"), pParams, cbParams);
}

LONG SendDlgItemMsg(HWND hDlg, SHORT nId, UINT wMsg, WORD wParam, LONG lParam)
{
    return SendMessage(GetDlgItem(hDlg, nId), wMsg, wParam, lParam);
}

void SetControlRange(HWND hDlg, SHORT nId, LONG lMin, LONG lMax)
{
    SendDlgItemMsg(hDlg, nId, CTLM_SETMIN, 0, lMin);
    SendDlgItemMsg(hDlg, nId, CTLM_SETMAX, 0, lMax);
}

void AttachSpinner(HWND hDlg, SHORT nSpinner, SHORT nEdit, LONG lBuddyArg)
{
    SendDlgItemMsg(hDlg, nSpinner, CTLM_SETBUDDY, GetDlgItem(hDlg, nEdit), lBuddyArg);
}

void SetControlPos(HWND hDlg, SHORT nId, LONG lPos)
{
    SendDlgItemMsg(hDlg, nId, CTLM_SETPOS, 1, lPos);
}

LONG GetControlPos(HWND hDlg, SHORT nId)
{
    // Only the low word counts, with its sign: 0xFFFF comes back as -1. Positions outside
    // -32768..32767 cannot be read this way.
    return (SHORT)LOWORD((DWORD)SendDlgItemMsg(hDlg, nId, CTLM_GETPOS, 0, 0));
}

// ---------------------------------------------------------------------------
// Show and read steps for numbers.

// The fixed-point format from pszTemplate, with the user's decimal separator
// in place of its '#', in a 20-byte buffer behind lpszFormat.
static void MakeFixedFormat(LPSTR lpszFormat, const char* pszTemplate)
{
    INTERNATIONALIZEFMT(lpszFormat, FarText(pszTemplate), '#', ',');
}

void ShowFixed(HWND hDlg, SHORT nId, const char* pszTemplate, LONG lWhole, LONG lFraction)
{
    char szFormat[20];
    LPSTR lpszFormat = MapLS(szFormat, sizeof szFormat);
    MakeFixedFormat(lpszFormat, pszTemplate);
    _QWSETDLGITEMTEXT(hDlg, (WORD)nId, lpszFormat, lWhole, lFraction);
    UnMapLS(lpszFormat);
}

void ShowFixed5(HWND hDlg, SHORT nId, LONG lValue)
{
    // The format pads the fraction to five digits, which keeps small values right: 1234 splits
    // into 0 and 1234 and shows as 0.01234.
    ShowFixed(hDlg, nId, FIXED5_FORMAT, lValue / 100000, lValue % 100000);
}

BOOL EditStillShows(HWND hDlg, SHORT nId, WORD cbBuffer, const char* pszTemplate, LONG lWhole, LONG lFraction)
{
    char szFormat[20], szShown[20], szText[20];
    // The limit passed to GetDlgItemText must never exceed the real buffer, whatever the caller
    // asks for.
    if (cbBuffer > sizeof szText)
        cbBuffer = sizeof szText;
    LPSTR lpszFormat = MapLS(szFormat, sizeof szFormat);
    LPSTR lpszShown = MapLS(szShown, sizeof szShown);
    LPSTR lpszText = MapLS(szText, sizeof szText);
    MakeFixedFormat(lpszFormat, pszTemplate);
    // The expected text is built with the same format step as in ShowFixed, separator included, so
    // an unedited control compares equal. Text cut short by cbBuffer compares as different, and
    // the value is then parsed.
    wsprintf(lpszShown, lpszFormat, lWhole, lFraction);
    GetDlgItemText(hDlg, nId, lpszText, (SHORT)cbBuffer);
    BOOL fSame = lstrcmp(lpszText, lpszShown) == 0;
    UnMapLS(lpszText);
    UnMapLS(lpszShown);
    UnMapLS(lpszFormat);
    return fSame;
}

void ShowGroupedNumber(HWND hDlg, SHORT nId, LONG lValue, const char* pszSuffix)
{
    char szText[20];
    LPSTR lpszText = MapLS(szText, sizeof szText);
    wsprintf(lpszText, FarText("%ld"), lValue);
    // Grouping works on the bare number, so the suffix is added afterwards. With one-character
    // separators the longest number, -2,147,483,648, takes 14 characters, which leaves 5 for the
    // suffix in the 20 bytes.
    PRETTYNUMBER(lpszText);
    if (pszSuffix)
        lstrcat(lpszText, FarText(pszSuffix));
    SetDlgItemText(hDlg, nId, lpszText);
    UnMapLS(lpszText);
}

// The edit control's text in a buffer of at most 20 bytes.
#define EDIT_BUFFER_MAX 20

BOOL ReadEditLong(HWND hDlg, SHORT nId, WORD cbBuffer, LONG* plValue)
{
    char szText[EDIT_BUFFER_MAX];
    if (cbBuffer > sizeof szText)
        cbBuffer = sizeof szText;
    // Parsing goes into a local, so a failed parse cannot disturb the caller's value.
    LONG lValue = 0;
    LPSTR lpszText = MapLS(szText, sizeof szText);
    LPLONG lpValue = MapLS(&lValue);
    GetDlgItemText(hDlg, nId, lpszText, (SHORT)cbBuffer);
    BOOL fParsed = MYATOL(lpszText, lpValue) == 0;
    UnMapLS(lpValue);
    UnMapLS(lpszText);
    if (fParsed)
        *plValue = lValue;
    return fParsed;
}

BOOL ReadEditDouble(HWND hDlg, SHORT nId, WORD cbBuffer, double* pdValue)
{
    char szText[EDIT_BUFFER_MAX];
    if (cbBuffer > sizeof szText)
        cbBuffer = sizeof szText;
    double dValue = 0;
    LPSTR lpszText = MapLS(szText, sizeof szText);
    FarPtr<double> lpValue = MapLS(&dValue);
    GetDlgItemText(hDlg, nId, lpszText, (SHORT)cbBuffer);
    // Like MYATOL, the parser answers 0 for success.
    BOOL fParsed = MYATOF(lpszText, lpValue) == 0;
    UnMapLS(lpValue);
    UnMapLS(lpszText);
    if (fParsed)
        *pdValue = dValue;
    return fParsed;
}

LONG TruncateToLong(double d)
{
    if (d != d)
        return 0;  // not a number; the host's parsers never give one
    // Converting a double outside the range of LONG is undefined in C++, so both limits are tested
    // before the cast.
    if (d >= 2147483647.0)
        return 2147483647;
    // The smallest value is written as a subtraction because 2147483648 by itself does not fit a
    // signed 32-bit integer.
    if (d <= -2147483648.0)
        return -2147483647 - 1;
    return (LONG)d;
}

// On entry *plValue must be the value last shown, since the edit text is compared with it. The
// 12-byte buffer just holds the largest one, 21474.83647, with its terminator.
BOOL ReadFixed5(HWND hDlg, SHORT nId, LONG* plValue)
{
    // The text that the show step wrote stands for the value it came from:
    // parsed again, 5 % of all values would come back one unit lower.
    if (EditStillShows(hDlg, nId, 12, FIXED5_FORMAT, *plValue / 100000, *plValue % 100000))
        return TRUE;
    double dValue;
    if (!ReadEditDouble(hDlg, nId, 12, &dValue))
        return FALSE;
    *plValue = TruncateToLong(dValue * 100000.0);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Live updates.

SHORT ScrollSender(LONG lParam)
{
    return GetDlgCtrlID(HIWORD((DWORD)lParam));
}

BOOL IsScrollEnd(WORD wCode)
{
    // Either the standard Windows code or the host's own one can end a scroll, so both are
    // accepted.
    return wCode == SB_ENDSCROLL || wCode == QWSB_ENDSCROLL;
}

LONG FaderScroll(UINT wMsg, WORD wParam, LONG lParam, DWORD dwExtra)
{
    return FADER_DEFSCROLLPROC(wMsg, wParam, (DWORD)lParam, 1, dwExtra);
}

LONG SpinnerScroll(UINT wMsg, WORD wParam, LONG lParam, LONG lStep, LONG lCurrent)
{
    // The starting value comes from the caller, so lCurrent has to be up to date before this call.
    return SPINNER_DEFSCROLLPROC(wMsg, wParam, (DWORD)lParam, 1, lStep, lCurrent);
}
