#include "app/chain.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cctype>

#include <iostream>

#include "app/command.h"
#include "app/edit_steps.h"
#include "app/errors.h"
#include "app/info.h"
#include "app/opnames.h"
#include "app/options.h"
#include "app/outdirs.h"
#include "app/run_options.h"
#include "base/byteorder.h"
#include "base/unique_fd.h"
#include "core/editing.h"
#include "core/frontend.h"
#include "core/positions.h"
#include "core/requests.h"
#include "qwlkrn/formats.h"
#include "qwlkrn/messages.h"
#include "qwlusr/progress_display.h"

namespace qw {

bool IsEditStep(std::string_view operation) { return FindEditStep(operation) != nullptr; }

namespace {

// The steps that take frames in or out also run on an empty document.
bool RunsOnEmpty(std::string_view operation) { return operation == "insert" || operation == "delete"; }

// "--select, --channel, --cursor, --preset and --set": the options a later
// step takes.
std::string StepOptionList() {
    std::vector<std::string_view> names;
    for (const Option& o : ApplyOptions())
        if (o.scope == OptionScope::Step) names.push_back(o.longName);
    return ListWithAnd(names);
}

// What a placement that does not fit says: a single run names its input,
// a chain's later step the document it has.
std::string PlaceMessage(PlaceFailure failure, const ChainStep& step, const std::string& parseError,
                         const std::string& documentName, int64_t length) {
    // There is no default label, so a compiler that warns about switches can point at a
    // PlaceFailure value added later.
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
    // For a selection or cursor that could not be read, the caller's error text already says what
    // is wrong.
    return parseError;
}


// -V: what the run did, on standard error: the input's and the output's
// format, and for each step where it worked (frames and time), what it
// changed and the preset and field values its dialog ran with. The frames
// a step changed are counted against a copy of its selection taken before
// it, in an unnamed file in the work directory (as much space again as the
// selection's working data).
class RunReport {
public:
    // With on false each public method returns at once, so RunChain can call them without testing
    // for -V itself.
    explicit RunReport(bool on) : on_(on) {}
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    void Input(const std::filesystem::path& input, const Document& doc) {
        if (!on_) return;
        Say("input: " + EscapeControls(input.string()) + ": " + FormatName(doc.SourceFormat()) + ", " +
            Shape(doc));
    }

    void Output(const std::filesystem::path& output, const std::string& type, const Document& doc) {
        if (!on_) return;
        std::string error;
        const OutputFormat* f = ChooseOutputFormat(output, type, error);
        std::string format = f ? f->description + ", " + doc.DescribeOutput(output) : std::string("?");
        Say("output: " + EscapeControls(output.string()) + ": " + format + "; of the document's " + Shape(doc));
    }

