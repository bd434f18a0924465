// The preset dialog worked by a person: see dialog_interactive.h.
#include "qwlusr/dialog_interactive.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/text.h"
#include "qwlusr/dialog_records.h"
#include "qwlusr/dialog_session.h"
#include "qwlusr/preset_file.h"

namespace qw {

namespace {

// Borrowed: nothing here deletes it, so whoever installs a session must clear it with nullptr
// before that session goes away.
InteractiveSession* g_session = nullptr;

// The bounds accept their own value: a record of 1024 bytes passes and one of 1025 is refused.
// kMaxBuiltIn ends the search for presets when a dialog answers yes to every row number.
constexpr DWORD kMaxParams = 1024;
constexpr WORD kMaxBuiltIn = 1000;
constexpr size_t kMaxTyped = 255;

// The first call only counts the windows; the second fills the vector, and its result trims it to
// what was really written.
std::vector<HWND> Children(HWND h) {
    std::vector<HWND> out(GetChildWindows(h, nullptr, 0));
    out.resize(GetChildWindows(h, out.data(), (WORD)out.size()));
    return out;
}

// Reads the template off the windows just created instead of parsing the resource, so it must run
// before WM_INITDIALOG, where the plug-in may change texts and positions. The controls' field
// names stay empty here; RunInteractiveDialog fills them in once the fields can be discovered.
DialogTemplateInfo ReadTemplate(HWND h, const std::string& caption) {
    DialogTemplateInfo t;
    WINDOWINFO16 wi{};
    GetWindowInfo16(h, &wi);
    t.caption = caption;
    t.style = wi.dwStyle;
    t.cx = wi.cx;
    t.cy = wi.cy;
    FONTINFO16 fi{};
    // DefWindowProc is called directly so that the plug-in's dialog procedure sees no message
    // before WM_INITDIALOG. Without font data the face stays empty and the size 0.
    if (GetFontInfo16((HFONT)DefWindowProc(h, WM_GETFONT, 0, 0), &fi)) {
        t.face = fi.pszFace ? fi.pszFace : "";
        t.points = fi.nPointSize;
    }
    for (HWND c : Children(h)) {
        WINDOWINFO16 ci{};
        if (!GetWindowInfo16(c, &ci)) continue;
        TemplateControl tc;
        tc.cls = ci.pszClass ? ci.pszClass : "";
        tc.style = ci.dwStyle;
        tc.id = ci.wId;
        const char* text = GetWindowTextNative(c);
        tc.text = text ? text : "";
        tc.x = ci.x;
        tc.y = ci.y;
        tc.cx = ci.cx;
        tc.cy = ci.cy;
        tc.kind = ControlKind(ci.pszClass, ci.dwStyle);
        t.controls.push_back(std::move(tc));
    }
    return t;
}

}  // namespace

// A button's type is a number in the low four bits, not a set of flags, so it is masked and
// compared whole: style 0x50010009 gives 9, BS_AUTORADIOBUTTON, hence "radio". Class names compare
// without case, and a button of a type not listed counts as a plain "button".
const char* ControlKind(const char* cls, DWORD style) {
    if (!cls) return "other";
    const DWORD low = style & 0x0F;
    if (strcasecmp(cls, "STATIC") == 0) return "static";
    if (strcasecmp(cls, "EDIT") == 0) return "edit";
    if (strcasecmp(cls, kFaderClass) == 0) return "fader";
    if (strcasecmp(cls, kSpinnerClass) == 0) return "spinner";
    if (strcasecmp(cls, "BUTTON") == 0) {
        if (low == BS_GROUPBOX) return "group";
        if (low == BS_CHECKBOX || low == BS_AUTOCHECKBOX || low == BS_3STATE || low == BS_AUTO3STATE) return "check";
        if (low == BS_RADIOBUTTON || low == BS_AUTORADIOBUTTON) return "radio";
        return "button";
    }
    return "other";
}

void SetInteractiveSession(InteractiveSession* session) { g_session = session; }
InteractiveSession* GetInteractiveSession() { return g_session; }

// The strings are copied out, but info_ stays a reference to the plug-in's own record, which must
// outlive this object. What is written through it, such as the preview document, is what the
// dialog procedure finds there.
InteractiveDialog::InteractiveDialog(HWND hDlg, PRESETDLGINFO& info, DialogTemplateInfo tmpl)
    : h_(hDlg), info_(info), tmpl_(std::move(tmpl)) {
    title_ = FarString(info_.lpszTitle, "preset dialog title");
    module_ = FarString(info_.lpszModule, "preset dialog module");
    format_ = FarString(info_.lpszFormat, "preset format");
}

// Ids compare as 16 unsigned bits, so one reported as -1 matches 65535. Where several controls
// share an id, the first in child order is taken.
HWND InteractiveDialog::Control(WORD id) const {
    for (HWND c : Children(h_))
        if ((WORD)GetDlgCtrlID(c) == id) return c;
    return 0;
}

// The answer travels in DWL_MSGRESULT, not in SendMessage's result. It is cleared first so that a
// message the procedure ignores reads as no, instead of repeating an earlier yes. The procedure
// may also destroy the dialog while it handles the message, hence the second Alive, which must
// come before the window is read.
bool InteractiveDialog::Ask(UINT msg, WORD wParam, LPVOID lp) {
    if (!Alive()) return false;
    SetWindowLong(h_, DWL_MSGRESULT, 0);
    SendMessage(h_, msg, wParam, (LONG)lp.raw);
    return Alive() && GetWindowLong(h_, DWL_MSGRESULT) != 0;
}

std::vector<ControlNow> InteractiveDialog::Controls() const {
    std::vector<ControlNow> out;
    for (HWND c : Children(h_)) {
        WINDOWINFO16 ci{};
        if (!GetWindowInfo16(c, &ci)) continue;
        ControlNow n;
        n.id = ci.wId;
        const char* text = GetWindowTextNative(c);
        n.text = text ? text : "";
        n.enabled = IsWindowEnabled(c) != 0;
        if (ci.pszClass && strcasecmp(ci.pszClass, "BUTTON") == 0)
            n.check = (UINT)SendMessage(c, BM_GETCHECK, 0, 0);
        n.range = GetControlRange(c);
        if (HWND b = GetSpinnerBuddy(c)) n.buddy = (WORD)GetDlgCtrlID(b);
        out.push_back(std::move(n));
    }
    return out;
}

bool InteractiveDialog::Type(WORD id, const std::string& text, std::string& error) {
    HWND c = Control(id);
    if (!c) return (error = "no control " + std::to_string(id)), false;
    if (text.size() > kMaxTyped) return (error = "the text is too long"), false;
    // The cast keeps accented characters, which are negative as signed chars, from being refused
    // as control characters. Tabs and line breaks are refused.
    for (char ch : text)
        if ((unsigned char)ch < 0x20) return (error = "the text holds control characters"), false;
    if (!TypeTextNative(c, text.c_str())) return (error = "control " + std::to_string(id) + " takes no typing now"), false;
    return true;
}

bool InteractiveDialog::Click(WORD id, std::string& error) {
    HWND c = Control(id);
    if (!c) return (error = "no control " + std::to_string(id)), false;
    if (!ClickButtonNative(c)) return (error = "control " + std::to_string(id) + " takes no click now"), false;
    return true;
}

// As with a real scroll bar, the message goes to the dialog and names the fader in the high word
// of lParam; moving the thumb is left to the dialog procedure. A fader's top is its maximum, so
// with a range of 0 to 200 SB_TOP sends 200 and SB_BOTTOM sends 0.
bool InteractiveDialog::Scroll(WORD id, WORD code, LONG pos, std::string& error) {
    HWND c = Control(id);
    if (!c || !IsFader(c)) return (error = "no fader " + std::to_string(id)), false;
    if (!IsWindowEnabled(c)) return (error = "the fader is disabled"), false;
    if (code > SB_ENDSCROLL) return (error = "no scroll code " + std::to_string(code)), false;
    auto send = [&](WORD wCode, LONG p) {
        // The position has to fit the signed low word of lParam; 40000 is sent as 32767 instead of
        // wrapping to a negative number.
        WORD wPos = (WORD)(SHORT)std::clamp<LONG>(p, INT16_MIN, INT16_MAX);
        SendMessage(h_, WM_VSCROLL, wCode, (LONG)MAKELONG(wPos, c));
    };
    auto r = GetControlRange(c);
    if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) {
        // std::clamp needs its bounds in order, and a control's lMin may be the larger one.
        send(code, std::clamp(pos, std::min(r->lMin, r->lMax), std::max(r->lMin, r->lMax)));
    } else if (code == SB_TOP || code == SB_BOTTOM) {
        // The ends of the fader, as a thumb taken there.
        send(SB_THUMBPOSITION, code == SB_TOP ? r->lMax : r->lMin);
    } else {
        send(code, r->lPos);
    }
    // The position is read again because the dialog may have moved the fader in answer to the
    // first message, or closed. A thumb being tracked is still held, so no end is sent for it.
    if (code != SB_THUMBTRACK && code != SB_ENDSCROLL && IsWindow(c)) send(SB_ENDSCROLL, GetControlRange(c)->lPos);
    if (code == SB_ENDSCROLL) send(SB_ENDSCROLL, r->lPos);
    return true;
}

