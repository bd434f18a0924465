// Windows and dialogs of the platform layer, headless.
//
// A table maps 16-bit handles to window records: class, text, style, id,
// position and size, parent (children) or owner (popups), children in
// creation order, window longs and the few states of the built-in controls.
// Messages are delivered synchronously to the class's window procedure; the
// dialog class hands them to the dialog's procedure first (a far code pointer
// of the plug-in, called through ResolveProc) and gives them default
// processing when it answers FALSE.
//
// Window procedures may create and destroy windows while they run, so no
// record is held across a call into one: every step looks its window up
// again by handle. Nothing here lets an exception out to its caller; one
// turns into the call's failure answer.
#include "win16/window.h"

#include <time.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/byteorder.h"
#include "win16/dlgtemplate.h"
#include "win16/module.h"
#include "win16/selector_table.h"

namespace {

// Upper bound that RegisterWindowClass sets on the extra bytes of a new class. The built-in
// classes go in through State::Add and do not pass this check.
constexpr SHORT kMaxClassExtra = 256;
constexpr WORD kEditDefaultLimit = 30000;  // characters, as the platform's edit control
// A font handle is the 1-based position in State::fonts, so this cap keeps handles well within 16
// bits.
constexpr size_t kMaxFonts = 4096;

// Lets the native input and dialog code tell the built-in controls apart without comparing names.
// Classes registered from outside are Other, so ClickButtonNative and TypeTextNative refuse their
// windows.
enum class ClassKind { Other, Static, Edit, Button, Dialog };

// Each class sits in its own heap block and is never removed, so the pointers in Window::cls stay
// valid while the class list grows.
struct WindowClass {
    std::string name;
    WNDPROC* proc;
    WORD cbExtra;
    ClassKind kind;
};

// The record of one window, owned by State::windows. A Window pointer is good until the record is
// erased, which can happen during a message; after sending one, look the handle up again. At most
// one of parent and owner is set, depending on WS_CHILD.
struct Window {
    HWND hwnd = 0;
    const WindowClass* cls = nullptr;
    std::string text;
    DWORD style = 0;
    WORD id = 0;
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    HWND parent = 0;  // child windows
    HWND owner = 0;   // popups
    // The order matters: GetDlgItem returns the first match in it, and radio button groups are
    // runs of neighbours in it.
    std::vector<HWND> children;
    std::vector<BYTE> extra;
    HFONT font = 0;
    WORD check = BST_UNCHECKED;     // check boxes and radio buttons
    WORD limit = kEditDefaultLimit;  // edit controls
    int dialogDepth = 0;             // dialogs: messages in the dialog procedure now
    // Set before DestroyImpl runs on the window. It makes a second DestroyWindow answer FALSE and
    // makes the loops of DestroyImpl pass the window by, which is what ends the recursion.
    bool destroying = false;
};

struct FontRecord {
    std::string face;
    SHORT points;
    bool bold;
};

LONG StaticProc(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam);
LONG EditProc(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam);
LONG ButtonProc(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam);
LONG DialogProc(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam);

// Everything the window layer remembers, held in one object reached through S().
struct State {
    std::vector<std::unique_ptr<WindowClass>> classes;
    std::map<HWND, std::unique_ptr<Window>> windows;
    // The handle given out last. The search for a new one starts after it, so a freed handle is
    // not reused at once and a stale copy of it tends to find nothing.
    HWND lastHandle = 0;
    std::map<HWND, HMENU> menus;
    std::vector<FontRecord> fonts;
    DWORD beeps = 0;
    bool audible = false;
    TICKSOURCE tickSource = nullptr;

