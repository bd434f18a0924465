// A document's working data file: its frames as interleaved signed 16-bit
// little-endian values, frame 0 at the file's start or after room for a WAV
// header (kWavHeaderBytes) that every handle of the platform's file calls
// then skips. It lives in the document's work directory, which reserves its
// bytes on disk before they are written.
//
// Frames are counted from frame 0; Read and Write go straight to the file
// (the document's sample buffer is written back first by its callers).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "qwlkrn/fileio.h"
#include "qwlkrn/writeguard.h"

namespace qw {

class WorkDir;

class WorkData {
public:
    static constexpr off_t kWavHeaderBytes = 44;
    static constexpr const char* kFileName = "work.dat";

    // Makes the empty file kFileName in dir. headerRoom: frame 0 starts
    // after kWavHeaderBytes, which read as zeros until a save writes them.
    bool Create(const WorkDir& dir, int channels, bool headerRoom, std::string& error);
    ~WorkData();
    WorkData() = default;
    WorkData(const WorkData&) = delete;
    WorkData& operator=(const WorkData&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    int Fd() const { return fd_.Get(); }
    int Channels() const { return channels_; }
    int FrameBytes() const { return 2 * channels_; }
    // Bytes in front of frame 0.
    off_t Base() const { return base_; }
    // Byte position of a frame in the file.
    off_t At(int64_t frame) const { return base_ + (off_t)(frame * FrameBytes()); }

    // The frames that the file holds. SetFrames tells it after the file was
    // filled or cut by other means (a copy into it, an undo).
    int64_t Frames() const { return frames_; }
    void SetFrames(int64_t frames) { frames_ = frames; }

    bool Read(int64_t frame, int64_t count, int16_t* out) const;
    bool Write(int64_t frame, int64_t count, const int16_t* in) const;
    // Moves count frames from src to dst in chunks, in the direction that is
    // safe for overlapping ranges.
    bool Move(int64_t src, int64_t dst, int64_t count) const;
    // Removes count frames at position; the file and Frames() shrink.
    bool Remove(int64_t position, int64_t count);
    // Inserts count frames at position, read from srcFd at srcOffset; the
    // bytes are reserved first.
    bool Insert(int64_t position, int64_t count, int srcFd, uint64_t srcOffset);
    // Cuts the file to Frames().
    bool Trim() const;
    // Room for len bytes at offset of this file (WorkDir::Reserve): 0 or an
    // errno value.
    int Reserve(off_t offset, off_t len) const;

    // Told before frames change through this class (nullptr: nobody).
    void SetGuard(WriteGuard* guard) { guard_ = guard; }
    // Opens the existing file kFileName in dir, which holds frames frames
    // after base bytes (a recovered document).
    bool Reopen(const WorkDir& dir, int channels, off_t base, int64_t frames, std::string& error);

    // The file became a saved output (moved or linked into place): nothing
    // may change it any more, and it is closed.
    void Spend();
    bool Spent() const { return spent_; }

private:
    // Moves the count frames at src to dst (a tail of the file). The guard
    // keeps what a long move overwrites through its move notes, or else
    // frames [first, end) before anything moves.
    bool MoveTail(int64_t src, int64_t dst, int64_t count, int64_t first, int64_t end) const;
    bool KernelMove(int64_t src, int64_t dst, int64_t count, int64_t distance, bool notes) const;
    void Guard(int64_t first, int64_t count) const {
        if (guard_) guard_->BeforeChange(first, count);
    }
    const WorkDir* dir_ = nullptr;
    WriteGuard* guard_ = nullptr;
    std::filesystem::path path_;
    UniqueFd fd_;
    int channels_ = 1;
    int64_t frames_ = 0;
    off_t base_ = 0;
    unsigned long long baseDev_ = 0, baseIno_ = 0;  // the file, as SetFileBase knows it
    bool spent_ = false;
};

}  // namespace qw
