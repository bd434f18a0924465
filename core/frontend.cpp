/*
 * Runs the plug-in's operations on documents for the front ends. Core loads the plug-in and wraps
 * each document it opens or creates in a CoreDocument. A step then goes through Place, which sets
 * selection and cursor, and Run, which calls the plug-in and sorts the result into an outcome. Run
 * does not undo a failed or stopped step: the caller passes the outcome's undoMark to RollBack for
 * that. Dialog requests and the stop request travel outside these objects, so they must be set or
 * cleared before the plug-in runs and read after it.
 */
#include "core/frontend.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "core/positions.h"
#include "qwlkrn/messages.h"
#include "qwlkrn/source.h"
#include "qwlusr/progress_display.h"

namespace fs = std::filesystem;

namespace qw {

namespace {

// The requests of a dialog of op: the faders that take decibels are its own.
DialogRequests ForOperation(DialogRequests requests, const Operation& op) {
    requests.levels = op.facts.levels;
    return requests;
}

}  // namespace

RunRefusal RefusalOf(const Operation& op, int64_t frames) {
    // The missing handler is tested first, so it is the reason given even when the document is
    // empty too. Operations that insert sound may run on no frames.
    if (!op.HasHandler()) return RunRefusal::NoHandler;
    if (frames <= 0 && !op.facts.inserts) return RunRefusal::NoFrames;
    return RunRefusal::None;
}

CoreDocument::CoreDocument(const PluginModule& plugin, std::unique_ptr<Document> doc)
    : plugin_(plugin), doc_(std::move(doc)) {}

CoreDocument::~CoreDocument() = default;

// Works out range and channel first and stores them together, then deals with the cursor. A bad
// selection or channel thus changes nothing, while a refused cursor leaves the new selection in
// place.
bool CoreDocument::Place(const StepPlace& place, bool wholeDocument, PlaceFailure& failure, std::string& error) {
    failure = PlaceFailure::None;
    SOUNDDOC& rec = doc_->Rec();
    const std::vector<Marker>& markers = doc_->Markers();
    FrameRange range{0, rec.lLength};
    WORD channelSel = rec.nChannels == 2 ? 2 : 0;
    if (!wholeDocument) {
        range = {rec.lSelStart, (int64_t)rec.lSelEnd + 1};
        channelSel = rec.wChannelSel;
        // What an earlier step left must still lie in the document.
        if (range.end > rec.lLength) range.end = rec.lLength;
        // An empty range falls back to the whole document. In 1,000 frames, a stored 500 to 1999
        // becomes [500, 1000), but 1200 to 1999 is cut to nothing and so becomes [0, 1000).
        if (range.start >= range.end) range = {0, rec.lLength};
    }
    if (!place.select.empty()) {
        std::vector<std::string> notes;
        auto r = ParseSelection(place.select, rec.dwSamplesPerSec, rec.lLength, markers, error, &notes);
        // An END beyond the document, held at its end, and a START given as
        // a time beyond it (before the error): the front end's sink says so.
        for (const std::string& n : notes) ShowMessage(MessageKind::Information, n);
        if (!r) {
            failure = PlaceFailure::Selection;
            return false;
        }
        range = *r;
    }
    if (!place.channel.empty()) {
        int word = -1;
        // The index of the word is the channel selector itself: 0 or 1 for one channel, 2 for
        // both.
        for (int k = 0; k < 3; ++k)
            if (place.channel == kChannelWords[k]) word = k;
        if (word < 0) {
            failure = PlaceFailure::Channel;
            return false;
        }
        if (word != 2 && rec.nChannels != 2) {
            failure = PlaceFailure::NeedsStereo;
            return false;
        }
        // A mono document accepts only the word for both channels, and stores it as 0.
        channelSel = rec.nChannels != 2 ? 0 : (WORD)word;
    }
    doc_->Select((LONG)range.start, (LONG)range.end - 1, channelSel);
    if (!place.cursor.empty()) {
        auto pos = ParsePosition(place.cursor, rec.dwSamplesPerSec, rec.lLength, markers, error);
        if (!pos) {
            failure = PlaceFailure::Cursor;
            return false;
        }
        // The cursor may equal the length, which puts it just after the last frame.
        if (*pos > rec.lLength) {
            if (std::string n = TimeBeyondNotice(place.cursor, *pos, rec.dwSamplesPerSec, rec.lLength); !n.empty())
                ShowMessage(MessageKind::Information, n);
            failure = PlaceFailure::CursorOutside;
            return false;
        }
        doc_->SetCursor((LONG)*pos);
    }
    return true;
}

// Takes a half-open range, unlike the document's inclusive one. start == end is accepted and
// stored as start to start - 1, an empty selection. Nothing is changed when it returns false.
bool CoreDocument::Select(int64_t start, int64_t end, int channel, std::string& error) {
    const int64_t len = doc_->Length();
    if (start < 0 || end < start || end > len) {
        error = "the selection " + std::to_string(start) + ".." + std::to_string(end) +
                " does not lie in the document (0 to " + std::to_string(len) + " frames)";
        return false;
    }
    if (doc_->Rec().nChannels != 2 && channel != 2) {
        error = "the document is mono: only both channels can be selected";
        return false;
    }
    doc_->Select((LONG)start, (LONG)(end - 1), (WORD)(doc_->Rec().nChannels == 2 ? channel : 0));
    return true;
}

bool CoreDocument::SetCursor(int64_t frame, std::string& error) {
    if (frame < 0 || frame > doc_->Length()) {
        error = "the cursor " + std::to_string(frame) + " does not lie in the document (0 to " +
                std::to_string(doc_->Length()) + " frames)";
        return false;
    }
    doc_->SetCursor((LONG)frame);
    return true;
}

StepOutcome CoreDocument::Run(StepRequest request) {
    StepOutcome out;
    // Taken before anything runs, so that RollBack can return to exactly this number of steps.
    out.undoMark = doc_->UndoStepCount();
    out.refusal = RefusalOf(*request.op, doc_->Length());
    if (out.refusal != RunRefusal::None) {
        out.kind = StepOutcome::Refused;
        return out;
    }
    if (request.undo) doc_->SetUndoPolicy(*request.undo);
    if (request.ownStopRequest) ClearStopRequest();
    const SOUNDDOC& rec = doc_->Rec();
    // An empty selection means the whole document to an operation; the channel choice is kept.
    if (rec.lSelEnd < rec.lSelStart) doc_->Select(0, (LONG)(doc_->Length() - 1), rec.wChannelSel);
    // Worked out now because the next line moves the dialog's requests away.
    const bool asked = request.dialog && (request.dialog->preset || !request.dialog->sets.empty());
    if (request.dialog) SetDialogRequests(ForOperation(std::move(*request.dialog), *request.op));
    out.result = plugin_.Run(*request.op, *doc_);
    // The plug-in names its step in a word of its own ("Fade" for both
    // fades); the front ends name it as the menu does.
    if (doc_->UndoStepCount() > out.undoMark) doc_->RenameNewestStep(request.op->StepName());
    if (request.dialog) out.dialog = TakeDialogOutcome();
    // Read before the request is cleared. When the request is not this step's own it stays set,
    // for the caller that stops a longer run.
    const bool stopped = StopRequested();
    if (request.ownStopRequest) ClearStopRequest();
    // The order ranks the reasons: a stopped run that also returned a negative result counts as
    // Stopped, not Failed. NoDialog means that a preset or settings were given but no dialog
    // appeared to take them. With none of these, kind keeps its initial value.
    if (stopped) out.kind = StepOutcome::Stopped;
    else if (!out.dialog.error.empty()) out.kind = StepOutcome::DialogFailed;
    else if (asked && !out.dialog.shown) out.kind = StepOutcome::NoDialog;
    else if (out.result < 0) out.kind = StepOutcome::Failed;
    Checkpointed(true);
    return out;
}

bool CoreDocument::RollBack(size_t undoMark, bool keepRedo, std::string& error) {
    // With a mark of 3 and 5 steps this undoes two; at or below the mark it does nothing and
    // succeeds. When an undo fails, the steps already undone stay undone and the checkpoint is
    // still made.
    while (doc_->UndoStepCount() > undoMark)
        if (!doc_->Undo(error, keepRedo)) return Checkpointed(false);
    return Checkpointed(true);
}

bool CoreDocument::Save(const fs::path& path, std::string& error, bool last) {
    if (!doc_->Save(path, error, last)) return false;
    // Marked only after the file is written, and before the checkpoint, so that the checkpoint is
    // made of a document already counted as saved.
    doc_->MarkSaved();
    return Checkpointed(true);
}

// Hands done back unchanged so that callers can return through it: a failed checkpoint gives a
// warning but does not turn a finished edit or save into a failure.
bool CoreDocument::Checkpointed(bool done) {
    std::string error;
    if (!doc_->Checkpoint(error)) ShowMessage(MessageKind::Warning, "crash recovery: " + error);
    return done;
}

Core::Core() = default;

Core::~Core() = default;

// Has to succeed before the other methods are used, since they dereference plugin_.
bool Core::LoadPlugin(std::string& error) {
    plugin_ = PluginModule::LoadDefault(error);
    return plugin_ != nullptr;
}

std::unique_ptr<CoreDocument> Core::Open(const fs::path& file, const HostOptions& options, std::string& error,
                                         std::vector<std::string>& notices, OpenFailure* failure) const {
    auto doc = Document::Open(file, options, error, notices, failure);
    if (!doc) return nullptr;
    return std::make_unique<CoreDocument>(*plugin_, std::move(doc));
}

std::unique_ptr<CoreDocument> Core::Scratch(std::string& error) const {
    // 4,410 frames of two interleaved samples, a tenth of a second at 44,100 Hz.
    std::vector<int16_t> silence(2 * 4410, 0);
    auto doc = Document::Create(44100, 2, 16, silence, HostOptions{}, error);
    if (!doc) return nullptr;
    return std::make_unique<CoreDocument>(*plugin_, std::move(doc));
}

std::unique_ptr<CoreDocument> Core::FormatOnly(const fs::path& file, std::string& error,
                                               std::vector<std::string>& notices, OpenFailure& failure) const {
    // Set ahead of each stage to name what a failure there would mean. It therefore says something
    // only when the result is null; after success it still reads WorkDir.
    failure = OpenFailure::Input;
    auto src = SoundSource::Open(file, error, notices);
    if (!src) return nullptr;
    // Only the work directory can fail here.
    failure = OpenFailure::WorkDir;
    auto doc = Document::CreateFormatOnly(*src, HostOptions{}, error);
    if (!doc) return nullptr;
    return std::make_unique<CoreDocument>(*plugin_, std::move(doc));
}

DialogOutcome Core::RunDialogOnly(const Operation& op, CoreDocument& doc, DialogRequests requests,
                                  DialogMode mode) const {
    SetDialogRequests(ForOperation(std::move(requests), op), mode);
    // The operation's result is ignored, as only the dialog's outcome is wanted. The requests go
    // in just before the call and the outcome is taken right after it.
    plugin_->Run(op, doc.Doc());
    return TakeDialogOutcome();
}

}  // namespace qw
