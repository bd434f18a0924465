// The conventions shared by the parameter dialogs: showing an operation's
// dialog through the host's preset dialog, answering the private messages,
// moving the host's controls, the number show and read steps, and the live
// updates from faders and spinners.
#pragma once
#include <cstddef>

#include "host/presetdlg.h"
#include "host/sounddoc.h"
#include "win16/window.h"

// ---------------------------------------------------------------------------
// One dialog operation.

// The steps that an operation's dialog is made of. pParams points to the
// operation's own parameter record.
//   validator: clamps every field into its range; its answer is the answer
//              of the private messages that validate (this plug-in's
//              validators all answer 1)
//   show step: writes one field into its control and its value text
//   read step: reads one control into its field
//   preview:   validates the record behind the far pointer lpParams and
//              processes the preview document with it; 1 when that
//              processing answered 0
// A show or read step given an id it does not own does nothing and answers 0.
typedef BOOL(VALIDATESTEP)(HWND hDlg, void FAR* pParams);
typedef BOOL(SHOWSTEP)(HWND hDlg, const void FAR* pParams, SHORT nId);
typedef BOOL(READSTEP)(HWND hDlg, void FAR* pParams, SHORT nId);
typedef BOOL(PREVIEWSTEP)(HWND hDlg, LPVOID lpParams);

// Everything the shared code knows of a dialog operation. Each operation has
// one constant record; the effect table's row points to it, and that row's
// help id is the dialog's (BindDialogProc).
struct DIALOGOP {
    // What the host's preset dialog is called with.
    WORD wTemplate;               // dialog template id, 100-105
    const char* pszTitle;         // the operation's title, as the template's caption
    const char* pszFormat;        // the record's preset format string
    WORD cbParams;                // size of the parameter record
    DWORD dwFlags;                // PDF_PREVIEW exactly when pfnPreview is set;
                                  // PDF_DOCFLAG is added when the document asks for it
    DLGPROC* pfnDlgProc;          // answers what is its own, then hands on to PresetDlgMessage
    // The built-in preset rows: each a name (or none) at the row's start and
    // the cbParams-byte record wRowRecord bytes into it. Row 0 holds the
    // defaults and has no name.
    const void* pPresetRows;
    WORD cbPresetRow;
    WORD wRowRecord;
    WORD nPresetRows;
    // The value controls, in the order in which PDM_GETPARAMS reads them and
    // PDM_SETPARAMS shows them.
    const SHORT* pControls;
    WORD nControls;
    VALIDATESTEP* pfnValidate;
    SHOWSTEP* pfnShow;
    READSTEP* pfnRead;
    PREVIEWSTEP* pfnPreview;      // none: PDM_PREVIEW is not answered (FALSE)
};

// The preset-row fields of a DIALOGOP for a table aRows of ROWTYPE rows,
// each { const char* pszName; <record> params; }.
#define PRESET_ROWS(ROWTYPE, aRows) \
    aRows, (WORD)sizeof(ROWTYPE), (WORD)offsetof(ROWTYPE, params), (WORD)(sizeof aRows / sizeof aRows[0])
// The control fields of a DIALOGOP for a list of control ids.
#define DIALOG_CONTROLS(aIds) aIds, (WORD)(sizeof aIds / sizeof aIds[0])

// Makes the far pointer of the operation's dialog procedure and keeps the
// help id of its row of the effect table, which its preset dialog is given;
// FALSE when the pointer cannot be made. Done at library start for every
// dialog operation.
BOOL BindDialogProc(const DIALOGOP* pOp, HINSTANCE hInst, WORD wHelpId);

// The answers of the preset dialog's private messages, from the operation's
// record; FALSE for any other message (and for PDM_PREVIEW when the
// operation has no preview). A dialog procedure returns it for every
// message that it does not answer itself.
//   PDM_GETPARAMS n       row n copied over the record at lParam (its name,
//                         if any, into szPresetName): 1; n past the rows: 0
//   PDM_GETPARAMS 0xFFFF  every control read into the record at lParam,
//                         then the validator's answer
//   PDM_SETPARAMS         the validator's answer; when 1, every control shown
//   PDM_VALIDATE          the validator's answer
//   PDM_PREVIEW           the preview's answer
BOOL PresetDlgMessage(const DIALOGOP* pOp, HWND hDlg, UINT wMsg, WORD wParam, LONG lParam);

// ---------------------------------------------------------------------------
// Showing a dialog.

