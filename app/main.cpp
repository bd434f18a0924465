// qwfx: runs the effects plug-in's operations on audio files.
//
// Exit status: 0 done; 1 the operation did not run or failed; 2 a usage or
// input error; 130 interrupted. On any status but 0 nothing is written.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/batch.h"
#include "app/chain.h"
#include "app/help.h"
#include "app/info.h"
#include "app/opnames.h"
#include "app/options.h"
#include "base/byteorder.h"
#include "base/text.h"
#include "core/frontend.h"
#include "core/icons.h"
#include "core/requests.h"
#ifdef QWFX_TEST_BUILD
#include "app/testfaults.h"
#endif
#include "editor/server/editor.h"
#include "qwlkrn/atomicfile.h"
#include "qwlkrn/cleanup.h"
#include "qwlkrn/formats.h"
#include "qwlkrn/messages.h"
#include "qwlkrn/text.h"
#include "qwlkrn/workdir.h"
#include "qwlusr/dialog_session.h"
#include "qwlusr/presets.h"
#include "qwlusr/progress_display.h"
#include "win16/version.h"
#include "win16/window.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

void Error(const std::string& text) { std::cerr << "qwfx: error: " << text << "\n"; }

volatile sig_atomic_t g_interrupts = 0;
// The first signal that asked the program to stop; it ends with 128 + it.
volatile sig_atomic_t g_stopSignal = 0;

// The signals that ask qwfx to stop: Ctrl-C, kill, a closed terminal or
// session (SIGHUP), SIGQUIT, a closed pipe on standard output or error, the
// file size limit.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

void OnStopSignal(int sig) {
    // The first one asks the running stage (reading, the operation, saving)
    // to stop through the progress display, and the batch's runs with it; a
    // second one ends the program at once, removing its work files.
    if (g_stopSignal == 0) g_stopSignal = sig;
    qw::RequestStop();
    qw::SignalChildGroups(sig);
    // A closed pipe and the file size limit raise their signal again at each
    // further write: a repeat is the same request, not a second one.
    if (sig == SIGPIPE || sig == SIGXFSZ) return;
    g_interrupts = g_interrupts + 1;
    if (g_interrupts == 1) return;
    qw::EndChildGroups(sig, 5);
    qw::RunCleanup();
    _exit(128 + g_stopSignal);
}

struct sigaction g_oldSegv, g_oldBus;

void OnCrash(int sig, siginfo_t* info, void* context) {
    // Nothing of the program can be trusted now: remove the work files,
    // stop the batch's runs, and let the crash take its course (the previous
    // handler, a sanitizer's report, or the default action).
    qw::RunCleanup();
    qw::SignalChildGroups(SIGTERM);
    const struct sigaction& old = sig == SIGSEGV ? g_oldSegv : g_oldBus;
    if ((old.sa_flags & SA_SIGINFO) && old.sa_sigaction) {
        old.sa_sigaction(sig, info, context);
    } else if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
        old.sa_handler(sig);
    }
    signal(sig, SIG_DFL);
    raise(sig);  // pending until this handler returns; a real fault repeats at once
}

void OnFault(const char* message) {
    std::fprintf(stderr, "qwfx: error: protection fault: %s\n", message);
    std::fflush(stderr);
    qw::RunCleanup();
    _exit(kExitFailed);
}

void InstallHandlers() {
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kStopSignals) sigaddset(&sa.sa_mask, sig);
    for (int sig : kStopSignals) {
        // A signal ignored by whoever started qwfx (nohup, a background job
        // of a script) stays ignored.
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
    struct sigaction crash = {};
    crash.sa_sigaction = OnCrash;
    crash.sa_flags = SA_SIGINFO;
    sigemptyset(&crash.sa_mask);
    sigaction(SIGSEGV, &crash, &g_oldSegv);
    sigaction(SIGBUS, &crash, &g_oldBus);
    SetFaultHandler(OnFault);
    qw::SetStopCheck(&qw::StopRequested);
}

// A stage that a stop request ended: says so; the status is the signal's
// (FinalStatus).
int Interrupted(const std::string& what) {
    std::cerr << "qwfx: interrupted: " << what << "\n";
    return kExitInterrupted;
}

// The exit status once the command is done. A stop request that came from a
// signal makes it 128 + that signal, unless apply had already put its output
// in place: then the run is complete, and a notice says the stop came too
// late.
int FinalStatus(int status, bool apply) {
    std::cout.flush();
    const int sig = g_stopSignal;
    if (sig == 0) return status;
    if (apply && status == 0) {
        std::cerr << "qwfx: the stop request came after the output was written; it is complete\n";
        return 0;
    }
    return 128 + sig;
}

// The plug-in, loaded into the core; false, with a message, when it cannot be.
bool LoadPlugin(qw::Core& core) {
    std::string error;
    if (core.LoadPlugin(error)) return true;
    Error(error);
    return false;
}