bool InteractiveDialog::Spin(WORD id, bool up, std::string& error) {
    HWND c = Control(id);
    if (!c || !IsSpinner(c)) return (error = "no spinner " + std::to_string(id)), false;
    if (!IsWindowEnabled(c)) return (error = "the spinner is disabled"), false;
    ClickSpinner(c, up);
    return true;
}

// Writes into the caller's own record, unlike CurrentRecord, which fills a copy.
bool InteractiveDialog::ReadControls() {
    return Ask(PDM_GETPARAMS, PDM_READCONTROLS, info_.lpParams);
}

// When the dialog refuses its controls nothing is shown again, so the person's entry is not
// overwritten from the record.
bool InteractiveDialog::Commit() {
    if (!ReadControls()) return false;
    return Ask(PDM_SETPARAMS, 0, info_.lpParams);
}

// Starts from a copy of the present record, so bytes that the dialog does not fill keep their
// values, and the caller's record is left alone.
std::vector<BYTE> InteractiveDialog::CurrentRecord() {
    BYTE* p = MapSL(FarCast<BYTE>(info_.lpParams), info_.cbParams, "preset dialog parameters");
    HostRecord s(p, info_.cbParams);
    Ask(PDM_GETPARAMS, PDM_READCONTROLS, s.far());
    return s.bytes();
}

