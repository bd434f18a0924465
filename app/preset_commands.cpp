// qwfx params and qwfx presets: an operation's dialog described, and the
// user presets saved, listed and deleted.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/errors.h"
#include "app/opnames.h"
#include "app/runs.h"
#include "base/byteorder.h"
#include "base/text.h"
#include "core/frontend.h"
#include "core/requests.h"
#include "qwlkrn/messages.h"
#include "qwlkrn/text.h"
#include "qwlusr/dialog_session.h"
#include "qwlusr/preset_file.h"
#include "qwlusr/presets.h"
#include "qwlusr/progress_display.h"

namespace fs = std::filesystem;

namespace qw {

namespace {

// The dialog's warnings and notes about what it took.
void ShowOutcomeMessages(const DialogOutcome& out) {
    for (const std::string& w : out.warnings) ShowMessage(MessageKind::Warning, w);
    for (const std::string& n : out.notes) ShowMessage(MessageKind::Information, n);
}

// The operation named on the command line, with a message when there is none.
const Operation* FindOperation(const PluginModule& plugin, const std::string& name, int& status) {
    std::string error;
    const Operation* op = ResolveOperation(plugin, name, error);
    if (!op) {
        // status is written only when null is returned. An unknown name is a usage error, whereas
        // a known operation without a handler is an ordinary failure.
        status = Fail(error, kExitUsage);
        return nullptr;
    }
    if (!op->HasHandler()) {
        status = Fail(op->name + " has no handler");
        return nullptr;
    }
    return op;
}

// Narrows FindOperation to operations with a dialog, since presets are keyed by what the dialog
// reports. As there, status means something only when the result is null.
const Operation* FindDialogOperation(const PluginModule& plugin, const std::string& name, int& status) {
    const Operation* op = FindOperation(plugin, name, status);
    if (op && !op->HasDialog()) {
        status = Fail(op->name + " has no parameter dialog, so it has no presets", kExitUsage);
        return nullptr;
    }
    return op;
}

// The document a dialog sees: a scratch document when there is no input;
// for an input file its format and length as the file gives them, without
// its samples (a dialog reads nothing else). On failure status holds the
// exit status.
std::unique_ptr<CoreDocument> DialogDocument(const Core& core, const fs::path& input, std::string& error,
                                                 int& status) {
    if (input.empty()) {
        auto doc = core.Scratch(error);
        if (!doc) status = OpenStatus(OpenFailure::WorkDir);  // a scratch document fails only for its work directory
        return doc;
    }
    std::vector<std::string> notices;
    // Only the failure kind decides the exit status, through OpenStatus; it starts as Input and
    // FormatOnly may change it.
    OpenFailure failure = OpenFailure::Input;
    auto doc = core.FormatOnly(input, error, notices, failure);
    // Notices are shown on success and when the work directory failed. When the input itself is at
    // fault they are dropped and the caller reports the error alone.
    if (failure == OpenFailure::WorkDir || doc)
        for (const std::string& n : notices) ShowMessage(MessageKind::Information, n);
    if (!doc) status = OpenStatus(failure);
    return doc;
}

// Joins the fields as "A=1, B=2"; an empty list gives an empty string.
std::string FieldValues(const std::vector<FieldValue>& values) {
    std::string out;
    for (const FieldValue& v : values) out += (out.empty() ? "" : ", ") + v.name + "=" + v.value;
    return out;
}

// Gives the store's path or, when there is none, the reason, so that callers can put the result
// straight into a message.
std::string PresetFileText() {
    std::string error;
    fs::path file = PresetStoreFile(error);
    return file.empty() ? error : file.string();
}

// presets save's words.
struct PresetArgs {
    // RunPresetSave fills this by position, so the order of the members must match its
    // initializer.
    std::string operation, name;
    fs::path input;
    std::string preset;
    std::vector<std::string> sets;
};

// The dialog's module and title of each operation that has one, as the
// store keys its presets.
struct DialogKey {
    // A borrowed pointer: the key must not outlive the operation it points to.
    const Operation* op;
    std::string module, title;
};

// Module and title are taken from the outcome of a run in Describe mode, so the dialog has to run
// to get them. A dialog that was not shown or has no title gives no key.
std::optional<DialogKey> KeyOf(const Core& core, const Operation& op, CoreDocument& doc) {
    DialogOutcome out = core.RunDialogOnly(op, doc, {}, DialogMode::Describe);
    if (!out.shown || out.title.empty()) return std::nullopt;
    return DialogKey{&op, out.module, out.title};
}

// Warnings are shown even when loading fails, since they are collected apart from the error. False
// leaves the reason in error.
bool LoadStore(std::vector<UserPreset>& presets, std::string& error) {
    fs::path file = PresetStoreFile(error);
    if (file.empty()) return false;
    std::vector<std::string> warnings;
    bool ok = PresetStore(file).Load(presets, warnings, error);
    for (const std::string& w : warnings) ShowMessage(MessageKind::Warning, w);
    return ok;
}

}  // namespace

// Describes an operation's dialog: its fields, the built-in presets and the user presets. It runs
// the dialog in Describe mode on the input's format, or on a scratch document when no input is
// given.
int RunParams(const CommandArgs& args) {
    const std::string operation = args.Value("operation");
    const fs::path input = args.Value("input");
    Core core;
    if (!LoadPlugin(core)) return kExitFailed;
    int status = 0;
    const Operation* op = FindOperation(core.Plugin(), operation, status);
    if (!op) return status;
    // Here an operation without a dialog is a valid answer with exit status 0, so FindOperation is
    // used and not FindDialogOperation, which would make it a usage error.
    if (!op->HasDialog()) {
        std::cout << op->name << " has no parameters: it runs without a dialog.\n";
        return 0;
    }
    std::string error;
    auto doc = DialogDocument(core, input, error, status);
    // The stop request is tested first, so that an interrupt while the document was being opened
    // is reported as one and not as a bad input.
    if (!doc) return StopRequested() ? Interrupted(error) : Fail(error, status);
    DialogOutcome out = core.RunDialogOnly(*op, *doc, {}, DialogMode::Describe);
    for (const std::string& w : out.warnings) ShowMessage(MessageKind::Warning, w);
    if (int s = DialogStatus(out)) return s;
    if (!out.description) return Fail(op->name + " did not show its parameter dialog");
    const DialogDescription& d = *out.description;
    // A file name may contain control characters, so it goes through EscapeControls before it is
    // printed.
    std::cout << d.title << " (" << op->name << "), for "
              << (input.empty() ? std::string("a 16-bit stereo document") : EscapeControls(input.string())) << "\n\n";

    // The widths start at the lengths of the headings FIELD, KIND and RANGE; a field name of 12
    // characters widens the first column from 5 to 12.
    size_t wName = 5, wKind = 4, wRange = 5;
    auto widen = [&](const FieldInfo& f) {
        wName = std::max(wName, f.name.size());
        wKind = std::max(wKind, std::string(FieldKindName(f.kind)).size());
        wRange = std::max(wRange, f.range.size());
    };
    for (const FieldInfo& f : d.fields) widen(f);
    // Switched fields are measured as well, because their rows are printed in the same columns.
    for (const SwitchedField& sw : d.switched) widen(sw.field);
    std::printf("%-*s  %-*s  %-*s  %s\n", (int)wName, "FIELD", (int)wKind, "KIND", (int)wRange, "RANGE", "DEFAULT");
    // A field that a switch enables names the switch; one that a switch
    // shows in place of another follows the fields.
    for (const FieldInfo& f : d.fields) {
        // The name of an enabling switch replaces the general "disabled" note, as it tells the
        // user more.
        std::string note = f.enabled ? "" : " (disabled until enabled)";
        for (const SwitchedField& sw : d.switched)
            if (sw.enables && sw.field.name == f.name) note = " (used only with " + sw.shownWith + ")";
        std::printf("%-*s  %-*s  %-*s  %s%s\n", (int)wName, f.name.c_str(), (int)wKind, FieldKindName(f.kind),
                    (int)wRange, f.range.c_str(), f.value.c_str(), note.c_str());
    }
    for (const SwitchedField& sw : d.switched) {
        // Fields that a switch enables already have their row and note in the loop above; printing
        // them here would list them twice.
        if (sw.enables) continue;
        const FieldInfo& f = sw.field;
        // The joined string is a temporary that lives until the end of the full expression, so its
        // c_str() stays valid for the whole printf call.
        std::printf("%-*s  %-*s  %-*s  %s with %s\n", (int)wName, f.name.c_str(), (int)wKind,
                    FieldKindName(f.kind), (int)wRange, f.range.c_str(),
                    sw.replaces.empty() ? "shown" : ("in place of " + sw.replaces).c_str(), sw.shownWith.c_str());
    }

    auto list = [](const std::vector<PresetDescription>& presets) {
        // 10 is the length of "(defaults)", which stands in for a preset with an empty name.
        size_t w = 10;
        for (const auto& p : presets) w = std::max(w, p.name.size());
        for (const auto& p : presets)
            std::printf("  %-*s  %s\n", (int)w, p.name.empty() ? "(defaults)" : p.name.c_str(), FieldValues(p.values).c_str());
    };
    std::cout << "\nBuilt-in presets (--preset NAME):\n";
    list(d.builtIn);
    std::cout << "\nUser presets (" << PresetFileText() << "):\n";
    if (d.user.empty()) std::cout << "  none ('qwfx presets save " << op->name << " NAME --set ...' makes one)\n";
    list(d.user);
    std::cout << "\nSet a field with --set \"FIELD=VALUE\": a number as the dialog shows it (seconds, bits, a "
                 "percentage), on or off for a check box, a choice's text.\n";
    return 0;
}

// Stores the values a dialog ends up with under a user's preset name. The name and the field
// settings are checked before the plug-in is loaded, so a bad command line fails early; the clash
// with built-in names can be checked only after the dialog has run.
int RunPresetSave(const CommandArgs& parsed) {
    const PresetArgs args = {parsed.Value("operation"), parsed.Value("name"), parsed.Value("input"),
                             parsed.Value("--preset"), parsed.Values("--set")};
    std::string error;
    if (!CheckPresetName(args.name, error)) return Fail(error, kExitUsage);
    DialogRequests req;
    if (!MakeDialogRequests(args.preset, args.sets, req, error)) return Fail(error, kExitUsage);
    Core core;
    if (!LoadPlugin(core)) return kExitFailed;
    int status = 0;
    const Operation* op = FindDialogOperation(core.Plugin(), args.operation, status);
    if (!op) return status;
    auto doc = DialogDocument(core, args.input, error, status);
    if (!doc) return StopRequested() ? Interrupted(error) : Fail(error, status);
    // Capture mode yields the record to be stored as well as the readable fields. req is moved
    // away and must not be used afterwards.
    DialogOutcome out = core.RunDialogOnly(*op, *doc, std::move(req), DialogMode::Capture);
    ShowOutcomeMessages(out);
    if (int s = DialogStatus(out)) return s;
    // Without a record there is nothing to store, even if the dialog was shown.
    if (!out.shown || out.record.empty()) return Fail(op->name + " did not show its parameter dialog");
    for (const std::string& b : out.builtInNames) {
        // Case is ignored, so "Soft" is refused when a built-in preset is called "soft".
        if (EqualsNoCase(b, args.name))
            return Fail("'" + b + "' is a built-in preset of " + out.title + "; choose another name", kExitUsage);
    }
    bool replaced = false;
    if (!SaveCapturedPreset(out, args.name, replaced, error)) return Fail(error);
    std::cout << (replaced ? "replaced" : "saved") << " preset '" << args.name << "' of " << op->name << ": "
              << FieldValues(out.fields) << "\n";
    // A record of one value per width (DC Offset's offsets): a dialog edits
    // the one of its document's width, so the other holds what it held.
    if (auto w = RecordWidthValues(op->facts, out)) {
        // The document's own width comes first: for an 8-bit document the text gives the 8-bit
        // offset, then the 16-bit one, and advises a 16-bit document for changing the latter.
        const bool eight = doc->Doc().Rec().wBitsPerSample == 8;
        std::cout << "It holds an offset for " << (eight ? "8" : "16") << "-bit documents ("
                  << (eight ? w->eight : w->sixteen) << ") and " << (eight ? w->sixteen : w->eight) << " for "
                  << (eight ? "16" : "8") << "-bit ones (save it from "
                  << (eight ? "a 16-bit" : "an 8-bit") << " document for those).\n";
    }
    return 0;
}

// Lists the stored presets in three passes: find the dialogs' keys, match the presets to them,
// then load each matched preset into its dialog to get readable values. One scratch document
// serves all these dialog runs.
int RunPresetList(const CommandArgs& args) {
    const std::string operation = args.Value("operation");
    Core core;
    if (!LoadPlugin(core)) return kExitFailed;
    std::string error;
    auto doc = core.Scratch(error);
    if (!doc) return Fail(error, OpenStatus(OpenFailure::WorkDir));
    std::vector<DialogKey> keys;
    // A named operation gives at most one key; otherwise each operation with a handler and a
    // dialog is tried, and those that yield no key are passed over.
    if (!operation.empty()) {
        int status = 0;
        const Operation* op = FindDialogOperation(core.Plugin(), operation, status);
        if (!op) return status;
        if (auto k = KeyOf(core, *op, *doc)) keys.push_back(*k);
    } else {
        for (const Operation& op : core.Plugin().Operations())
            if (op.HasHandler() && op.HasDialog())
                if (auto k = KeyOf(core, op, *doc)) keys.push_back(*k);
    }
    std::vector<UserPreset> presets;
    if (!LoadStore(presets, error)) return Fail(error);
    // The rows point into presets, which must therefore not be changed or resized from here on.
    std::vector<std::pair<std::string, const UserPreset*>> rows;
    for (const UserPreset& p : presets) {
        // The loop has no break, so if two operations share a module and title, the later one
        // names the row.
        const DialogKey* key = nullptr;
        for (const DialogKey& k : keys)
            if (k.module == p.module && k.title == p.title) key = &k;
        // A preset that matches no key is listed as module:title, but only when no operation was
        // named; otherwise it belongs to another dialog and is left out.
        if (key) rows.emplace_back(key->op->name, &p);
        else if (operation.empty()) rows.emplace_back(p.module + ":" + p.title, &p);
    }
    if (rows.empty()) {
        std::cout << "no user presets" << (operation.empty() ? "" : " for " + operation) << " ("
                  << PresetFileText() << ")\n";
        return 0;
    }
    // The lengths of the headings OPERATION and PRESET.
    size_t wOp = 9, wName = 6;
    for (const auto& [o, p] : rows) {
        wOp = std::max(wOp, o.size());
        wName = std::max(wName, p->name.size());
    }
    // The stored values as the dialog shows them (Field=value, as qwfx
    // params does): the preset loaded into its dialog. A preset of a dialog
    // that is not the plug-in's shows its record as stored.
    std::vector<std::string> shown;
    for (const auto& [o, p] : rows) {
        // The stored record is the fallback: it stays when no key matches, when the dialog reports
        // an error, or when it returns no fields.
        std::string text = p->values;
        for (const DialogKey& k : keys)
            if (k.module == p->module && k.title == p->title) {
                DialogRequests req;
                req.preset = p->name;
                DialogOutcome out = core.RunDialogOnly(*k.op, *doc, std::move(req), DialogMode::Capture);
                if (out.error.empty() && !out.fields.empty()) text = FieldValues(out.fields);
            }
        // Exactly one entry is added per row, since the printing below pairs shown with rows by
        // index.
        shown.push_back(text);
    }
    std::printf("%-*s  %-*s  %s\n", (int)wOp, "OPERATION", (int)wName, "PRESET", "STORED VALUES");
    for (size_t i = 0; i < rows.size(); ++i)
        std::printf("%-*s  %-*s  %s\n", (int)wOp, rows[i].first.c_str(), (int)wName, rows[i].second->name.c_str(),
                    shown[i].c_str());
    return 0;
}

// Deletes one user preset. The dialog is run on a scratch document only to learn the module and
// title under which the store keeps its presets; the operation's name is not part of that key.
int RunPresetDelete(const CommandArgs& args) {
    const std::string operation = args.Value("operation"), name = args.Value("name");
    Core core;
    if (!LoadPlugin(core)) return kExitFailed;
    int status = 0;
    const Operation* op = FindDialogOperation(core.Plugin(), operation, status);
    if (!op) return status;
    std::string error;
    auto doc = core.Scratch(error);
    if (!doc) return Fail(error, OpenStatus(OpenFailure::WorkDir));
    auto key = KeyOf(core, *op, *doc);
    if (!key) return Fail(op->name + " did not show its parameter dialog");
    fs::path file = PresetStoreFile(error);
    if (file.empty()) return Fail(error);
    // Two outcomes are kept apart: a false return means that the store could not do its work,
    // while found staying false means that there was no such preset, which counts as a usage
    // error.
    bool found = false;
    if (!PresetStore(file).Delete(key->module, key->title, name, found, error)) return Fail(error);
    if (!found)
        return Fail("no user preset '" + name + "' of " + op->name + " ('qwfx presets list " + op->name +
                        "' shows them)",
                    kExitUsage);
    std::cout << "deleted preset '" << name << "' of " << op->name << "\n";
    return 0;
}

}  // namespace qw
