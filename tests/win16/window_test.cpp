// The headless window manager: dialogs made from templates compiled by qwrc
// (and from damaged ones), the calls a dialog procedure makes on every kind
// of control, clicks and typing as a person would do them, window longs and
// message results, stale handles and destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qwlkrn/trace.h"
#include "tests/support/far_buffer.h"
#include "win16/dlgtemplate.h"
#include "win16/module.h"
#include "win16/window.h"

namespace {

using qwtest::FarBuffer;
using qwtest::FarString;
using qwtest::kGuard;

LPCSTR IntResource(WORD id) { return LPCSTR(MAKELONG(id, 0)); }

// ---------------------------------------------------------------------------
// What the windows heard.

struct Heard {
    char who;  // 'D' the dialog procedure, 'S' a TestSpin control
    HWND hwnd;
    UINT msg;
    WORD wParam;
    LONG lParam;
};
std::vector<Heard> g_heard;
WORD g_childrenAtDialogDestroy = 0xFFFF;

std::vector<Heard> HeardOf(UINT msg) {
    std::vector<Heard> out;
    for (const Heard& h : g_heard)
        if (h.msg == msg) out.push_back(h);
    return out;
}

// Private messages the test dialog procedure answers.
constexpr UINT kAnswer = WM_USER + 0x200;          // TRUE, DWL_MSGRESULT = 2 wParam + 1
constexpr UINT kUnhandled = WM_USER + 0x201;       // FALSE
constexpr UINT kTrueNoResult = WM_USER + 0x202;    // TRUE, DWL_MSGRESULT left alone
constexpr UINT kDestroySelf = WM_USER + 0x203;     // destroys its dialog, TRUE
constexpr UINT kNestedAnswer = WM_USER + 0x204;    // sets 5, then a control reports to the dialog
constexpr UINT kSpinMove = WM_USER + 0x300;        // TestSpin: tells its parent it moved to wParam

BOOL TestDlgProc(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam) {
    g_heard.push_back({'D', hDlg, wMsg, wParam, lParam});
    switch (wMsg) {
        case WM_INITDIALOG: return TRUE;
        case kAnswer: SetWindowLong(hDlg, DWL_MSGRESULT, 2 * wParam + 1); return TRUE;
        case kTrueNoResult: return TRUE;
        case kDestroySelf: DestroyWindow(hDlg); return TRUE;
        case kNestedAnswer:
            SetWindowLong(hDlg, DWL_MSGRESULT, 5);
            SendMessage(GetDlgItem(hDlg, 101), kSpinMove, 1, 0);
            return TRUE;
        case WM_VSCROLL: SetWindowLong(hDlg, DWL_MSGRESULT, 77); return TRUE;
        case WM_DESTROY: g_childrenAtDialogDestroy = GetChildWindows(hDlg, nullptr, 0); return FALSE;
        default: return FALSE;
    }
}

LONG TestSpinProc(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam) {
    g_heard.push_back({'S', hwnd, wMsg, wParam, lParam});
    if (wMsg == kSpinMove) return SendMessage(GetParent(hwnd), WM_VSCROLL, SB_THUMBPOSITION, (LONG)MAKELONG(wParam, hwnd));
    return DefWindowProc(hwnd, wMsg, wParam, lParam);
}

LONG TestRefuseProc(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam) {
    if (wMsg == WM_CREATE) return -1;
    return DefWindowProc(hwnd, wMsg, wParam, lParam);
}

// Destroys its parent when it is itself destroyed.
LONG TestKillerProc(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam) {
    if (wMsg == WM_DESTROY) DestroyWindow(GetParent(hwnd));
    return DefWindowProc(hwnd, wMsg, wParam, lParam);
}

void RegisterTestClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    ASSERT_TRUE(RegisterWindowClass("TestSpin", TestSpinProc, 8));
    ASSERT_TRUE(RegisterWindowClass("TestRefuse", TestRefuseProc, 0));
    ASSERT_TRUE(RegisterWindowClass("TestKiller", TestKillerProc, 0));
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestClasses();
        before_ = GetWin16Counts();
        mod_ = LoadLibrary(QW_DLGMOD);
        ASSERT_GT(mod_, 32) << GetLoadLibraryError();
        proc_ = MakeProcInstance<DLGPROC>(TestDlgProc, 0);
        g_heard.clear();
    }
    void TearDown() override {
        FreeLibrary(mod_);
        WIN16COUNTS now = GetWin16Counts();
        EXPECT_EQ(now.cWindows, before_.cWindows);
        EXPECT_EQ(now.cTempSelectors, before_.cTempSelectors);
    }
    HWND Open(WORD id, bool init = true, LONG lParam = 0, HWND owner = 0) {
        return CreateDialogFromTemplate(mod_, IntResource(id), owner, proc_, lParam, init);
    }
    std::vector<BYTE> TemplateBytes(WORD id) {
        RESOURCEINFO info;
        if (!FindResourceInfo(mod_, RT_DIALOG, id, &info)) return {};
        return std::vector<BYTE>(info.pData, info.pData + info.cbData);
    }

    WIN16COUNTS before_{};
    HINSTANCE mod_ = 0;
    FarProc<DLGPROC> proc_;
};

