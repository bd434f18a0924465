// QWLKRN, the host's kernel library, as the plug-in calls it. doc is the
// handler's SOUNDDOC pointer; positions and counts are frames unless said to
// be samples (frames x nChannels); channels are coded as wChannelSel.
#pragma once
#include "host/sounddoc.h"

extern "C" {

// Sample access through the host's buffer. GETSAMPLEVALUE16 with wFlag 1
// drops the host's buffer first, so that direct writes to the working data
// file (and its growth) are seen.
//
// The two never call back into the caller's module and never throw: a loop
// of the caller may keep its own static variables in registers around them.
#if defined(__GNUC__)
#define QW_SAMPLE_SERVICE __attribute__((leaf, nothrow))
#else
#define QW_SAMPLE_SERVICE
#endif
QW_SAMPLE_SERVICE SHORT GETSAMPLEVALUE16(LPSOUNDDOC doc, LONG lFrame, WORD wChannel, WORD wFlag);
QW_SAMPLE_SERVICE SHORT SETSAMPLEVALUE16(LPSOUNDDOC doc, LONG lFrame, WORD wChannel, SHORT nValue);
// Host-side changes reach the working data file.
SHORT FLUSHBUFFER(LPSOUNDDOC doc);

// Bulk operations over frames [lStart, lStart + lFrames) of the channels
// wChannels. Negative on failure, QW_STOPPED when the callback asked to stop.
#define SM_SCALE 3    // x * p1 / p2
#define SM_OFFSET 5   // x + (LONG)p1
#define SM_SILENCE 6  // 0
#define SM_INVERT 8   // -x
#define SM_DISTORT 9  // p1: far DISTORTPARAMS
SHORT SAMPLEMODIFY(LPSOUNDDOC doc, WORD wOp, LONG lStart, LONG lFrames, WORD wChannels, DWORD p1,
                   DWORD p2, LPPROGRESSPROC cb);
// Linear fade; levels in percent, start level in the high word, end level in
// the low word.
SHORT QWFADE(LPSOUNDDOC doc, LONG lStart, LONG lFrames, DWORD dwLevels, WORD wChannels, WORD wZero,
             LPPROGRESSPROC cb);

// Growth of the working data, in samples.
SHORT INSERTSPACEINTMPFILE(LPSOUNDDOC doc, DWORD dwPosition, DWORD dwCount, LPPROGRESSPROC cb);
SHORT ADDBLANKSTOTMPFILE(LPSOUNDDOC doc, DWORD dwCount, LPPROGRESSPROC cb);
// Moves markers and loops behind inserted frames; bits for dwChanges.
DWORD FIXLISTSANDLOOPS(LPSOUNDDOC doc, LPCUNDOREC lpInsert, WORD wOne);

// Undo store.
SHORT CHECKUNDOOK(LPSOUNDDOC doc, DWORD dwSamples);
SHORT ADDUNDOOPERATION(LPSOUNDDOC doc, LPCUNDOREC lpRecord, DWORD dwPosition, LPPROGRESSPROC cb);
SHORT HANDLEUNDOERROR(LPSOUNDDOC doc, SHORT nError);
SHORT QWSETUNDOTEXT(LPSOUNDDOC doc, LPCSTR lpszText);

// Messages.
SHORT SHOWLOWMEMORY(DWORD dwZero);
#define MB_ICONWARNING 0x0030
#define MB_ICONINFORMATION 0x0040
SHORT _QWMSGBOX(HWND hwnd, WORD wStyle, LPCSTR lpszFormat, ...);
// Formats like wsprintf and sets the text of control id of the dialog.
SHORT _QWSETDLGITEMTEXT(HWND hDlg, WORD wId, LPCSTR lpszFormat, ...);
// The id of the checked radio button from wFirst to wLast, or wDefault when
// none is checked.
SHORT DLGWHICHRADIOBUTTON(HWND hDlg, WORD wFirst, WORD wLast, WORD wDefault);

// Paths and numbers. The output buffers are bounded by cbOut where given and
// always by the limits of their far pointers.
SHORT QWGETPATHNAMEFROMFILEPATH(LPCSTR lpszPath, LPSTR lpszOut, WORD cbOut);
SHORT INTERNATIONALIZEFMT(LPSTR lpszOut, LPCSTR lpszFormat, char chDecimal, char chThousands);
SHORT PRETTYNUMBER(LPSTR lpszText);
SHORT MYATOF(LPCSTR lpszText, FarPtr<double> lpValue);
SHORT MYATOL(LPCSTR lpszText, LPLONG lpValue);

}  // extern "C"
