// The host's preset dialog, PRESETDIALOGBOX: creates the operation's dialog
// from the plug-in's template, drives its procedure with the private
// messages, works its controls as the session asks, and collects the
// parameter record.
#include <cmath>
#include <cstdio>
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
#include "qwlusr/dialog_interactive.h"
#include "qwlusr/dialog_records.h"
#include "qwlusr/dialog_session.h"
#include "qwlusr/preset_file.h"
#include "qwlusr/presets.h"
#include "win16/window.h"

namespace qw {

namespace fs = std::filesystem;

namespace {

constexpr DWORD kMaxParams = 1024;     // far more than any operation's record
// The limit ends the row loop in BuiltInNames for a dialog procedure that answers non-zero to each
// row number.
constexpr WORD kMaxBuiltIn = 1000;     // built-in presets asked for, at most

// Requests and mode wait here from SetDialogRequests until the next PRESETDIALOGBOX takes them.
// The outcome goes the other way and waits for TakeDialogOutcome.
struct Session {
    DialogRequests requests;
    DialogMode mode = DialogMode::Run;
    DialogOutcome outcome;
};

Session& S() {
    static Session s;
    return s;
}

// One object serves one PRESETDIALOGBOX call. It works on the caller's PRESETDLGINFO in place: the
// procedure reaches the same record through DWL_USER, which is how a preset name it writes is seen
// here.
class PresetDialog {
public:
    PresetDialog(PRESETDLGINFO& info, LPPRESETDLGINFO lpInfo, DialogOutcome& out)
        : info_(info), lpInfo_(lpInfo), out_(out) {}

    // The caller's record holds the user's settings only when the dialog
    // closes with OK; otherwise it is given back as it came.
    SHORT Run(HWND hwndOwner, const DialogRequests& req, DialogMode mode) {
        // The copy is taken before the dialog exists, because its messages work directly on the
        // caller's record.
        std::vector<BYTE> original(Params(), Params() + info_.cbParams);
        SHORT r = Work(hwndOwner, req, mode);
        // Describe, Capture and a requested cancel also return -1, so they restore the record too.
        // Their results survive because they were copied into out_ before.
        if (r < 0) std::memcpy(Params(), original.data(), original.size());
        return r;
    }

private:
    // The order matters: the record is shown, then a preset replaces it, then the single settings
    // change the controls, and Collect reads the controls back. A setting given together with a
    // preset therefore overrides the preset's value.
    SHORT Work(HWND hwndOwner, const DialogRequests& req, DialogMode mode) {
        RegisterHostControls();
        // An owner handle that is no longer a window is passed as 0, so the dialog can still be
        // created without an owner.
        DialogWindow dlg(CreateDialogFromTemplate(info_.hInstance, info_.lpszTemplate,
                                                  IsWindow(hwndOwner) ? hwndOwner : 0, info_.lpfnDlgProc, 0, false));
        if (!dlg.get()) return Fail("the dialog template " + std::to_string(LOWORD(info_.lpszTemplate.raw)) +
                                    " could not be loaded from the plug-in");
        // Ask and Alive look at h_, so it has to be set before either of them is used.
        h_ = dlg.get();
        // The far pointer to the information record must be in place before WM_INITDIALOG, so that
        // the procedure can already find its record while it handles that message.
        SetWindowLong(h_, DWL_USER, (LONG)lpInfo_.raw);
        SendMessage(h_, WM_INITDIALOG, 0, 0);
        DialogFields fields(h_);
        // fields is local to this method, so fields_ is valid only until Work returns. The methods
        // that use it run inside this call.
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
        if (!ApplySets(req.sets, req)) return -1;
        if (!Collect(req.strictRanges)) return -1;
        // This copy has to be made before Run puts the original bytes back.
        out_.record.assign(Params(), Params() + info_.cbParams);
        if (mode == DialogMode::Capture) {
            // SaveCapturedPreset compares a new name with these names. Rows without a name are
            // left out, as they have nothing to collide with. They are asked for after the record
            // is copied, so the copy does not depend on what the questions do to the dialog.
            out_.builtInNames.clear();
            for (const std::string& n : BuiltInNames())
                if (!n.empty()) out_.builtInNames.push_back(n);
            return -1;
        }
        // A cancel comes after collecting, so wrong values are still reported and the record and
        // fields are filled in, while accepted is not set.
        if (req.cancel) return -1;
        out_.accepted = true;
        return 0;
    }

