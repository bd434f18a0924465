#include "app/chain.h"

#include <unistd.h>

#include <iostream>

#include "app/info.h"
#include "app/plugin_host.h"
#include "app/positions.h"
#include "app/requests.h"
#include "app/run_options.h"
#include "qwlkrn/document.h"
#include "qwlkrn/messages.h"
#include "qwlusr/dialog_session.h"
#include "qwlusr/progress_display.h"
#include "win16/window.h"

namespace qw {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

void Error(const std::string& text) { std::cerr << "qwfx: error: " << text << "\n"; }

// Undoes every step of the chain done so far, newest first.
void RollBack(Document& doc, size_t undoStepsBefore) {
    while (doc.UndoStepCount() > undoStepsBefore) {
        std::string error;
        if (!doc.Undo(error)) {
            Error("could not roll back: " + error);
            return;
        }
    }
}

// Sets the step's selection, channel and cursor on the document; false with
// error set when one does not fit it.
bool PlaceStep(const ChainStep& step, bool first, Document& doc, std::string& error) {
    SOUNDDOC& rec = doc.Rec();
    const std::vector<Marker>& markers = doc.Markers();
    FrameRange range{0, rec.lLength};
    WORD channelSel = rec.nChannels == 2 ? 2 : 0;
    if (!first) {
        range = {rec.lSelStart, (int64_t)rec.lSelEnd + 1};
        channelSel = rec.wChannelSel;
        // What an earlier step left must still lie in the document.
        if (range.end > rec.lLength) range.end = rec.lLength;
        if (range.start >= range.end) range = {0, rec.lLength};
    }
    if (!step.select.empty()) {
        auto r = ParseSelection(step.select, rec.dwSamplesPerSec, rec.lLength, markers, error);
        if (!r) return false;
        range = *r;
    }
    if (!step.channel.empty()) {
        if (step.channel != "left" && step.channel != "right" && step.channel != "both") {
            error = "--channel " + step.channel + ": expected left, right or both";
            return false;
        }
        if (step.channel != "both" && rec.nChannels != 2) {
            error = "--channel " + step.channel + " needs a stereo document; this one is mono";
            return false;
        }
        channelSel = rec.nChannels != 2 ? 0 : step.channel == "left" ? 0 : step.channel == "right" ? 1 : 2;
    }
    doc.Select((LONG)range.start, (LONG)range.end - 1, channelSel);
    if (!step.cursor.empty()) {
        auto pos = ParsePosition(step.cursor, rec.dwSamplesPerSec, markers, error);
        if (!pos) return false;
        if (*pos > rec.lLength) {
            error = "cursor " + step.cursor + " is outside the document (0 to " + std::to_string(rec.lLength) +
                    " frames)";
            return false;
        }
        doc.SetCursor((LONG)*pos);
    }
    return true;
}

}  // namespace

bool TakesValue(const std::string& word) {
    for (const char* o : {"-o", "--output", "--select", "--channel", "--cursor", "--preset", "--set", "--seed"})
        if (word == o) return true;
    return false;
}

bool ParseChainSteps(const std::vector<std::string>& words, std::vector<ChainStep>& steps, std::string& error) {
    size_t i = 0;
    while (i < words.size()) {
        if (words[i] != ":") {
            error = "expected ':' before '" + words[i] + "'";
            return false;
        }
        ++i;
        if (i == words.size() || words[i] == ":" || words[i].starts_with("-")) {
            error = "a ':' in the chain must be followed by an operation";
            return false;
        }
        ChainStep step;
        step.operation = words[i++];
        while (i < words.size() && words[i] != ":") {
            std::string opt = words[i++], value;
            bool hasValue = false;
            if (size_t eq = opt.find('='); opt.starts_with("--") && eq != std::string::npos) {
                value = opt.substr(eq + 1);
                opt.resize(eq);
                hasValue = true;
            }
            std::string* target = opt == "--select"   ? &step.select
                                  : opt == "--channel" ? &step.channel
                                  : opt == "--cursor"  ? &step.cursor
                                  : opt == "--preset"  ? &step.preset
                                                       : nullptr;
            if (!target && opt != "--set") {
                error = "chain step " + std::to_string(steps.size() + 2) + " (" + step.operation + "): '" + opt +
                        "' is not a step option (a later step takes --select, --channel, --cursor, --preset and "
                        "--set; -o, --quiet and --seed go before the first ':')";
                return false;
            }
            if (!hasValue) {
                if (i == words.size() || (words[i] == ":" && opt != "--select")) {
                    error = "chain step " + std::to_string(steps.size() + 2) + " (" + step.operation + "): " + opt +
                            " needs a value";
                    return false;
                }
                value = words[i++];
            }
            if (target) *target = value;
            else step.sets.push_back(value);
        }
        steps.push_back(std::move(step));
    }
    return true;
}