// Fills the record at pParams (cbParams bytes) from the operation's row 0
// and runs the preset dialog over it, with the document's window as the
// owner. The host's answer: negative when the dialog was cancelled or failed.
SHORT ShowPresetDialog(LPSOUNDDOC lpDoc, const DIALOGOP* pOp, void* pParams);

// ---------------------------------------------------------------------------
// Inside a dialog procedure.

// The record that the host keeps at DWL_USER, and what it leads to.
LPPRESETDLGINFO GetPresetInfo(HWND hDlg);
LPVOID GetLiveParams(HWND hDlg);       // lpParams: the record the controls edit live
LPSOUNDDOC GetDialogDoc(HWND hDlg);    // lpDoc
LPSOUNDDOC GetPreviewDoc(HWND hDlg);   // lpPreviewDoc

// Stores the 0 or 1 answer of a private message; returns TRUE, which the
// procedure returns in turn.
BOOL DlgAnswer(HWND hDlg, LONG lAnswer);

// The built-in preset row (pszName or none, then cbParams bytes of record)
// copied for PDM_GETPARAMS: a name goes to szPresetName, the record to the
// one at lpDest.
void CopyBuiltInPreset(HWND hDlg, const char* pszName, const void* pParams, WORD cbParams, LPVOID lpDest);

// Messages to a control of the dialog.
LONG SendDlgItemMsg(HWND hDlg, SHORT nId, UINT wMsg, WORD wParam, LONG lParam);
// CTLM_SETMIN, then CTLM_SETMAX.
void SetControlRange(HWND hDlg, SHORT nId, LONG lMin, LONG lMax);
// CTLM_SETBUDDY with the window of the edit control.
void AttachSpinner(HWND hDlg, SHORT nSpinner, SHORT nEdit, LONG lBuddyArg);
// CTLM_SETPOS with wParam 1.
void SetControlPos(HWND hDlg, SHORT nId, LONG lPos);
// CTLM_GETPOS, widened as a signed 16-bit value.
LONG GetControlPos(HWND hDlg, SHORT nId);

// ---------------------------------------------------------------------------
// Show and read steps for numbers.

// A fixed-point value written with pszTemplate, a format whose '#' stands
// for the user's decimal separator, and its whole and fraction parts.
void ShowFixed(HWND hDlg, SHORT nId, const char* pszTemplate, LONG lWhole, LONG lFraction);
// Whether the edit control (read into cbBuffer bytes) still holds the text
// that ShowFixed wrote for these parts, so that the value it shows need not
// be parsed again.
BOOL EditStillShows(HWND hDlg, SHORT nId, WORD cbBuffer, const char* pszTemplate, LONG lWhole, LONG lFraction);

// Five-decimal fixed-point values (units of 1/100000): 10000 shows as
// 0.10000.
#define FIXED5_FORMAT "%ld#%.05ld"
void ShowFixed5(HWND hDlg, SHORT nId, LONG lValue);
// A whole number with the host's digit grouping, and pszSuffix (or none)
// after it.
void ShowGroupedNumber(HWND hDlg, SHORT nId, LONG lValue, const char* pszSuffix);

// The text of an edit control read into a cbBuffer-byte buffer and parsed;
// TRUE with the value when it was a number, FALSE (value untouched) when not.
BOOL ReadEditLong(HWND hDlg, SHORT nId, WORD cbBuffer, LONG* plValue);
BOOL ReadEditDouble(HWND hDlg, SHORT nId, WORD cbBuffer, double* pdValue);
// A five-decimal field read into *plValue: the number typed x 100000,
// truncated and limited to the signed 32-bit range; the value is kept when
// the edit still shows it. FALSE (value untouched) when the text is no
// number.
BOOL ReadFixed5(HWND hDlg, SHORT nId, LONG* plValue);
// d truncated toward zero and limited to -2147483648..2147483647.
LONG TruncateToLong(double d);

// ---------------------------------------------------------------------------
// Live updates.

// The control that sent a WM_VSCROLL: the window in lParam's high word.
SHORT ScrollSender(LONG lParam);
// The scroll codes after which a spinner first reads its edit control.
BOOL IsScrollEnd(WORD wCode);
// The host's answer for a fader's (dwExtra: the operation's value) or a
// spinner's (step and current value) scroll message.
LONG FaderScroll(UINT wMsg, WORD wParam, LONG lParam, DWORD dwExtra);
LONG SpinnerScroll(UINT wMsg, WORD wParam, LONG lParam, LONG lStep, LONG lCurrent);
