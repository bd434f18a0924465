// Windows, dialogs and menus of the original platform's user interface,
// headless: windows exist with their handles, classes, styles, texts,
// states and window longs, messages are delivered synchronously, and nothing
// is drawn. A graphical front end can later draw the same windows and feed
// them input through the same calls; the plug-in does not change.
//
// Message parameters have the 16-bit platform's sizes: wParam 16 bits,
// lParam 32 bits; a window procedure answers 32 bits, a dialog procedure a
// 16-bit BOOL.
#pragma once
#include "win16/win16.h"

// ---------------------------------------------------------------------------
// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_VSCROLL 0x0115
#define WM_USER 0x0400

// Button messages (the 16-bit platform's values) and check states.
#define BM_GETCHECK (WM_USER + 0)
#define BM_SETCHECK (WM_USER + 1)
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define BST_INDETERMINATE 2

// Notification codes in the high word of WM_COMMAND's lParam (its low word
// is the control's window, wParam the control's id).
#define BN_CLICKED 0
#define EN_CHANGE 0x0300

// Edit messages.
#define EM_LIMITTEXT (WM_USER + 21)

// Scroll codes (wParam of WM_VSCROLL).
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_BOTTOM 7
#define SB_ENDSCROLL 8

// Window longs.
#define GWL_STYLE (-16)
#define GWL_ID (-12)
#define DWL_MSGRESULT 0
#define DWL_DLGPROC 4
#define DWL_USER 8

// Styles.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define DS_MODALFRAME 0x0080L
#define DS_SETFONT 0x0040L
#define SS_LEFT 0x0000L
#define SS_CENTER 0x0001L
#define SS_RIGHT 0x0002L
#define SS_BLACKFRAME 0x0007L
#define SS_SIMPLE 0x000BL
#define SS_LEFTNOWORDWRAP 0x000CL
#define ES_AUTOHSCROLL 0x0080L
#define BS_PUSHBUTTON 0x0000L
#define BS_CHECKBOX 0x0002L
#define BS_AUTOCHECKBOX 0x0003L
#define BS_RADIOBUTTON 0x0004L
#define BS_3STATE 0x0005L
#define BS_AUTO3STATE 0x0006L
#define BS_GROUPBOX 0x0007L
#define BS_AUTORADIOBUTTON 0x0009L
#define BS_TYPEMASK 0x000FL  // the button's type: one of the BS_ values above

// Message box styles and answers.
#define MB_OK 0x0000
#define MB_ICONSTOP 0x0010
#define IDOK 1
#define IDCANCEL 2

// ---------------------------------------------------------------------------
// Window classes and windows.

typedef LONG(WNDPROC)(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam);
typedef BOOL(DLGPROC)(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam);

// The class of dialogs made by CreateDialogFromTemplate; it keeps
// DLGWINDOWEXTRA bytes of window longs (DWL_MSGRESULT, DWL_DLGPROC, DWL_USER).
#define WC_DIALOG "#32770"
#define DLGWINDOWEXTRA 30

// Window handles are 16-bit, never 0, and not given out again while the
// window lives; a handle of a destroyed window is "no window": IsWindow says
// FALSE and every call on it does nothing and answers 0.

// Registers a window class with a native window procedure (the host's
// controls; STATIC, EDIT and BUTTON are built in). cbWndExtra bytes of
// window longs are kept per window for GetWindowLong/SetWindowLong at
// non-negative indices. FALSE when the name is taken.
BOOL RegisterWindowClass(const char* pszClass, WNDPROC* pfnWndProc, SHORT cbWndExtra);

// Creates a window of a registered class. 0 on failure.
HWND CreateWindowNative(const char* pszClass, const char* pszText, DWORD dwStyle, SHORT x, SHORT y, SHORT cx,
                        SHORT cy, HWND hwndParent, WORD wId);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);

// Delivers a message to a window's procedure (a dialog's own messages go to
// its dialog procedure, as the platform's dialog manager does) and answers
// its result. For a dialog: DWL_MSGRESULT is cleared before the dialog
// procedure runs; when it answers TRUE the result is DWL_MSGRESULT (the
// BOOL itself for WM_INITDIALOG), when it answers FALSE the message gets
// default processing and that is the result. A message nested in another
// of the same dialog leaves the outer one's DWL_MSGRESULT as it found it.
LONG SendMessage(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam);
// The default processing of a message (text, font, enable).
LONG DefWindowProc(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam);

LONG GetWindowLong(HWND hwnd, SHORT nIndex);
LONG SetWindowLong(HWND hwnd, SHORT nIndex, LONG lValue);
BOOL EnableWindow(HWND hwnd, BOOL fEnable);  // answers whether it was disabled before
BOOL IsWindowEnabled(HWND hwnd);
SHORT GetDlgCtrlID(HWND hwnd);
HWND GetParent(HWND hwnd);

// ---------------------------------------------------------------------------
// Dialogs.