std::vector<HWND> Children(HWND h) {
    std::vector<HWND> out(GetChildWindows(h, nullptr, 0));
    GetChildWindows(h, out.data(), (WORD)out.size());
    return out;
}

// ---------------------------------------------------------------------------
// Creation from templates.

TEST_F(Dialogs, CreatedFromTheCompiledTemplateInTemplateOrder) {
    HWND d = Open(200, true, 0x12345678);
    ASSERT_NE(d, 0);
    WINDOWINFO16 wi;
    ASSERT_TRUE(GetWindowInfo16(d, &wi));
    EXPECT_STREQ(wi.pszClass, WC_DIALOG);
    EXPECT_EQ(wi.dwStyle, 0x80C800C0u);
    EXPECT_EQ(wi.x, 10);
    EXPECT_EQ(wi.y, 20);
    EXPECT_EQ(wi.cx, 197);
    EXPECT_EQ(wi.cy, 120);
    EXPECT_EQ(wi.hwndParent, 0);
    EXPECT_STREQ(GetWindowTextNative(d), "Test \"dialog\"");
    EXPECT_EQ((DWORD)GetWindowLong(d, DWL_DLGPROC), DWORD{proc_.raw});

    struct Want {
        WORD id;
        const char* cls;
        DWORD style;
        const char* text;
        SHORT x, y, cx, cy;
    };
    const Want want[] = {
        {0xFFFF, "STATIC", 0x50020000, "&Length (1 - 9):", 6, 14, 110, 8},
        {100, "EDIT", 0x50810000, "", 139, 12, 42, 12},
        {101, "TestSpin", 0x50004013, "", 182, 12, 7, 12},
        {0xFFFF, "BUTTON", 0x50000007, "&Insert at", 6, 34, 184, 28},
        {150, "BUTTON", 0x50000009, "Start", 15, 45, 62, 10},
        {151, "BUTTON", 0x50000009, "End", 83, 45, 62, 10},
        {152, "BUTTON", 0x50000009, "Cursor", 151, 45, 34, 10},
        {160, "BUTTON", 0x50030009, "Left", 6, 66, 40, 10},
        {161, "BUTTON", 0x50000009, "Right", 50, 66, 40, 10},
        {120, "BUTTON", 0x50030003, "&Wet", 6, 80, 40, 10},
        {121, "BUTTON", 0x50010002, "Plain", 50, 80, 40, 10},
        {122, "BUTTON", 0x58010003, "Off", 94, 80, 40, 10},
        {123, "BUTTON", 0x50010006, "Three", 138, 80, 40, 10},
        {110, "STATIC", 0x50020002, "12,345", 150, 96, 40, 8},
    };
    std::vector<HWND> kids = Children(d);
    ASSERT_EQ(kids.size(), std::size(want));
    HFONT font = (HFONT)SendMessage(d, WM_GETFONT, 0, 0);
    FONTINFO16 fi;
    ASSERT_TRUE(GetFontInfo16(font, &fi));
    EXPECT_STREQ(fi.pszFace, "MS Sans Serif");
    EXPECT_EQ(fi.nPointSize, 8);
    for (size_t i = 0; i < kids.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(GetWindowInfo16(kids[i], &wi));
        EXPECT_EQ(wi.wId, want[i].id);
        EXPECT_STREQ(wi.pszClass, want[i].cls);
        EXPECT_EQ(wi.dwStyle, want[i].style);
        EXPECT_STREQ(GetWindowTextNative(kids[i]), want[i].text);
        EXPECT_EQ(wi.x, want[i].x);
        EXPECT_EQ(wi.y, want[i].y);
        EXPECT_EQ(wi.cx, want[i].cx);
        EXPECT_EQ(wi.cy, want[i].cy);
        EXPECT_EQ(wi.hwndParent, d);
        EXPECT_EQ(GetParent(kids[i]), d);
        EXPECT_EQ(wi.fEnabled, want[i].id != 122);
        EXPECT_EQ(SendMessage(kids[i], WM_GETFONT, 0, 0), font);
    }
    EXPECT_EQ(GetDlgItem(d, 151), kids[5]);
    EXPECT_EQ(GetDlgItem(d, -1), kids[0]);  // the first of several
    EXPECT_EQ(GetDlgItem(d, 999), 0);
    EXPECT_EQ(GetDlgCtrlID(kids[2]), 101);

    // The dialog procedure heard nothing before WM_INITDIALOG, which names
    // the first enabled tab stop and carries the host's parameter.
    ASSERT_FALSE(g_heard.empty());
    const Heard& first = *std::find_if(g_heard.begin(), g_heard.end(), [](const Heard& h) { return h.who == 'D'; });
    EXPECT_EQ(first.msg, (UINT)WM_INITDIALOG);
    EXPECT_EQ(first.wParam, kids[1]);
    EXPECT_EQ(first.lParam, 0x12345678);
    EXPECT_EQ(HeardOf(WM_INITDIALOG).size(), 1u);
    // The spinner heard its creation and its font.
    EXPECT_EQ(HeardOf(WM_CREATE).size(), 1u);
    ASSERT_EQ(HeardOf(WM_SETFONT).size(), 1u);
    EXPECT_EQ(HeardOf(WM_SETFONT)[0].wParam, font);

    EXPECT_EQ(GetWin16Counts().cWindows, before_.cWindows + 15);
    EXPECT_TRUE(DestroyWindow(d));
    for (HWND k : kids) EXPECT_FALSE(IsWindow(k));
}

