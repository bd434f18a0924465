// QWLUSR, the host's interface library, as the plug-in calls it: the
// progress display.
#pragma once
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

}  // extern "C"
