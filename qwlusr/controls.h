// The host's controls, natively: the QwFader (a vertical slider over a range
// of positions) and the QwSpinner (up/down arrows that step a value shown in
// a buddy edit control). The plug-in drives them with the CTLM_* messages of
// host/presetdlg.h; hosts and front ends read them and work them as a
// person would through the calls below.
//
// Each control keeps its state in its window longs, so that whatever draws
// the window later sees the same state:
//   fader    0 lowest position, 4 highest position, 8 position
//   spinner  0 lowest value, 4 highest value, 8 value, 12 buddy edit window,
//            16 the buddy's lParam of CTLM_SETBUDDY
#pragma once
#include <optional>

#include "win16/window.h"

namespace qw {

inline constexpr char kFaderClass[] = "QwFader";
inline constexpr char kSpinnerClass[] = "QwSpinner";

// Registers both classes with the window manager; later calls do nothing.
void RegisterHostControls();

bool IsFader(HWND hwnd);
bool IsSpinner(HWND hwnd);

struct ControlRange {
    LONG lMin = 0;
    LONG lMax = 0;
    LONG lPos = 0;
};
// The range and position of a fader or spinner; nothing for other windows.
std::optional<ControlRange> GetControlRange(HWND hwnd);

// A spinner's buddy edit control (0 when it has none or is no spinner).
HWND GetSpinnerBuddy(HWND hwnd);

// Moves a fader as a person drags it to position lPos (clamped into its
// range): the thumb goes there, then its dialog gets WM_VSCROLL with
// SB_THUMBPOSITION and MAKELONG(position, fader), then SB_ENDSCROLL. False
// when hwnd is no fader.
bool MoveFader(HWND hwnd, LONG lPos);

// Clicks a spinner's up (value grows) or down arrow: its dialog gets
// WM_VSCROLL with SB_LINEUP or SB_LINEDOWN and MAKELONG(value, spinner),
// then SB_ENDSCROLL. False when hwnd is no spinner.
bool ClickSpinner(HWND hwnd, bool up);

// The interface font handle that QWGETUIFONT answers.
HFONT UiFont();

}  // namespace qw