// Creates a dialog from template lpszTemplate (MAKEINTRESOURCE form: the id
// in the low word) of module hInstance, with its controls, and sends
// WM_INITDIALOG with lInitParam only when fSendInit is set (a host that must
// set window longs first sends it itself). The dialog procedure is a far
// code pointer of the plug-in. 0 when the template is missing or malformed,
// names a menu, a dialog class or a control class that is not registered,
// or when hwndOwner is neither 0 nor a window.
//
// Controls are created in template order, WS_CHILD added to their styles,
// and are sent WM_SETFONT with the template's font (DS_SETFONT). The dialog
// itself takes the font without a message: its procedure sees nothing
// before the host has set its window longs.
HWND CreateDialogFromTemplate(HINSTANCE hInstance, LPCSTR lpszTemplate, HWND hwndOwner,
                              FarProc<DLGPROC> lpfnDlgProc, LONG lInitParam, bool fSendInit);
// The same from a template in memory (cbTemplate bytes of the 16-bit
// layout), for hosts and front ends that build one themselves.
HWND CreateDialogIndirectNative(const void* pTemplate, DWORD cbTemplate, HWND hwndOwner,
                                FarProc<DLGPROC> lpfnDlgProc, LONG lInitParam, bool fSendInit);

HWND GetDlgItem(HWND hDlg, SHORT nId);
void SetDlgItemText(HWND hDlg, SHORT nId, LPCSTR lpszText);
// Copies at most cbMax - 1 characters and a NUL; answers the length copied.
// The buffer must hold cbMax bytes: a far pointer whose selector ends
// sooner is a protection fault, whatever the text's length. No such control:
// an empty text.
SHORT GetDlgItemText(HWND hDlg, SHORT nId, LPSTR lpszBuffer, SHORT cbMax);
void CheckDlgButton(HWND hDlg, SHORT nId, UINT wCheck);
UINT IsDlgButtonChecked(HWND hDlg, SHORT nId);
// Checks nCheck and unchecks every other button from nFirst to nLast.
void CheckRadioButton(HWND hDlg, SHORT nFirst, SHORT nLast, SHORT nCheck);

// ---------------------------------------------------------------------------
// For hosts and front ends: what a window is, natively.

struct WINDOWINFO16 {
    const char* pszClass;  // valid while the window lives
    DWORD dwStyle;
    WORD wId;
    SHORT x, y, cx, cy;  // dialog units for dialogs and their controls
    HWND hwndParent;
    bool fEnabled;
};
bool GetWindowInfo16(HWND hwnd, WINDOWINFO16* pInfo);
// The window's text, natively (empty for no window); valid until the text
// changes or the window goes.
const char* GetWindowTextNative(HWND hwnd);
// Sets the text through WM_SETTEXT, so that the window's class sees it.
void SetWindowTextNative(HWND hwnd, const char* pszText);
// The children of a window in creation order (a dialog's controls in
// template order); answers their number and fills at most cMax.
WORD GetChildWindows(HWND hwnd, HWND* phwnd, WORD cMax);

// What a person's click on a button does: an automatic check box toggles
// (an automatic three-state one steps on), an automatic radio button is
// checked and the other automatic radio buttons of its group (from the
// sibling with WS_GROUP before it up to the next one) are unchecked; then
// the parent gets WM_COMMAND with the button's id and BN_CLICKED. False,
// and nothing done, for a disabled window, a group box or a window that is
// not a button.
bool ClickButtonNative(HWND hwnd);
// What a person's typing into an edit control does: replaces its text (cut
// to its EM_LIMITTEXT limit) and sends the parent WM_COMMAND with the
// control's id and EN_CHANGE. False, and nothing done, for a disabled window
// or one that is not an edit control.
bool TypeTextNative(HWND hwnd, const char* pszText);

// Fonts: a face and a point size. The same face and size give the same
// handle; fonts live as long as the process. 0 when pszFace is empty.
HFONT CreateFontNative(const char* pszFace, SHORT nPointSize, bool fBold = false);
struct FONTINFO16 {
    const char* pszFace;
    SHORT nPointSize;
    bool fBold;
};
bool GetFontInfo16(HFONT hFont, FONTINFO16* pInfo);

// ---------------------------------------------------------------------------
// Menus, sounds and time.

// The menu of a window, 0 when it has none or is no window.
HMENU GetMenu(HWND hwnd);
// Gives a window a menu (the host's side of GetMenu); FALSE when hwnd is 0.
BOOL SetMenu(HWND hwnd, HMENU hMenu);

// Headless: counted (GetBeepCount), and rung on the terminal when enabled.
void MessageBeep(UINT wType);
DWORD GetBeepCount();
void EnableAudibleBeep(bool on);

// Milliseconds since the system started. A host may replace the source, so
// that what reads the tick count can be repeated exactly.
DWORD GetTickCount();
typedef DWORD (*TICKSOURCE)();
TICKSOURCE SetTickCountSource(TICKSOURCE source);  // nullptr restores the clock
