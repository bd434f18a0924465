// The host's QwFader and QwSpinner controls and their default scroll logic.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "host/presetdlg.h"
#include "host/qwlusr.h"
#include "qwlusr/controls.h"
#include "win16/window.h"

namespace {

// Builds a fader, a spinner and an edit box under one parent window and checks how the controls
// hold a range, report moves and answer the default scroll functions. The parent's procedure
// stores WM_VSCROLL messages in the global g_scrolls, which the fixture empties once the windows
// exist, so a test finds only what its own calls sent. The font test at the end needs none of
// these windows.
struct Scroll {
    WORD code;
    WORD pos;
    HWND from;
};
std::vector<Scroll> g_scrolls;

// A parent that keeps the scroll messages its controls send.
LONG SinkProc(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam) {
    if (wMsg == WM_VSCROLL) {
        // The low word of lParam is the position and the high word the sending control, so a
        // position of -5 is kept as 0xFFFB.
        g_scrolls.push_back({wParam, LOWORD((DWORD)lParam), HIWORD((DWORD)lParam)});
        return 0;
    }
    return DefWindowProc(hwnd, wMsg, wParam, lParam);
}

class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        qw::RegisterHostControls();
        // SetUp runs before each test, but the static lets the class be registered only once in
        // the process.
        static bool sink = RegisterWindowClass("ScrollSink", SinkProc, 0);
        (void)sink;
        parent = CreateWindowNative("ScrollSink", "", WS_POPUP, 0, 0, 100, 100, 0, 0);
        ASSERT_NE(parent, 0);
        fader = CreateWindowNative(qw::kFaderClass, "", 0x50011003, 0, 0, 10, 70, parent, 101);
        spinner = CreateWindowNative(qw::kSpinnerClass, "", 0x50004013, 0, 0, 7, 12, parent, 102);
        edit = CreateWindowNative("EDIT", "", 0x50810000, 0, 0, 42, 12, parent, 100);
        ASSERT_TRUE(fader && spinner && edit);
        g_scrolls.clear();
    }
    void TearDown() override { DestroyWindow(parent); }

    // The limits go in before the position, because a position is held to the limits in force when
    // it arrives.
    void Range(HWND h, LONG lo, LONG hi, LONG pos) {
        SendMessage(h, CTLM_SETMIN, 0, lo);
        SendMessage(h, CTLM_SETMAX, 0, hi);
        SendMessage(h, CTLM_SETPOS, 1, pos);
    }

    HWND parent = 0, fader = 0, spinner = 0, edit = 0;
};

TEST_F(Controls, PositionsStayInTheirRange) {
    // The last row needs more than 16 bits, so a position cut to a word on its way in or out would
    // fail there.
    struct Case {
        LONG lo, hi, set, want;
    } cases[] = {
        {0, 200, 50, 50},     {0, 200, 250, 200},      {0, 200, -1, 0},
        {-128, 127, -128, -128}, {-32768, 32767, -40000, -32768}, {1, 60000000, 26460000, 26460000},
    };
    for (const Case& c : cases) {
        for (HWND h : {fader, spinner}) {
            Range(h, c.lo, c.hi, c.set);
            EXPECT_EQ(SendMessage(h, CTLM_GETPOS, 0, 0), c.want) << c.set;
            auto r = qw::GetControlRange(h);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->lMin, c.lo);
            EXPECT_EQ(r->lMax, c.hi);
            EXPECT_EQ(r->lPos, c.want);
        }
    }
    // A new range pulls the position in.
    Range(fader, 0, 200, 150);
    // Only the upper limit is sent here, so 150 has to become 100 without a new CTLM_SETPOS.
    SendMessage(fader, CTLM_SETMAX, 0, 100);
    EXPECT_EQ(SendMessage(fader, CTLM_GETPOS, 0, 0), 100);
    EXPECT_FALSE(qw::GetControlRange(edit));
}

TEST_F(Controls, SpinnerKnowsItsBuddy) {
    EXPECT_EQ(qw::GetSpinnerBuddy(spinner), 0);
    SendMessage(spinner, CTLM_SETBUDDY, edit, 12);
    EXPECT_EQ(qw::GetSpinnerBuddy(spinner), edit);
    EXPECT_EQ(qw::GetSpinnerBuddy(fader), 0);
    DestroyWindow(edit);
    EXPECT_EQ(qw::GetSpinnerBuddy(spinner), 0);  // a buddy that went is none
}

TEST_F(Controls, MovingAndClickingSendScrollMessages) {
    Range(fader, 0, 65, 10);
    ASSERT_TRUE(qw::MoveFader(fader, 40));
    EXPECT_EQ(SendMessage(fader, CTLM_GETPOS, 0, 0), 40);
    ASSERT_TRUE(qw::MoveFader(fader, 99));  // past the top: the thumb stops there
    Range(spinner, -128, 127, -5);
    ASSERT_TRUE(qw::ClickSpinner(spinner, true));
    ASSERT_TRUE(qw::ClickSpinner(spinner, false));
    // A move or click gives two messages, the action and then SB_ENDSCROLL with the same position.
    // The spinner reports -5 as 0xFFFB for both clicks, so a click by itself does not change its
    // position; the new value is left to whoever handles the message.
    std::vector<std::tuple<WORD, WORD, HWND>> got, want = {
        {SB_THUMBPOSITION, 40, fader}, {SB_ENDSCROLL, 40, fader}, {SB_THUMBPOSITION, 65, fader},
        {SB_ENDSCROLL, 65, fader},     {SB_LINEUP, 0xFFFB, spinner}, {SB_ENDSCROLL, 0xFFFB, spinner},
        {SB_LINEDOWN, 0xFFFB, spinner}, {SB_ENDSCROLL, 0xFFFB, spinner},
    };
    for (const Scroll& s : g_scrolls) got.emplace_back(s.code, s.pos, s.from);
    EXPECT_EQ(got, want);
    EXPECT_FALSE(qw::MoveFader(spinner, 1));
    EXPECT_FALSE(qw::ClickSpinner(fader, true));
}