    // An edit field's entry, kept from ApplySets until Collect can tell whether the dialog took
    // it. probe is the text that the control shows after the trial read.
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
    // Returns false so that a bool method can report a mistake in the request and leave in one
    // statement. Fail reports other failures without setting usageError.
    bool Usage(const std::string& why) {
        out_.error = why;
        out_.usageError = true;
        return false;
    }
    // The procedure can destroy its own window during a message, so this is asked again after
    // messages and before the handle is used further.
    bool Alive() const { return IsWindow(h_) != 0; }

    // cbParams is between 1 and kMaxParams here, and the bytes were found available, because
    // RunPresetDialog checks both before it creates this object.
    BYTE* Params() { return MapSL(FarCast<BYTE>(info_.lpParams), info_.cbParams, "preset dialog parameters"); }

    // A private message; the answer is the procedure's DWL_MSGRESULT.
    LONG Ask(UINT msg, WORD wParam, LPVOID lp) {
        if (!Alive()) return 0;
        // The result is cleared first, so a message that the procedure does not answer reads as 0
        // and not as the answer to the one before. A dialog that has gone also gives 0, which
        // callers that test the answer take as a refusal.
        SetWindowLong(h_, DWL_MSGRESULT, 0);
        SendMessage(h_, msg, wParam, (LONG)lp.raw);
        return Alive() ? GetWindowLong(h_, DWL_MSGRESULT) : 0;
    }

    // The built-in presets' names, row by row ("" for a row without one).
    std::vector<std::string> BuiltInNames() {
        std::vector<std::string> names;
        HostRecord scratch(info_.cbParams);
        // The row number travels in wParam and the first answer of 0 ends the list: when rows 0 to
        // 2 are answered and row 3 is not, three names come back.
        for (WORD n = 0; n < kMaxBuiltIn; ++n) {
            // Clearing the buffer keeps the previous row's name from being taken for the name of a
            // row that writes none.
            std::memset(info_.szPresetName, 0, PRESET_NAME_MAX);
            // Each row starts from the current record, and the answer goes to a scratch copy, so
            // listing the presets does not hand the dialog's own record over to be filled.
            std::memcpy(scratch.bytes().data(), Params(), info_.cbParams);
            if (Ask(PDM_GETPARAMS, n, scratch.far()) == 0) break;
            // Unnamed rows are added too, because a name's index in this list is later sent back
            // as the row number.
            names.push_back(PresetNameShown());
        }
        std::memset(info_.szPresetName, 0, PRESET_NAME_MAX);
        return names;
    }

    std::string PresetNameShown() const {
        const char* p = info_.szPresetName;
        // The length is bounded, so a name that fills the buffer without a final zero is cut at
        // PRESET_NAME_MAX - 1 characters and not read past its end.
        size_t n = strnlen(p, PRESET_NAME_MAX - 1);
        std::string name(p, n);
        for (char& c : name)
            if ((unsigned char)c < 0x20 || c == 0x7F) c = ' ';
        return name;
    }

    // The user presets of this operation: module and title must match exactly, with case. A file
    // that cannot be loaded adds a warning and gives an empty list, so the built-in presets remain
    // usable. Having no file path gives an empty list without a warning.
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
        // Show copies cbParams bytes from the record without checking its length, so a record of
        // another size must stop here.
        if (!record || record->size() != info_.cbParams) return std::nullopt;
        return record;
    }

    // Shows a record: it becomes the dialog's record and the controls show it.
    bool Show(const std::vector<BYTE>& record) {
        std::memcpy(Params(), record.data(), info_.cbParams);
        return Ask(PDM_SETPARAMS, 0, info_.lpParams) != 0;
    }

    // A full match without regard to case wins over prefixes, and the first one wins among equals,
    // so a built-in preset comes before a user preset of the same name. Otherwise a prefix must
    // fit exactly one name: with "Large Hall" and "Large Room", "large h" finds the hall and
    // "large" is ambiguous.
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
        // Negative rows mark user presets: index 0 becomes -1 and index 2 becomes -3. The lookup
        // below turns -3 back with -1 - (-3) = 2.
        for (size_t i = 0; i < user.size(); ++i) all.push_back({user[i].name, -1 - (int)i});

