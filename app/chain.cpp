#include "app/chain.h"

#include <unistd.h>

#include <iostream>

#include "app/info.h"
#include "app/options.h"
#include "app/run_options.h"
#include "base/byteorder.h"
#include "core/frontend.h"
#include "core/requests.h"
#include "qwlkrn/messages.h"
#include "qwlusr/progress_display.h"

namespace qw {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

void Error(const std::string& text) { std::cerr << "qwfx: error: " << text << "\n"; }

// Undoes every step of the chain done so far, newest first.
void RollBack(CoreDocument& doc, size_t undoStepsBefore) {
    std::string error;
    if (!doc.RollBack(undoStepsBefore, /*keepRedo=*/true, error)) Error("could not roll back: " + error);
}

// "--select, --channel, --cursor, --preset and --set": the options a later
// step takes.
std::string StepOptionList() {
    std::vector<std::string_view> names;
    for (const ApplyOption& o : ApplyOptions())
        if (o.scope == OptionScope::Step) names.push_back(o.longName);
    std::string out;
    for (size_t k = 0; k < names.size(); ++k)
        out += std::string(k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + std::string(names[k]);
    return out;
}

// What a placement that does not fit says: a single run names its input,
// a chain's later step the document it has.
std::string PlaceMessage(PlaceFailure failure, const ChainStep& step, const std::string& parseError,
                         const std::string& documentName, int64_t length) {
    switch (failure) {
    case PlaceFailure::Channel:
        return "--channel " + step.channel + ": expected left, right or both";
    case PlaceFailure::NeedsStereo:
        return "--channel " + step.channel + " needs a stereo document; " + documentName + " is mono";
    case PlaceFailure::CursorOutside:
        return "cursor " + step.cursor + " is outside the document (0 to " + std::to_string(length) + " frames)";
    case PlaceFailure::None:
    case PlaceFailure::Selection:
    case PlaceFailure::Cursor:
        break;
    }
    return parseError;
}

}  // namespace

bool TakesValue(const std::string& word) {
    const ApplyOption* o = FindApplyOption(word);
    return o && o->takesValue && o->scope != OptionScope::Batch;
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
            const ApplyOption* o = FindApplyOption(opt);
            if (!o || o->scope != OptionScope::Step || o->longName != opt) {
                error = "chain step " + std::to_string(steps.size() + 2) + " (" + step.operation + "): '" + opt +
                        "' is not a step option (a later step takes " + StepOptionList() +
                        "; -o, --quiet and --seed go before the first ':')";
                return false;
            }
            if (!hasValue) {
                if (i == words.size() || (words[i] == ":" && o->id != ApplyOptionId::Select)) {
                    error = "chain step " + std::to_string(steps.size() + 2) + " (" + step.operation + "): " + opt +
                            " needs a value";
                    return false;
                }
                value = words[i++];
            }
            if ((o->id == ApplyOptionId::Select || o->id == ApplyOptionId::Cursor) && value.empty()) {
                error = "chain step " + std::to_string(steps.size() + 2) + " (" + step.operation + "): an empty " +
                        std::string(o->longName) + " (a variable that is not set?); write --select : for everything";
                return false;
            }
            switch (o->id) {
            case ApplyOptionId::Select: step.select = value; break;
            case ApplyOptionId::Type:
                error = "chain step " + std::to_string(steps.size() + 2) + " (" + step.operation +
                        "): --type holds for the whole run: give it before the first ':'";
                return false;
            case ApplyOptionId::Channel: step.channel = value; break;
            case ApplyOptionId::Cursor: step.cursor = value; break;
            case ApplyOptionId::Preset: step.preset = value; break;
            default: step.sets.push_back(value); break;
            }
        }
        steps.push_back(std::move(step));
    }
    return true;
}

