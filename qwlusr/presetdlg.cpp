// The host's preset dialog, PRESETDIALOGBOX: creates the operation's dialog
// from the plug-in's template, drives its procedure with the private
// messages, works its controls as the session asks, and collects the
// parameter record.
#include <cstring>
#include <optional>
#include <utility>

#include "base/text.h"
#include "host/presetdlg.h"
#include "host/qwlusr.h"
#include "qwlkrn/guard.h"
#include "qwlkrn/trace.h"
#include "qwlusr/controls.h"
#include "qwlusr/dialog_fields.h"
#include "qwlusr/dialog_session.h"
#include "qwlusr/presets.h"
#include "win16/window.h"

namespace qw {

namespace fs = std::filesystem;

namespace {

constexpr DWORD kMaxParams = 1024;     // far more than any operation's record
constexpr WORD kMaxBuiltIn = 1000;     // built-in presets asked for, at most

struct Session {
    DialogRequests requests;
    DialogMode mode = DialogMode::Run;
    DialogOutcome outcome;
    fs::path storeFile;
};

Session& S() {
    static Session s;
    return s;
}

// The dialog, destroyed on every way out.
class DialogWindow {
public:
    explicit DialogWindow(HWND h) : h_(h) {}
    ~DialogWindow() {
        if (h_ && IsWindow(h_)) DestroyWindow(h_);
    }
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;
    HWND get() const { return h_; }

private:
    HWND h_;
};

// A parameter record of the host's own, with a far pointer for the plug-in.
class HostRecord {
public:
    explicit HostRecord(size_t cb) : bytes_(cb) { far_ = MapLSRaw(bytes_.data(), (DWORD)cb, true); }
    ~HostRecord() { UnMapLSRaw(far_.raw); }
    HostRecord(const HostRecord&) = delete;
    HostRecord& operator=(const HostRecord&) = delete;
    LPVOID far() const { return far_; }
    std::vector<BYTE>& bytes() { return bytes_; }

private:
    std::vector<BYTE> bytes_;
    LPVOID far_;
};

// Bytes reachable through a far pointer from its offset, 0 for none.
DWORD FarBytesAvailable(DWORD fp) {
    if (fp == 0) return 0;
    DWORD limit = GetSelectorLimit(HIWORD(fp));
    return limit > LOWORD(fp) ? limit - LOWORD(fp) : 0;
}

std::string FarString(LPCSTR p, const char* what) { return p ? MapSZ(p, what) : ""; }

class PresetDialog {
public:
    PresetDialog(PRESETDLGINFO& info, LPPRESETDLGINFO lpInfo, DialogOutcome& out)
        : info_(info), lpInfo_(lpInfo), out_(out) {}

    // The caller's record holds the user's settings only when the dialog
    // closes with OK; otherwise it is given back as it came.
    SHORT Run(HWND hwndOwner, const DialogRequests& req, DialogMode mode) {
        std::vector<BYTE> original(Params(), Params() + info_.cbParams);
        SHORT r = Work(hwndOwner, req, mode);
        if (r < 0) std::memcpy(Params(), original.data(), original.size());
        return r;
    }

private:
    SHORT Work(HWND hwndOwner, const DialogRequests& req, DialogMode mode) {
        RegisterHostControls();
        DialogWindow dlg(CreateDialogFromTemplate(info_.hInstance, info_.lpszTemplate,
                                                  IsWindow(hwndOwner) ? hwndOwner : 0, info_.lpfnDlgProc, 0, false));
        if (!dlg.get()) return Fail("the dialog template " + std::to_string(LOWORD(info_.lpszTemplate.raw)) +
                                    " could not be loaded from the plug-in");
        h_ = dlg.get();
        SetWindowLong(h_, DWL_USER, (LONG)lpInfo_.raw);
        SendMessage(h_, WM_INITDIALOG, 0, 0);
        DialogFields fields(h_);
        fields_ = &fields;
        Ask(PDM_SETPARAMS, 0, info_.lpParams);
        if (!Alive()) return Fail("the dialog closed itself");
        // Finds the faders' value texts now, while moving a fader and back
        // can do no harm.
        fields.Discover();
        if (!Alive()) return Fail("the dialog closed itself");

        if (mode == DialogMode::Describe) {
            Describe();
            return -1;
        }
        if (req.preset && !LoadPreset(*req.preset)) return -1;
        if (!ApplySets(req.sets)) return -1;
        if (!Collect(req.strictRanges)) return -1;
        out_.record.assign(Params(), Params() + info_.cbParams);
        if (mode == DialogMode::Capture) {
            out_.builtInNames.clear();
            for (const std::string& n : BuiltInNames())
                if (!n.empty()) out_.builtInNames.push_back(n);
            return -1;
        }
        if (req.cancel) return -1;
        out_.accepted = true;
        return 0;
    }