    // Before step k runs on doc as it is placed.
    void Before(Document& doc) {
        if (!on_) return;
        const SOUNDDOC& r = doc.Rec();
        length_ = r.lLength;
        first_ = r.lSelStart;
        // lSelEnd is the last selected frame, not the one after it: 100 to 199 gives 199 + 1 - 100
        // = 100 frames, and an end one below the start gives 0. The cast comes first so that
        // adding 1 cannot overflow a LONG.
        count_ = std::max<int64_t>(0, (int64_t)r.lSelEnd + 1 - r.lSelStart);
        // Stays false until the whole selection is copied. Every early return below therefore just
        // drops the "changed" line from the report and does not fail the step.
        copied_ = false;
        // O_TMPFILE makes a file without a name, which the system frees when the descriptor
        // closes, even if the process is killed. One file serves all steps; it is cut to 0 bytes
        // before each copy.
        if (!copy_) copy_.Reset(open(doc.WorkDirPath().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (!copy_ || ftruncate(copy_.Get(), 0) != 0) return;
        const int ch = doc.Channels();
        off_t at = 0;
        // Copies block by block, so memory use does not grow with the selection. 150000 frames go
        // as 65536, 65536 and 18928.
        for (int64_t f = first_; f < first_ + count_; f += kBlock) {
            const std::vector<int16_t> v = doc.ReadFrames((LONG)f, (LONG)std::min<int64_t>(kBlock, first_ + count_ - f));
            const size_t bytes = v.size() * sizeof(int16_t);
            // A frame is one sample per channel, so a full block holds frames times ch values. A
            // shorter read or write would leave a copy that cannot be compared, and ends the
            // attempt.
            if ((int64_t)v.size() != std::min<int64_t>(kBlock, first_ + count_ - f) * ch ||
                pwrite(copy_.Get(), v.data(), bytes, at) != (ssize_t)bytes)
                return;
            at += (off_t)bytes;
        }
        copied_ = true;
    }

    // Must follow the Before of the same step: the range it prints comes from the fields set
    // there, not from the selection that the step may have left behind.
    void After(const std::string& label, Document& doc, const std::string& preset, const DialogOutcome& dialog) {
        if (!on_) return;
        const SOUNDDOC& r = doc.Rec();
        const uint32_t rate = r.dwSamplesPerSec;
        static const char* channels[] = {"the left channel", "the right channel", "both channels"};
        // The cap at 2 keeps the index inside the array of three names.
        const std::string chan = doc.Channels() == 1 ? "the mono channel" : channels[std::min<WORD>(r.wChannelSel, 2)];
        // The second number is the frame after the last one: a start of 100 and a count of 100
        // print as "100 to 200".
        Say(label + ": frames " + std::to_string(first_) + " to " + std::to_string(first_ + count_) + " (" +
            FormatTime(first_, rate) + " to " + FormatTime(first_ + count_, rate) + ", " + std::to_string(count_) +
            " frames), " + chan);
        // When the length changed, frames no longer sit at the positions they were copied from, so
        // the difference in length is told and no comparison is made. 1000 frames before and 800
        // after give d = -200, told as "removed 200".
        if (r.lLength != length_) {
            const int64_t d = (int64_t)r.lLength - length_;
            Say("  " + std::string(d > 0 ? "inserted " : "removed ") + std::to_string(d > 0 ? d : -d) +
                " frames (" + FormatTime(d > 0 ? d : -d, rate) + "): " + std::to_string(length_) + " frames before, " +
                std::to_string(r.lLength) + " after");
        } else if (copied_) {
            Say("  changed " + std::to_string(Changed(doc)) + " of the " + std::to_string(count_) + " selected frames");
        }
        if (!preset.empty()) Say("  preset \"" + EscapeControls(preset) + "\"");
        if (!dialog.fields.empty()) {
            std::string values;
            for (const FieldValue& v : dialog.fields) values += (values.empty() ? "" : ", ") + v.name + "=" + v.value;
            Say("  " + values);
        }
    }

private:
    // In frames. A full stereo block of 16-bit samples takes 65536 * 2 * 2 = 262144 bytes.
    static constexpr int64_t kBlock = 65536;
    static void Say(const std::string& text) { std::cerr << "qwfx: " << text << "\n"; }
    static std::string Shape(const Document& doc) {
        const SOUNDDOC& r = doc.Rec();
        return std::to_string(r.dwSamplesPerSec) + " Hz, " + (doc.Channels() == 2 ? "stereo" : "mono") + ", " +
               std::to_string(r.wBitsPerSample) + " bits, " + std::to_string(r.lLength) + " frames (" +
               FormatTime(r.lLength, r.dwSamplesPerSec) + ")";
    }
    // The selected frames that differ from the copy, any channel.
    int64_t Changed(Document& doc) const {
        // Walks the selection in the same blocks as Before, so that the offset in the copy keeps
        // step with the frame position. It relies on an unchanged document length and a complete
        // copy, which After checks first.
        const int ch = doc.Channels();
        int64_t changed = 0;
        off_t at = 0;
        std::vector<int16_t> before;
        for (int64_t f = first_; f < first_ + count_; f += kBlock) {
            const std::vector<int16_t> now =
                doc.ReadFrames((LONG)f, (LONG)std::min<int64_t>(kBlock, first_ + count_ - f));
            before.resize(now.size());
            const size_t bytes = now.size() * sizeof(int16_t);
            if (pread(copy_.Get(), before.data(), bytes, at) != (ssize_t)bytes) return -1;
            at += (off_t)bytes;
            // Moves one frame at a time, and each comparison adds 0 or 1, so a stereo frame counts
            // once even if both channels differ. Before (1,2)(3,4) and now (1,9)(8,8) give 2.
            for (size_t i = 0; i < now.size(); i += (size_t)ch)
                changed += !std::equal(now.begin() + (std::ptrdiff_t)i, now.begin() + (std::ptrdiff_t)i + ch,
                                       before.begin() + (std::ptrdiff_t)i);
        }
        return changed;
    }

    bool on_;
    UniqueFd copy_;
    // True only while copy_ holds the complete selection of the current step.
    bool copied_ = false;
    // The document's length and its selection as they were before the step ran.
    int64_t length_ = 0, first_ = 0, count_ = 0;
};

}  // namespace

// A word that is no option gives false, and so does an option of batch scope, even one that takes
// a value.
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
        // insert FILE: the word after it is the file.
        if (step.operation == "insert" && i < words.size() && words[i] != ":" && !words[i].starts_with("-"))
            step.file = words[i++];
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
            case ApplyOptionId::At: step.at = value; break;
            case ApplyOptionId::InsertFile: step.file = value; break;
            case ApplyOptionId::Type:
                error = "chain step " + std::to_string(steps.size() + 2) + " (" + step.operation +
                        "): --type holds for the whole run: give it before the first ':'";
                return false;
            case ApplyOptionId::Channel:
                step.channel = value;
                for (char& c : step.channel) c = (char)std::tolower((unsigned char)c);
                break;
            case ApplyOptionId::Cursor: step.cursor = value; break;
            case ApplyOptionId::Preset: step.preset = value; break;
            case ApplyOptionId::Set: step.sets.push_back(value); break;
            default: step.other[std::string(o->longName)].push_back(value); break;
            }
        }
        steps.push_back(std::move(step));
    }
    return true;
}