int RunChain(const ChainRun& run) {
    std::string error;
    const size_t n = run.steps.size();
    const bool single = n == 1;
    auto label = [&](size_t k) {
        if (single) return run.steps[k].operation;
        return run.steps[k].operation + " (step " + std::to_string(k + 1) + " of " + std::to_string(n) + ")";
    };
    // A step's error: a single run says it as it is; a chain's step names
    // the step and says that nothing was written.
    auto stepError = [&](size_t k, const std::string& text) {
        Error(single ? text : label(k) + ": " + text + "; nothing was written");
    };
    std::vector<DialogRequests> requests(n);
    for (size_t k = 0; k < n; ++k) {
        if (!MakeDialogRequests(run.steps[k].preset, run.steps[k].sets, requests[k], error)) {
            Error(single ? error : label(k) + ": " + error);
            return kExitUsage;
        }
    }
    Core core;
    if (!core.LoadPlugin(error)) {
        Error(error);
        return kExitFailed;
    }
    std::vector<const Operation*> ops(n);
    for (size_t k = 0; k < n; ++k) {
        const ChainStep& s = run.steps[k];
        ops[k] = core.Plugin().Find(s.operation);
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
    std::vector<std::string> notices;
    OpenFailure openFailure = OpenFailure::Input;
    auto doc = core.Open(run.input, OutputRunOptions(), error, notices, &openFailure);
    if (!doc) {
        if (StopRequested()) {
            std::cerr << "qwfx: interrupted: " << error << "; nothing was written\n";
            return kExitInterrupted;
        }
        Error(error);
        return openFailure == OpenFailure::WorkDir ? kExitFailed : kExitUsage;
    }
    for (const std::string& note : notices) ShowMessage(MessageKind::Information, note);
    doc->Doc().SetOutputType(run.type);
    if (!doc->Doc().CheckOutputHolds(run.output, error)) {
        Error(error + "; nothing was run");
        return kExitUsage;
    }
    if (run.verbose || (!run.quiet && RunWorkBytes(doc->Doc()) >= kLargeRunWork)) {
        std::vector<std::string> names;
        for (const ChainStep& s : run.steps) names.push_back(s.operation);
        std::cerr << "qwfx: " << DescribeRunWork(doc->Doc(), names) << "\n";
    }
    const int64_t length = doc->Doc().Rec().lLength;
    if (length <= 0) {
        Error(EscapeControls(run.input.string()) + " holds no audio frames");
        return kExitUsage;
    }
    if (run.seed) {
        FixTickCount(*run.seed);
    }
    EnableProgressDisplay(!run.quiet && isatty(STDERR_FILENO));

    const std::string documentName = single ? EscapeControls(run.input.string()) : std::string("this one");
    const size_t undoBefore = doc->Doc().UndoStepCount();
    for (size_t k = 0; k < n; ++k) {
        const ChainStep& s = run.steps[k];
        PlaceFailure failure = PlaceFailure::None;
        if (!doc->Place({s.select, s.channel, s.cursor}, k == 0, failure, error)) {
            RollBack(*doc, undoBefore);
            stepError(k, PlaceMessage(failure, s, error, documentName, doc->Doc().Rec().lLength));
            return kExitUsage;
        }
        if (!s.preset.empty() && s.sets.empty() && ops[k]->name == "dc-offset") {
            // DC Offset's record keeps one offset per width ("%d %d": 8-bit,
            // then 16-bit); a preset saved from a document of the other width
            // holds 0 for this one and would run as no change at all.
            DialogRequests only;
            only.preset = s.preset;
            DialogOutcome probe = core.RunDialogOnly(*ops[k], *doc, std::move(only), DialogMode::Capture);
            if (probe.format == "%d %d" && probe.record.size() >= 4) {
                const bool eight = doc->Doc().Rec().wBitsPerSample == 8;
                const auto at = [&](size_t i) { return (int16_t)qw::Le16(&probe.record[i]); };
                const int16_t mine = at(eight ? 0 : 2), other = at(eight ? 2 : 0);
                if (mine == 0 && other != 0) {
                    RollBack(*doc, undoBefore);
                    Error(label(k) + ": preset '" + s.preset + "' holds no offset for " + (eight ? "8" : "16") +
                          "-bit documents (only " + std::to_string(other) + " for " + (eight ? "16" : "8") +
                          "-bit ones); save one from " + (eight ? "an 8-bit" : "a 16-bit") +
                          " document, or use --set; nothing was written");
                    return kExitUsage;
                }
            }
        }
        StepRequest step;
        step.op = ops[k];
        step.dialog = std::move(requests[k]);
        ClearPluginMessage();
        const StepOutcome out = doc->Run(std::move(step));
        if (out.kind == StepOutcome::Stopped) {
            RollBack(*doc, undoBefore);
            std::cerr << "qwfx: interrupted: " << label(k) << " was stopped; nothing was written\n";
            return kExitInterrupted;
        }
        for (const std::string& w : out.dialog.warnings) ShowMessage(MessageKind::Warning, w);
        for (const std::string& note : out.dialog.notes) ShowMessage(MessageKind::Information, note);
        switch (out.kind) {
        case StepOutcome::DialogFailed:
            RollBack(*doc, undoBefore);
            stepError(k, out.dialog.error);
            return out.dialog.usageError ? kExitUsage : kExitFailed;
        case StepOutcome::NoDialog:
            RollBack(*doc, undoBefore);
            Error(label(k) + " showed no parameter dialog: --preset and --set do not apply to it");
            return kExitUsage;
        case StepOutcome::Failed:
            RollBack(*doc, undoBefore);
            Error(DidNotRun(label(k)));
            return kExitFailed;
        case StepOutcome::Done:
        case StepOutcome::Stopped:
            break;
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