TEST_F(Dialogs, InitialisationOnlyWhenAskedSoTheHostCanSetLongsFirst) {
    HWND d = Open(200, false, 5);
    ASSERT_NE(d, 0);
    EXPECT_TRUE(HeardOf(WM_INITDIALOG).empty());
    for (const Heard& h : g_heard) EXPECT_NE(h.who, 'D') << h.msg;
    SetWindowLong(d, DWL_USER, 0x11223344);
    EXPECT_EQ(SendMessage(d, WM_INITDIALOG, 0, 5), TRUE);
    EXPECT_EQ(GetWindowLong(d, DWL_USER), 0x11223344);
    EXPECT_EQ(HeardOf(WM_INITDIALOG).size(), 1u);
    DestroyWindow(d);

    // A template without a font or controls; the owner is kept.
    HWND owner = CreateWindowNative("STATIC", "owner", WS_POPUP, 0, 0, 1, 1, 0, 0);
    HWND e = Open(201, true, 0, owner);
    ASSERT_NE(e, 0);
    EXPECT_EQ(GetChildWindows(e, nullptr, 0), 0);
    EXPECT_EQ(SendMessage(e, WM_GETFONT, 0, 0), 0);
    EXPECT_EQ(GetParent(e), owner);
    EXPECT_EQ(GetChildWindows(owner, nullptr, 0), 0);  // owned, not a child
    EXPECT_EQ(HeardOf(WM_INITDIALOG)[0].wParam, 0);    // no tab stop
    DestroyWindow(owner);                              // takes its dialog along
    EXPECT_FALSE(IsWindow(e));
}

TEST_F(Dialogs, MissingUnknownAndRefusedTemplatesMakeNothing) {
    HINSTANCE other = LoadLibrary(QW_TESTMOD);
    ASSERT_GT(other, 32);
    FarString name("NAMED");
    struct Case {
        const char* what;
        HINSTANCE mod;
        LPCSTR tmpl;
        HWND owner;
    };
    const Case cases[] = {
        {"no such template", mod_, IntResource(999), 0},
        {"template of 5 bytes", other, IntResource(100), 0},
        {"no such module", 0, IntResource(200), 0},
        {"a template by name", mod_, name, 0},
        {"unregistered control class", mod_, IntResource(202), 0},
        {"control refuses creation", mod_, IntResource(203), 0},
        {"owner is no window", mod_, IntResource(200), 0x7777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CreateDialogFromTemplate(c.mod, c.tmpl, c.owner, proc_, 0, true), 0);
        EXPECT_EQ(GetWin16Counts().cWindows, before_.cWindows);
    }
    EXPECT_TRUE(HeardOf(WM_INITDIALOG).empty());
    FreeLibrary(other);
}

// A template built by hand: one control whose class and creation data are
// given.
std::vector<BYTE> HandTemplate(BYTE classByte, const char* className, BYTE cbData, BYTE menu = 0) {
    dlgtemplate::Template t;
    t.style = 0x80C80080;  // without DS_SETFONT
    t.x = 1;
    t.y = 2;
    t.cx = 30;
    t.cy = 40;
    t.caption = "Hand";
    dlgtemplate::Item it;
    it.x = 3;
    it.y = 4;
    it.cx = 5;
    it.cy = 6;
    it.id = 42;
    it.style = 0x50000000;
    if (className) it.cls = className;
    else it.ordinal = classByte;
    it.text = "text";
    it.data.assign(cbData, 0xEE);
    t.items.push_back(it);
    std::vector<BYTE> bytes = dlgtemplate::Write(t);
    bytes[dlgtemplate::kMenu] = menu;
    return bytes;
}

