// The waveform overview of a document: the least and greatest sample of each
// channel over buckets of 256, 4096 and 65536 frames, computed from the
// working data in one streaming pass and kept in a file of its own in the
// document's work directory ("peaks.dat", beside the working data). After a
// change only the buckets of the changed frames are computed again (an
// insertion moves everything after it, so there that is the rest of the
// document).
//
// Layout of the file: a header of 32 bytes ("QWPK", version, channels,
// length in frames), then the levels, finest first; each level is its
// buckets in order, each bucket for each channel the minimum then the
// maximum, signed 16-bit little-endian. The two coarser levels are also kept
// in memory.
//
// The first pass may also go in steps (Start, then Advance until Ready is
// the length), so that the document is shown while it is read: until then
// the buckets not yet read answer as empty (least above greatest).
//
// Update and Advance run on the thread that owns the document; Query may run
// on any thread at the same time (a shared lock: it answers from the
// overview as it was before the update, or after it, never from a
// half-written one).
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "qwlkrn/fileio.h"

namespace qw {

class Document;

class PeakFile {
public:
    static constexpr int kLevels = 3;
    static constexpr int64_t kBucketFrames[kLevels] = {256, 4096, 65536};

    // Reads the whole document once and writes the overview to path.
    static std::unique_ptr<PeakFile> Build(Document& doc, const std::filesystem::path& path, std::string& error);
    // An overview of the document's length with nothing read yet.
    static std::unique_ptr<PeakFile> Start(Document& doc, const std::filesystem::path& path, std::string& error);
    // Reads about `frames` more frames of the first pass (whole buckets of
    // the coarsest level); false with error when they cannot be read or
    // written.
    bool Advance(Document& doc, int64_t frames, std::string& error);
    // The frames [0, Ready()) are in the overview; the length once done.
    int64_t Ready() const;

    // Computes the buckets of frames [first, end) again from the document
    // as it is now. When its length changed, everything from first on is
    // computed again (the frames behind a change of length have moved).
    bool Update(Document& doc, int64_t first, int64_t end, std::string& error);

    enum class Answer { Ok, NeedFrames, BadRange, Failed };
    // Min/max of each of n buckets over [start, end): bucket b covers
    // [start + b*(end-start)/n, start + (b+1)*(end-start)/n), rounded out to
    // whole buckets of the coarsest level whose buckets are no wider than
    // the narrowest of them. out: for each bucket, for each channel, min then
    // max. NeedFrames when the buckets are narrower than the finest level:
    // the caller computes them from the frames (MinMaxOfFrames).
    Answer Query(int64_t start, int64_t end, int64_t n, std::vector<int16_t>& out, int64_t& length) const;

    int64_t Length() const;
    int Channels() const { return channels_; }
    const std::filesystem::path& Path() const { return path_; }

private:
    PeakFile() = default;
    bool Compute(Document& doc, int64_t from, int64_t to, std::string& error, bool lockEach);
    // One chunk's level-0 buckets written, the coarser levels merged from them.
    bool Store(const std::vector<int16_t>& fine, int64_t at, int64_t nb, std::string& error);
    bool WriteCoarse(std::string& error);
    uint64_t LevelOffset(int level) const;
    int64_t Buckets(int level) const { return (length_ + kBucketFrames[level] - 1) / kBucketFrames[level]; }

    std::filesystem::path path_;
    UniqueFd fd_;
    int channels_ = 1;
    int64_t length_ = 0;
    int64_t ready_ = 0;  // the first pass has read [0, ready_)
    std::vector<int16_t> coarse_[kLevels];  // levels 1 and 2 (index 0 unused)
    mutable std::shared_mutex mutex_;
};

// The exact min/max of n buckets over [start, end), as Query divides them,
// from the interleaved frames [start, end): a bucket without frames (more
// buckets than frames) takes the frame at its start.
void MinMaxOfFrames(const int16_t* frames, int channels, int64_t start, int64_t end, int64_t n,
                    std::vector<int16_t>& out);

}  // namespace qw
