// The front-end core: what the command line and the editor do alike with
// the plug-in and a document. A Core loads the plug-in and opens documents;
// a CoreDocument places a step (selection, channel, cursor), runs it (its
// dialog's requests, a progress observer, the stop request, the undo
// policy), rolls steps back, undoes, redoes and saves.
//
// The core has no words of a front end's own and decides nothing for it:
// it reports what happened (a placement that does not fit, a stop, a dialog
// that failed, a handler that failed) and each front end says so in its own
// words, with its own exit status or message sink, and chooses its policy
// (keep no undo and finish in place for one output file; record undo and
// redo for an editor).
#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/plugin_host.h"
#include "qwlkrn/document.h"
#include "qwlusr/dialog_session.h"

namespace qw {

// Where a step works, as a person writes it (core/positions.h): empty
// fields keep what the document has.
struct StepPlace {
    std::string select;   // START:END or START..END
    std::string channel;  // "left", "right", "both"
    std::string cursor;   // a position
};

// The channel words of StepPlace, in order.
inline constexpr const char* kChannelWords[] = {"left", "right", "both"};

// Why a StepPlace does not fit the document.
enum class PlaceFailure {
    None,
    Selection,      // the selection does not parse or lies outside (error says why)
    Channel,        // not one of kChannelWords
    NeedsStereo,    // left or right on a mono document
    Cursor,         // the cursor does not parse (error says why)
    CursorOutside,  // the cursor lies after the document's end
};

// Why an operation does not run on a document as it is, before its handler
// is called (a front end says so in its own words).
enum class RunRefusal {
    None,
    NoHandler,  // the entry has no handler
    NoFrames,   // the document has no frames and the operation does not run empty
};
RunRefusal RefusalOf(const Operation& op, int64_t frames);

// One run of an operation's handler on a document.
struct StepRequest {
    const Operation* op = nullptr;
    // Set: the dialog session is given these requests (with the operation's
    // levels, core/operation_facts.h) before the handler runs and its
    // outcome is taken after. Nothing: the dialog session is left as the
    // front end set it.
    std::optional<DialogRequests> dialog;
    // Set: the document's undo policy from this step on.
    std::optional<UndoPolicy> undo;
    // True: the step has a stop request of its own, cleared before it runs
    // and once it has been read (an editor). False: a stop requested before
    // the step (a signal) stops it too (the command line).
    bool ownStopRequest = false;
};

struct StepOutcome {
    // Refused: the handler was not called (refusal says why). Else in the
    // order they are looked at: a stop wins over a dialog's error, which
    // wins over a dialog that was asked something but not shown, which wins
    // over the handler's failure.
    enum Kind { Done, Refused, Stopped, DialogFailed, NoDialog, Failed } kind = Done;
    RunRefusal refusal = RunRefusal::None;
    SHORT result = 0;        // the handler's answer
    DialogOutcome dialog;    // when the request had dialog requests
    size_t undoMark = 0;     // the document's undo steps before the step
};

class CoreDocument {
public:
    CoreDocument(const PluginModule& plugin, std::unique_ptr<Document> doc);
    ~CoreDocument();
    CoreDocument(const CoreDocument&) = delete;
    CoreDocument& operator=(const CoreDocument&) = delete;

    Document& Doc() { return *doc_; }
    const Document& Doc() const { return *doc_; }

    // Sets a step's selection, channel and cursor. wholeDocument starts
    // from the whole document, both channels; else from what the document
    // has (clipped to it, and the whole document when nothing of it is
    // left). Marker names are looked up where the markers are now. False
    // with failure set (and error for Selection and Cursor) when the place
    // does not fit; the document is then placed up to the part that failed.
    bool Place(const StepPlace& place, bool wholeDocument, PlaceFailure& failure, std::string& error);
    // Frames [start, end) of channel (0 left, 1 right, 2 both; a mono
    // document takes 2 only). Checked against the document.
    bool Select(int64_t start, int64_t end, int channel, std::string& error);
    bool SetCursor(int64_t frame, std::string& error);

    // Runs the request's operation on the document as it is placed: on the
    // selection, or on the whole document when no frame is selected. An
    // operation that does not run on the document as it is (RefusalOf) is
    // refused before its handler is called.
    StepOutcome Run(StepRequest request);
    // Undoes steps, newest first, until the document has undoMark undo
    // steps; keepRedo as Document::Undo. False with error at the first undo
    // that fails.
    bool RollBack(size_t undoMark, bool keepRedo, std::string& error);
    bool Undo(std::string& error) { return Checkpointed(doc_->Undo(error)); }
    bool Redo(std::string& error) { return Checkpointed(doc_->Redo(error)); }
    // Document::Save: last for the one save a run ends with.
    bool Save(const std::filesystem::path& path, std::string& error, bool last);

    // Crash recovery (core/recovery.h): from KeepJournal on, each finished
    // step above (and Checkpoint, for a change made on the document itself,
    // such as a marker edit or a history made shorter) records a checkpoint.
    bool KeepJournal(const std::filesystem::path& source, std::string& error) {
        return doc_->KeepJournal(source, error);
    }
    void Checkpoint() { Checkpointed(true); }
    // Document::LeaveForRecovery: the unsaved work stays for the next run.
    bool LeaveForRecovery() { return doc_->LeaveForRecovery(); }

private:
    // Records a checkpoint when the document keeps a journal (a failure is
    // shown as a warning: the step itself is done).
    bool Checkpointed(bool done);

    const PluginModule& plugin_;
    std::unique_ptr<Document> doc_;
};

class Core {
public:
    Core();
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // The plug-in beside the executable (PluginModule::LoadDefault).
    bool LoadPlugin(std::string& error);
    bool Loaded() const { return plugin_ != nullptr; }
    const PluginModule& Plugin() const { return *plugin_; }

    // Opens a file with the front end's options; the notices say what was
    // converted. Nothing, with error and failure set, when it cannot be
    // opened. The documents must go before the Core.
    std::unique_ptr<CoreDocument> Open(const std::filesystem::path& file, const HostOptions& options,
                                       std::string& error, std::vector<std::string>& notices,
                                       OpenFailure* failure = nullptr) const;
    // A small 16-bit stereo document of silence, for a dialog that needs one.
    std::unique_ptr<CoreDocument> Scratch(std::string& error) const;
    // A document with the file's format and length but none of its samples
    // (what a dialog reads). failure Input: the file cannot be read;
    // WorkDir: the work directory failed.
    std::unique_ptr<CoreDocument> FormatOnly(const std::filesystem::path& file, std::string& error,
                                             std::vector<std::string>& notices, OpenFailure& failure) const;

    // The operation's dialog without running the operation: the dialog
    // sees doc and ends cancelled (DialogMode Describe or Capture). The
    // requests are given the operation's levels, as Run gives them.
    DialogOutcome RunDialogOnly(const Operation& op, CoreDocument& doc, DialogRequests requests,
                                DialogMode mode) const;

private:
    std::unique_ptr<PluginModule> plugin_;
};

}  // namespace qw
