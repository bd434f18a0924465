// The host's QwFader and QwSpinner controls, their default scroll logic
// (FADER_DEFSCROLLPROC, SPINNER_DEFSCROLLPROC) and the interface font.
#include "qwlusr/controls.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>

#include "host/presetdlg.h"
#include "host/qwlusr.h"
#include "qwlkrn/guard.h"
#include "qwlkrn/trace.h"

namespace qw {

namespace {

// Window longs of both classes.
constexpr SHORT kLongMin = 0;
constexpr SHORT kLongMax = 4;
constexpr SHORT kLongPos = 8;
constexpr SHORT kLongBuddy = 12;
constexpr SHORT kLongBuddyFlags = 16;
constexpr SHORT kFaderExtra = 12;
constexpr SHORT kSpinnerExtra = 20;

// The interface font: the dialogs' face at its usual size.
constexpr char kUiFace[] = "MS Sans Serif";
constexpr SHORT kUiPoints = 8;

bool HasClass(HWND hwnd, const char* pszClass) {
    WINDOWINFO16 info{};
    if (!hwnd || !GetWindowInfo16(hwnd, &info) || !info.pszClass) return false;
    return strcasecmp(info.pszClass, pszClass) == 0;
}

LONG Clamp32(int64_t v) { return (LONG)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

// Into [lMin, lMax] when that is a range (a control whose limits are being
// set may have them crossed for a moment).
LONG Clamp(int64_t v, LONG lMin, LONG lMax) {
    return lMin <= lMax ? (LONG)std::clamp<int64_t>(v, lMin, lMax) : Clamp32(v);
}

ControlRange ReadRange(HWND hwnd) {
    return {GetWindowLong(hwnd, kLongMin), GetWindowLong(hwnd, kLongMax), GetWindowLong(hwnd, kLongPos)};
}

// Keeps the position inside the range after any change of either.
void StorePos(HWND hwnd, int64_t pos) {
    ControlRange r = ReadRange(hwnd);
    SetWindowLong(hwnd, kLongPos, Clamp(pos, r.lMin, r.lMax));
}

// The messages common to both controls; false when the message is not one
// of them.
bool RangeMessage(HWND hwnd, UINT wMsg, LONG lParam, LONG& result) {
    switch (wMsg) {
        case WM_CREATE:
            // A fresh control covers 0..100 until the dialog sets its range.
            SetWindowLong(hwnd, kLongMin, 0);
            SetWindowLong(hwnd, kLongMax, 100);
            SetWindowLong(hwnd, kLongPos, 0);
            result = 0;
            return true;
        case CTLM_GETPOS:
            result = GetWindowLong(hwnd, kLongPos);
            return true;
        case CTLM_SETMIN:
            SetWindowLong(hwnd, kLongMin, lParam);
            StorePos(hwnd, GetWindowLong(hwnd, kLongPos));
            result = 0;
            return true;
        case CTLM_SETMAX:
            SetWindowLong(hwnd, kLongMax, lParam);
            StorePos(hwnd, GetWindowLong(hwnd, kLongPos));
            result = 0;
            return true;
        case CTLM_SETPOS:
            StorePos(hwnd, lParam);
            result = 0;
            return true;
        default:
            return false;
    }
}

LONG FaderWndProc(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam) {
    return qw::GuardService<LONG>("QwFader", 0, [&]() -> LONG {
        LONG result = 0;
        if (RangeMessage(hwnd, wMsg, lParam, result)) return result;
        return DefWindowProc(hwnd, wMsg, wParam, lParam);
    });
}

LONG SpinnerWndProc(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam) {
    return qw::GuardService<LONG>("QwSpinner", 0, [&]() -> LONG {
        LONG result = 0;
        if (RangeMessage(hwnd, wMsg, lParam, result)) return result;
        if (wMsg == CTLM_SETBUDDY) {
            SetWindowLong(hwnd, kLongBuddy, IsWindow(wParam) ? wParam : 0);
            SetWindowLong(hwnd, kLongBuddyFlags, lParam);
            return 0;
        }
        return DefWindowProc(hwnd, wMsg, wParam, lParam);
    });
}

// A scroll message from control hwnd, as its dialog receives it.
void Notify(HWND hwnd, WORD wCode, LONG lPos) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    WORD wPos = (WORD)(SHORT)std::clamp<LONG>(lPos, INT16_MIN, INT16_MAX);
    SendMessage(parent, WM_VSCROLL, wCode, (LONG)MAKELONG(wPos, hwnd));
}

}  // namespace

void RegisterHostControls() {
    // The window manager keeps its classes for the life of the process.
    static const bool registered = [] {
        RegisterWindowClass(kFaderClass, FaderWndProc, kFaderExtra);
        RegisterWindowClass(kSpinnerClass, SpinnerWndProc, kSpinnerExtra);
        return true;
    }();
    (void)registered;
}

bool IsFader(HWND hwnd) { return HasClass(hwnd, kFaderClass); }
bool IsSpinner(HWND hwnd) { return HasClass(hwnd, kSpinnerClass); }

std::optional<ControlRange> GetControlRange(HWND hwnd) {
    if (!IsFader(hwnd) && !IsSpinner(hwnd)) return std::nullopt;
    return ReadRange(hwnd);
}

HWND GetSpinnerBuddy(HWND hwnd) {
    if (!IsSpinner(hwnd)) return 0;
    HWND buddy = (HWND)GetWindowLong(hwnd, kLongBuddy);
    return IsWindow(buddy) ? buddy : 0;
}

bool MoveFader(HWND hwnd, LONG lPos) {
    if (!IsFader(hwnd)) return false;
    StorePos(hwnd, lPos);
    LONG pos = GetWindowLong(hwnd, kLongPos);
    Notify(hwnd, SB_THUMBPOSITION, pos);
    if (IsWindow(hwnd)) Notify(hwnd, SB_ENDSCROLL, GetWindowLong(hwnd, kLongPos));
    return true;
}

bool ClickSpinner(HWND hwnd, bool up) {
    if (!IsSpinner(hwnd)) return false;
    Notify(hwnd, up ? SB_LINEUP : SB_LINEDOWN, GetWindowLong(hwnd, kLongPos));
    if (IsWindow(hwnd)) Notify(hwnd, SB_ENDSCROLL, GetWindowLong(hwnd, kLongPos));
    return true;
}

HFONT UiFont() {
    static const HFONT font = CreateFontNative(kUiFace, kUiPoints);
    return font;
}

}  // namespace qw