        const Candidate* chosen = nullptr;
        // These pointers lead into all, which must not grow from here on.
        std::vector<const Candidate*> prefixed;
        for (const Candidate& c : all) {
            if (EqualsNoCase(c.name, wanted) && !chosen) chosen = &c;
            // An empty name is a prefix of every name, so it is kept out. It then ends as an
            // unknown preset with the whole list shown, and does not select an operation's only
            // preset.
            if (!wanted.empty() && StartsWithNoCase(c.name, wanted)) prefixed.push_back(&c);
        }
        if (!chosen && prefixed.size() == 1) chosen = prefixed.front();
        if (!chosen) {
            std::string list;
            for (const Candidate* c : prefixed) list += (list.empty() ? "" : ", ") + c->name;
            if (prefixed.size() > 1) return Usage("preset '" + wanted + "' is ambiguous (it could be: " + list + ")");
            // With one prefix match a preset would have been chosen, and with several the method
            // has returned. So prefixed is empty here and list is still empty when the full list
            // is built.
            for (const Candidate& c : all) list += (list.empty() ? "" : ", ") + c.name;
            return Usage("unknown preset '" + wanted + "' for " + out_.title +
                         (all.empty() ? " (it has no presets)" : " (presets: " + list + ")"));
        }
        if (chosen->row >= 0) {
            HostRecord scratch(info_.cbParams);
            // The dialog fills a scratch record with the row. Show then makes it the current
            // record and sends it back, so that the controls agree with it before single settings
            // are applied.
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

    bool ApplySets(const std::vector<std::pair<std::string, std::string>>& sets, const DialogRequests& req) {
        // The switches (check boxes and choices) first, in their order: they
        // decide which fields are enabled, and what some are called (a label
        // that changes with a check box), whatever the order they were given.
        std::vector<std::pair<std::string, std::string>> pending;
        {
            std::vector<FieldInfo> fields = fields_->Discover();
            std::vector<std::pair<std::string, std::string>> rest;
            for (const auto& set : sets) {
                std::string ignored;
                // A name that is not found yet is no error at this point: it goes to rest, because
                // a switch set earlier may bring the field up or give it that name.
                const FieldInfo* f = DialogFields::Find(fields, set.first, ignored);
                (f && (f->kind == FieldKind::Check || f->kind == FieldKind::Radio) ? pending : rest).push_back(set);
            }
            pending.insert(pending.end(), rest.begin(), rest.end());
        }
        // A field that is disabled now may be enabled by a later one: it
        // waits until no other set can go on.
        while (!pending.empty()) {
            std::vector<std::pair<std::string, std::string>> later;
            std::string disabledName;
            for (const auto& [name, given] : pending) {
                // The fields are looked up afresh for each setting, because the one before may
                // have changed labels, ranges or which controls are enabled.
                std::vector<FieldInfo> fields = fields_->Discover();
                std::string error;
                const FieldInfo* f = DialogFields::Find(fields, name, error);
                if (!f) {
                    // A field that only another switch setting shows.
                    if (std::string with = SwitchThatEnables(name, 0); !with.empty()) return Usage(with);
                    return Usage(error);
                }
                if (!IsWindowEnabled(f->hwnd)) {
                    later.push_back({name, given});
                    if (disabledName.empty()) disabledName = f->name;
                    continue;
                }
                // Decibels may rewrite the value, so it works on a copy. A setting that has to
                // wait keeps the text as it was given.
                std::string value = given;
                if (!Decibels(*f, req, value)) return false;
                DialogFields::Result r = fields_->Apply(*f, value, error);
                if (r == DialogFields::Result::Refused) return Usage(error);
                // Apply can also find the field disabled. The setting then waits like the ones
                // caught by the check above.
                if (r == DialogFields::Result::Disabled) {
                    later.push_back({name, given});
                    if (disabledName.empty()) disabledName = f->name;
                    continue;
                }
                // Typed text is only known to be good once the dialog has read it, so edit fields
                // alone are kept for the checks in Collect.
                if (f->kind == FieldKind::Edit) Remember(*f, value);
                if (!Alive()) return Usage("the dialog closed itself");
            }
            // Nothing was set in this pass, so another one would go the same way. The first
            // disabled field is the one reported.
            if (later.size() == pending.size()) {
                std::vector<FieldInfo> fields = fields_->Discover();
                // The field is followed by its window from here on, since trying a switch may
                // change its label and a search by name would then miss it.
                HWND control = 0;
                for (const FieldInfo& f : fields)
                    if (f.name == disabledName) control = f.hwnd;
                if (std::string with = SwitchThatEnables(disabledName, control); !with.empty()) return Usage(with);
                return Usage(disabledName + " cannot be set: the dialog has it disabled");
            }
            pending = std::move(later);
        }
        return true;
    }

    // "Decay time is used only with Multiple delays/echoes=on": the switch
    // setting (a check box's other state, another choice) under which the
    // field named name is there (control 0) or its control is enabled;
    // empty when none is. Each setting is tried and put back.
    std::string SwitchThatEnables(const std::string& name, HWND control) {
        // Tells whether the wanted field can be used under the setting being tried. shownName
        // receives the label it has at that moment, which may differ from the name asked for.
        auto usable = [&](std::string& shownName) {
            std::string ignored;
            std::vector<FieldInfo> now = fields_->Discover();
            const FieldInfo* f = control ? nullptr : DialogFields::Find(now, name, ignored);
            if (control) {
                for (const FieldInfo& g : now)
                    if (g.hwnd == control) f = &g;
            }
            if (!f || !IsWindowEnabled(f->hwnd)) return false;
            shownName = f->name;
            return true;
        };
        // One switch is changed at a time, starting from the present state. A field that needs two
        // switches changed together is therefore not found, and the callers use their plain
        // message.
        std::vector<FieldInfo> fields = fields_->Discover();
        for (const FieldInfo& sw : fields) {
            if (!Alive()) break;
            if (sw.kind == FieldKind::Check && IsWindowEnabled(sw.hwnd)) {
                const std::string was = sw.value;
                const std::string other = was == "on" ? "off" : "on";
                std::string ignored, shownName;
                if (fields_->Apply(sw, other, ignored) != DialogFields::Result::Done) continue;
                // The test has to come before the switch is put back, and the message after it, so
                // that the dialog is back at its own setting when the method returns.
                const bool found = usable(shownName);
                fields_->Apply(sw, was, ignored);
                if (found) return shownName + " is used only with " + sw.name + "=" + other;
            } else if (sw.kind == FieldKind::Radio) {
                for (const std::string& choice : sw.choices) {
                    // The present choice is skipped, as the field is already known to be unusable
                    // under it. sw.value keeps that choice for putting it back.
                    if (choice == sw.value) continue;
                    std::string ignored, shownName;
                    if (fields_->Apply(sw, choice, ignored) != DialogFields::Result::Done) continue;
                    const bool found = usable(shownName);
                    fields_->Apply(sw, sw.value, ignored);
                    if (found) return shownName + " is used only with " + sw.name + "=" + choice;
                }
            }
        }
        return "";
    }

    // A level in decibels ("-3dB") for a fader that holds a level as a
    // percentage becomes the nearest value the fader shows, with a note
    // that says so. False with a usage error for decibels that do not fit.
    bool Decibels(const FieldInfo& f, const DialogRequests& req, std::string& value) {
        std::string_view v = value;
        while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
        // Setting bit 0x20 makes an ASCII letter lower case, so "dB", "DB" and "db" all count. A
        // value without this ending is left as it is and goes on to the field.
        if (v.size() < 2 || (v[v.size() - 2] | 0x20) != 'd' || (v.back() | 0x20) != 'b') return true;
        std::string number(v.substr(0, v.size() - 2));
        while (!number.empty() && number.back() == ' ') number.pop_back();
        double db = 0;
        // The character check comes before parsing, so "1e3dB" and "infdB" are refused whatever
        // the number parser would accept, and "-dB" fails for want of a digit.
        if (number.empty() || number.find_first_of("0123456789") == std::string::npos ||
            number.find_first_not_of("+-.,0123456789 ") != std::string::npos || !ParseShownNumber(number, db) ||
            !std::isfinite(db))
            return Usage("'" + value + "' is not a value for " + f.name + " (a level in decibels is written -3dB)");
        bool level = false;
        std::string levels;
        // The loop goes on after a match because the error below names all of the operation's
        // levels.
        for (const std::string& field : req.levels) {
            levels += (levels.empty() ? "" : ", ") + field;
            if (EqualsNoCase(field, f.name)) level = true;
        }
        if (!level || f.kind != FieldKind::Fader)
            return Usage("'" + value + "' is not a value for " + f.name + " (decibels are taken by " +
                         (levels.empty() ? std::string("levels only; ") + out_.title + " has none"
                                         : out_.title + "'s levels: " + levels) +
                         ")");
        // Twenty decibels are a factor of ten in level: 0 dB is 100 %, -3 dB is 100 * 10^(-0.15) =
        // 70.8 % and -20 dB is 10 %.
        const double percent = 100.0 * std::pow(10.0, db / 20.0);
        char shown[64];
        // Below 1 % three decimals are shown, since -80 dB, which is 0.010 %, would otherwise read
        // as 0.0 %.
        std::snprintf(shown, sizeof shown, percent < 1 ? "%.3f %%" : "%.1f %%", percent);
        double lo = 0, hi = 0;
        // Half a percent of slack lets a level just past the end settle on the end value. With a
        // range up to 100, +0.04 dB (100.46 %) passes and +0.1 dB (101.16 %) is refused. A range
        // that cannot be parsed is not checked.
        if (ParseRangeBounds(f.range, lo, hi) && (percent < lo - 0.5 || percent > hi + 0.5))
            return Usage("'" + value + "' is " + shown + ", outside the range of " + f.name + " (" + f.range + ")");
        std::string nearest;
        if (!fields_->NearestFaderValue(f, percent, nearest))
            return Usage("'" + value + "' is not a value for " + f.name);
        out_.notes.push_back(f.name + ": " + value + " is " + shown + "; the fader holds " + nearest);
        // From here on the setting is the fader's own text, which ApplySets hands to Apply like a
        // value typed that way.
        value = nearest;
        return true;
    }

    // Entries are told apart by window, since labels can change. A field set twice keeps only its
    // last text, which is the one Collect has to check.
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
            // Flipping the lowest bit changes every byte, and so every field whatever its width:
            // 0x64 becomes 0x65 and 0x00 becomes 0x01.
            for (BYTE& b : probe.bytes()) b ^= 0x01;
            Ask(PDM_GETPARAMS, PDM_READCONTROLS, probe.far());
            for (Typed& t : typed_) {
                t.probe = GetWindowTextNative(t.hwnd);
                // The trial read may have replaced the text in the control. Typing it again lets
                // the real read start from the same entry.
                TypeTextNative(t.hwnd, t.text.c_str());
            }
        }
        // This read writes the dialog's own record, which Work copies to the outcome afterwards.
        if (Ask(PDM_GETPARAMS, PDM_READCONTROLS, info_.lpParams) == 0) {
            out_.error = "the dialog did not accept the values";
            return false;
        }
        for (const Typed& t : typed_) {
            // An entry that was understood leaves the same text after both reads. If a one-byte
            // field holds 100 and the dialog falls back to it for "abc", the trial read leaves 101
            // and the real one 100, and the difference gives the entry away.
            if (t.probe != GetWindowTextNative(t.hwnd))
                return Usage("'" + t.text + "' is not a value for " + t.name +
                             (t.range.empty() ? std::string() : " (" + t.range + ")"));
        }
        // The dialog would clamp a number outside the field's range; from the
        // command line that is a mistake to show, not a value to change.
        for (const Typed& t : typed_) {
            double a = 0, lo = 0, hi = 0;
            // Both ends belong to the range. An entry or a range that does not parse as numbers is
            // passed over here, and without strictRanges a changed value is only noted further
            // down.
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
            // Numbers are compared, not texts, so "2.0" shown as "2" gives no note. An entry of
            // 700 that the dialog limits to 600 gives one when strictRanges is off.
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
        // If the second dialog cannot be created or closes itself, the values come from the first
        // dialog's controls, so the outcome still has its fields.
        if (!review.get()) return fields_->Values();
        SetWindowLong(review.get(), DWL_USER, (LONG)lpInfo_.raw);
        SendMessage(review.get(), WM_INITDIALOG, 0, 0);
        // The second dialog gets its own copy, so whatever it does with the record cannot reach
        // the collected one.
        HostRecord copy(info_.cbParams);
        std::memcpy(copy.bytes().data(), Params(), info_.cbParams);
        if (!IsWindow(review.get())) return fields_->Values();
        // Ask speaks to h_ only, so the message to this second window is sent by hand, with the
        // result cleared in the same way.
        SetWindowLong(review.get(), DWL_MSGRESULT, 0);
        SendMessage(review.get(), PDM_SETPARAMS, 0, (LONG)copy.far().raw);
        if (!IsWindow(review.get())) return fields_->Values();
        return fields_->ValuesIn(review.get());
    }