    // Uses Add on this object and must not call S(), because S() is still constructing the state
    // at this point. The dialog class gets DLGWINDOWEXTRA bytes per window, which hold the DWL_
    // values.
    State() {
        Add("STATIC", StaticProc, 0, ClassKind::Static);
        Add("EDIT", EditProc, 0, ClassKind::Edit);
        Add("BUTTON", ButtonProc, 0, ClassKind::Button);
        Add(WC_DIALOG, DialogProc, DLGWINDOWEXTRA, ClassKind::Dialog);
    }
    // Does not look for duplicates; RegisterWindowClass does that before it calls here.
    void Add(const char* name, WNDPROC* proc, WORD cbExtra, ClassKind kind) {
        classes.push_back(std::make_unique<WindowClass>(WindowClass{name, proc, cbExtra, kind}));
    }
};

// Built on first use, so the built-in classes exist before the first lookup, whatever the order in
// which static objects are initialised.
State& S() {
    static State state;
    return state;
}

// Folds ASCII letters only, so "Edit" equals "EDIT" while bytes above 127 must match exactly.
// Names of different length differ at the NUL of the shorter one, so neither string is read past
// its end.
bool SameName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = (unsigned char)*a, cb = (unsigned char)*b;
        if (ca >= 'a' && ca <= 'z') ca = (unsigned char)(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z') cb = (unsigned char)(cb - 'a' + 'A');
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

const WindowClass* FindClass(const char* name) {
    if (!name) return nullptr;
    for (const auto& c : S().classes)
        if (SameName(c->name.c_str(), name)) return c.get();
    return nullptr;
}

// Handle 0 gives null like an unknown handle, so callers can pass a parent or owner field without
// testing it first.
Window* Find(HWND hwnd) {
    if (hwnd == 0) return nullptr;
    auto& windows = S().windows;
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : it->second.get();
}

// Window longs at non-negative indices: little-endian bytes of the class's
// extra area.
bool ExtraRange(const Window& w, SHORT nIndex) { return nIndex >= 0 && (size_t)nIndex + 4 <= w.extra.size(); }

// An index whose four bytes do not fit in the extra area reads as 0. With 4 extra bytes index 0
// fits (0 + 4 <= 4) and index 1 does not.
LONG GetExtra(const Window& w, SHORT nIndex) {
    if (!ExtraRange(w, nIndex)) return 0;
    const BYTE* p = &w.extra[(size_t)nIndex];
    return (LONG)qw::Le32(p);
}

// Stores the low byte first, to match Le32 in GetExtra: 0x12345678 becomes 78 56 34 12. A write
// outside the extra area is dropped.
void SetExtra(Window& w, SHORT nIndex, LONG lValue) {
    if (!ExtraRange(w, nIndex)) return;
    BYTE* p = &w.extra[(size_t)nIndex];
    DWORD v = (DWORD)lValue;
    for (int i = 0; i < 4; ++i) p[i] = (BYTE)(v >> (8 * i));
}

WORD ButtonType(DWORD style) { return (WORD)(style & BS_TYPEMASK); }

// Plain push buttons and group boxes are not in the list, so they ignore BM_SETCHECK and answer 0
// to BM_GETCHECK.
bool IsCheckable(DWORD style) {
    switch (ButtonType(style)) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_RADIOBUTTON:
        case BS_3STATE:
        case BS_AUTO3STATE:
        case BS_AUTORADIOBUTTON: return true;
        default: return false;
    }
}

bool IsThreeState(DWORD style) { return ButtonType(style) == BS_3STATE || ButtonType(style) == BS_AUTO3STATE; }

// Tries each value from 1 to 0xFFFF at most once, starting after the last one given out and
// wrapping from 0xFFFF to 1, so 0 stays free to mean "no window". Returns 0 when every handle is
// in use.
HWND NewHandle() {
    State& s = S();
    for (DWORD tries = 0; tries < 0xFFFF; ++tries) {
        s.lastHandle = (HWND)(s.lastHandle == 0xFFFF ? 1 : s.lastHandle + 1);
        if (!s.windows.count(s.lastHandle)) return s.lastHandle;
    }
    return 0;
}

// Creates the record, links it to its parent and then sends WM_CREATE. The record must be in the
// table first, because the window procedure finds its window by handle. Returns 0 on failure; an
// allocation failure leaves as an exception for the public functions to catch.
HWND CreateImpl(const WindowClass* cls, const char* pszText, DWORD dwStyle, SHORT x, SHORT y, SHORT cx, SHORT cy,
                HWND hwndParent, WORD wId) {
    if (!cls) return 0;
    if (hwndParent != 0 && !Find(hwndParent)) return 0;
    // A child cannot stand alone, while a window without WS_CHILD may have an owner or none.
    if ((dwStyle & WS_CHILD) && hwndParent == 0) return 0;
    HWND h = NewHandle();
    if (!h) return 0;
    auto w = std::make_unique<Window>();
    w->hwnd = h;
    w->cls = cls;
    w->text = pszText ? pszText : "";
    w->style = dwStyle;
    w->id = wId;
    w->x = x;
    w->y = y;
    w->cx = cx;
    w->cy = cy;
    w->extra.assign(cls->cbExtra, 0);
    if (dwStyle & WS_CHILD) w->parent = hwndParent;
    else w->owner = hwndParent;
    // The table owns the record from here on and w is empty, so later steps go by the handle h.
    S().windows.emplace(h, std::move(w));
    if (dwStyle & WS_CHILD) {
        // If the parent's list cannot grow, the new record is taken out again; otherwise a child
        // would remain that its parent does not know of.
        try {
            Find(hwndParent)->children.push_back(h);
        } catch (...) {
            S().windows.erase(h);
            throw;
        }
    }
    // An answer of -1 refuses the creation. The window is then destroyed in the normal way, so its
    // procedure also receives WM_DESTROY.
    if (SendMessage(h, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(h);
        return 0;
    }
    // The WM_CREATE handler may have destroyed its own window, in which case there is no handle to
    // return.
    return Find(h) ? h : 0;
}

// Takes down one window with all that depends on it: owned popups, WM_DESTROY to the window
// itself, children, then links and record. The caller must have set destroying on h. Handlers run
// in between and may change the window table, so each loop searches afresh after every destruction
// instead of keeping an iterator.
void DestroyImpl(HWND h) {
    // Owned popups go before their owner.
    for (;;) {
        HWND owned = 0;
        for (const auto& [hw, w] : S().windows)
            if (w->owner == h && !w->destroying) {
                owned = hw;
                break;
            }
        if (!owned) break;
        // Marked before the recursion, so the next search does not pick the same popup again.
        Find(owned)->destroying = true;
        DestroyImpl(owned);
    }
    // The window hears of it while its children still exist, then they go.
    SendMessage(h, WM_DESTROY, 0, 0);
    for (;;) {
        Window* w = Find(h);
        // A handler further down may have brought about the removal of h, and then nothing is left
        // to do.
        if (!w) return;
        HWND next = 0;
        for (HWND c : w->children) {
            Window* cw = Find(c);
            if (cw && !cw->destroying) {
                next = c;
                break;
            }
        }
        if (!next) break;
        Find(next)->destroying = true;
        DestroyImpl(next);
    }
    Window* w = Find(h);
    if (!w) return;
    // Children already on their way out (their own destruction called ours)
    // are left without a parent.
    for (HWND c : w->children)
        if (Window* cw = Find(c)) cw->parent = 0;
    // Popups that still name h are those already being destroyed or created during the handlers
    // above. Clearing the field keeps them from pointing at a later window that gets the same
    // handle.
    for (auto& [hw, other] : S().windows)
        if (other->owner == h) other->owner = 0;
    // A popup has parent 0 and skips this step. For a child, the handle must leave the parent's
    // list before the record goes, or the list would name a window that no longer exists.
    if (Window* p = Find(w->parent)) {
        auto& sib = p->children;
        for (auto it = sib.begin(); it != sib.end(); ++it)
            if (*it == h) {
                sib.erase(it);
                break;
            }
    }
    // Menus are kept apart from the window records, so the entry needs its own removal; otherwise
    // a later window with this handle would inherit the menu.
    S().menus.erase(h);
    S().windows.erase(h);
}

// Text limits of far buffers: the caller states cbMax bytes, and the whole
// of them must lie within the buffer's selector.
LONG CopyTextOut(const std::string& text, WORD cbMax, LONG lParam, const char* what) {
    // Returns before the far pointer is resolved, so a zero size never faults. It also keeps cbMax
    // - 1 below from wrapping.
    if (cbMax == 0) return 0;
    char* out = MapSL(LPSTR((DWORD)lParam), cbMax, what);
    // One byte is kept for the NUL: "Hello" with cbMax 4 copies "Hel" and returns 3, the length
    // without the NUL.
    size_t n = text.size() < (size_t)cbMax - 1 ? text.size() : (size_t)cbMax - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return (LONG)n;
}

// -- built-in classes --------------------------------------------------------

LONG StaticProc(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam) { return DefWindowProc(hwnd, wMsg, wParam, lParam); }

// Only EM_LIMITTEXT is special, and a limit of 0 means the maximum, 0xFFFF. The limit is applied
// by TypeTextNative; text set with WM_SETTEXT is not cut.
LONG EditProc(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam) {
    if (wMsg == EM_LIMITTEXT) {
        if (Window* w = Find(hwnd)) w->limit = wParam == 0 ? 0xFFFF : wParam;
        return 0;
    }
    return DefWindowProc(hwnd, wMsg, wParam, lParam);
}

LONG ButtonProc(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    switch (wMsg) {
        case BM_GETCHECK: return IsCheckable(w->style) ? w->check : 0;
        case BM_SETCHECK:
            if (IsCheckable(w->style)) {
                // Values too high for the button are lowered: BST_INDETERMINATE sent to a
                // two-state check box is stored as BST_CHECKED.
                WORD most = IsThreeState(w->style) ? BST_INDETERMINATE : BST_CHECKED;
                w->check = wParam > most ? most : wParam;
            }
            return 0;
        default: return DefWindowProc(hwnd, wMsg, wParam, lParam);
    }
}

// A message nested in another one of the same dialog (a control that tells
// its dialog of a change while the dialog procedure works on it) keeps the
// outer message's DWL_MSGRESULT: it is put back when the nested one is done.
LONG DialogProc(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    // Read before the depth is raised below, so it tells whether another message was already
    // inside the dialog procedure.
    bool nested = w->dialogDepth > 0;
    LONG outer = GetExtra(*w, DWL_MSGRESULT);
    // Cleared so that a procedure that answers TRUE without setting a result yields 0, not the
    // value left by an earlier message.
    SetExtra(*w, DWL_MSGRESULT, 0);
    // Still 0 while CreateDialogFrom is creating the controls, so messages from that phase get
    // default processing only.
    DWORD raw = (DWORD)GetExtra(*w, DWL_DLGPROC);
    BOOL handled = FALSE;
    if (raw != 0) {
        DLGPROC* proc = ResolveProc(FarProc<DLGPROC>(raw), "dialog procedure");
        ++w->dialogDepth;
        handled = proc(hwnd, wMsg, wParam, lParam);
        // The procedure may have destroyed its dialog. In that case w becomes null, and the steps
        // below test it before touching the record.
        if ((w = Find(hwnd))) --w->dialogDepth;
    }
    // An unhandled message gets default processing. For WM_INITDIALOG the procedure's own return
    // value is the answer; for other handled messages the answer is in DWL_MSGRESULT.
    LONG result = 0;
    if (!handled) result = w ? DefWindowProc(hwnd, wMsg, wParam, lParam) : 0;
    else if (wMsg == WM_INITDIALOG) result = handled;
    else result = w ? GetExtra(*w, DWL_MSGRESULT) : 0;
    if (nested && (w = Find(hwnd))) SetExtra(*w, DWL_MSGRESULT, outer);
    return result;
}

// -- dialog templates ----------------------------------------------------------

// Templates are read by dlgtemplate::Read (win16/dlgtemplate.h).

HWND CreateDialogFrom(const dlgtemplate::Template& t, HWND hwndOwner, FarProc<DLGPROC> lpfnDlgProc, LONG lInitParam,
                      bool fSendInit) {
    if (hwndOwner != 0 && !Find(hwndOwner)) return 0;
    // The classes are resolved before the first window is made, so an unknown class, or a dialog
    // used as a control, fails with nothing to undo.
    std::vector<const WindowClass*> classes;
    for (const dlgtemplate::Item& it : t.items) {
        const WindowClass* c = FindClass(it.cls.c_str());
        if (!c || c->kind == ClassKind::Dialog) return 0;
        classes.push_back(c);
    }
    HFONT font = 0;
    if (t.HasFont()) {
        font = CreateFontNative(t.face.c_str(), t.points);
        if (!font) return 0;
    }
    // The caption, style and rectangle come from the template. Whether hwndOwner becomes parent or
    // owner depends on WS_CHILD in the template's style.
    HWND hDlg = CreateImpl(FindClass(WC_DIALOG), t.caption.c_str(), t.style, t.x, t.y, t.cx, t.cy, hwndOwner, 0);
    if (!hDlg) return 0;
    Find(hDlg)->font = font;
    // The first control that is a tab stop and not disabled. It is only reported to the dialog
    // procedure in WM_INITDIALOG.
    HWND focus = 0;
    for (size_t i = 0; i < t.items.size(); ++i) {
        const dlgtemplate::Item& it = t.items[i];
        // The dialog is looked up on every round, because a message to an earlier control may have
        // destroyed it. The controls always get WS_CHILD, whatever the template says.
        HWND h = Find(hDlg) ? CreateImpl(classes[i], it.text.c_str(), it.style | WS_CHILD, it.x, it.y, it.cx, it.cy,
                                         hDlg, it.id)
                            : 0;
        if (!h) {
            // Takes the controls created so far with it; if the dialog is already gone, this does
            // nothing.
            DestroyWindow(hDlg);
            return 0;
        }
        if (font) SendMessage(h, WM_SETFONT, font, FALSE);
        if (!focus && (it.style & WS_TABSTOP) && !(it.style & WS_DISABLED)) focus = h;
    }
    if (!Find(hDlg)) return 0;
    // The procedure is attached only once all controls exist, so the first message it sees can
    // rely on finding them with GetDlgItem.
    SetExtra(*Find(hDlg), DWL_DLGPROC, (LONG)lpfnDlgProc.raw);
    if (fSendInit) SendMessage(hDlg, WM_INITDIALOG, focus, lInitParam);
    // The procedure may close the dialog during WM_INITDIALOG; the caller then gets 0, not a dead
    // handle.
    return Find(hDlg) ? hDlg : 0;
}

}  // namespace

namespace win16 {
// Includes windows whose destruction has begun but whose record is still in the table.
DWORD CountWindows() { return (DWORD)S().windows.size(); }
}  // namespace win16

// ---------------------------------------------------------------------------
// Classes and windows.

BOOL RegisterWindowClass(const char* pszClass, WNDPROC* pfnWndProc, SHORT cbWndExtra) {
    try {
        if (!pszClass || !*pszClass || !pfnWndProc || cbWndExtra < 0 || cbWndExtra > kMaxClassExtra) return FALSE;
        // Names are unique without regard to case, so a built-in class cannot be replaced:
        // registering "edit" fails.
        if (FindClass(pszClass)) return FALSE;
        S().Add(pszClass, pfnWndProc, (WORD)cbWndExtra, ClassKind::Other);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

HWND CreateWindowNative(const char* pszClass, const char* pszText, DWORD dwStyle, SHORT x, SHORT y, SHORT cx,
                        SHORT cy, HWND hwndParent, WORD wId) {
    try {
        return CreateImpl(FindClass(pszClass), pszText, dwStyle, x, y, cx, cy, hwndParent, wId);
    } catch (...) {
        return 0;
    }
}

// FALSE for an unknown handle and for a window already being destroyed, so a WM_DESTROY handler
// that calls this on its own window does not start a second round.
BOOL DestroyWindow(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w || w->destroying) return FALSE;
    w->destroying = true;
    try {
        DestroyImpl(hwnd);
    } catch (...) {
        // Only allocation can fail here; the record goes in any case.
        S().windows.erase(hwnd);
    }
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return Find(hwnd) ? TRUE : FALSE; }

// Calls the class's procedure directly and returns its answer. An unknown window and an exception
// both give 0, so the result alone does not tell them from a genuine 0.
LONG SendMessage(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam) {
    try {
        Window* w = Find(hwnd);
        if (!w) return 0;
        return w->cls->proc(hwnd, wMsg, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

LONG DefWindowProc(HWND hwnd, UINT wMsg, WORD wParam, LONG lParam) {
    try {
        Window* w = Find(hwnd);
        if (!w) return 0;
        switch (wMsg) {
            case WM_SETTEXT:
                // lParam carries the raw far pointer. Null empties the text; other values must
                // lead to a NUL within their selector, or MapSZ faults.
                w->text = lParam ? MapSZ(LPCSTR((DWORD)lParam), "WM_SETTEXT text") : "";
                return TRUE;
            case WM_GETTEXT: return CopyTextOut(w->text, wParam, lParam, "WM_GETTEXT buffer");
            // The length leaves out the NUL, so a buffer for WM_GETTEXT needs one byte more.
            case WM_GETTEXTLENGTH: return (LONG)w->text.size();
            case WM_SETFONT: w->font = wParam; return 0;
            case WM_GETFONT: return w->font;
            default: return 0;
        }
    } catch (...) {
        return 0;
    }
}

// GWL_STYLE and GWL_ID read the record's own fields; other indices go to the extra area, where one
// out of range gives 0.
LONG GetWindowLong(HWND hwnd, SHORT nIndex) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    if (nIndex == GWL_STYLE) return (LONG)w->style;
    if (nIndex == GWL_ID) return w->id;
    return GetExtra(*w, nIndex);
}

// Returns the value held before the change. The result is 0 for an unknown window or an index out
// of range, which looks the same as an old value of 0. An id keeps only the low word of lValue.
LONG SetWindowLong(HWND hwnd, SHORT nIndex, LONG lValue) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    LONG old = GetWindowLong(hwnd, nIndex);
    if (nIndex == GWL_STYLE) w->style = (DWORD)lValue;
    else if (nIndex == GWL_ID) w->id = LOWORD((DWORD)lValue);
    else if (ExtraRange(*w, nIndex)) SetExtra(*w, nIndex, lValue);
    else return 0;
    return old;
}

// Returns whether the window was disabled before the call, not whether the call worked. WM_ENABLE
// is sent only on a real change, and after the style is updated, so a handler already sees the new
// state.
BOOL EnableWindow(HWND hwnd, BOOL fEnable) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    bool wasDisabled = (w->style & WS_DISABLED) != 0;
    bool disable = !fEnable;
    if (wasDisabled != disable) {
        if (disable) w->style |= WS_DISABLED;
        else w->style &= ~(DWORD)WS_DISABLED;
        SendMessage(hwnd, WM_ENABLE, fEnable ? TRUE : FALSE, 0);
    }
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    Window* w = Find(hwnd);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

SHORT GetDlgCtrlID(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? (SHORT)w->id : 0;
}

// Gives the owner for a popup, and 0 for a window with neither parent nor owner.
HWND GetParent(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    return w->parent ? w->parent : w->owner;
}

// ---------------------------------------------------------------------------
// Dialogs.

HWND CreateDialogFromTemplate(HINSTANCE hInstance, LPCSTR lpszTemplate, HWND hwndOwner,
                              FarProc<DLGPROC> lpfnDlgProc, LONG lInitParam, bool fSendInit) {
    // Templates are named by number only (MAKEINTRESOURCE).
    if (HIWORD(lpszTemplate.raw) != 0) return 0;
    RESOURCEINFO info;
    if (!FindResourceInfo(hInstance, RT_DIALOG, LOWORD(lpszTemplate.raw), &info)) return 0;
    return CreateDialogIndirectNative(info.pData, info.cbData, hwndOwner, lpfnDlgProc, lInitParam, fSendInit);
}

HWND CreateDialogIndirectNative(const void* pTemplate, DWORD cbTemplate, HWND hwndOwner,
                                FarProc<DLGPROC> lpfnDlgProc, LONG lInitParam, bool fSendInit) {
    try {
        if (!pTemplate) return 0;
        dlgtemplate::Template t;
        // The template is read completely before any window is created, so a malformed one leaves
        // nothing behind.
        if (!dlgtemplate::Read(static_cast<const BYTE*>(pTemplate), cbTemplate, t)) return 0;
        return CreateDialogFrom(t, hwndOwner, lpfnDlgProc, lInitParam, fSendInit);
    } catch (...) {
        return 0;
    }
}

// Searches direct children only and returns the first with the id. The id is compared as a WORD,
// so -1 finds a control with id 0xFFFF.
HWND GetDlgItem(HWND hDlg, SHORT nId) {
    Window* d = Find(hDlg);
    if (!d) return 0;
    for (HWND c : d->children) {
        Window* w = Find(c);
        if (w && w->id == (WORD)nId) return c;
    }
    return 0;
}

void SetDlgItemText(HWND hDlg, SHORT nId, LPCSTR lpszText) {
    HWND h = GetDlgItem(hDlg, nId);
    if (h) SendMessage(h, WM_SETTEXT, 0, (LONG)lpszText.raw);
}

SHORT GetDlgItemText(HWND hDlg, SHORT nId, LPSTR lpszBuffer, SHORT cbMax) {
    if (cbMax <= 0) return 0;
    HWND h = GetDlgItem(hDlg, nId);
    // Without such a control the buffer still receives an empty string, so the caller never reads
    // old contents.
    if (!h) return (SHORT)CopyTextOut(std::string(), (WORD)cbMax, (LONG)lpszBuffer.raw, "GetDlgItemText buffer");
    // The limit is checked here as well, whatever the control's class does.
    MapSL(lpszBuffer, (DWORD)cbMax, "GetDlgItemText buffer");
    LONG n = SendMessage(h, WM_GETTEXT, (WORD)cbMax, (LONG)lpszBuffer.raw);
    // The control's class may answer anything, so the count is held to 0 through cbMax - 1: with
    // cbMax 10, an answer of 50 is returned as 9.
    return (SHORT)(n < 0 ? 0 : n > cbMax - 1 ? cbMax - 1 : n);
}

void CheckDlgButton(HWND hDlg, SHORT nId, UINT wCheck) {
    HWND h = GetDlgItem(hDlg, nId);
    if (h) SendMessage(h, BM_SETCHECK, wCheck, 0);
}

UINT IsDlgButtonChecked(HWND hDlg, SHORT nId) {
    HWND h = GetDlgItem(hDlg, nId);
    return h ? (UINT)SendMessage(h, BM_GETCHECK, 0, 0) : 0;
}

// Checks nCheck and unchecks the other children with ids from nFirst to nLast, both included. For
// 101, 103 and 102, controls 101 and 103 are cleared and 102 is set.
void CheckRadioButton(HWND hDlg, SHORT nFirst, SHORT nLast, SHORT nCheck) {
    try {
        Window* d = Find(hDlg);
        if (!d) return;
        // A copy, because a handler of BM_SETCHECK may create or destroy children and change the
        // list during the loop.
        std::vector<HWND> children = d->children;
        for (HWND c : children) {
            Window* w = Find(c);
            if (!w || w->id < (WORD)nFirst || w->id > (WORD)nLast) continue;
            SendMessage(c, BM_SETCHECK, w->id == (WORD)nCheck ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Native inspection and input.

bool GetWindowInfo16(HWND hwnd, WINDOWINFO16* pInfo) {
    Window* w = Find(hwnd);
    if (!w || !pInfo) return false;
    pInfo->pszClass = w->cls->name.c_str();
    pInfo->dwStyle = w->style;
    pInfo->wId = w->id;
    pInfo->x = w->x;
    pInfo->y = w->y;
    pInfo->cx = w->cx;
    pInfo->cy = w->cy;
    pInfo->hwndParent = w->parent ? w->parent : w->owner;
    pInfo->fEnabled = !(w->style & WS_DISABLED);
    return true;
}

// The pointer leads into the window's record and is good only until the text changes or the window
// is destroyed.
const char* GetWindowTextNative(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->text.c_str() : "";
}

// Goes through WM_SETTEXT, so the window's class sees the change as it would from any sender.
void SetWindowTextNative(HWND hwnd, const char* pszText) {
    try {
        if (!Find(hwnd)) return;
        // The copy keeps the source apart from the window's own text, so a pointer from
        // GetWindowTextNative may be passed in.
        std::string copy = pszText ? pszText : "";
        LPVOID far = MapLSRaw(copy.data(), (DWORD)copy.size() + 1, false);
        SendMessage(hwnd, WM_SETTEXT, 0, (LONG)far.raw);
        // The message has been handled completely by now, so the temporary selector can be
        // released.
        UnMapLSRaw(far.raw);
    } catch (...) {
    }
}

// Stores at most cMax handles but returns the number of all children, which can be larger. With
// cMax 0 nothing is stored and phwnd is not touched, so that call serves to get the count.
WORD GetChildWindows(HWND hwnd, HWND* phwnd, WORD cMax) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    for (size_t i = 0; i < w->children.size() && i < cMax; ++i) phwnd[i] = w->children[i];
    return (WORD)w->children.size();
}

// Acts as a user's click: first the check state of the automatic types changes, then the parent
// gets WM_COMMAND, so its handler reads the new state. Other button types only notify. False when
// the window is no button, is disabled or is a group box.
bool ClickButtonNative(HWND hwnd) {
    try {
        Window* w = Find(hwnd);
        if (!w || w->cls->kind != ClassKind::Button || (w->style & WS_DISABLED)) return false;
        WORD type = ButtonType(w->style);
        if (type == BS_GROUPBOX) return false;
        if (type == BS_AUTOCHECKBOX) {
            SendMessage(hwnd, BM_SETCHECK, w->check ? BST_UNCHECKED : BST_CHECKED, 0);
        } else if (type == BS_AUTO3STATE) {
            // Cycles through the three states: 0, 1, 2 and back to 0.
            SendMessage(hwnd, BM_SETCHECK, (WORD)((w->check + 1) % 3), 0);
        } else if (type == BS_AUTORADIOBUTTON) {
            SendMessage(hwnd, BM_SETCHECK, BST_CHECKED, 0);
            w = Find(hwnd);
            if (!w) return true;
            if (Window* p = Find(w->parent)) {
                // The group starts at the nearest sibling with WS_GROUP at or before the clicked
                // button, or at the first child, and ends before the next WS_GROUP. For A (group),
                // B, C, D (group), a click on C starts at A, clears A and B if they are automatic
                // radio buttons, and stops at D.
                std::vector<HWND> sib = p->children;
                size_t at = 0;
                while (at < sib.size() && sib[at] != hwnd) ++at;
                size_t first = at;
                while (first > 0 && !(Find(sib[first]) && (Find(sib[first])->style & WS_GROUP))) --first;
                for (size_t i = first; i < sib.size(); ++i) {
                    Window* s = Find(sib[i]);
                    // Tested only past the clicked button, since the WS_GROUP at the start of the
                    // group would otherwise end the loop at once.
                    if (i > at && s && (s->style & WS_GROUP)) break;
                    if (i != at && s && s->cls->kind == ClassKind::Button && ButtonType(s->style) == BS_AUTORADIOBUTTON)
                        SendMessage(sib[i], BM_SETCHECK, BST_UNCHECKED, 0);
                }
            }
        }
        w = Find(hwnd);
        if (!w) return true;
        // The handle goes in the low word and the notification in the high word. Only a parent is
        // told; an owner is not.
        if (HWND parent = w->parent) SendMessage(parent, WM_COMMAND, w->id, (LONG)MAKELONG(hwnd, BN_CLICKED));
        return true;
    } catch (...) {
        return false;
    }
}

// Replaces the whole text instead of inserting, then tells the parent with EN_CHANGE once the new
// text is in place.
bool TypeTextNative(HWND hwnd, const char* pszText) {
    try {
        Window* w = Find(hwnd);
        if (!w || w->cls->kind != ClassKind::Edit || (w->style & WS_DISABLED)) return false;
        std::string text = pszText ? pszText : "";
        // Input past the limit is dropped: with a limit of 5, "abcdefg" becomes "abcde".
        if (text.size() > w->limit) text.resize(w->limit);
        SetWindowTextNative(hwnd, text.c_str());
        w = Find(hwnd);
        if (w && w->parent) SendMessage(w->parent, WM_COMMAND, w->id, (LONG)MAKELONG(hwnd, EN_CHANGE));
        return true;
    } catch (...) {
        return false;
    }
}

// Equal requests share one handle, so creating the same font repeatedly does not fill the table.
// The face name is compared exactly, including case. Fonts are never removed, so a handle stays
// valid.
HFONT CreateFontNative(const char* pszFace, SHORT nPointSize, bool fBold) {
    try {
        if (!pszFace || !*pszFace) return 0;
        auto& fonts = S().fonts;
        for (size_t i = 0; i < fonts.size(); ++i)
            if (fonts[i].face == pszFace && fonts[i].points == nPointSize && fonts[i].bold == fBold)
                return (HFONT)(i + 1);
        if (fonts.size() >= kMaxFonts) return 0;
        fonts.push_back({pszFace, nPointSize, fBold});
        return (HFONT)fonts.size();
    } catch (...) {
        return 0;
    }
}

bool GetFontInfo16(HFONT hFont, FONTINFO16* pInfo) {
    auto& fonts = S().fonts;
    if (hFont == 0 || (size_t)hFont > fonts.size() || !pInfo) return false;
    const FontRecord& f = fonts[hFont - 1];
    // Points into the font table, so it should be used before another font is created: growth of
    // the table may move the record.
    pInfo->pszFace = f.face.c_str();
    pInfo->nPointSize = f.points;
    pInfo->fBold = f.bold;
    return true;
}

// ---------------------------------------------------------------------------
// Menus, sounds and time.

HMENU GetMenu(HWND hwnd) {
    auto& menus = S().menus;
    auto it = menus.find(hwnd);
    return it == menus.end() ? 0 : it->second;
}

BOOL SetMenu(HWND hwnd, HMENU hMenu) {
    // Refusing 0 keeps GetMenu(0) at 0.
    if (hwnd == 0) return FALSE;
    try {
        S().menus[hwnd] = hMenu;
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

// The count goes up whether or not sound is enabled, so a beep can be observed in silence too.
void MessageBeep(UINT /*wType*/) {
    State& s = S();
    ++s.beeps;
    if (s.audible) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

DWORD GetBeepCount() { return S().beeps; }

void EnableAudibleBeep(bool on) { S().audible = on; }

DWORD GetTickCount() {
    if (TICKSOURCE source = S().tickSource) return source();
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Computed in 64 bits and then cut to 32: 5 s and 250000000 ns give 5250. The value wraps to 0
    // after about 49.7 days, so compare times by unsigned subtraction.
    return (DWORD)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

// Returns the previous source so that a caller can put it back; nullptr selects the system's
// monotonic clock.
TICKSOURCE SetTickCountSource(TICKSOURCE source) {
    TICKSOURCE old = S().tickSource;
    S().tickSource = source;
    return old;
}
