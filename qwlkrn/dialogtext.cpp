// The kernel's dialog text services: a formatted control text and the
// checked button of a radio group. Both record a trace event with their
// numeric arguments (the format's text as the event's text) and never let
// an exception out.
#include <cstdarg>

#include "host/qwlkrn.h"
#include "qwlkrn/guard.h"
#include "qwlkrn/trace.h"
#include "win16/lstring.h"
#include "win16/window.h"

using qw::TraceCall;

namespace {

// Formats with the 16-bit platform's argument sizes (as wsprintf, at most
// 1023 characters) and sets the text of control wId; answers the length of
// the text, 0 when the dialog has no such control.
SHORT SetItemTextV(HWND hDlg, WORD wId, LPCSTR lpszFormat, va_list args) noexcept {
    return qw::GuardService<SHORT>("_QWSETDLGITEMTEXT", 0, [&]() -> SHORT {
        const char* fmt = MapSZ(lpszFormat, "_QWSETDLGITEMTEXT format");
        char text[1024];
        int n = FormatWin16(text, sizeof text, fmt, args);
        TraceCall("_QWSETDLGITEMTEXT", {hDlg, wId}, text);
        HWND hwnd = GetDlgItem(hDlg, (SHORT)wId);
        if (!hwnd) return 0;
        SetWindowTextNative(hwnd, text);
        return (SHORT)n;
    });
}

}  // namespace

extern "C" {

SHORT _QWSETDLGITEMTEXT(HWND hDlg, WORD wId, LPCSTR lpszFormat, ...) {
    va_list args;
    va_start(args, lpszFormat);
    SHORT r = SetItemTextV(hDlg, wId, lpszFormat, args);
    va_end(args);
    return r;
}

SHORT DLGWHICHRADIOBUTTON(HWND hDlg, WORD wFirst, WORD wLast, WORD wDefault) {
    return qw::GuardService<SHORT>("DLGWHICHRADIOBUTTON", (SHORT)wDefault, [&]() -> SHORT {
        TraceCall("DLGWHICHRADIOBUTTON", {hDlg, wFirst, wLast, wDefault});
        for (DWORD id = wFirst; id <= wLast; ++id)
            if (IsDlgButtonChecked(hDlg, (SHORT)id) != BST_UNCHECKED) return (SHORT)id;
        return (SHORT)wDefault;
    });
}

}  // extern "C"