TEST_F(Dialogs, DamagedTemplatesAreRefusedWithoutACrash) {
    // Every proper prefix of a good template lacks something it needs.
    std::vector<BYTE> good = TemplateBytes(200);
    ASSERT_GT(good.size(), 100u);
    for (size_t n = 0; n < good.size(); ++n)
        ASSERT_EQ(CreateDialogIndirectNative(good.data(), (DWORD)n, 0, proc_, 0, true), 0) << n << " bytes";
    EXPECT_EQ(GetWin16Counts().cWindows, before_.cWindows);
    HWND whole = CreateDialogIndirectNative(good.data(), (DWORD)good.size(), 0, proc_, 0, true);
    EXPECT_NE(whole, 0);
    DestroyWindow(whole);

    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        bool made;
    };
    std::vector<BYTE> moreItems = good;
    moreItems[dlgtemplate::kCount] = (BYTE)(moreItems[dlgtemplate::kCount] + 1);
    std::vector<BYTE> noNul = good;
    for (size_t i = good.size() - 12; i < good.size(); ++i) noNul[i] = 'A';
    const Case cases[] = {
        {"static by ordinal, creation data skipped", HandTemplate(0x82, nullptr, 3), true},
        {"class by name", HandTemplate(0, "Static", 0), true},
        {"ordinal class 0x83", HandTemplate(0x83, nullptr, 0), false},
        {"empty class name", HandTemplate(0, "", 0), false},
        {"a menu", HandTemplate(0x82, nullptr, 0, 1), false},
        {"creation data past the end", [] {
             std::vector<BYTE> t = HandTemplate(0x82, nullptr, 3);
             t.pop_back();
             return t;
         }(),
         false},
        {"one item more than present", moreItems, false},
        {"last strings without NUL", noNul, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND d = CreateDialogIndirectNative(c.bytes.data(), (DWORD)c.bytes.size(), 0, proc_, 0, true);
        EXPECT_EQ(d != 0, c.made);
        if (d) {
            HWND k = GetDlgItem(d, 42);
            ASSERT_NE(k, 0);
            EXPECT_STREQ(GetWindowTextNative(k), "text");
            WINDOWINFO16 wi;
            ASSERT_TRUE(GetWindowInfo16(k, &wi));
            EXPECT_STREQ(wi.pszClass, "STATIC");
            EXPECT_EQ(wi.dwStyle, 0x50000000u);
            EXPECT_EQ(wi.cy, 6);
            DestroyWindow(d);
        }
    }
    EXPECT_EQ(CreateDialogIndirectNative(nullptr, 10, 0, proc_, 0, true), 0);

    // Random damage: whatever comes of it, nothing crashes and nothing is left.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::vector<BYTE> t = good;
        int flips = 1 + (int)(rng() % 4);
        for (int f = 0; f < flips; ++f) t[rng() % t.size()] = (BYTE)rng();
        DWORD cb = (DWORD)(t.size() - rng() % 3);
        if (HWND d = CreateDialogIndirectNative(t.data(), cb, 0, proc_, 0, true)) DestroyWindow(d);
    }
    EXPECT_EQ(GetWin16Counts().cWindows, before_.cWindows);
}

// ---------------------------------------------------------------------------
// Messages, results and window longs.

TEST_F(Dialogs, MessagesReachTheDialogProcedureAndAnswerThroughMsgResult) {
    HWND d = Open(200);
    ASSERT_NE(d, 0);
    EXPECT_EQ(SendMessage(d, kAnswer, 20, 0), 41);
    EXPECT_EQ(GetWindowLong(d, DWL_MSGRESULT), 41);
    // TRUE without a result of its own answers 0, not the last one.
    EXPECT_EQ(SendMessage(d, kTrueNoResult, 0, 0), 0);
    // FALSE: default processing answers (the caption's length).
    EXPECT_EQ(SendMessage(d, kUnhandled, 0, 0), 0);
    EXPECT_EQ(SendMessage(d, WM_GETTEXTLENGTH, 0, 0), 13);
    EXPECT_EQ(HeardOf(WM_GETTEXTLENGTH).size(), 1u);  // offered to the procedure first
    // A control reports a move to its dialog: WM_VSCROLL with its position
    // and window; the dialog's answer comes back.
    HWND spin = GetDlgItem(d, 101);
    EXPECT_EQ(SendMessage(spin, kSpinMove, 0xFFF6, 0), 77);
    std::vector<Heard> scroll = HeardOf(WM_VSCROLL);
    ASSERT_EQ(scroll.size(), 1u);
    EXPECT_EQ(scroll[0].hwnd, d);
    EXPECT_EQ(scroll[0].wParam, SB_THUMBPOSITION);
    EXPECT_EQ(LOWORD((DWORD)scroll[0].lParam), 0xFFF6);
    EXPECT_EQ(HIWORD((DWORD)scroll[0].lParam), spin);
    EXPECT_EQ(GetDlgCtrlID(HIWORD((DWORD)scroll[0].lParam)), 101);
    // A message nested in another does not take the outer one's answer.
    EXPECT_EQ(SendMessage(d, kNestedAnswer, 0, 0), 5);
    EXPECT_EQ(HeardOf(WM_VSCROLL).size(), 2u);
    // A dialog procedure may destroy its dialog while it answers.
    EXPECT_EQ(SendMessage(d, kDestroySelf, 0, 0), 0);
    EXPECT_FALSE(IsWindow(d));
    EXPECT_FALSE(IsWindow(spin));
}