    struct Typed {
        HWND hwnd;
        std::string text;
        std::string name;
        std::string range;
        std::string probe;
    };

    SHORT Fail(const std::string& why) {
        out_.error = why;
        return -1;
    }
    bool Usage(const std::string& why) {
        out_.error = why;
        out_.usageError = true;
        return false;
    }
    bool Alive() const { return IsWindow(h_) != 0; }

    BYTE* Params() { return MapSL(FarCast<BYTE>(info_.lpParams), info_.cbParams, "preset dialog parameters"); }

    // A private message; the answer is the procedure's DWL_MSGRESULT.
    LONG Ask(UINT msg, WORD wParam, LPVOID lp) {
        if (!Alive()) return 0;
        SetWindowLong(h_, DWL_MSGRESULT, 0);
        SendMessage(h_, msg, wParam, (LONG)lp.raw);
        return Alive() ? GetWindowLong(h_, DWL_MSGRESULT) : 0;
    }

    // The built-in presets' names, row by row ("" for a row without one).
    std::vector<std::string> BuiltInNames() {
        std::vector<std::string> names;
        HostRecord scratch(info_.cbParams);
        for (WORD n = 0; n < kMaxBuiltIn; ++n) {
            std::memset(info_.szPresetName, 0, PRESET_NAME_MAX);
            std::memcpy(scratch.bytes().data(), Params(), info_.cbParams);
            if (Ask(PDM_GETPARAMS, n, scratch.far()) == 0) break;
            names.push_back(PresetNameShown());
        }
        std::memset(info_.szPresetName, 0, PRESET_NAME_MAX);
        return names;
    }

    std::string PresetNameShown() const {
        const char* p = info_.szPresetName;
        size_t n = strnlen(p, PRESET_NAME_MAX - 1);
        std::string name(p, n);
        for (char& c : name)
            if ((unsigned char)c < 0x20 || c == 0x7F) c = ' ';
        return name;
    }

    std::vector<UserPreset> UserPresets() {
        std::vector<UserPreset> all, mine;
        std::string error;
        fs::path file = PresetStoreFile(error);
        if (file.empty()) return mine;
        std::vector<std::string> warnings;
        if (!PresetStore(file).Load(all, warnings, error)) {
            out_.warnings.push_back(error);
            return mine;
        }
        for (std::string& w : warnings) out_.warnings.push_back(std::move(w));
        for (UserPreset& p : all)
            if (p.module == out_.module && p.title == out_.title) mine.push_back(std::move(p));
        return mine;
    }

    std::optional<std::vector<BYTE>> UserRecord(const UserPreset& p) {
        std::string why;
        auto format = PresetFormat::Parse(out_.format, why);
        if (!format) return std::nullopt;
        auto record = format->Read(p.values);
        if (!record || record->size() != info_.cbParams) return std::nullopt;
        return record;
    }

    // Shows a record: it becomes the dialog's record and the controls show it.
    bool Show(const std::vector<BYTE>& record) {
        std::memcpy(Params(), record.data(), info_.cbParams);
        return Ask(PDM_SETPARAMS, 0, info_.lpParams) != 0;
    }

