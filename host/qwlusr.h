// QWLUSR, the host's interface library, as the plug-in calls it: the
// progress display, the preset dialog, the default scroll logic of the
// host's fader and spinner controls, and the interface font.
#pragma once
#include "host/presetdlg.h"
#include "host/sounddoc.h"

extern "C" {

SHORT PROGRESSPREPARE(HWND hwnd, LPPROGRESSINFO prog, DWORD dwZero1, DWORD dwZero2, DWORD dwOptions);
// Starts a phase of dwTotal steps; a null caption keeps the current one. The
// position starts again at 0.
SHORT PROGRESSINITEX(WORD wZero, LPPROGRESSINFO prog, LPCSTR lpszCaption, DWORD dwTotal);
// Shows dwPosition (absolute, in steps) and keeps it at prog's offset 328.
// 0: the user asked to stop.
WORD PROGRESSUPDATEEX(LPPROGRESSINFO prog, DWORD dwZero, DWORD dwPosition, WORD wOne);
SHORT PROGRESSEND(LPPROGRESSINFO prog);
SHORT PROGRESSUNPREPARE(LPPROGRESSINFO prog);

// The modal parameter dialog with presets; negative: cancelled or failed.
SHORT PRESETDIALOGBOX(HWND hwndOwner, LPPRESETDLGINFO lpInfo);
// A fader's new position for a scroll message (wParam the scroll code,
// lParam's low word the thumb position, its high word the control's window).
LONG FADER_DEFSCROLLPROC(WORD wMsg, WORD wParam, DWORD lParam, DWORD dwOne, DWORD dwExtra);
// A spinner's new value for a scroll message: current moved by step.
LONG SPINNER_DEFSCROLLPROC(WORD wMsg, WORD wParam, DWORD lParam, DWORD dwOne, LONG lStep, LONG lCurrent);
// The host's interface font (102: the font of value texts).
HFONT QWGETUIFONT(WORD wWhich);

}  // extern "C"
