// Crash recovery of a document. A document that keeps a journal records,
// after every finished step, a checkpoint in its work directory
// (kJournalFile: its source, format, state, cue points, loops and undo
// history, whose snapshot and redo files stay beside it), written whole to
// a new file and renamed over the old one. Between two checkpoints every
// frame of the working data that is about to change for the first time is
// kept first (PreImages: copied to kPreImageFile, or, where an undo
// snapshot already holds it, a link to that snapshot), listed in
// kPendingFile, and undo files that the history lets go are removed only
// at the next checkpoint. A long move of frames (the tail after a removal
// or an insertion) is not copied first: kPendingFile notes the move and
// how far it got, and the frames are kept again from then on as they are
// after it. So whenever the process dies, the checkpoint and the pending
// notes give back the document as it was after the last finished step:
// the notes are undone last first (pre-images written over the working
// data, moves moved back) and the data is cut to the checkpoint's length.
// A recovery that undoes a move works on a copy of the working data that
// replaces it once it is complete, so that it can itself be killed.
//
// This holds for a process that is killed at any moment; the files are not
// synced to the disk at each step, so a power loss may lose the last steps.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "qwlkrn/fileio.h"
#include "qwlkrn/undostore.h"
#include "qwlkrn/writeguard.h"

namespace qw {

class WorkData;

inline constexpr const char* kJournalFile = "journal";
inline constexpr const char* kPendingFile = "pending";
inline constexpr const char* kPreImageFile = "preimage.dat";

// A checkpoint as it is written and read.
struct Checkpoint {
    uint64_t generation = 0;
    std::filesystem::path source;  // the file the document was opened from, absolute
    bool unsaved = false;          // changed since it was opened or last saved
    uint32_t rate = 0;
    int channels = 0;
    int64_t headerBytes = 0;  // bytes in front of frame 0 of the working data
    DocumentState state;
    std::string history;  // the undo store's own lines (UndoStore::WriteHistory)
};

// Writes dir/kJournalFile whole, or leaves the one there as it was.
bool WriteCheckpoint(const std::filesystem::path& dir, const Checkpoint& c, std::string& error);
// Reads dir/kJournalFile; false with error when there is none or it cannot
// be read.
bool ReadCheckpoint(const std::filesystem::path& dir, Checkpoint& c, std::string& error);

// Keeps the frames of the working data as they were at a checkpoint.
class PreImages final : public WriteGuard {
public:
    PreImages() = default;
    PreImages(const PreImages&) = delete;
    PreImages& operator=(const PreImages&) = delete;

    // Starts over after the checkpoint of generation gen: nothing is kept
    // yet, and the data holds data.Frames() frames that count.
    bool Start(const std::filesystem::path& dir, uint64_t gen, const WorkData& data, std::string& error);
    void BeforeChange(int64_t first, int64_t count) override;
    // A long move is kept as a note of where it goes and how far it got:
    // the recovery moves the frames back. From its start on, the frames
    // from the lower of src and dst are kept again as the move leaves them.
    bool BeginMove(int64_t src, int64_t dst, int64_t count) override;
    void MoveReaches(int64_t done) override;
    void EndMove() override;
    // An undo snapshot of frames [first, first + count) now lies in file at
    // offset: what of them is not kept yet is kept by a link to it.
    void Snapshot(int64_t first, int64_t count, const std::filesystem::path& file, uint64_t offset);
    // An undo file the history no longer needs: removed at the next Start.
    void Defer(const std::filesystem::path& file) { deferred_.push_back(file); }
    bool Active() const { return data_ != nullptr; }

private:
    // The parts of [first, end) that are not kept yet.
    std::vector<std::pair<int64_t, int64_t>> Gaps(int64_t first, int64_t end) const;
    void Cover(int64_t first, int64_t end);
    void Append(const std::string& line);
    void Break();

    std::filesystem::path dir_;
    const WorkData* data_ = nullptr;
    // Frames that count: at the checkpoint, and after a move the frames
    // that the recovery moves back.
    int64_t base_ = 0;
    struct {
        int64_t src = 0, dst = 0, count = 0;
    } move_;
    std::map<int64_t, int64_t> kept_;  // first -> end, disjoint
    UniqueFd pending_, images_;
    uint64_t imageBytes_ = 0;
    std::map<std::filesystem::path, std::string> links_;  // snapshot file -> its link
    unsigned linkSerial_ = 0;
    std::vector<std::filesystem::path> deferred_;
    bool broken_ = false;
};

// Undoes the pending notes of generation gen in the working data file
// dir/WorkData::kFileName (frame 0 at headerBytes) and cuts it to frames.
// False with error when the notes cannot be trusted (a copy failed while
// they were kept).
bool ApplyPreImages(const std::filesystem::path& dir, uint64_t gen, int64_t headerBytes, int frameBytes,
                    int64_t frames, std::string& error);

}  // namespace qw