namespace {

// One chain's run: its steps checked before the input is read, the input
// opened, each step placed and run, the output saved. Every method returns
// 0 or the exit status, having said why.
class ChainRunner {
public:
    explicit ChainRunner(const ChainRun& run) : run_(run), n_(run.steps.size()), single_(n_ == 1), report_(run.verbose) {
        // The operations' names as the steps give them until they are found
        // (a step may name one by a unique beginning: "norm").
        for (const ChainStep& s : run.steps) names_.push_back(s.operation);
    }

    int Run() {
        if (int s = Prepare()) return s;
        if (int s = Open()) return s;
        // A step that fails or is stopped ends the run: the document and
        // its working data go unwritten.
        for (size_t k = 0; k < n_; ++k)
            if (int s = Step(k)) return s;
        SetProgressPrefix("");
        return Save();
    }

private:
    std::string Label(size_t k) const {
        if (single_) return names_[k];
        return names_[k] + " (step " + std::to_string(k + 1) + " of " + std::to_string(n_) + ")";
    }
    // A step's error: a single run says it as it is; a chain's step names
    // the step and says that nothing was written.
    int StepError(size_t k, const std::string& text, int status) const {
        return Fail(single_ ? text : Label(k) + ": " + text + "; nothing was written", status);
    }

    // The steps' requests and operations, and the output, checked before
    // the input is read.
    int Prepare() {
        std::string error;
        requests_.resize(n_);
        for (size_t k = 0; k < n_; ++k)
            if (!MakeDialogRequests(run_.steps[k].preset, run_.steps[k].sets, requests_[k], error))
                return Fail(single_ ? error : Label(k) + ": " + error, kExitUsage);
        if (!core_.LoadPlugin(error)) return Fail(error);
        ops_.resize(n_);
        for (size_t k = 0; k < n_; ++k) {
            const ChainStep& s = run_.steps[k];
            if (int st = CheckEditStep(k)) return st;
            if (IsEditStep(s.operation)) continue;
            ops_[k] = ResolveOperation(core_.Plugin(), s.operation, error);
            if (!ops_[k]) return Fail(single_ ? error : "step " + std::to_string(k + 1) + ": " + error, kExitUsage);
            names_[k] = ops_[k]->name;
            if (!s.channel.empty() && s.channel != "both" && !run_.quiet && ops_[k]->facts.bothChannels)
                ShowMessage(MessageKind::Information,
                            Label(k) + " works on both channels: --channel " + s.channel + " changes nothing");
            if (!ops_[k]->HasHandler()) return Fail(ops_[k]->name + " has no handler");
            if ((!s.preset.empty() || !s.sets.empty()) && !ops_[k]->HasDialog())
                return Fail(Label(k) + " has no parameter dialog: --preset and --set do not apply to it", kExitUsage);
        }
        if (run_.checkOutput && !run_.checkOutput(run_.output, error)) return Fail(error, kExitUsage);
        return 0;
    }