int CmdList(const qw::PluginModule& plugin) {
    VS_FIXEDFILEINFO ffi{};
    std::string version;
    if (VerQueryFixed(plugin.Instance(), &ffi))
        version = ", version " + std::to_string(HIWORD(ffi.dwFileVersionMS)) + "." +
                  std::to_string(LOWORD(ffi.dwFileVersionMS)) + "." + std::to_string(HIWORD(ffi.dwFileVersionLS)) +
                  "." + std::to_string(LOWORD(ffi.dwFileVersionLS));
    std::cout << plugin.Name() << version << "\n\n";
    std::printf("%-18s %-8s %-21s %s\n", "OPERATION", "MENU", "MENU TEXT", "DESCRIPTION");
    for (const qw::Operation& op : plugin.Operations()) {
        std::string desc = op.description;
        if (!op.HasHandler()) desc += " (has no handler)";
        std::printf("%-18s %-8s %-21s %s\n", op.name.c_str(), op.wMenu == PLUGINMENU_EFFECTS ? "Effects" : "Process",
                    op.MenuLabel().c_str(), desc.c_str());
    }
    return 0;
}

int CmdIcons(const qw::PluginModule& plugin, const fs::path& dir, int scale) {
    std::vector<qw::IconRequest> requests;
    for (const qw::Operation& op : plugin.Operations()) requests.push_back({op.name, op.wPicture});
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::string error;
    if (!qw::WriteIcons(plugin.Instance(), requests, dir, error, scale)) {
        Error(error);
        return kExitFailed;
    }
    std::cout << "wrote " << (dir / "strip.bmp").string() << ", " << (dir / "strip.png").string() << " and "
              << requests.size() << " pictures to " << dir.string() << "\n";
    return 0;
}

// --preset, --set and --seed: what the operation's dialog is asked.
struct DialogArgs {
    std::string preset;
    std::vector<std::string> sets;
    std::optional<uint32_t> seed;

    bool Any() const { return !preset.empty() || !sets.empty(); }
};

struct ApplyArgs {
    std::string operation;
    fs::path input;
    fs::path output;
    std::string select;
    std::string channel = "both";
    std::string cursor;
    std::string type;  // --type: the output's format whatever its extension
    std::string batchOnly;  // -j without --output-dir
    bool quiet = false;
    bool verbose = false;
    DialogArgs dialog;
};

// The dialog's warnings and notes about what it took.
void ShowOutcomeMessages(const qw::DialogOutcome& out) {
    for (const std::string& w : out.warnings) qw::ShowMessage(qw::MessageKind::Warning, w);
    for (const std::string& n : out.notes) qw::ShowMessage(qw::MessageKind::Information, n);
}

// The exit status for a dialog that could not do what it was asked, 0 when
// it could.
int DialogFailure(const qw::DialogOutcome& out) {
    if (out.error.empty()) return 0;
    Error(out.error);
    return out.usageError ? kExitUsage : kExitFailed;
}

// DC Offset's record keeps one offset per sample width ("%d %d": 8-bit,
// then 16-bit); a dialog edits the one of its document's width, so a preset
// saved from a document of one width holds 0 for the other. The offsets of
// a collected record, when it is DC Offset's.
struct WidthOffsets {
    int16_t eight = 0, sixteen = 0;
};
std::optional<WidthOffsets> DcOffsets(const qw::Operation& op, const qw::DialogOutcome& out) {
    if (op.name != "dc-offset" || out.format != "%d %d" || out.record.size() < 4) return std::nullopt;
    WidthOffsets w;
    w.eight = (int16_t)qw::Le16(&out.record[0]);
    w.sixteen = (int16_t)qw::Le16(&out.record[2]);
    return w;
}

// The operation named on the command line, with a message when there is none.
const qw::Operation* FindOperation(const qw::PluginModule& plugin, const std::string& name, int& status) {
    std::string error;
    const qw::Operation* op = qw::ResolveOperation(plugin, name, error);
    if (!op) {
        Error(error);
        status = kExitUsage;
        return nullptr;
    }
    if (!op->HasHandler()) {
        Error(op->name + " has no handler");
        status = kExitFailed;
        return nullptr;
    }
    return op;
}

const qw::Operation* FindDialogOperation(const qw::PluginModule& plugin, const std::string& name, int& status) {
    const qw::Operation* op = FindOperation(plugin, name, status);
    if (op && !op->HasDialog()) {
        Error(op->name + " has no parameter dialog, so it has no presets");
        status = kExitUsage;
        return nullptr;
    }
    return op;
}

// The document a dialog sees: a scratch document when there is no input;
// for an input file its format and length as the file gives them, without
// its samples (a dialog reads nothing else). On failure status holds the
// exit status.
std::unique_ptr<qw::CoreDocument> DialogDocument(const qw::Core& core, const fs::path& input, std::string& error,
                                                 int& status) {
    if (input.empty()) {
        auto doc = core.Scratch(error);
        if (!doc) status = kExitFailed;
        return doc;
    }
    std::vector<std::string> notices;
    qw::OpenFailure failure = qw::OpenFailure::Input;
    auto doc = core.FormatOnly(input, error, notices, failure);
    if (failure == qw::OpenFailure::WorkDir || doc)
        for (const std::string& n : notices) qw::ShowMessage(qw::MessageKind::Information, n);
    if (!doc) status = failure == qw::OpenFailure::WorkDir ? kExitFailed : kExitUsage;
    return doc;
}