int RunChain(const ChainRun& run) {
    std::string error;
    const size_t n = run.steps.size();
    auto label = [&](size_t k) {
        return run.steps[k].operation + " (step " + std::to_string(k + 1) + " of " + std::to_string(n) + ")";
    };
    std::vector<DialogRequests> requests(n);
    for (size_t k = 0; k < n; ++k) {
        if (!MakeDialogRequests(run.steps[k].preset, run.steps[k].sets, requests[k], error)) {
            Error(label(k) + ": " + error);
            return kExitUsage;
        }
    }
    std::string loadError;
    auto plugin = PluginModule::LoadDefault(loadError);
    if (!plugin) {
        Error(loadError);
        return kExitFailed;
    }
    std::vector<const Operation*> ops(n);
    for (size_t k = 0; k < n; ++k) {
        const ChainStep& s = run.steps[k];
        ops[k] = plugin->Find(s.operation);
        if (!ops[k]) {
            Error("unknown operation '" + s.operation + "' ('qwfx list' shows the operations)");
            return kExitUsage;
        }
        if (!ops[k]->HasHandler()) {
            Error(ops[k]->name + " has no handler");
            return kExitFailed;
        }
        if ((!s.preset.empty() || !s.sets.empty()) && !ops[k]->HasDialog()) {
            Error(label(k) + " has no parameter dialog: --preset and --set do not apply to it");
            return kExitUsage;
        }
    }
    if (run.checkOutput && !run.checkOutput(run.output, error)) {
        Error(error);
        return kExitUsage;
    }

    ShowInformation(!run.quiet);
    HostOptions options = OutputRunOptions();
    std::vector<std::string> notices;
    OpenFailure openFailure = OpenFailure::Input;
    auto doc = Document::Open(run.input, options, error, notices, &openFailure);
    if (!doc) {
        if (StopRequested()) {
            std::cerr << "qwfx: interrupted: " << error << "; nothing was written\n";
            return kExitInterrupted;
        }
        Error(error);
        return openFailure == OpenFailure::WorkDir ? kExitFailed : kExitUsage;
    }
    for (const std::string& note : notices) ShowMessage(MessageKind::Information, note);
    if (!doc->CheckOutputHolds(run.output, error)) {
        Error(error + "; nothing was run");
        return kExitUsage;
    }
    if (run.verbose || (!run.quiet && RunWorkBytes(*doc) >= kLargeRunWork)) {
        std::vector<std::string> names;
        for (const ChainStep& s : run.steps) names.push_back(s.operation);
        std::cerr << "qwfx: " << DescribeRunWork(*doc, names) << "\n";
    }
    if (doc->Rec().lLength <= 0) {
        Error(EscapeControls(run.input.string()) + " holds no audio frames");
        return kExitUsage;
    }
    if (run.seed) {
        FixTickCount(*run.seed);
    }
    EnableProgressDisplay(!run.quiet && isatty(STDERR_FILENO));

    const size_t undoBefore = doc->UndoStepCount();
    for (size_t k = 0; k < n; ++k) {
        const ChainStep& s = run.steps[k];
        if (!PlaceStep(s, k == 0, *doc, error)) {
            RollBack(*doc, undoBefore);
            Error(label(k) + ": " + error + "; nothing was written");
            return kExitUsage;
        }
        SetDialogRequests(std::move(requests[k]));
        SHORT result = plugin->Run(*ops[k], *doc);
        DialogOutcome dialog = TakeDialogOutcome();
        if (StopRequested()) {
            RollBack(*doc, undoBefore);
            std::cerr << "qwfx: interrupted: " << label(k) << " was stopped; nothing was written\n";
            return kExitInterrupted;
        }
        for (const std::string& w : dialog.warnings) ShowMessage(MessageKind::Warning, w);
        for (const std::string& note : dialog.notes) ShowMessage(MessageKind::Information, note);
        if (!dialog.error.empty()) {
            RollBack(*doc, undoBefore);
            Error(label(k) + ": " + dialog.error + "; nothing was written");
            return dialog.usageError ? kExitUsage : kExitFailed;
        }
        if ((!s.preset.empty() || !s.sets.empty()) && !dialog.shown) {
            RollBack(*doc, undoBefore);
            Error(label(k) + " showed no parameter dialog: --preset and --set do not apply to it");
            return kExitUsage;
        }
        if (result < 0) {
            RollBack(*doc, undoBefore);
            Error(label(k) + " did not run; nothing was written");
            return kExitFailed;
        }
    }
    if (!doc->Save(run.output, error, /*last=*/true)) {
        if (StopRequested()) {
            std::cerr << "qwfx: interrupted: " << error << "; nothing was written\n";
            return kExitInterrupted;
        }
        Error(error);
        return kExitFailed;
    }
    return 0;
}

}  // namespace qw