    // The input read into a document that can take the steps.
    int Open() {
        std::string error;
        ShowInformation(!run_.quiet);
        std::vector<std::string> notices;
        OpenFailure openFailure = OpenFailure::Input;
        HostOptions options = OutputRunOptions();
        options.raw = run_.rawInput;
        doc_ = core_.Open(run_.input, options, error, notices, &openFailure);
        if (!doc_) {
            if (StopRequested()) return Interrupted(error + "; nothing was written");
            return Fail(error, OpenStatus(openFailure));
        }
        for (const std::string& note : notices) ShowMessage(MessageKind::Information, note);
        Document& doc = doc_->Doc();
        report_.Input(run_.input, doc);
        doc.SetOutputType(run_.type);
        doc.SetOutputRequest(run_.outputRequest);
        if (!doc.CheckOutputHolds(run_.output, error)) return Fail(error + "; nothing was run", kExitUsage);
        if (run_.verbose || (!run_.quiet && RunWorkBytes(doc) >= kLargeRunWork))
            std::cerr << "qwfx: " << DescribeRunWork(doc, PluginOps()) << "\n";
        // An empty document takes only an operation that makes frames, and
        // after it any step.
        if (IsEditStep(names_[0]) ? doc.Length() == 0 && !RunsOnEmpty(names_[0])
                                  : RefusalOf(*ops_[0], doc.Length()) == RunRefusal::NoFrames) {
            std::string only;
            for (const Operation& op : core_.Plugin().Operations())
                if (op.facts.inserts) only += (only.empty() ? "" : ", ") + op.name;
            return Fail(EscapeControls(run_.input.string()) + " holds no audio frames (only " + only +
                            " and insert work on it)",
                        kExitUsage);
        }
        if (run_.seed) FixTickCount(*run_.seed);
        EnableProgressDisplay(!run_.quiet && isatty(STDERR_FILENO));
        return 0;
    }

    // A record of one value per width (DC Offset's offsets, 8-bit then
    // 16-bit): a preset saved from a document of the other width holds 0
    // for this one and would run as no change at all.
    int CheckPerWidthPreset(size_t k) {
        const ChainStep& s = run_.steps[k];
        if (s.preset.empty() || !s.sets.empty() || ops_[k]->facts.record != RecordShape::PerWidth) return 0;
        DialogRequests only;
        only.preset = s.preset;
        const auto values =
            RecordWidthValues(ops_[k]->facts, core_.RunDialogOnly(*ops_[k], *doc_, std::move(only), DialogMode::Capture));
        if (!values) return 0;
        const bool eight = doc_->Doc().Rec().wBitsPerSample == 8;
        const int16_t mine = eight ? values->eight : values->sixteen, other = eight ? values->sixteen : values->eight;
        if (mine != 0 || other == 0) return 0;
        return Fail(Label(k) + ": preset '" + s.preset + "' holds no offset for " + (eight ? "8" : "16") +
                        "-bit documents (only " + std::to_string(other) + " for " + (eight ? "16" : "8") +
                        "-bit ones); save one from " + (eight ? "an 8-bit" : "a 16-bit") +
                        " document, or use --set; nothing was written",
                    kExitUsage);
    }