TEST_F(Dialogs, WindowLongsEnableStateAndParents) {
    HWND d = Open(200);
    HWND edit = GetDlgItem(d, 100), spin = GetDlgItem(d, 101);
    // Dialog longs: byte indices into DLGWINDOWEXTRA bytes.
    EXPECT_EQ(SetWindowLong(d, DWL_USER, -5), 0);
    EXPECT_EQ(SetWindowLong(d, DWL_USER, 0x01020304), -5);
    EXPECT_EQ(GetWindowLong(d, DWL_USER), 0x01020304);
    EXPECT_EQ(GetWindowLong(d, DWL_USER + 1), 0x00010203);  // overlapping, as byte offsets do
    EXPECT_EQ(SetWindowLong(d, DLGWINDOWEXTRA - 4, 9), 0);
    EXPECT_EQ(GetWindowLong(d, DLGWINDOWEXTRA - 4), 9);
    EXPECT_EQ(SetWindowLong(d, DLGWINDOWEXTRA - 3, 9), 0);  // past the end: nothing
    EXPECT_EQ(GetWindowLong(d, DLGWINDOWEXTRA - 3), 0);
    EXPECT_EQ(GetWindowLong(d, -20), 0);
    // A registered class's own bytes; the built-in controls have none.
    EXPECT_EQ(SetWindowLong(spin, 4, 0x7FFF0001), 0);
    EXPECT_EQ(GetWindowLong(spin, 4), 0x7FFF0001);
    EXPECT_EQ(GetWindowLong(spin, 5), 0);
    EXPECT_EQ(SetWindowLong(edit, 0, 1), 0);
    EXPECT_EQ(GetWindowLong(edit, 0), 0);
    // Style and id.
    EXPECT_EQ((DWORD)GetWindowLong(edit, GWL_STYLE), 0x50810000u);
    EXPECT_EQ(GetWindowLong(edit, GWL_ID), 100);
    EXPECT_EQ(SetWindowLong(edit, GWL_ID, 105), 100);
    EXPECT_EQ(GetDlgItem(d, 105), edit);
    EXPECT_EQ(GetDlgItem(d, 100), 0);
    SetWindowLong(edit, GWL_ID, 100);

    // EnableWindow answers whether the window was disabled before, keeps
    // WS_DISABLED in the style and tells the window when it changes.
    g_heard.clear();
    EXPECT_FALSE(EnableWindow(spin, FALSE));
    EXPECT_FALSE(IsWindowEnabled(spin));
    EXPECT_TRUE(GetWindowLong(spin, GWL_STYLE) & WS_DISABLED);
    EXPECT_TRUE(EnableWindow(spin, FALSE));
    EXPECT_TRUE(EnableWindow(spin, TRUE));
    EXPECT_TRUE(IsWindowEnabled(spin));
    std::vector<Heard> enable = HeardOf(WM_ENABLE);
    ASSERT_EQ(enable.size(), 2u);
    EXPECT_EQ(enable[0].wParam, FALSE);
    EXPECT_EQ(enable[1].wParam, TRUE);
    EXPECT_TRUE(EnableWindow(GetDlgItem(d, 122), TRUE));  // disabled by its template
    DestroyWindow(d);
}

TEST_F(Dialogs, DestroyTellsTheWindowFirstThenItsChildren) {
    HWND d = Open(200);
    HWND spin = GetDlgItem(d, 101);
    g_heard.clear();
    g_childrenAtDialogDestroy = 0xFFFF;
    EXPECT_TRUE(DestroyWindow(d));
    std::vector<Heard> destroy = HeardOf(WM_DESTROY);
    ASSERT_EQ(destroy.size(), 2u);
    EXPECT_EQ(destroy[0].hwnd, d);
    EXPECT_EQ(destroy[1].hwnd, spin);
    EXPECT_EQ(g_childrenAtDialogDestroy, 14);
    EXPECT_FALSE(DestroyWindow(d));
    EXPECT_EQ(GetWin16Counts().cWindows, before_.cWindows);

    // A child destroyed alone leaves its parent's list.
    d = Open(200);
    EXPECT_TRUE(DestroyWindow(GetDlgItem(d, 100)));
    EXPECT_EQ(GetChildWindows(d, nullptr, 0), 13);
    EXPECT_EQ(GetDlgItem(d, 100), 0);
    DestroyWindow(d);
}