// Copies cbParams bytes whatever the vector's size, so callers must pass a record of at least that
// length; LoadUser checks this before it calls.
bool InteractiveDialog::Show(const std::vector<BYTE>& record) {
    BYTE* p = MapSL(FarCast<BYTE>(info_.lpParams), info_.cbParams, "preset dialog parameters");
    std::memcpy(p, record.data(), info_.cbParams);
    return Ask(PDM_SETPARAMS, 0, info_.lpParams);
}

// Asks for row after row until the dialog says no. Unnamed rows are kept, so an index into the
// result is also the row number that LoadBuiltIn takes. Each row is read into a scratch record,
// which leaves the caller's values alone.
std::vector<std::string> InteractiveDialog::BuiltInNames() {
    std::vector<std::string> names;
    BYTE* p = MapSL(FarCast<BYTE>(info_.lpParams), info_.cbParams, "preset dialog parameters");
    for (WORD n = 0; n < kMaxBuiltIn; ++n) {
        // Cleared for each row, otherwise a row that sets no name would appear under the name of
        // the row before it.
        std::memset(info_.szPresetName, 0, PRESET_NAME_MAX);
        HostRecord s(p, info_.cbParams);
        if (!Ask(PDM_GETPARAMS, n, s.far())) break;
        // The length is bounded in case the plug-in filled the buffer without a terminating zero.
        std::string name(info_.szPresetName, strnlen(info_.szPresetName, PRESET_NAME_MAX - 1));
        for (char& ch : name)
            if ((unsigned char)ch < 0x20 || ch == 0x7F) ch = ' ';
        names.push_back(name);
    }
    std::memset(info_.szPresetName, 0, PRESET_NAME_MAX);
    return names;
}