using namespace qw;

extern "C" {

LONG FADER_DEFSCROLLPROC(WORD wMsg, WORD wParam, DWORD lParam, DWORD dwOne, DWORD dwExtra) {
    return qw::GuardService<LONG>("FADER_DEFSCROLLPROC", (SHORT)LOWORD(lParam), [&]() -> LONG {
        TraceCall("FADER_DEFSCROLLPROC", {wMsg, wParam, lParam, dwOne, dwExtra});
        HWND hwnd = HIWORD(lParam);
        LONG thumb = (SHORT)LOWORD(lParam);
        if (!IsFader(hwnd)) return thumb;
        ControlRange r = ReadRange(hwnd);
        // A page is the caller's step when it gives one, else a tenth of the range.
        int64_t page = dwExtra ? (int64_t)dwExtra : std::max<int64_t>(1, ((int64_t)r.lMax - r.lMin) / 10);
        int64_t pos = r.lPos;
        switch (wParam) {
            case SB_THUMBPOSITION:
            case SB_THUMBTRACK: pos = thumb; break;
            case SB_LINEUP: pos += 1; break;
            case SB_LINEDOWN: pos -= 1; break;
            case SB_PAGEUP: pos += page; break;
            case SB_PAGEDOWN: pos -= page; break;
            default: break;
        }
        return Clamp(pos, r.lMin, r.lMax);
    });
}

LONG SPINNER_DEFSCROLLPROC(WORD wMsg, WORD wParam, DWORD lParam, DWORD dwOne, LONG lStep, LONG lCurrent) {
    return qw::GuardService<LONG>("SPINNER_DEFSCROLLPROC", lCurrent, [&]() -> LONG {
        TraceCall("SPINNER_DEFSCROLLPROC", {wMsg, wParam, lParam, dwOne, lStep, lCurrent});
        if (wParam != SB_LINEUP && wParam != SB_LINEDOWN) return lCurrent;
        int64_t next = (int64_t)lCurrent + (wParam == SB_LINEUP ? (int64_t)lStep : -(int64_t)lStep);
        HWND hwnd = HIWORD(lParam);
        if (!IsSpinner(hwnd)) return Clamp32(next);  // no range known
        ControlRange r = ReadRange(hwnd);
        return Clamp(next, r.lMin, r.lMax);
    });
}

HFONT QWGETUIFONT(WORD wWhich) {
    return qw::GuardService<HFONT>("QWGETUIFONT", 0, [&]() -> HFONT {
        TraceCall("QWGETUIFONT", {wWhich});
        return UiFont();
    });
}

}  // extern "C"