TEST_F(Dialogs, StaleHandlesAreNoWindow) {
    HWND d = Open(200);
    HWND edit = GetDlgItem(d, 100), check = GetDlgItem(d, 120);
    DestroyWindow(d);
    FarBuffer buf(16);
    for (HWND h : {d, edit, check, (HWND)0}) {
        SCOPED_TRACE(h);
        EXPECT_FALSE(IsWindow(h));
        EXPECT_EQ(SendMessage(h, WM_GETTEXTLENGTH, 0, 0), 0);
        EXPECT_EQ(DefWindowProc(h, WM_GETTEXTLENGTH, 0, 0), 0);
        EXPECT_EQ(GetWindowLong(h, GWL_STYLE), 0);
        EXPECT_EQ(SetWindowLong(h, GWL_STYLE, 1), 0);
        EXPECT_EQ(EnableWindow(h, FALSE), 0);
        EXPECT_FALSE(IsWindowEnabled(h));
        EXPECT_EQ(GetDlgCtrlID(h), 0);
        EXPECT_EQ(GetParent(h), 0);
        EXPECT_EQ(GetDlgItem(h, 100), 0);
        EXPECT_EQ(IsDlgButtonChecked(h, 120), 0u);
        CheckDlgButton(h, 120, 1);
        SetDlgItemText(h, 100, FarString("x"));
        EXPECT_EQ(GetDlgItemText(h, 100, buf.far(), 16), 0);
        EXPECT_EQ(buf.str(), "");
        WINDOWINFO16 wi;
        EXPECT_FALSE(GetWindowInfo16(h, &wi));
        EXPECT_STREQ(GetWindowTextNative(h), "");
        SetWindowTextNative(h, "x");
        EXPECT_EQ(GetChildWindows(h, nullptr, 0), 0);
        EXPECT_FALSE(ClickButtonNative(h));
        EXPECT_FALSE(TypeTextNative(h, "1"));
        EXPECT_FALSE(DestroyWindow(h));
    }
    EXPECT_EQ(GetWin16Counts().cWindows, before_.cWindows);
    // New windows do not take the handles of the ones that went.
    std::vector<HWND> made;
    for (int i = 0; i < 300; ++i) {
        HWND h = CreateWindowNative("STATIC", "", WS_POPUP, 0, 0, 1, 1, 0, 0);
        ASSERT_NE(h, 0);
        EXPECT_NE(h, d);
        EXPECT_NE(h, edit);
        made.push_back(h);
    }
    for (HWND h : made) DestroyWindow(h);
}

// ---------------------------------------------------------------------------
// Controls: texts, check boxes, radio groups, clicks and typing.

TEST_F(Dialogs, ItemTextsKeepToTheirLimits) {
    HWND d = Open(200);
    SetDlgItemText(d, 100, FarString("0.28999"));
    EXPECT_STREQ(GetWindowTextNative(GetDlgItem(d, 100)), "0.28999");
    struct Case {
        SHORT cbMax;
        size_t cbBuffer;
        SHORT length;
        const char* text;
    };
    const Case cases[] = {
        {12, 12, 7, "0.28999"},  // fits
        {5, 12, 4, "0.28"},      // cut to cbMax - 1
        {8, 8, 7, "0.28999"},    // exactly: the NUL is the last byte
        {1, 4, 0, ""},           // room for the NUL only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cbMax);
        FarBuffer buf(c.cbBuffer);
        EXPECT_EQ(GetDlgItemText(d, 100, buf.far(), c.cbMax), c.length);
        EXPECT_EQ(buf.str(), c.text);
        EXPECT_TRUE(buf.GuardIntact());
    }
    {
        FarBuffer buf(4);
        EXPECT_EQ(GetDlgItemText(d, 100, buf.far(), 0), 0);  // nothing written at all
        EXPECT_EQ(GetDlgItemText(d, 100, buf.far(), -3), 0);
        EXPECT_EQ(buf.at(0), kGuard);
        EXPECT_EQ(GetDlgItemText(d, 999, buf.far(), 4), 0);  // no such control: empty
        EXPECT_EQ(buf.str(), "");
        EXPECT_TRUE(buf.GuardIntact());
    }
    EXPECT_EQ(SendMessage(GetDlgItem(d, 100), WM_GETTEXTLENGTH, 0, 0), 7);
    SetDlgItemText(d, 100, LPCSTR());  // a null text empties
    EXPECT_STREQ(GetWindowTextNative(GetDlgItem(d, 100)), "");
    // Native texts reach the class through WM_SETTEXT.
    g_heard.clear();
    SetWindowTextNative(GetDlgItem(d, 101), "spun");
    EXPECT_EQ(HeardOf(WM_SETTEXT).size(), 1u);
    EXPECT_STREQ(GetWindowTextNative(GetDlgItem(d, 101)), "spun");
    DestroyWindow(d);
}

TEST_F(Dialogs, TextCallsFaultInsteadOfPassingASelectorsLimit) {
    HWND d = Open(200);
    SetDlgItemText(d, 100, FarString("1"));
    FarBuffer small(8);
    // The buffer is stated as 12 bytes but its selector has 8: a fault,
    // even though the text would fit.
    EXPECT_DEATH(GetDlgItemText(d, 100, small.far(), 12), "GetDlgItemText buffer .*pass the selector's limit");
    EXPECT_DEATH(SendMessage(GetDlgItem(d, 100), WM_GETTEXT, 12, (LONG)small.far().raw), "WM_GETTEXT buffer");
    FarString open("unterminated", false);
    EXPECT_DEATH(SetDlgItemText(d, 100, open), "WM_SETTEXT text .*no terminating NUL");
    DestroyWindow(d);
}