// A store that cannot be found or read gives an empty list and a warning, not a failure. Presets
// belong to a dialog by module and title together.
std::vector<std::string> InteractiveDialog::UserPresetNames(std::vector<std::string>& warnings) {
    std::vector<std::string> out;
    std::string error;
    std::filesystem::path file = PresetStoreFile(error);
    if (file.empty()) {
        warnings.push_back(error);
        return out;
    }
    std::vector<UserPreset> all;
    if (!PresetStore(file).Load(all, warnings, error)) {
        warnings.push_back(error);
        return out;
    }
    for (const UserPreset& p : all)
        if (p.module == module_ && p.title == title_) out.push_back(p.name);
    return out;
}

bool InteractiveDialog::LoadBuiltIn(WORD row, std::string& error) {
    BYTE* p = MapSL(FarCast<BYTE>(info_.lpParams), info_.cbParams, "preset dialog parameters");
    HostRecord s(p, info_.cbParams);
    // The row goes into a scratch record first, so a row that the dialog does not have leaves the
    // caller's record as it was. The name buffer is cleared either way.
    const bool got = Ask(PDM_GETPARAMS, row, s.far());
    std::memset(info_.szPresetName, 0, PRESET_NAME_MAX);
    if (!got) return (error = "the dialog has no preset " + std::to_string(row)), false;
    if (!Show(s.bytes())) return (error = "the dialog did not show its preset"), false;
    return true;
}

bool InteractiveDialog::LoadUser(const std::string& name, std::string& error) {
    std::filesystem::path file = PresetStoreFile(error);
    if (file.empty()) return false;
    std::vector<UserPreset> all;
    std::vector<std::string> warnings;
    if (!PresetStore(file).Load(all, warnings, error)) return false;
    for (const UserPreset& p : all) {
        if (p.module != module_ || p.title != title_ || p.name != name) continue;
        auto format = PresetFormat::Parse(format_, error);
        if (!format) return false;
        // Stored values become bytes through the dialog's own format text. A preset saved for
        // another record layout can give a different size, and Show relies on exactly cbParams
        // bytes.
        auto record = format->Read(p.values);
        if (!record || record->size() != info_.cbParams)
            return (error = "the user preset '" + name + "' does not fit " + title_ + "'s parameters"), false;
        if (!Show(*record)) return (error = "the dialog refused the user preset '" + name + "'"), false;
        return true;
    }
    return (error = "no user preset '" + name + "' of " + title_), false;
}

bool InteractiveDialog::SavePreset(const std::string& name, bool& replaced, std::string& error) {
    DialogOutcome captured;
    captured.title = title_;
    captured.module = module_;
    captured.format = format_;
    captured.record = CurrentRecord();
    // Row 0, the defaults, has no name and is left out, as is any other unnamed row.
    for (const std::string& n : BuiltInNames())
        if (!n.empty()) captured.builtInNames.push_back(n);
    return SaveCapturedPreset(captured, name, replaced, error);
}

bool InteractiveDialog::DeletePreset(const std::string& name, std::string& error) {
    // Built-in names are compared without case and before the store is opened, whereas LoadUser
    // matches a user preset's name exactly.
    for (const std::string& n : BuiltInNames())
        if (!n.empty() && EqualsNoCase(n, name))
            return (error = "'" + n + "' is a built-in preset; only your own presets can be deleted"), false;
    std::filesystem::path file = PresetStoreFile(error);
    if (file.empty()) return false;
    bool found = false;
    if (!PresetStore(file).Delete(module_, title_, name, found, error)) return false;
    if (!found) return (error = "no user preset '" + name + "' of " + title_), false;
    return true;
}

