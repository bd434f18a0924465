// The kernel's two dialog text services (_QWSETDLGITEMTEXT, DLGWHICHRADIOBUTTON)
// on a dialog the platform makes from a template that qwrc compiles.
#include <gtest/gtest.h>

#include <vector>

#include "host/qwlkrn.h"
#include "qwlkrn/trace.h"
#include "tests/support/far_buffer.h"
#include "win16/module.h"
#include "win16/window.h"

namespace {

using qwtest::FarString;

// The template's spinner control is of the window tests' own class; here it
// only has to exist.
LONG PlainSpinProc(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam) { return DefWindowProc(hwnd, wMsg, wParam, lParam); }

BOOL PlainDlgProc(HWND, UINT wMsg, WORD, LONG) { return wMsg == WM_INITDIALOG ? TRUE : FALSE; }

class DialogText : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool registered = RegisterWindowClass("TestSpin", PlainSpinProc, 8);
        ASSERT_TRUE(registered);
        before_ = GetWin16Counts();
        mod_ = LoadLibrary(QW_DLGMOD);
        ASSERT_GT(mod_, 32) << GetLoadLibraryError();
        proc_ = MakeProcInstance<DLGPROC>(PlainDlgProc, 0);
    }
    void TearDown() override {
        FreeLibrary(mod_);
        WIN16COUNTS now = GetWin16Counts();
        EXPECT_EQ(now.cWindows, before_.cWindows);
        EXPECT_EQ(now.cTempSelectors, before_.cTempSelectors);
    }
    HWND Open(WORD id) { return CreateDialogFromTemplate(mod_, LPCSTR(MAKELONG(id, 0)), 0, proc_, 0, true); }

    WIN16COUNTS before_{};
    HINSTANCE mod_ = 0;
    FarProc<DLGPROC> proc_;
};

TEST_F(DialogText, SetItemTextFormatsWithSixteenBitArgumentsAndTraces) {
    HWND d = Open(200);
    qw::Trace::Get().Enable(true);
    qw::Trace::Get().Clear();
    FarString pct("%u %%"), dec("%ld#%.05ld"), neg("%d|%ld|%x|%s"), word("then");
    EXPECT_EQ(_QWSETDLGITEMTEXT(d, 110, pct, 50), 4);
    EXPECT_STREQ(GetWindowTextNative(GetDlgItem(d, 110)), "50 %");
    _QWSETDLGITEMTEXT(d, 100, dec, (LONG)28999 / 100000, (LONG)28999 % 100000);
    EXPECT_STREQ(GetWindowTextNative(GetDlgItem(d, 100)), "0#28999");
    // %d and %x take 16 bits, %ld 32.
    _QWSETDLGITEMTEXT(d, 100, neg, 0x1FFFF, (LONG)0x1FFFF, 0x12345, (LPCSTR)word);
    EXPECT_STREQ(GetWindowTextNative(GetDlgItem(d, 100)), "-1|131071|2345|then");
    EXPECT_EQ(_QWSETDLGITEMTEXT(d, 999, pct, 1), 0);  // no such control
    const auto& ev = qw::Trace::Get().Events();
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].call, "_QWSETDLGITEMTEXT");
    EXPECT_EQ(ev[0].args, (std::vector<int64_t>{d, 110}));
    EXPECT_EQ(ev[0].text, "50 %");
    EXPECT_EQ(ev[3].args, (std::vector<int64_t>{d, 999}));

    qw::Trace::Get().Clear();
    CheckRadioButton(d, 150, 152, 0);
    EXPECT_EQ(DLGWHICHRADIOBUTTON(d, 150, 152, 150), 150);  // none checked: the default
    EXPECT_EQ(DLGWHICHRADIOBUTTON(d, 150, 152, 0), 0);
    ClickButtonNative(GetDlgItem(d, 152));
    EXPECT_EQ(DLGWHICHRADIOBUTTON(d, 150, 152, 150), 152);
    EXPECT_EQ(DLGWHICHRADIOBUTTON(d, 150, 151, 150), 150);  // outside the range asked
    EXPECT_EQ(DLGWHICHRADIOBUTTON(d, 0xFFF0, 0xFFFF, 7), 7);  // ends at the top of the range
    ASSERT_EQ(qw::Trace::Get().Events().size(), 5u);
    EXPECT_EQ(qw::Trace::Get().Events()[2].args, (std::vector<int64_t>{d, 150, 152, 150}));
    qw::Trace::Get().Enable(false);
    qw::Trace::Get().Clear();
    DestroyWindow(d);
}

}  // namespace
