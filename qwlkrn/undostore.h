// A document's undo store: its steps, the actions of each step (snapshots
// of sample ranges and insertions), the snapshot and redo files in the work
// directory, and the redo list. The store changes the document only through
// UndoSubject, which Document implements over its working data file.
//
// Document forwards its public undo and redo methods here; the plug-in's
// undo services reach the store through Document too.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/sounddoc.h"
#include "qwlkrn/fileio.h"
#include "qwlkrn/markers.h"

namespace qw {

// What CHECKUNDOOK answers: record undo (0), go on without undo (1), or
// abandon the operation (2).
enum class UndoPolicy { Record = 0, Skip = 1, Refuse = 2 };
// What HANDLEUNDOERROR answers for a failed snapshot: go on without undo (1)
// or abandon the operation (2). A stop during the snapshot always abandons.
enum class UndoErrorPolicy { Continue = 1, Abandon = 2 };

// What a step keeps of its document besides the samples.
struct DocumentState {
    int64_t length = 0;  // frames
    WORD bits = 16;
    LONG selStart = 0, selEnd = 0, cursor = 0;
    WORD channelSel = 0;
    std::vector<Marker> markers;
    std::vector<Loop> loops;
};

// A state as lines of text (the recovery journal), and back; strings go as
// hex, so that any bytes keep.
void WriteState(std::ostream& out, const DocumentState& s);
bool ReadState(std::istream& in, DocumentState& s);
std::string HexText(const std::string& s);
std::string UnhexText(const std::string& s);

// The frames [first, end) of a document that a step changed.
struct UndoExtent {
    int64_t first = 0, end = 0;
};

// What the undo store needs of its document. Frames are counted from frame
// 0 of the working data; transfers go straight to the working data file
// (FlushSamples first writes the sample buffer back and forgets it).
class UndoSubject {
public:
    virtual DocumentState CurrentState() const = 0;
    // Sets the length (the working data is already that long) and the rest.
    virtual void RestoreState(const DocumentState& state) = 0;
    virtual int64_t FrameCount() const = 0;
    virtual int SampleChannels() const = 0;
    // Frames in one unit of the plug-in's I/O buffer (progress steps).
    virtual int64_t UnitFrameCount() const = 0;
    virtual bool FlushSamples() = 0;
    virtual bool ReadWork(int64_t frame, int64_t count, int16_t* out) const = 0;
    virtual bool WriteWork(int64_t frame, int64_t count, const int16_t* in) const = 0;
    // Copies frames [frame, frame + count) to fd at byte offset.
    virtual bool CopyWork(int64_t frame, int64_t count, int fd, uint64_t offset) const = 0;
    // Removes count frames at position; the length follows.
    virtual bool CutFrames(int64_t position, int64_t count) = 0;
    // Inserts count frames at position, read from srcFd at srcOffset; the
    // length follows.
    virtual bool PasteFrames(int64_t position, int64_t count, int srcFd, uint64_t srcOffset) = 0;
    // Cuts the working data file to the current length.
    virtual bool TrimWork() = 0;
    // Room for len bytes at offset of fd within the work directory's cap: 0
    // or an errno value.
    virtual int ReserveRoom(int fd, off_t offset, off_t len) const = 0;
    // Where the snapshot and redo files go.
    virtual std::filesystem::path UndoFileDir() const = 0;
    // Called whenever the store changes: the next change of the samples must
    // be reported through NoteChange again.
    virtual void UndoStoreChanged() = 0;
    // A snapshot of frames [first, first + count) was written to file at
    // offset, before they change.
    virtual void SnapshotKept(int64_t first, int64_t count, const std::filesystem::path& file, uint64_t offset) = 0;
    // Removes a snapshot or redo file that the history no longer needs.
    virtual void RemoveUndoFile(const std::filesystem::path& file) = 0;

protected:
    ~UndoSubject() = default;
};

class UndoStore {
public:
    explicit UndoStore(UndoSubject& doc) : doc_(doc) {}
    ~UndoStore() = default;
    UndoStore(const UndoStore&) = delete;
    UndoStore& operator=(const UndoStore&) = delete;

    // --- The plug-in's undo services ---
    SHORT Check(UndoPolicy policy);
    SHORT Add(const UNDOREC& rec, LPPROGRESSPROC cb);
    // abandon: whatever the policy (a service failed during the handler call).
    SHORT HandleError(SHORT error, UndoErrorPolicy policy, bool abandon);
    SHORT SetText(const char* text);