TEST_F(Controls, FaderDefaultScroll) {
    Range(fader, 0, 200, 50);
    // Line and page codes start from the fader's own position, 50, and not from the thumb in the
    // message. Without an extra value a page is a tenth of the range, 200 / 10 = 20, which gives
    // 70 or 30; an extra of 10 replaces it and gives 60. Codes that name no move return 50 even
    // with a thumb of 99.
    struct Case {
        WORD code;
        SHORT thumb;
        DWORD extra;
        LONG want;
    } cases[] = {
        {SB_THUMBPOSITION, 150, 0, 150}, {SB_THUMBTRACK, 7, 0, 7},   {SB_THUMBPOSITION, 250, 0, 200},
        {SB_THUMBPOSITION, -5, 0, 0},    {SB_LINEUP, 0, 0, 51},      {SB_LINEDOWN, 0, 0, 49},
        {SB_PAGEUP, 0, 0, 70},           {SB_PAGEDOWN, 0, 0, 30},    {SB_PAGEUP, 0, 10, 60},
        {SB_ENDSCROLL, 99, 0, 50},       {SB_TOP, 99, 0, 50},        {9, 99, 0, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FADER_DEFSCROLLPROC(WM_VSCROLL, c.code, MAKELONG((WORD)c.thumb, fader), 1, c.extra), c.want)
            << c.code << " " << c.thumb;
    // At the ends the position stays inside.
    SendMessage(fader, CTLM_SETPOS, 1, 200);
    EXPECT_EQ(FADER_DEFSCROLLPROC(WM_VSCROLL, SB_LINEUP, MAKELONG(200, fader), 1, 0), 200);
    EXPECT_EQ(FADER_DEFSCROLLPROC(WM_VSCROLL, SB_PAGEUP, MAKELONG(200, fader), 1, 0), 200);
    // A small range still pages by one.
    Range(fader, 0, 5, 2);
    EXPECT_EQ(FADER_DEFSCROLLPROC(WM_VSCROLL, SB_PAGEDOWN, MAKELONG(2, fader), 1, 0), 1);
    // From a window that is no fader: the thumb position of the message.
    EXPECT_EQ(FADER_DEFSCROLLPROC(WM_VSCROLL, SB_THUMBPOSITION, MAKELONG((WORD)-3, edit), 1, 0), -3);
}

TEST_F(Controls, SpinnerDefaultScroll) {
    // Steps start from the current argument, not from the spinner's position, and the sum is held
    // to the range: 499999 + 10000 gives 500000. Other codes return current untouched, even 700000
    // in a range that ends at 500000.
    struct Case {
        LONG lo, hi;
        WORD code;
        LONG step, current, want;
    } cases[] = {
        {1, 500000, SB_LINEUP, 10000, 100000, 110000},   {1, 500000, SB_LINEDOWN, 10000, 100000, 90000},
        {1, 500000, SB_LINEUP, 10000, 499999, 500000},   {1, 500000, SB_LINEDOWN, 10000, 5000, 1},
        {-128, 127, SB_LINEUP, 10, 120, 127},            {-32768, 32767, SB_LINEDOWN, 1000, -32000, -32768},
        {1, 500000, SB_ENDSCROLL, 10000, 700000, 700000}, {1, 500000, 9, 10000, 0, 0},
        {1, 500000, SB_THUMBPOSITION, 10000, 42, 42},     {1, 200, SB_LINEUP, 10, 700000, 200},
    };
    for (const Case& c : cases) {
        Range(spinner, c.lo, c.hi, 0);
        EXPECT_EQ(SPINNER_DEFSCROLLPROC(WM_VSCROLL, c.code, MAKELONG(0, spinner), 1, c.step, c.current), c.want)
            << c.code << " " << c.current;
    }
    // No spinner, no range: the step is only held to 32 bits.
    EXPECT_EQ(SPINNER_DEFSCROLLPROC(WM_VSCROLL, SB_LINEUP, MAKELONG(0, edit), 1, 10, INT32_MAX), INT32_MAX);
    EXPECT_EQ(SPINNER_DEFSCROLLPROC(WM_VSCROLL, SB_LINEDOWN, MAKELONG(0, 0), 1, 10, INT32_MIN + 5), INT32_MIN);
}

TEST(UiFont, IsOneStableFont) {
    HFONT f = QWGETUIFONT(102);
    EXPECT_NE(f, 0);
    EXPECT_EQ(QWGETUIFONT(102), f);
    EXPECT_EQ(qw::UiFont(), f);
}

}  // namespace
