// The host's own editing of whole frames (Document::BeginEdit and what
// follows it in qwlkrn/document.h): each change is first made undoable in
// the open step (a removal keeps the frames it takes, an overwrite a
// snapshot of its range, an insertion is noted once it is made), then made
// in the working data, and the markers follow.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "qwlkrn/document.h"

namespace qw {

namespace {

constexpr int64_t kChunkFrames = 65536;

// Reads errno, so it has to run straight after the call that failed, before anything else can
// change it.
std::string IoError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string UndoError(SHORT rc) {
    return rc == QW_ERR_NOSPACE ? "not enough temporary disk space for the undo data"
                                : "the undo data could not be written";
}

}  // namespace

// The caller works out fits as an argument, so the range is judged against the length before the
// flush, and a range that doesn't fit is refused with nothing flushed.
bool Document::ReadyToEdit(bool fits, std::string& error) {
    if (!fits) {
        error = "the range is not part of the document";
        return false;
    }
    if (!FlushAndDrop()) {
        error = "the working data could not be written";
        return false;
    }
    return true;
}

// Under any policy other than Record no step is opened here and the text goes unused.
void Document::BeginEdit(const std::string& text) {
    if (options_.undo == UndoPolicy::Record) BeginHostStep(text);
}

// A range may end exactly at the end of the document: with 100 frames, first 90 and count 10 pass,
// while count 11 is refused.
bool Document::RemoveRange(int64_t first, int64_t count, std::string& error) {
    const int64_t length = Length();
    if (!ReadyToEdit(first >= 0 && count >= 0 && first + count <= length, error)) return false;
    if (count == 0) return true;
    if (undo_.Recording())
        if (SHORT rc = undo_.AddRemoval(first, count)) {
            error = UndoError(rc);
            return false;
        }
    // Reached only once the removal is in the undo store or nothing is being recorded, so a failed
    // record returns with the frames still in place.
    NoteMutation();
    if (!RemoveFrames(first, count)) {
        error = IoError("the working data could not be changed");
        return false;
    }
    // The markers are given the length from before the removal, which is why it was read at the
    // top; Length() may differ by now.
    marks_.FollowRemoval(first, count, length);
    return true;
}

// The size limit is tested before the flush. At 4 bytes a frame, 536,870,911 frames in total pass
// (2,147,483,644 bytes) and one more is refused. A negative count gets past this test but not the
// range test after it.
bool Document::InsertRange(int64_t position, int64_t count, int fd, uint64_t offset, std::string& error) {
    const int64_t length = Length();
    if ((length + count) * FrameBytes() > INT32_MAX) {
        error = "the document's working data would pass 2^31 - 1 bytes";
        return false;
    }
    if (!ReadyToEdit(position >= 0 && count >= 0 && position <= length, error)) return false;
    if (count == 0) return true;
    NoteMutation();
    if (!InsertFrames(position, count, fd, offset)) {
        // The frames that went in before the failure, if any, are not
        // counted: the file is cut back to the length it had.
        error = IoError("the working data could not be changed");
        // The message is built before this call, which could change errno.
        data_.Trim();
        return false;
    }
    // Noted only after success, so a failed insertion leaves no record of frames that aren't
    // there.
    undo_.NoteInsertion(position, count);
    marks_.FollowInsertion(position, count, length);
    return true;
}

// Replaces one side of stereo frames by reading them, changing every second sample and writing
// them back, so the other side keeps its values. The source holds 16-bit mono samples from byte
// offset on. With 100,000 frames the passes take 65,536 and 34,464, the second reading the source
// 131,072 bytes further on. A failure in a later pass leaves the earlier ones written.
bool Document::OverwriteChannel(int64_t first, int64_t count, int channel, int fd, uint64_t offset,
                                std::string& error) {
    const bool fits =
        Channels() == 2 && channel >= 0 && channel <= 1 && first >= 0 && count >= 0 && first + count <= Length();
    if (!ReadyToEdit(fits, error)) return false;
    if (count == 0) return true;
    // Covers the whole range before the first pass writes, so the snapshot also holds the old
    // samples if a later pass fails.
    if (!SnapshotRange(first, count, error)) return false;
    NoteMutation();
    std::vector<int16_t> frames((size_t)(std::min(kChunkFrames, count) * 2)), mono(frames.size() / 2);
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min(kChunkFrames, count - done);
        if (!PReadAll(fd, mono.data(), (size_t)(n * 2), (off_t)(offset + (uint64_t)(done * 2))) ||
            !data_.Read(first + done, n, frames.data())) {
            error = IoError("the sound could not be read");
            return false;
        }
        // Left and right alternate in the buffer: for channel 1, mono sample 3 goes to index 7.
        for (int64_t i = 0; i < n; ++i) frames[(size_t)(2 * i + channel)] = mono[(size_t)i];
        if (!data_.Write(first + done, n, frames.data())) {
            error = IoError("the working data could not be changed");
            return false;
        }
        done += n;
    }
    return true;
}

// The record counts single samples, not frames: in stereo, first 100 and count 50 become position
// 200 and count 100. When nothing is being recorded this succeeds without doing anything.
bool Document::SnapshotRange(int64_t first, int64_t count, std::string& error) {
    if (!undo_.Recording() || count == 0) return true;
    UNDOREC rec{};
    rec.wType = UNDO_SNAPSHOT;
    rec.dwPosition = (DWORD)(first * Channels());
    rec.dwCount = (DWORD)(count * Channels());
    if (SHORT rc = undo_.Add(rec, LPPROGRESSPROC())) {
        error = UndoError(rc);
        return false;
    }
    return true;
}

bool Document::AppendSilence(int64_t count, std::string& error) {
    if (count <= 0) return true;
    const SHORT rc = AddBlanks((DWORD)(count * Channels()), LPPROGRESSPROC());
    if (rc == 0) return true;
    error = rc == QW_ERR_NOSPACE ? "not enough temporary disk space" : "the working data could not be changed";
    return false;
}

// A negative channel copies whole frames; otherwise that one channel is written as 16-bit mono.
// ReadyToEdit is needed though nothing is edited, because the whole-frame copy reads the working
// file through its descriptor and pending changes must be in it first.
bool Document::CopyRangeTo(int64_t first, int64_t count, int channel, int fd, uint64_t offset, std::string& error) {
    if (!ReadyToEdit(first >= 0 && count >= 0 && first + count <= Length() && channel < Channels(), error))
        return false;
    // In mono a frame is just its one sample, so channel 0 can take the direct copy too.
    if (channel < 0 || Channels() == 1) {
        if (!CopyRange(data_.Fd(), data_.At(first), fd, (off_t)offset, (size_t)(count * FrameBytes()))) {
            error = IoError("the sound could not be copied");
            return false;
        }
        return true;
    }
    const int channels = Channels();
    std::vector<int16_t> frames((size_t)(std::min(kChunkFrames, count) * channels)),
        mono((size_t)std::min(kChunkFrames, count));
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min(kChunkFrames, count - done);
        if (!data_.Read(first + done, n, frames.data())) {
            error = IoError("the working data could not be read");
            return false;
        }
        for (int64_t i = 0; i < n; ++i) mono[(size_t)i] = frames[(size_t)(i * channels + channel)];
        if (!PWriteAll(fd, mono.data(), (size_t)(n * 2), (off_t)(offset + (uint64_t)(done * 2)))) {
            error = IoError("the sound could not be copied");
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace qw