bool InteractiveDialog::Preview(LPSOUNDDOC previewDoc) {
    if (!CanPreview()) return false;
    std::vector<BYTE> record = CurrentRecord();
    HostRecord s(record.data(), record.size());
    // The procedure finds the document through the shared info record, so the pointer is set only
    // while the message runs and no later message sees it.
    info_.lpPreviewDoc = previewDoc;
    const bool ok = Ask(PDM_PREVIEW, 0, s.far());
    info_.lpPreviewDoc = LPSOUNDDOC{};
    return ok;
}

// The order matters: check the record, keep a copy, create the dialog, read its template,
// initialise it, show the parameters, name the controls, then run the session. On Cancel error is
// left untouched, which tells it apart from a failure, as both return -1.
SHORT RunInteractiveDialog(InteractiveSession& session, HWND hwndOwner, LPPRESETDLGINFO lpInfo, std::string& error) {
    if (FarBytesAvailable(lpInfo.raw) < sizeof(PRESETDLGINFO)) return (error = "the preset dialog record is too small"), -1;
    PRESETDLGINFO& info = *MapSL(lpInfo, 1, "preset dialog record");
    if (info.cbSize != sizeof(PRESETDLGINFO)) return (error = "the preset dialog record has a wrong size"), -1;
    if (info.cbParams == 0 || info.cbParams > kMaxParams || FarBytesAvailable(info.lpParams.raw) < info.cbParams)
        return (error = "the preset dialog's parameter record is not there"), -1;
    BYTE* params = MapSL(FarCast<BYTE>(info.lpParams), info.cbParams, "preset dialog parameters");
    // Taken before the dialog gets any message, because Commit, Show and ReadControls all write
    // into the caller's record during the session.
    const std::vector<BYTE> original(params, params + info.cbParams);

    RegisterHostControls();
    // The wrapper destroys the dialog on every return below. An owner that is no longer a window
    // is replaced by none.
    DialogWindow dlg(CreateDialogFromTemplate(info.hInstance, info.lpszTemplate, IsWindow(hwndOwner) ? hwndOwner : 0,
                                              info.lpfnDlgProc, 0, false));
    if (!dlg.get()) return (error = "the dialog template could not be loaded from the plug-in"), -1;
    const char* caption = GetWindowTextNative(dlg.get());
    DialogTemplateInfo tmpl = ReadTemplate(dlg.get(), caption ? caption : "");
    // Must precede WM_INITDIALOG, so that the procedure can reach its info record while it
    // initialises.
    SetWindowLong(dlg.get(), DWL_USER, (LONG)lpInfo.raw);
    SendMessage(dlg.get(), WM_INITDIALOG, 0, 0);
    if (!IsWindow(dlg.get())) return (error = "the dialog closed itself"), -1;
    DialogFields fields(dlg.get());
    SetWindowLong(dlg.get(), DWL_MSGRESULT, 0);
    SendMessage(dlg.get(), PDM_SETPARAMS, 0, (LONG)info.lpParams.raw);
    if (!IsWindow(dlg.get())) return (error = "the dialog closed itself"), -1;
    // The fields' names, as the command line gives them.
    for (const FieldInfo& f : fields.Discover()) {
        // One field can own several controls: an edit and its spinner, or all the buttons of a
        // choice, get the same name. Labels match no field and keep an empty one.
        for (TemplateControl& c : tmpl.controls) {
            HWND h = GetDlgItem(dlg.get(), (SHORT)c.id);
            if (h == f.hwnd || (f.hwndSpinner && h == f.hwndSpinner) ||
                std::find(f.radios.begin(), f.radios.end(), h) != f.radios.end())
                c.name = f.name;
        }
    }
    InteractiveDialog dialog(dlg.get(), info, std::move(tmpl));
    bool ok = session.Run(dialog);
    // OK counts only if the dialog accepts its controls; a refusal here is treated like Cancel and
    // the original bytes go back.
    if (ok && !dialog.ReadControls()) {
        error = "the dialog did not accept the values";
        ok = false;
    }
    params = MapSL(FarCast<BYTE>(info.lpParams), info.cbParams, "preset dialog parameters");
    if (!ok) {
        std::memcpy(params, original.data(), original.size());
        return -1;
    }
    return 0;
}

}  // namespace qw