    // This replaces the dialog's current record. Describe works from its own copy and shows that
    // again when it has finished.
    std::vector<FieldValue> ShownWith(const std::vector<BYTE>& record) {
        Show(record);
        return fields_->Values();
    }

    // The fields that appear, or are named otherwise, when one switch is
    // set otherwise than the dialog opens; the caller shows its record again.
    std::vector<SwitchedField> SwitchedFields(const std::vector<FieldInfo>& opened) {
        std::vector<SwitchedField> out;
        // Compares the fields under one switch setting with those at opening. A field is listed
        // when its name is new, or when it was disabled at opening and is enabled now.
        auto look = [&](const std::string& shownWith) {
            for (FieldInfo& f : fields_->Discover()) {
                bool known = false, enabled = false;
                std::string replaces;
                for (const FieldInfo& o : opened) {
                    if (o.name == f.name) {
                        known = true;
                        enabled = !o.enabled && f.enabled;
                    } else if (o.hwnd == f.hwnd) {
                        // The same control under another label is a renamed field, so the old name
                        // is kept with the new entry.
                        replaces = o.name;
                    }
                }
                // A field already listed for an earlier setting is not listed again, so the first
                // setting that brings it up is the one reported.
                for (const SwitchedField& s : out)
                    if (s.field.name == f.name) known = true, enabled = false;
                if (known && !enabled) continue;
                if (f.kind == FieldKind::Fader && f.range.empty()) f.range = fields_->FaderSpan(f);
                out.push_back({f, shownWith, replaces, enabled});
            }
        };
        // Each setting is put back before the next is tried, so a difference comes from that one
        // switch. opened itself stays as it was and supplies the values to put back.
        for (const FieldInfo& sw : opened) {
            if (!Alive()) break;
            std::string ignored;
            if (sw.kind == FieldKind::Check) {
                const std::string other = sw.value == "on" ? "off" : "on";
                if (fields_->Apply(sw, other, ignored) != DialogFields::Result::Done) continue;
                look(sw.name + "=" + other);
                fields_->Apply(sw, sw.value, ignored);
            } else if (sw.kind == FieldKind::Radio) {
                for (const std::string& choice : sw.choices) {
                    if (choice == sw.value || fields_->Apply(sw, choice, ignored) != DialogFields::Result::Done) continue;
                    look(sw.name + "=" + choice);
                    fields_->Apply(sw, sw.value, ignored);
                }
            }
        }
        return out;
    }