TEST_F(Dialogs, TypingKeepsToTheEditLimitAndTellsTheDialog) {
    HWND d = Open(200);
    HWND edit = GetDlgItem(d, 100);
    SendMessage(edit, EM_LIMITTEXT, 11, 0);
    g_heard.clear();
    EXPECT_TRUE(TypeTextNative(edit, "123456789012345"));
    EXPECT_STREQ(GetWindowTextNative(edit), "12345678901");
    std::vector<Heard> cmd = HeardOf(WM_COMMAND);
    ASSERT_EQ(cmd.size(), 1u);
    EXPECT_EQ(cmd[0].wParam, 100);
    EXPECT_EQ((DWORD)cmd[0].lParam, MAKELONG(edit, EN_CHANGE));
    // The program's own texts are not limited.
    SetDlgItemText(d, 100, FarString("123456789012345"));
    EXPECT_STREQ(GetWindowTextNative(edit), "123456789012345");
    // Only enabled edit controls take typing.
    EXPECT_FALSE(TypeTextNative(GetDlgItem(d, 110), "1"));
    EnableWindow(edit, FALSE);
    EXPECT_FALSE(TypeTextNative(edit, "1"));
    DestroyWindow(d);
}

TEST_F(Dialogs, ClicksWorkCheckBoxesAndRadioGroupsAsAPersonWould) {
    HWND d = Open(200);
    auto checked = [&](SHORT id) { return IsDlgButtonChecked(d, id); };
    CheckDlgButton(d, 160, BST_CHECKED);  // the other radio group
    CheckRadioButton(d, 150, 152, 152);
    EXPECT_EQ(checked(152), 1u);

    struct Step {
        SHORT click;
        bool taken;
        std::vector<UINT> states;  // of 150 151 152 160 161 120 121 122 123 afterwards
    };
    const Step steps[] = {
        {151, true, {0, 1, 0, 1, 0, 0, 0, 0, 0}},   // its group only: 160 stays
        {150, true, {1, 0, 0, 1, 0, 0, 0, 0, 0}},
        {150, true, {1, 0, 0, 1, 0, 0, 0, 0, 0}},   // clicking the checked one keeps it
        {161, true, {1, 0, 0, 0, 1, 0, 0, 0, 0}},   // the group from 160 (WS_GROUP)
        {120, true, {1, 0, 0, 0, 1, 1, 0, 0, 0}},   // automatic check box toggles
        {120, true, {1, 0, 0, 0, 1, 0, 0, 0, 0}},
        {121, true, {1, 0, 0, 0, 1, 0, 0, 0, 0}},   // a plain check box is the program's to set
        {122, false, {1, 0, 0, 0, 1, 0, 0, 0, 0}},  // disabled
        {123, true, {1, 0, 0, 0, 1, 0, 0, 0, 1}},   // three states in turn
        {123, true, {1, 0, 0, 0, 1, 0, 0, 0, 2}},
        {123, true, {1, 0, 0, 0, 1, 0, 0, 0, 0}},
        {-1, false, {1, 0, 0, 0, 1, 0, 0, 0, 0}},   // the first -1 is a label
        {110, false, {1, 0, 0, 0, 1, 0, 0, 0, 0}},  // a static value text
    };
    const SHORT ids[] = {150, 151, 152, 160, 161, 120, 121, 122, 123};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.click);
        g_heard.clear();
        HWND h = GetDlgItem(d, s.click);
        EXPECT_EQ(ClickButtonNative(h), s.taken);
        for (size_t i = 0; i < std::size(ids); ++i) EXPECT_EQ(checked(ids[i]), s.states[i]) << ids[i];
        std::vector<Heard> cmd = HeardOf(WM_COMMAND);
        if (s.taken) {
            ASSERT_EQ(cmd.size(), 1u);
            EXPECT_EQ(cmd[0].hwnd, d);
            EXPECT_EQ(cmd[0].wParam, (WORD)s.click);
            EXPECT_EQ((DWORD)cmd[0].lParam, MAKELONG(h, BN_CLICKED));
        } else {
            EXPECT_TRUE(cmd.empty());
        }
    }
    // The group box is no button a person can press.
    HWND kids[4];
    GetChildWindows(d, kids, 4);
    EXPECT_FALSE(ClickButtonNative(kids[3]));

    // Check states by program: two-state buttons hold 0 or 1, three-state
    // ones 0, 1 or 2; buttons that cannot be checked hold nothing.
    CheckDlgButton(d, 120, 7);
    EXPECT_EQ(checked(120), 1u);
    CheckDlgButton(d, 123, 7);
    EXPECT_EQ(checked(123), 2u);
    SendMessage(kids[3], BM_SETCHECK, 1, 0);
    EXPECT_EQ(SendMessage(kids[3], BM_GETCHECK, 0, 0), 0);
    // CheckRadioButton touches only its range.
    CheckRadioButton(d, 150, 152, 151);
    EXPECT_EQ(checked(150), 0u);
    EXPECT_EQ(checked(151), 1u);
    EXPECT_EQ(checked(161), 1u);
    DestroyWindow(d);
}

// ---------------------------------------------------------------------------
// Windows made directly, classes, fonts, beeps and time.