    bool LoadPreset(const std::string& wanted) {
        std::vector<std::string> builtIn = BuiltInNames();
        std::vector<UserPreset> user = UserPresets();
        struct Candidate {
            std::string name;
            int row;  // built-in row, or -1 - index of the user preset
        };
        std::vector<Candidate> all;
        for (size_t n = 0; n < builtIn.size(); ++n)
            if (!builtIn[n].empty()) all.push_back({builtIn[n], (int)n});
        for (size_t i = 0; i < user.size(); ++i) all.push_back({user[i].name, -1 - (int)i});

        const Candidate* chosen = nullptr;
        std::vector<const Candidate*> prefixed;
        for (const Candidate& c : all) {
            if (EqualsNoCase(c.name, wanted) && !chosen) chosen = &c;
            if (!wanted.empty() && StartsWithNoCase(c.name, wanted)) prefixed.push_back(&c);
        }
        if (!chosen && prefixed.size() == 1) chosen = prefixed.front();
        if (!chosen) {
            std::string list;
            for (const Candidate* c : prefixed) list += (list.empty() ? "" : ", ") + c->name;
            if (prefixed.size() > 1) return Usage("preset '" + wanted + "' is ambiguous (it could be: " + list + ")");
            for (const Candidate& c : all) list += (list.empty() ? "" : ", ") + c.name;
            return Usage("unknown preset '" + wanted + "' for " + out_.title +
                         (all.empty() ? " (it has no presets)" : " (presets: " + list + ")"));
        }
        if (chosen->row >= 0) {
            HostRecord scratch(info_.cbParams);
            std::memcpy(scratch.bytes().data(), Params(), info_.cbParams);
            if (Ask(PDM_GETPARAMS, (WORD)chosen->row, scratch.far()) == 0)
                return Usage("the dialog did not load its preset '" + chosen->name + "'");
            if (!Show(scratch.bytes())) return Usage("the dialog did not show its preset '" + chosen->name + "'");
            return true;
        }
        const UserPreset& p = user[(size_t)(-1 - chosen->row)];
        auto record = UserRecord(p);
        if (!record)
            return Usage("the user preset '" + p.name + "' does not fit " + out_.title + "'s parameters (values '" +
                         p.values + "', format '" + out_.format + "')");
        if (!Show(*record)) return Usage("the dialog refused the user preset '" + p.name + "'");
        return true;
    }

    bool ApplySets(const std::vector<std::pair<std::string, std::string>>& sets) {
        // A field that is disabled now may be enabled by a later one (a check
        // box that enables it): it waits until no other set can go on.
        std::vector<std::pair<std::string, std::string>> pending = sets;
        while (!pending.empty()) {
            std::vector<std::pair<std::string, std::string>> later;
            std::string disabledName;
            for (const auto& [name, value] : pending) {
                std::vector<FieldInfo> fields = fields_->Discover();
                std::string error;
                const FieldInfo* f = DialogFields::Find(fields, name, error);
                if (!f) return Usage(error);
                DialogFields::Result r = fields_->Apply(*f, value, error);
                if (r == DialogFields::Result::Refused) return Usage(error);
                if (r == DialogFields::Result::Disabled) {
                    later.push_back({name, value});
                    if (disabledName.empty()) disabledName = f->name;
                    continue;
                }
                if (f->kind == FieldKind::Edit) Remember(*f, value);
                if (!Alive()) return Usage("the dialog closed itself");
            }
            if (later.size() == pending.size())
                return Usage(disabledName + " cannot be set: the dialog has it disabled");
            pending = std::move(later);
        }
        return true;
    }

    void Remember(const FieldInfo& f, std::string_view value) {
        for (Typed& t : typed_) {
            if (t.hwnd == f.hwnd) {
                t.text = value;
                return;
            }
        }
        typed_.push_back({f.hwnd, std::string(value), f.name, f.range, {}});
    }