    void Describe() {
        DialogDescription d;
        d.title = out_.title;
        d.module = out_.module;
        d.format = out_.format;
        // The record as the dialog opened with it. The presets shown below overwrite the current
        // record, so this copy is the fixed starting point.
        std::vector<BYTE> opened(Params(), Params() + info_.cbParams);
        d.fields = fields_->Discover();
        for (FieldInfo& f : d.fields)
            if (f.kind == FieldKind::Fader && f.range.empty()) f.range = fields_->FaderSpan(f);
        d.switched = SwitchedFields(d.fields);
        // Trying the switches may have moved other controls as well, so the whole record is shown
        // again before the presets are asked for.
        Show(opened);

        std::vector<std::string> names = BuiltInNames();
        HostRecord scratch(info_.cbParams);
        for (size_t n = 0; n < names.size(); ++n) {
            // The scratch record is filled from opened and not from Params(), which by now holds
            // the preset shown in the round before.
            std::memcpy(scratch.bytes().data(), opened.data(), info_.cbParams);
            if (Ask(PDM_GETPARAMS, (WORD)n, scratch.far()) == 0) break;
            d.builtIn.push_back({names[n], false, ShownWith(scratch.bytes())});
        }
        for (const UserPreset& p : UserPresets()) {
            auto record = UserRecord(p);
            // A user preset that does not fit costs only a warning, so the description still lists
            // the others.
            if (!record) {
                out_.warnings.push_back("the user preset '" + p.name + "' does not fit " + out_.title +
                                        "'s parameters; it is not shown");
                continue;
            }
            d.user.push_back({p.name, true, ShownWith(*record)});
        }
        Show(opened);
        // The description is stored only when complete. Until then it is built in a local object.
        out_.description = std::move(d);
    }