    // The document grew by count frames at position (the growth services):
    // the open step, if any, takes the insertion back on undo.
    void NoteInsertion(int64_t position, int64_t count);
    // count frames at position are about to be removed (the host's own
    // editing): the open step keeps them, to put them back on undo. Call it
    // before the removal; an error result (no open step, no room) means the
    // step cannot take the removal back.
    SHORT AddRemoval(int64_t position, int64_t count);
    // Takes back the open step (Undo without redo) and drops it; a step
    // whose undo data failed is dropped, and when it had changed anything
    // the history goes (false). True when no step is open.
    bool AbandonOpenStep(std::string& error);
    // Whether a step is open to record changes in.
    bool Recording() const { return !undo_.empty() && undo_.back()->open; }
    // The samples, length or markers changed. A change that no open step
    // covers leaves the older steps describing a document that no longer
    // exists: the history goes.
    void NoteChange() {
        ++mutations_;
        if ((!undo_.empty() && !undo_.back()->open) || !redo_.empty()) Clear();
    }
    // Ends the step that the last operation opened.
    void EndOperation() { CloseStep(); }

    // --- The front ends' view (Document forwards these) ---
    size_t StepCount() const;
    std::string Text() const;
    bool Undo(std::string& error, bool keepRedo);
    bool CanRedo() const { return !redo_.empty(); }
    bool Redo(std::string& error);
    std::vector<std::string> UndoTexts() const;
    std::vector<std::string> RedoTexts() const;
    // Gives the newest step that can be undone another name.
    void RenameNewestStep(const std::string& text);
    uint64_t Bytes() const;
    bool DropOldestStep();
    void BeginHostStep(const std::string& text);
    std::optional<UndoExtent> NewestStepExtent() const;
    // Test hook: the next snapshot fails as on a full temporary disk.
    void FailNextSnapshot() { failNextSnapshot_ = true; }

    // The history (every closed step, both lists) as lines of text, and
    // back: the steps' files are those in dir, as they were when it was
    // written. ReadHistory replaces the history; false when the text does
    // not describe one, or a file it names is missing or short.
    void WriteHistory(std::ostream& out) const;
    bool ReadHistory(std::istream& in, const std::filesystem::path& dir, std::string& error);

private:
    enum class Kind {
        Snapshot,   // a range as it was (undo writes it back)
        Insertion,  // frames inserted (undo removes them)
        Removal,    // frames removed (undo inserts them again from the step's file)
    };
    struct Action {
        Kind kind = Kind::Snapshot;
        int64_t position = 0;  // frames
        int64_t count = 0;     // frames
        uint64_t offset = 0;   // snapshot and removal: byte offset in the step's file
    };
    // What Redo puts back: the ranges as they were just before the undo took
    // each action back, in that order, and the document's state then. Its
    // file goes with it.
    struct RedoSide {
        std::filesystem::path path;
        UniqueFd fd;
        uint64_t bytes = 0;
        std::vector<Action> actions;
        DocumentState state;
        RedoSide() = default;
        RedoSide(const RedoSide&) = delete;
        RedoSide& operator=(const RedoSide&) = delete;
    };
    struct Step {
        bool open = true;
        bool named = false;
        bool broken = false;  // a snapshot failed: the step cannot be undone
        std::string text;
        uint64_t mutationsAtOpen = 0;
        DocumentState state;
        std::optional<WORD> formatBits;  // from a type-6 record
        std::vector<Action> actions;
        std::filesystem::path snapPath;
        UniqueFd snapFd;
        uint64_t snapBytes = 0;
        std::unique_ptr<RedoSide> redo;
        bool Undoable() const { return named && !broken; }
    };
    using StepList = std::vector<std::unique_ptr<Step>>;

    Step* OpenStep();
    void CloseStep();
    void Clear();
    void ClearRedo();
    void DropNewestStep();
    // Closes and removes the step's snapshot and redo files.
    void DropFiles(Step& s);
    void DropRedo(Step& s);
    // Copies frames [position, position + count) of the document to the end
    // of the step's file; the byte offset where they start goes to offset.
    SHORT CopyToStep(Step& step, int64_t position, int64_t count, LPPROGRESSPROC cb, uint64_t& offset);
    bool CaptureRedo(Step& s);
    bool CopyForRedo(RedoSide& r, const Action& a);

    UndoSubject& doc_;
    StepList undo_;
    StepList redo_;  // the last is redone next
    unsigned serial_ = 0;
    uint64_t mutations_ = 0;
    bool failNextSnapshot_ = false;
};

}  // namespace qw