    // Step k placed and run.
    int Step(size_t k) {
        const ChainStep& s = run_.steps[k];
        Document& doc = doc_->Doc();
        if (k > 0 && (IsEditStep(names_[k]) ? doc.Length() == 0 && !RunsOnEmpty(names_[k])
                                             : RefusalOf(*ops_[k], doc.Length()) == RunRefusal::NoFrames))
            return StepError(k, "the document holds no frames", kExitUsage);
        PlaceFailure failure = PlaceFailure::None;
        std::string error;
        if (!doc_->Place({s.select, s.channel, s.cursor}, k == 0, failure, error)) {
            const std::string documentName = single_ ? EscapeControls(run_.input.string()) : std::string("this one");
            return StepError(k, PlaceMessage(failure, s, error, documentName, doc.Rec().lLength), kExitUsage);
        }
        if (IsEditStep(names_[k])) return EditStep(k);
        if (int st = CheckPerWidthPreset(k)) return st;
        const LONG lengthBefore = doc.Rec().lLength;
        report_.Before(doc);
        // A step whose result clipped says so (unless --quiet); one that
        // cannot clip is spared the two passes that count it.
        const bool countClips = !run_.quiet && ops_[k]->facts.clips;
        const int64_t selFirst = doc.Rec().lSelStart, selEnd = (int64_t)doc.Rec().lSelEnd + 1;
        const Levels levelsBefore = countClips ? MeasureLevels(doc, selFirst, selEnd) : Levels{};
        // A chain's bar says which step it is at.
        if (!single_) SetProgressPrefix("step " + std::to_string(k + 1) + " of " + std::to_string(n_) + ": ");
        StepRequest step;
        step.op = ops_[k];
        step.dialog = std::move(requests_[k]);
        ClearPluginMessage();
        const StepOutcome out = doc_->Run(std::move(step));
        if (out.kind == StepOutcome::Stopped) return Interrupted(Label(k) + " was stopped; nothing was written");
        for (const std::string& w : out.dialog.warnings) ShowMessage(MessageKind::Warning, w);
        for (const std::string& note : out.dialog.notes) ShowMessage(MessageKind::Information, note);
        switch (out.kind) {
        case StepOutcome::DialogFailed:
            return StepError(k, out.dialog.error, out.dialog.usageError ? kExitUsage : kExitFailed);
        case StepOutcome::NoDialog:
            return Fail(Label(k) + " showed no parameter dialog: --preset and --set do not apply to it", kExitUsage);
        case StepOutcome::Refused:
            return StepError(k, "the document holds no frames", kExitUsage);
        case StepOutcome::Failed:
            return Fail(DidNotRun(Label(k)));
        case StepOutcome::Done:
        case StepOutcome::Stopped:
            break;
        }
        if (countClips) {
            const int64_t grown = (int64_t)doc.Rec().lLength - lengthBefore;
            const std::string clipped = ClipReport(levelsBefore, MeasureLevels(doc, selFirst, selEnd + grown));
            if (!clipped.empty()) ShowMessage(MessageKind::Warning, Label(k) + ": " + clipped);
        }
        if (ops_[k]->facts.inserts && doc.Rec().lLength == lengthBefore)
            ShowMessage(MessageKind::Warning, Label(k) + ": the length asked rounds to 0 frames at " +
                                                  std::to_string(doc.Rec().dwSamplesPerSec) +
                                                  " Hz; nothing was inserted");
        report_.After(single_ ? "step " + s.operation
                              : "step " + std::to_string(k + 1) + " of " + std::to_string(n_) + ", " + s.operation,
                      doc, s.preset, out.dialog);
        return 0;
    }

    // The plug-in's operations of the steps (an editing step has none).
    std::vector<const Operation*> PluginOps() const {
        std::vector<const Operation*> ops;
        for (const Operation* op : ops_)
            if (op) ops.push_back(op);
        return ops;
    }