    // Reads the controls into the dialog's record. Whether each typed entry
    // was taken shows first with a probe: the controls are read into a copy
    // of the record with every field changed, so that an entry the dialog
    // could not read shows that changed field instead of the value typed.
    bool Collect(bool strictRanges) {
        if (!typed_.empty()) {
            HostRecord probe(info_.cbParams);
            std::memcpy(probe.bytes().data(), Params(), info_.cbParams);
            for (BYTE& b : probe.bytes()) b ^= 0x01;
            Ask(PDM_GETPARAMS, PDM_READCONTROLS, probe.far());
            for (Typed& t : typed_) {
                t.probe = GetWindowTextNative(t.hwnd);
                TypeTextNative(t.hwnd, t.text.c_str());
            }
        }
        if (Ask(PDM_GETPARAMS, PDM_READCONTROLS, info_.lpParams) == 0) {
            out_.error = "the dialog did not accept the values";
            return false;
        }
        for (const Typed& t : typed_) {
            if (t.probe != GetWindowTextNative(t.hwnd))
                return Usage("'" + t.text + "' is not a value for " + t.name +
                             (t.range.empty() ? std::string() : " (" + t.range + ")"));
        }
        // The dialog would clamp a number outside the field's range; from the
        // command line that is a mistake to show, not a value to change.
        for (const Typed& t : typed_) {
            double a = 0, lo = 0, hi = 0;
            if (strictRanges && ParseShownNumber(t.text, a) && ParseRangeBounds(t.range, lo, hi) && (a < lo || a > hi))
                return Usage("'" + t.text + "' is outside the range of " + t.name + " (" + t.range + ")");
        }
        // Collecting is the last thing the dialog is asked (a value shown and
        // read again need not read back the same). What the record holds now,
        // validated, a second dialog shows.
        out_.fields = Review();
        for (const Typed& t : typed_) {
            std::string shown;
            for (const FieldValue& v : out_.fields)
                if (v.name == t.name) shown = v.value;
            double a = 0, b = 0;
            if (ParseShownNumber(t.text, a) && ParseShownNumber(shown, b) && a != b)
                out_.notes.push_back(t.name + ": " + t.text + " was taken as " + shown);
        }
        return true;
    }

    // The fields as a dialog shows the collected record: a dialog of the same
    // template, shown that record (a copy) and nothing else.
    std::vector<FieldValue> Review() {
        DialogWindow review(CreateDialogFromTemplate(info_.hInstance, info_.lpszTemplate, 0, info_.lpfnDlgProc, 0,
                                                     false));
        if (!review.get()) return fields_->Values();
        SetWindowLong(review.get(), DWL_USER, (LONG)lpInfo_.raw);
        SendMessage(review.get(), WM_INITDIALOG, 0, 0);
        HostRecord copy(info_.cbParams);
        std::memcpy(copy.bytes().data(), Params(), info_.cbParams);
        if (!IsWindow(review.get())) return fields_->Values();
        SetWindowLong(review.get(), DWL_MSGRESULT, 0);
        SendMessage(review.get(), PDM_SETPARAMS, 0, (LONG)copy.far().raw);
        if (!IsWindow(review.get())) return fields_->Values();
        return fields_->ValuesIn(review.get());
    }

    std::vector<FieldValue> ShownWith(const std::vector<BYTE>& record) {
        Show(record);
        return fields_->Values();
    }

    void Describe() {
        DialogDescription d;
        d.title = out_.title;
        d.module = out_.module;
        d.format = out_.format;
        std::vector<BYTE> opened(Params(), Params() + info_.cbParams);
        d.fields = fields_->Discover();
        for (FieldInfo& f : d.fields)
            if (f.kind == FieldKind::Fader && f.range.empty()) f.range = fields_->FaderSpan(f);

        std::vector<std::string> names = BuiltInNames();
        HostRecord scratch(info_.cbParams);
        for (size_t n = 0; n < names.size(); ++n) {
            std::memcpy(scratch.bytes().data(), opened.data(), info_.cbParams);
            if (Ask(PDM_GETPARAMS, (WORD)n, scratch.far()) == 0) break;
            d.builtIn.push_back({names[n], false, ShownWith(scratch.bytes())});
        }
        for (const UserPreset& p : UserPresets()) {
            auto record = UserRecord(p);
            if (!record) {
                out_.warnings.push_back("the user preset '" + p.name + "' does not fit " + out_.title +
                                        "'s parameters; it is not shown");
                continue;
            }
            d.user.push_back({p.name, true, ShownWith(*record)});
        }
        Show(opened);
        out_.description = std::move(d);
    }