    PRESETDLGINFO& info_;
    LPPRESETDLGINFO lpInfo_;
    DialogOutcome& out_;
    HWND h_ = 0;
    DialogFields* fields_ = nullptr;
    std::vector<Typed> typed_;
};

// Checks the caller's record before anything relies on its sizes, and copies its texts. Failures
// here are reported through out with -1, before a dialog has been created.
SHORT RunPresetDialog(HWND hwndOwner, LPPRESETDLGINFO lpInfo, const DialogRequests& req, DialogMode mode,
                      DialogOutcome& out) {
    auto fail = [&](const std::string& why) {
        out.error = why;
        return (SHORT)-1;
    };
    // The length behind the far pointer is checked before mapping, since even cbSize can be read
    // only when the record is there.
    if (FarBytesAvailable(lpInfo.raw) < sizeof(PRESETDLGINFO)) return fail("the preset dialog record is too small");
    PRESETDLGINFO& info = *MapSL(lpInfo, 1, "preset dialog record");
    if (info.cbSize != sizeof(PRESETDLGINFO))
        return fail("the preset dialog record has size " + std::to_string(info.cbSize) + ", not 394");
    // An empty record is refused as well as one that is too long or reaches past its memory. Later
    // copies use cbParams without another check.
    if (info.cbParams == 0 || info.cbParams > kMaxParams || FarBytesAvailable(info.lpParams.raw) < info.cbParams)
        return fail("the preset dialog's parameter record (" + std::to_string(info.cbParams) +
                    " bytes) is not there");
    // These must be filled before the dialog runs: user presets are matched by module and title,
    // and their values are read through format.
    out.title = FarString(info.lpszTitle, "preset dialog title");
    out.module = FarString(info.lpszModule, "preset dialog module");
    out.format = FarString(info.lpszFormat, "preset format");
    PresetDialog dialog(info, lpInfo, out);
    return dialog.Run(hwndOwner, req, mode);
}

}  // namespace