    // The options an editing step takes, and which other steps do not.
    int CheckEditStep(size_t k) const {
        const ChainStep& s = run_.steps[k];
        const bool insert = s.operation == "insert";
        if (!insert && (!s.at.empty() || !s.file.empty()))
            return Fail(Label(k) + ": --at and --file belong to insert", kExitUsage);
        if (!IsEditStep(s.operation)) return 0;
        if (!s.preset.empty() || !s.sets.empty())
            return Fail(Label(k) + " has no parameter dialog: --preset and --set do not apply to it", kExitUsage);
        if (insert && s.file.empty())
            return Fail(Label(k) + " needs the file to insert: insert FILE --at POS", kExitUsage);
        // The first step starts from the whole document: removing it all, or
        // keeping it all, is surely not what was meant.
        if (!insert && k == 0 && s.select.empty())
            return Fail(Label(k) + " needs --select START:END (the frames it " +
                            (s.operation == "trim" ? "keeps" : "removes") + ")",
                        kExitUsage);
        return 0;
    }

    // A step of the core's editing (core/editing.h) on the document as it
    // is placed.
    int EditStep(size_t k) {
        const ChainStep& s = run_.steps[k];
        Document& doc = doc_->Doc();
        report_.Before(doc);
        std::string error;
        if (s.operation == "insert") {
            int64_t at = doc.Rec().lCursor;
            if (!s.at.empty()) {
                auto pos = ParsePosition(s.at, doc.Rec().dwSamplesPerSec, doc.Length(), doc.Markers(), error);
                if (!pos) return StepError(k, "--at " + s.at + ": " + error, kExitUsage);
                at = *pos;
            }
            std::vector<std::string> notices;
            OpenFailure failure = OpenFailure::Input;
            HostOptions options;
            options.undo = UndoPolicy::Skip;
            auto source = core_.Open(s.file, options, error, notices, &failure);
            if (!source) return StepError(k, error, OpenStatus(failure));
            for (const std::string& note : notices) ShowMessage(MessageKind::Information, note);
            const int64_t frames = source->Doc().Length();
            if (frames == 0) {
                ShowMessage(MessageKind::Warning,
                            Label(k) + ": " + EscapeControls(s.file) + " holds no frames; nothing was inserted");
                return 0;
            }
            Clipboard clip;
            if (!clip.Take(source->Doc(), 0, frames, -1, error)) return StepError(k, error, kExitFailed);
            if (!InsertClip(doc, clip, at, "Insert File", error)) return StepError(k, error, kExitUsage);
        } else {
            Clipboard unused;
            const EditInfo* e = FindEditCommand(s.operation);
            if (!RunEdit(e->command, doc, unused, error)) return StepError(k, error, kExitUsage);
        }
        report_.After(single_ ? "step " + s.operation
                              : "step " + std::to_string(k + 1) + " of " + std::to_string(n_) + ", " + s.operation,
                      doc, "", DialogOutcome{});
        return 0;
    }

    int Save() {
        report_.Output(run_.output, run_.type, doc_->Doc());
        // The output's directory is made now that there is something to put
        // there, as --output-dir is; it goes again if the output is not
        // written.
        OutputDirs dirs;
        if (std::error_code ec; !dirs.Make(run_.output.parent_path(), ec))
            return Fail("cannot make the directory " + EscapeControls(run_.output.parent_path().string()) + ": " +
                        (ec ? ec.message() : std::string("it is not a directory")) + "; nothing was written");
        std::string error;
        if (!doc_->Save(run_.output, error, /*last=*/true)) {
            const int saveErrno = errno;
            dirs.RemoveEmpty();
            // The reader of standard output went away (| head): the end a
            // shell expects of a program that SIGPIPE stopped, said nothing.
            if (saveErrno == EPIPE && IsStandardStream(run_.output)) return SignalStatus(SIGPIPE);
            if (StopRequested()) return Interrupted(error + "; nothing was written");
            return Fail(error);
        }
        return 0;
    }

    const ChainRun& run_;
    const size_t n_;
    const bool single_;
    std::vector<std::string> names_;
    std::vector<DialogRequests> requests_;
    std::vector<const Operation*> ops_;
    Core core_;
    std::unique_ptr<CoreDocument> doc_;
    RunReport report_;
};

}  // namespace

int RunChain(const ChainRun& run) { return ChainRunner(run).Run(); }

}  // namespace qw