std::string Join(const std::vector<qw::FieldValue>& values) {
    std::string out;
    for (const qw::FieldValue& v : values) out += (out.empty() ? "" : ", ") + v.name + "=" + v.value;
    return out;
}

std::string PresetFileText() {
    std::string error;
    fs::path file = qw::PresetStoreFile(error);
    return file.empty() ? error : file.string();
}

int CmdParams(const std::string& operation, const fs::path& input) {
    qw::Core core;
    if (!LoadPlugin(core)) return kExitFailed;
    int status = 0;
    const qw::Operation* op = FindOperation(core.Plugin(), operation, status);
    if (!op) return status;
    if (!op->HasDialog()) {
        std::cout << op->name << " has no parameters: it runs without a dialog.\n";
        return 0;
    }
    std::string error;
    auto doc = DialogDocument(core, input, error, status);
    if (!doc) {
        if (qw::StopRequested()) return Interrupted(error);
        Error(error);
        return status;
    }
    qw::DialogOutcome out = core.RunDialogOnly(*op, *doc, {}, qw::DialogMode::Describe);
    for (const std::string& w : out.warnings) qw::ShowMessage(qw::MessageKind::Warning, w);
    if (int s = DialogFailure(out)) return s;
    if (!out.description) {
        Error(op->name + " did not show its parameter dialog");
        return kExitFailed;
    }
    const qw::DialogDescription& d = *out.description;
    std::cout << d.title << " (" << op->name << "), for "
              << (input.empty() ? std::string("a 16-bit stereo document") : qw::EscapeControls(input.string())) << "\n\n";

    size_t wName = 5, wKind = 4, wRange = 5;
    auto widen = [&](const qw::FieldInfo& f) {
        wName = std::max(wName, f.name.size());
        wKind = std::max(wKind, std::string(qw::FieldKindName(f.kind)).size());
        wRange = std::max(wRange, f.range.size());
    };
    for (const qw::FieldInfo& f : d.fields) widen(f);
    for (const qw::SwitchedField& sw : d.switched) widen(sw.field);
    std::printf("%-*s  %-*s  %-*s  %s\n", (int)wName, "FIELD", (int)wKind, "KIND", (int)wRange, "RANGE", "DEFAULT");
    // A field that a switch enables names the switch; one that a switch
    // shows in place of another follows the fields.
    for (const qw::FieldInfo& f : d.fields) {
        std::string note = f.enabled ? "" : " (disabled until enabled)";
        for (const qw::SwitchedField& sw : d.switched)
            if (sw.enables && sw.field.name == f.name) note = " (used only with " + sw.shownWith + ")";
        std::printf("%-*s  %-*s  %-*s  %s%s\n", (int)wName, f.name.c_str(), (int)wKind, qw::FieldKindName(f.kind),
                    (int)wRange, f.range.c_str(), f.value.c_str(), note.c_str());
    }
    for (const qw::SwitchedField& sw : d.switched) {
        if (sw.enables) continue;
        const qw::FieldInfo& f = sw.field;
        std::printf("%-*s  %-*s  %-*s  %s with %s\n", (int)wName, f.name.c_str(), (int)wKind,
                    qw::FieldKindName(f.kind), (int)wRange, f.range.c_str(),
                    sw.replaces.empty() ? "shown" : ("in place of " + sw.replaces).c_str(), sw.shownWith.c_str());
    }

    auto list = [](const std::vector<qw::PresetDescription>& presets) {
        size_t w = 10;
        for (const auto& p : presets) w = std::max(w, p.name.size());
        for (const auto& p : presets)
            std::printf("  %-*s  %s\n", (int)w, p.name.empty() ? "(defaults)" : p.name.c_str(), Join(p.values).c_str());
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

struct PresetArgs {
    std::string operation;
    std::string name;
    fs::path input;
    DialogArgs dialog;
};

int CmdPresetSave(const PresetArgs& args) {
    std::string error;
    if (!qw::CheckPresetName(args.name, error)) {
        Error(error);
        return kExitUsage;
    }
    qw::DialogRequests req;
    if (!qw::MakeDialogRequests(args.dialog.preset, args.dialog.sets, req, error)) {
        Error(error);
        return kExitUsage;
    }
    qw::Core core;
    if (!LoadPlugin(core)) return kExitFailed;
    int status = 0;
    const qw::Operation* op = FindDialogOperation(core.Plugin(), args.operation, status);
    if (!op) return status;
    auto doc = DialogDocument(core, args.input, error, status);
    if (!doc) {
        if (qw::StopRequested()) return Interrupted(error);
        Error(error);
        return status;
    }
    qw::DialogOutcome out = core.RunDialogOnly(*op, *doc, std::move(req), qw::DialogMode::Capture);
    ShowOutcomeMessages(out);
    if (int s = DialogFailure(out)) return s;
    if (!out.shown || out.record.empty()) {
        Error(op->name + " did not show its parameter dialog");
        return kExitFailed;
    }
    for (const std::string& b : out.builtInNames) {
        if (qw::EqualsNoCase(b, args.name)) {
            Error("'" + b + "' is a built-in preset of " + out.title + "; choose another name");
            return kExitUsage;
        }
    }
    bool replaced = false;
    if (!qw::SaveCapturedPreset(out, args.name, replaced, error)) {
        Error(error);
        return kExitFailed;
    }
    std::cout << (replaced ? "replaced" : "saved") << " preset '" << args.name << "' of " << op->name << ": "
              << Join(out.fields) << "\n";
    if (auto w = DcOffsets(*op, out)) {
        const bool eight = doc->Doc().Rec().wBitsPerSample == 8;
        std::cout << "It holds an offset for " << (eight ? "8" : "16") << "-bit documents ("
                  << (eight ? w->eight : w->sixteen) << ") and " << (eight ? w->sixteen : w->eight) << " for "
                  << (eight ? "16" : "8") << "-bit ones (save it from "
                  << (eight ? "a 16-bit" : "an 8-bit") << " document for those).\n";
    }
    return 0;
}

// The dialog's module and title of each operation that has one, as the
// store keys its presets.
struct DialogKey {
    const qw::Operation* op;
    std::string module, title;
};

std::optional<DialogKey> KeyOf(const qw::Core& core, const qw::Operation& op, qw::CoreDocument& doc) {
    qw::DialogOutcome out = core.RunDialogOnly(op, doc, {}, qw::DialogMode::Describe);
    if (!out.shown || out.title.empty()) return std::nullopt;
    return DialogKey{&op, out.module, out.title};
}

bool LoadStore(std::vector<qw::UserPreset>& presets, std::string& error) {
    fs::path file = qw::PresetStoreFile(error);
    if (file.empty()) return false;
    std::vector<std::string> warnings;
    bool ok = qw::PresetStore(file).Load(presets, warnings, error);
    for (const std::string& w : warnings) qw::ShowMessage(qw::MessageKind::Warning, w);
    return ok;
}

int CmdPresetList(const std::string& operation) {
    qw::Core core;
    if (!LoadPlugin(core)) return kExitFailed;
    std::string error;
    auto doc = core.Scratch(error);
    if (!doc) {
        Error(error);
        return kExitFailed;
    }
    std::vector<DialogKey> keys;
    if (!operation.empty()) {
        int status = 0;
        const qw::Operation* op = FindDialogOperation(core.Plugin(), operation, status);
        if (!op) return status;
        if (auto k = KeyOf(core, *op, *doc)) keys.push_back(*k);
    } else {
        for (const qw::Operation& op : core.Plugin().Operations())
            if (op.HasHandler() && op.HasDialog())
                if (auto k = KeyOf(core, op, *doc)) keys.push_back(*k);
    }
    std::vector<qw::UserPreset> presets;
    if (!LoadStore(presets, error)) {
        Error(error);
        return kExitFailed;
    }
    std::vector<std::pair<std::string, const qw::UserPreset*>> rows;
    for (const qw::UserPreset& p : presets) {
        const DialogKey* key = nullptr;
        for (const DialogKey& k : keys)
            if (k.module == p.module && k.title == p.title) key = &k;
        if (key) rows.emplace_back(key->op->name, &p);
        else if (operation.empty()) rows.emplace_back(p.module + ":" + p.title, &p);
    }
    if (rows.empty()) {
        std::cout << "no user presets" << (operation.empty() ? "" : " for " + operation) << " ("
                  << PresetFileText() << ")\n";
        return 0;
    }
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
        std::string text = p->values;
        for (const DialogKey& k : keys)
            if (k.module == p->module && k.title == p->title) {
                qw::DialogRequests req;
                req.preset = p->name;
                qw::DialogOutcome out = core.RunDialogOnly(*k.op, *doc, std::move(req), qw::DialogMode::Capture);
                if (out.error.empty() && !out.fields.empty()) text = Join(out.fields);
            }
        shown.push_back(text);
    }
    std::printf("%-*s  %-*s  %s\n", (int)wOp, "OPERATION", (int)wName, "PRESET", "STORED VALUES");
    for (size_t i = 0; i < rows.size(); ++i)
        std::printf("%-*s  %-*s  %s\n", (int)wOp, rows[i].first.c_str(), (int)wName, rows[i].second->name.c_str(),
                    shown[i].c_str());
    return 0;
}

int CmdPresetDelete(const std::string& operation, const std::string& name) {
    qw::Core core;
    if (!LoadPlugin(core)) return kExitFailed;
    int status = 0;
    const qw::Operation* op = FindDialogOperation(core.Plugin(), operation, status);
    if (!op) return status;
    std::string error;
    auto doc = core.Scratch(error);
    if (!doc) {
        Error(error);
        return kExitFailed;
    }
    auto key = KeyOf(core, *op, *doc);
    if (!key) {
        Error(op->name + " did not show its parameter dialog");
        return kExitFailed;
    }
    fs::path file = qw::PresetStoreFile(error);
    if (file.empty()) {
        Error(error);
        return kExitFailed;
    }
    bool found = false;
    if (!qw::PresetStore(file).Delete(key->module, key->title, name, found, error)) {
        Error(error);
        return kExitFailed;
    }
    if (!found) {
        Error("no user preset '" + name + "' of " + op->name + " ('qwfx presets list " + op->name + "' shows them)");
        return kExitUsage;
    }
    std::cout << "deleted preset '" << name << "' of " << op->name << "\n";
    return 0;
}

// The output must be something that can be written (a file in a directory
// we can write to, or a device, FIFO or socket); checked before any work is
// done so that a bad path fails at once. The input may be written over even
// when it is read-only: the user named it.
// An output in a directory that does not exist yet has it made, as
// --output-dir is, once the run has succeeded (qw::RunChain): here the
// nearest directory that exists must take it.
bool CheckOutputPath(const fs::path& output, const fs::path& input, const std::string& type, std::string& error) {
    std::error_code ec;
    fs::path dir = output.parent_path();
    if (output != "-" && !dir.empty() && !fs::exists(fs::symlink_status(dir, ec))) {
        fs::path base = dir;
        while (!base.empty() && base != base.parent_path() && !fs::exists(fs::symlink_status(base, ec)))
            base = base.parent_path();
        if (base.empty()) base = ".";
        if (!fs::is_directory(base, ec)) {
            error = "cannot write " + output.string() + ": " + base.string() + " is not a directory";
            return false;
        }
        if (!qw::CheckOutput(base / output.filename(), error)) {
            error = "cannot write " + output.string() + ": " + base.string() +
                    " is not writable, so the missing directories cannot be made";
            return false;
        }
        return qw::ChooseOutputFormat(output, type, error) != nullptr;
    }
    if (!qw::CheckOutput(output, error, qw::RulesForInput(input))) return false;
    return qw::ChooseOutputFormat(output, type, error) != nullptr;
}

int CmdFormats() {
    std::cout << "Formats an output can be written in (its extension, or --type NAME):\n";
    for (const qw::OutputFormat& f : qw::WritableFormats()) {
        std::string names = f.extension;
        for (const std::string& x : f.aliases) names += ", " + x;
        std::printf("  %-18s %s%s\n", names.c_str(), f.description.c_str(), f.lossy ? " (lossy)" : "");
    }
    return 0;
}

int CmdInfo(const std::vector<fs::path>& files, bool formats, const qw::InfoOptions& options) {
    if (formats) return CmdFormats();
    if (files.empty()) {
        Error("info needs a file (or --formats)");
        return kExitUsage;
    }
    int status = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (i) std::cout << "\n";
        std::string error;
        if (!qw::WriteFileInfo(files[i], std::cout, error, options)) {
            if (qw::StopRequested()) return Interrupted(error);
            std::cout.flush();
            Error(error);
            status = kExitUsage;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    InstallHandlers();
    // What runs that were killed outright (SIGKILL, a power loss) left.
    try {
        qw::RemoveStaleWorkDirs();
    } catch (const std::exception&) {
    }
#ifdef QWFX_TEST_BUILD
    // qwfx-test only: the tests' switches (QWFX_TEST_FAULT, QWFX_TEST_NO_PROC).
    if (!qw::ArmTestFaultFromEnvironment()) return kExitUsage;
#endif

    // The command line has one notation for numbers whatever the locale:
    // '.' before the decimals, ',' between thousands. The dialogs show their
    // values and ranges in it, and --set reads it (and the locale's decimal
    // comma where it cannot be read otherwise).
    qw::SetNumberSeparators('.', ',');

    CLI::App app{"qwfx runs the operations of the Quillwave effects plug-in on audio files.", "qwfx"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("qwfx ") + QWFX_VERSION);

    CLI::App* list = app.add_subcommand("list", "List the plug-in's operations");

    std::vector<fs::path> infoFiles;
    bool infoFormats = false;
    CLI::App* info = app.add_subcommand("info", "Show audio files' format, length, peak, markers and loops");
    info->add_option("file", infoFiles, "Audio files (- is standard input)");
    info->add_flag("--formats", infoFormats, "List the formats that an output can be written in, by extension");
    qw::InfoOptions infoOptions;
    info->add_flag("--stats", infoOptions.stats,
                   "Also per channel: peak, RMS, DC offset and clipped samples (for DC Offset and Volume)");

    ApplyArgs a;
    CLI::App* apply = app.add_subcommand("apply", "Run an operation on an audio file");
    apply->footer(
        "Chains: several operations in one run, each after a standalone ':' with its own\n"
        "--select, --channel, --cursor, --preset and --set:\n"
        "  qwfx apply normalize in.wav -o out.wav : fade-out --select 10s: : dither-to-8-bit --select :\n"
        "The input is read once and the output written once; -o, --quiet and --seed go before the\n"
        "first ':'. The first step works on the whole document unless it has --select; a later step\n"
        "without --select, --channel or --cursor keeps the selection, channel and cursor that the\n"
        "step before left (Delay/Echo moves them), so '--select :' asks for everything again. A\n"
        "step that fails or is stopped undoes every step done and nothing is written.\n"
        "Positions: frames (44100), seconds (1.5s), mm:ss.fff, hh:mm:ss.fff or a marker's name;\n"
        "in --select write START..END when a side holds a colon (--select 1:30..2:00). A leading -\n"
        "counts from the end (-3s, -0:01.5), +LEN as END is a length from START (1s:+0.5s); an END\n"
        "beyond the document is held at its end.\n" +
        std::string(qw::PositionNotationNote()) +
        "\nPipes: - is standard input as INPUT and standard output for -o (WAV unless --type).");
    apply->add_option("operation", a.operation, "Operation, as 'qwfx list' names it")->required();
    apply->add_option("input", a.input, "Input audio file (never changed); - is standard input")->required();
    // apply's options, from their one table (app/options.h); --output-dir
    // and -j are the batch's (app/batch.cpp), which runs before CLI11 parses.
    auto addOption = [](CLI::App* cmd, const qw::ApplyOption& o, ApplyArgs& args, DialogArgs& d) {
        const std::string names = qw::ApplyOptionNames(o);
        const std::string help(o.help);
        CLI::Option* opt = nullptr;
        switch (o.id) {
        case qw::ApplyOptionId::Output: opt = cmd->add_option(names, args.output, help); break;
        case qw::ApplyOptionId::Select: opt = cmd->add_option(names, args.select, help); break;
        case qw::ApplyOptionId::Channel: opt = cmd->add_option(names, args.channel, help); break;
        case qw::ApplyOptionId::Cursor: opt = cmd->add_option(names, args.cursor, help); break;
        case qw::ApplyOptionId::Quiet: opt = cmd->add_flag(names, args.quiet, help); break;
        case qw::ApplyOptionId::Verbose: opt = cmd->add_flag(names, args.verbose, help); break;
        case qw::ApplyOptionId::Preset: opt = cmd->add_option(names, d.preset, help); break;
        case qw::ApplyOptionId::Set: opt = cmd->add_option(names, d.sets, help); break;
        case qw::ApplyOptionId::Seed: opt = cmd->add_option(names, d.seed, help); break;
        case qw::ApplyOptionId::Type: opt = cmd->add_option(names, args.type, help); break;
        case qw::ApplyOptionId::OutputDir:
        case qw::ApplyOptionId::Jobs:
            // The batch's (app/batch.cpp): listed here, taken there.
            opt = cmd->add_option(names, args.batchOnly, help)->group("Several files");
            break;
        }
        if (o.required) opt->required();
        if (!o.choices.empty()) {
            std::vector<std::string> choices;
            for (size_t at = 0; at < o.choices.size();) {
                size_t sp = std::min(o.choices.find(' ', at), o.choices.size());
                choices.emplace_back(o.choices.substr(at, sp - at));
                at = sp + 1;
            }
            opt->transform(CLI::IsMember(choices, CLI::ignore_case));
        }
        if (o.repeatable) opt->expected(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    };
    for (const qw::ApplyOption& o : qw::ApplyOptions()) addOption(apply, o, a, a.dialog);
    apply->footer(apply->get_footer() + "\n\n" +
                  "Several files: qwfx apply OPERATION FILE... --output-dir DIR [-j N] [options as above]\n"
                  "  writes DIR/<each file's name>, N files at once (default: the number of cores); a file that\n"
                  "  fails does not stop the others; a summary follows, and the exit status is the worst run's.");

    std::string paramsOp;
    fs::path paramsInput;
    CLI::App* params = app.add_subcommand("params", "Show an operation's dialog: fields, ranges, defaults, presets");
    params->add_option("operation", paramsOp, "Operation, as 'qwfx list' names it")->required();
    params->add_option("input", paramsInput, "The document the dialog sees (default: a small 16-bit stereo one)");

    CLI::App* presets = app.add_subcommand("presets", "Save, list and delete user presets");
    presets->require_subcommand(1);
    PresetArgs save;
    CLI::App* presetSave = presets->add_subcommand("save", "Save the dialog's settings as a user preset");
    presetSave->add_option("operation", save.operation, "Operation, as 'qwfx list' names it")->required();
    presetSave->add_option("name", save.name, "The preset's name")->required();
    presetSave->add_option("input", save.input, "The document the dialog sees (default: a small 16-bit stereo one)");
    ApplyArgs unusedApply;
    for (const qw::ApplyOption& o : qw::ApplyOptions())
        if (o.presetSave) addOption(presetSave, o, unusedApply, save.dialog);
    std::string listOp;
    CLI::App* presetList = presets->add_subcommand("list", "List the user presets");
    presetList->add_option("operation", listOp, "Only this operation's");
    std::string deleteOp, deleteName;
    CLI::App* presetDelete = presets->add_subcommand("delete", "Delete a user preset");
    presetDelete->add_option("operation", deleteOp, "Operation, as 'qwfx list' names it")->required();
    presetDelete->add_option("name", deleteName, "The preset's name")->required();

    fs::path iconDir;
    int scale = 1;
    CLI::App* icons = app.add_subcommand("icons", "Write the plug-in's pictures as BMP and PNG files");
    icons->add_option("dir", iconDir, "Directory to write to")->required();
    icons->add_option("--scale", scale, "Enlarge each picture by this factor")->check(CLI::Range(1, 32));

    qw::editor::Options editOptions;
    std::string undoLimit = "2G";
    CLI::App* edit = app.add_subcommand("edit", "Edit audio files in the browser (a local web server)");
    edit->add_option("file", editOptions.file, "Audio file to open at start");
    edit->add_option("--root", editOptions.root,
                     "Folder whose audio files File > Open lists (default: the current directory, or FILE's "
                     "directory when FILE lies outside it)");
    edit->add_option("--port", editOptions.port, "Port on 127.0.0.1 (default: a free one)")->check(CLI::Range(0, 65535));
    edit->add_flag("--no-browser", editOptions.noBrowser, "Only print the address; do not open a browser");
    edit->add_option("--undo-limit", undoLimit, "Most disk space for undo data, with K, M or G (default 2G)");
    edit->add_option("--preview-length", editOptions.previewSeconds,
                     "Seconds of the selection that a dialog's Preview plays (default 10)")
        ->check(CLI::Range(0.1, 600.0));

    std::string helpOp, helpMan, helpCompletion;
    CLI::App* help = app.add_subcommand("help", "Show the commands and operations, or one operation in full");
    help->add_option("operation", helpOp, "Operation, as 'qwfx list' names it");
    // For the build: the manual page and the bash completion script.
    help->add_option("--man", helpMan, "Write the manual page (roff) to FILE, - for standard output")->group("");
    help->add_option("--bash-completion", helpCompletion, "Write the bash completion script to FILE")->group("");

    // A value from the end ("--select -3s:", "--cursor -0:01.5") starts with
    // a minus sign; it is the option's value, not another option.
    std::vector<std::string> words(argv, argv + argc);
    for (size_t i = 1; i + 1 < words.size(); ++i)
        if ((words[i] == "--select" || words[i] == "--cursor") && words[i + 1].size() > 1 && words[i + 1][0] == '-') {
            words[i] += "=" + words[i + 1];
            words.erase(words.begin() + (std::ptrdiff_t)i + 1);
        }
    std::vector<char*> wordPtrs;
    for (std::string& w : words) wordPtrs.push_back(w.data());
    wordPtrs.push_back(nullptr);
    argc = (int)words.size();
    argv = wordPtrs.data();

    std::string first = argc >= 2 ? argv[1] : "";
    // apply's chain: the words from the first standalone ":" are the later
    // steps; the words before it are the first step as a single run has them.
    std::vector<qw::ChainStep> chain;
    if (first == "apply") {
        for (int i = 2; i < argc; ++i) {
            if (std::string(argv[i]) != ":" || qw::TakesValue(argv[i - 1])) continue;
            std::string chainError;
            if (!qw::ParseChainSteps(std::vector<std::string>(argv + i, argv + argc), chain, chainError)) {
                Error(chainError);
                std::cerr << "Run 'qwfx apply --help' for usage.\n";
                return kExitUsage;
            }
            argc = i;
            break;
        }
    }
    if (!first.empty() && first[0] != '-' && first != "list" && first != "apply" && first != "icons" && first != "info" &&
        first != "params" && first != "presets" && first != "help" && first != "edit") {
        // An operation's name as the command ("qwfx reverse in.wav ..."):
        // the apply command that runs it.
        std::string suggestion;
        if (qw::Core core; std::string(argv[1]).find('/') == std::string::npos) {
            std::string ignored;
            if (core.LoadPlugin(ignored))
                suggestion = qw::ApplyCommandFor(core.Plugin(), std::vector<std::string>(argv + 1, argv + argc));
        }
        if (!suggestion.empty()) {
            Error(std::string("unknown command '") + argv[1] + "'; an operation runs with apply: " + suggestion);
            return kExitUsage;
        }
        const std::vector<std::string> commands = {"list", "info", "apply", "params", "presets", "icons", "edit", "help"};
        const std::vector<std::string> near = qw::NearestNames(first, commands);
        Error(std::string("unknown command '") + qw::EscapeControls(argv[1]) + "'" +
              (near.size() == 1 ? "; did you mean " + near.front() + "?" : std::string()) +
              " (the commands are list, info, apply, params, presets, icons, edit and help)");
        std::cerr << "Run 'qwfx --help' for usage.\n";
        return kExitUsage;
    }
    if (first == "presets" && argc >= 3 && argv[2][0] != '-') {
        std::string sub = argv[2];
        if (sub != "save" && sub != "list" && sub != "delete") {
            Error("unknown presets command '" + sub + "' (the commands are save, list and delete)");
            std::cerr << "Run 'qwfx presets --help' for usage.\n";
            return kExitUsage;
        }
    }
    if (first == "apply" && !qw::IsBatchRun(argc, argv)) {
        // What CLI11 would call an unexpected argument, in apply's words.
        int positional = 0;
        for (int i = 2; i < argc; ++i) {
            const std::string w = argv[i];
            if (w == "--") {
                positional += argc - i - 1;
                break;
            }
            if (w.size() < 2 || w[0] != '-') {
                ++positional;
                continue;
            }
            if (w == "--help" || w == "-h") continue;
            const std::string name = w.starts_with("--") ? w.substr(0, w.find('=')) : w.substr(0, 2);
            const qw::ApplyOption* o = qw::FindApplyOption(name);
            if (!o) {
                Error("unknown option '" + qw::EscapeControls(name) + "' of apply");
                std::cerr << "Run 'qwfx apply --help' for usage.\n";
                return kExitUsage;
            }
            if (o->takesValue && name == w) ++i;
        }
        if (positional > 2) {
            Error("several inputs need --output-dir DIR (each is written to DIR/<its name>); one input takes -o");
            std::cerr << "Run 'qwfx apply --help' for usage.\n";
            return kExitUsage;
        }
    }
    if (first == "apply" && qw::IsBatchRun(argc, argv)) {
        if (!chain.empty()) {
            Error("a run on several files (--output-dir) takes one operation, not a chain");
            return kExitUsage;
        }
        return FinalStatus(qw::RunBatch(argc, argv), true);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        Error(e.what());
        std::cerr << "Run 'qwfx " << (first == "apply" || first == "info" || first == "params" || first == "presets" ||
                                              first == "edit" || first == "icons"
                                          ? first + " "
                                          : std::string())
                  << "--help' for usage.\n";
        return kExitUsage;
    }

    for (const char* name : {"--select", "--cursor"})
        if (*apply && apply->count(name) > 0 && (std::string(name) == "--select" ? a.select : a.cursor).empty()) {
            Error(std::string("an empty ") + name + " (a variable that is not set?); write --select : for everything");
            std::cerr << "Run 'qwfx apply --help' for usage.\n";
            return kExitUsage;
        }
    if (*apply && apply->count("--jobs") > 0) {
        Error("-j sets how many files of a run on several files run at once: it needs --output-dir DIR");
        std::cerr << "Run 'qwfx apply --help' for usage.\n";
        return kExitUsage;
    }
    if (*apply && a.output.empty()) {
        Error("-o needs a file name");
        std::cerr << "Run 'qwfx apply --help' for usage.\n";
        return kExitUsage;
    }
    auto dispatch = [&]() -> int {
        if (*apply) {
            // One run is a chain of one step.
            qw::ChainRun run;
            run.input = a.input;
            run.output = a.output;
            run.quiet = a.quiet;
            run.verbose = a.verbose;
            run.seed = a.dialog.seed;
            run.steps.push_back({a.operation, a.select, a.channel == "both" ? "" : a.channel, a.cursor,
                                 a.dialog.preset, a.dialog.sets});
            run.steps.insert(run.steps.end(), chain.begin(), chain.end());
            run.type = a.type;
            run.checkOutput = [input = a.input, type = a.type](const fs::path& output, std::string& error) {
                return CheckOutputPath(output, input, type, error);
            };
            return qw::RunChain(run);
        }
        if (*info) return CmdInfo(infoFiles, infoFormats, infoOptions);
        if (*edit) {
            auto limit = qw::editor::ParseSize(undoLimit);
            if (!limit) {
                Error("--undo-limit " + undoLimit + ": expected a size such as 512M or 2G");
                return kExitUsage;
            }
            editOptions.undoLimit = *limit;
#ifdef QWFX_TEST_BUILD
            const char* hold = std::getenv("QWFX_TEST_EDITOR_HOLD");
            editOptions.holdRunsForTest = hold && std::string(hold) == "1";
            // The tick count the operations read (Dither's noise), fixed as
            // `qwfx apply --seed N` fixes it, so a test can compare the two.
            if (const char* seed = std::getenv("QWFX_TEST_EDITOR_SEED"); seed && *seed)
                qw::FixTickCount((uint32_t)std::strtoul(seed, nullptr, 10));
#endif
            return qw::editor::Run(editOptions);
        }
        if (*params) return CmdParams(paramsOp, paramsInput);
        if (*help) return qw::RunHelp(helpOp, helpMan, helpCompletion, QWFX_VERSION);
        if (*presetSave) return CmdPresetSave(save);
        if (*presetList) return CmdPresetList(listOp);
        if (*presetDelete) return CmdPresetDelete(deleteOp, deleteName);
        qw::Core core;
        if (!LoadPlugin(core)) return kExitFailed;
        if (*list) return CmdList(core.Plugin());
        if (*icons) return CmdIcons(core.Plugin(), iconDir, scale);
        return kExitUsage;
    };
    int status;
    try {
        status = dispatch();
    } catch (const std::exception& e) {
        Error(e.what());
        status = kExitFailed;
    }
    return FinalStatus(status, static_cast<bool>(*apply));
}