TEST(Windows, ClassesAndDirectCreation) {
    RegisterTestClasses();
    WIN16COUNTS before = GetWin16Counts();
    EXPECT_FALSE(RegisterWindowClass("testspin", TestSpinProc, 0));  // names ignore case
    EXPECT_FALSE(RegisterWindowClass("Button", TestSpinProc, 0));
    EXPECT_FALSE(RegisterWindowClass("", TestSpinProc, 0));
    EXPECT_FALSE(RegisterWindowClass("TestNull", nullptr, 0));
    EXPECT_FALSE(RegisterWindowClass("TestNegative", TestSpinProc, -1));

    EXPECT_EQ(CreateWindowNative("NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, 0, 0), 0);
    EXPECT_EQ(CreateWindowNative("STATIC", "", WS_CHILD, 0, 0, 1, 1, 0, 0), 0);  // a child needs a parent
    EXPECT_EQ(CreateWindowNative("STATIC", "", WS_CHILD, 0, 0, 1, 1, 0x7777, 0), 0);
    HWND top = CreateWindowNative("static", "top", WS_POPUP, 1, 2, 3, 4, 0, 0);
    ASSERT_NE(top, 0);
    HWND a = CreateWindowNative("BUTTON", "a", WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 1, 1, top, 7);
    HWND b = CreateWindowNative("testspin", "b", WS_CHILD, 0, 0, 1, 1, top, 8);
    HWND c = CreateWindowNative("EDIT", "c", WS_CHILD, 0, 0, 1, 1, b, 9);  // a grandchild
    EXPECT_EQ(CreateWindowNative("TestRefuse", "", WS_CHILD, 0, 0, 1, 1, top, 10), 0);
    EXPECT_EQ(Children(top), (std::vector<HWND>{a, b}));
    EXPECT_EQ(GetParent(c), b);
    WINDOWINFO16 wi;
    ASSERT_TRUE(GetWindowInfo16(b, &wi));
    EXPECT_STREQ(wi.pszClass, "TestSpin");
    EXPECT_EQ(GetWin16Counts().cWindows, before.cWindows + 4);
    // A button outside a dialog toggles and tells its parent.
    EXPECT_TRUE(ClickButtonNative(a));
    EXPECT_EQ(SendMessage(a, BM_GETCHECK, 0, 0), 1);
    // Menus go with their window.
    EXPECT_TRUE(SetMenu(top, 33));
    EXPECT_EQ(GetMenu(top), 33);
    EXPECT_TRUE(DestroyWindow(top));
    EXPECT_EQ(GetMenu(top), 0);
    EXPECT_FALSE(IsWindow(c));
    EXPECT_EQ(GetWin16Counts().cWindows, before.cWindows);

    // Destruction that sets off more destruction: a child whose going takes
    // its parent (and the parent's other children) with it.
    top = CreateWindowNative("STATIC", "", WS_POPUP, 0, 0, 1, 1, 0, 0);
    HWND killer = CreateWindowNative("TestKiller", "", WS_CHILD, 0, 0, 1, 1, top, 1);
    HWND sibling = CreateWindowNative("EDIT", "", WS_CHILD, 0, 0, 1, 1, top, 2);
    EXPECT_TRUE(DestroyWindow(killer));
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(sibling));
    EXPECT_EQ(GetWin16Counts().cWindows, before.cWindows);
    // The same when the parent goes first: the child's attempt is refused.
    top = CreateWindowNative("STATIC", "", WS_POPUP, 0, 0, 1, 1, 0, 0);
    CreateWindowNative("TestKiller", "", WS_CHILD, 0, 0, 1, 1, top, 1);
    EXPECT_TRUE(DestroyWindow(top));
    EXPECT_EQ(GetWin16Counts().cWindows, before.cWindows);
}

TEST(Windows, FontsBeepsAndTicks) {
    HFONT f = CreateFontNative("MS Sans Serif", 8);
    ASSERT_NE(f, 0);
    EXPECT_EQ(CreateFontNative("MS Sans Serif", 8), f);
    EXPECT_NE(CreateFontNative("MS Sans Serif", 8, true), f);
    EXPECT_NE(CreateFontNative("MS Sans Serif", 10), f);
    EXPECT_EQ(CreateFontNative("", 8), 0);
    FONTINFO16 fi;
    EXPECT_FALSE(GetFontInfo16(0, &fi));
    EXPECT_FALSE(GetFontInfo16(0xFFFF, &fi));

    DWORD beeps = GetBeepCount();
    MessageBeep(0);
    MessageBeep(MB_ICONSTOP);
    EXPECT_EQ(GetBeepCount(), beeps + 2);

    TICKSOURCE fixed = [] { return (DWORD)123456; };
    EXPECT_EQ(SetTickCountSource(fixed), nullptr);
    EXPECT_EQ(GetTickCount(), 123456u);
    EXPECT_EQ(SetTickCountSource(nullptr), fixed);
    DWORD t0 = GetTickCount();
    EXPECT_LT(GetTickCount() - t0, 1000u);  // the clock again
}

}  // namespace