    PRESETDLGINFO& info_;
    LPPRESETDLGINFO lpInfo_;
    DialogOutcome& out_;
    HWND h_ = 0;
    DialogFields* fields_ = nullptr;
    std::vector<Typed> typed_;
};

SHORT RunPresetDialog(HWND hwndOwner, LPPRESETDLGINFO lpInfo, const DialogRequests& req, DialogMode mode,
                      DialogOutcome& out) {
    auto fail = [&](const std::string& why) {
        out.error = why;
        return (SHORT)-1;
    };
    if (FarBytesAvailable(lpInfo.raw) < sizeof(PRESETDLGINFO)) return fail("the preset dialog record is too small");
    PRESETDLGINFO& info = *MapSL(lpInfo, 1, "preset dialog record");
    if (info.cbSize != sizeof(PRESETDLGINFO))
        return fail("the preset dialog record has size " + std::to_string(info.cbSize) + ", not 394");
    if (info.cbParams == 0 || info.cbParams > kMaxParams || FarBytesAvailable(info.lpParams.raw) < info.cbParams)
        return fail("the preset dialog's parameter record (" + std::to_string(info.cbParams) +
                    " bytes) is not there");
    out.title = FarString(info.lpszTitle, "preset dialog title");
    out.module = FarString(info.lpszModule, "preset dialog module");
    out.format = FarString(info.lpszFormat, "preset format");
    PresetDialog dialog(info, lpInfo, out);
    return dialog.Run(hwndOwner, req, mode);
}

}  // namespace

void SetDialogRequests(DialogRequests requests, DialogMode mode) {
    S().requests = std::move(requests);
    S().mode = mode;
    S().outcome = DialogOutcome{};
}

DialogOutcome TakeDialogOutcome() { return std::exchange(S().outcome, DialogOutcome{}); }

void SetPresetStoreFile(fs::path file) { S().storeFile = std::move(file); }

fs::path PresetStoreFile(std::string& error) {
    if (!S().storeFile.empty()) return S().storeFile;
    return DefaultPresetFile(error);
}

bool SaveCapturedPreset(const DialogOutcome& captured, const std::string& name, bool& replaced, std::string& error) {
    replaced = false;
    if (!CheckPresetName(name, error)) return false;
    for (const std::string& b : captured.builtInNames) {
        if (EqualsNoCase(b, name)) {
            error = "'" + b + "' is a built-in preset of " + captured.title + "; choose another name";
            return false;
        }
    }
    auto format = PresetFormat::Parse(captured.format, error);
    if (!format) return false;
    if (format->RecordSize() != captured.record.size()) {
        error = "the preset format '" + captured.format + "' of " + captured.title + " does not describe its " +
                std::to_string(captured.record.size()) + "-byte record";
        return false;
    }
    fs::path file = PresetStoreFile(error);
    if (file.empty()) return false;
    PresetStore store(file);
    return store.Save({captured.module, captured.title, name, format->Write(captured.record)}, replaced, error);
}

}  // namespace qw

using namespace qw;

extern "C" SHORT PRESETDIALOGBOX(HWND hwndOwner, LPPRESETDLGINFO lpInfo) {
    DialogRequests req;
    DialogMode mode = DialogMode::Run;
    return qw::GuardService<SHORT>(
        "PRESETDIALOGBOX", -1,
        [&]() -> SHORT {
            TraceCall("PRESETDIALOGBOX", {hwndOwner});
            req = std::exchange(S().requests, DialogRequests{});
            mode = std::exchange(S().mode, DialogMode::Run);
            S().outcome = DialogOutcome{};
            S().outcome.shown = true;
            return RunPresetDialog(hwndOwner, lpInfo, req, mode, S().outcome);
        },
        [] { S().outcome.error = "the preset dialog failed"; });
}
