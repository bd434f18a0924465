// The conventions shared by the parameter dialogs: showing an operation's
// dialog through the host's preset dialog, answering the private messages,
// moving the host's controls, the number show and read steps, and the live
// updates from faders and spinners.
#pragma once
#include "host/presetdlg.h"
#include "host/sounddoc.h"
#include "win16/window.h"

// Far pointers to the dialog procedures, made when the library starts.
extern FarProc<DLGPROC> lpfnVolumeDlgProc;
extern FarProc<DLGPROC> lpfnSilenceDlgProc;
extern FarProc<DLGPROC> lpfnDCOffsetDlgProc;
extern FarProc<DLGPROC> lpfnDitherDlgProc;
extern FarProc<DLGPROC> lpfnDelayEchoDlgProc;
extern FarProc<DLGPROC> lpfnDistortionDlgProc;

// Makes the far pointers above; FALSE when one cannot be made.
BOOL BindDialogProcs(HINSTANCE hInst);

// ---------------------------------------------------------------------------
// Showing a dialog.

// What an operation hands to the host's preset dialog besides its record.
struct PRESETCALL {
    WORD wTemplate;               // dialog template id, 100-105
    const char* pszTitle;         // the operation's title, as the template's caption
    const FarProc<DLGPROC>* plpfnDlgProc;
    const char* pszFormat;        // the record's preset format string
    WORD cbParams;                // size of the record
    DWORD dwHelpId;
    DWORD dwFlags;                // PDF_DOCFLAG is added here when the document asks for it
};

// Runs the preset dialog over the record at pParams (which the caller has
// filled from its row 0), with the document's window as the owner. The
// host's answer: negative when the dialog was cancelled or failed.
SHORT ShowPresetDialog(LPSOUNDDOC lpDoc, const PRESETCALL* pCall, void* pParams);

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