// The old outcome is dropped together with the old requests, so a run in which no dialog opens
// cannot hand back the result of an earlier one.
void SetDialogRequests(DialogRequests requests, DialogMode mode) {
    S().requests = std::move(requests);
    S().mode = mode;
    S().outcome = DialogOutcome{};
}

// Taking the outcome leaves a fresh one behind, so a second call does not return the same result
// again.
DialogOutcome TakeDialogOutcome() { return std::exchange(S().outcome, DialogOutcome{}); }

}  // namespace qw

using namespace qw;

extern "C" SHORT PRESETDIALOGBOX(HWND hwndOwner, LPPRESETDLGINFO lpInfo) {
    DialogRequests req;
    DialogMode mode = DialogMode::Run;
    return qw::GuardService<SHORT>(
        "PRESETDIALOGBOX", -1,
        [&]() -> SHORT {
            TraceCall("PRESETDIALOGBOX", {hwndOwner});
            // Requests serve one dialog. If the plug-in opens another, it gets empty requests and
            // Run mode unless SetDialogRequests was called again.
            req = std::exchange(S().requests, DialogRequests{});
            mode = std::exchange(S().mode, DialogMode::Run);
            S().outcome = DialogOutcome{};
            // Set before any check, so the caller can tell a dialog that failed from one that was
            // never asked for.
            S().outcome.shown = true;
            // A front end that shows the dialog works it with the person; the
            // command line's requests always run headless.
            InteractiveSession* interactive = GetInteractiveSession();
            // Any preset, setting or cancel, or a mode other than Run, keeps the dialog on the
            // path without a person even when an interactive session exists.
            if (interactive && mode == DialogMode::Run && !req.preset && req.sets.empty() && !req.cancel) {
                SHORT r = RunInteractiveDialog(*interactive, hwndOwner, lpInfo, S().outcome.error);
                S().outcome.accepted = r >= 0;
                return r;
            }
            return RunPresetDialog(hwndOwner, lpInfo, req, mode, S().outcome);
        },
        [] { S().outcome.error = "the preset dialog failed"; });
}
