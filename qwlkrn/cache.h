// The host's buffer of frames of the working data file, behind
// GETSAMPLEVALUE16 and SETSAMPLEVALUE16: a few blocks of whole frames, the
// least recently used one given up first, with the changed frames of each
// block written back when the block goes or the buffer is flushed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qw {

class SampleCache {
public:
    static constexpr int64_t kBlockFrames = 16384;
    static constexpr int kBlocks = 4;

    // base: the byte of the file where frame 0 starts.
    void Attach(int fd, int channels, int64_t base = 0);
    // The document's length in frames; callers drop the cache before the
    // length changes.
    void SetLength(int64_t frames) { length_ = frames; }

    // frame must lie in the document and channel below the channel count.
    // false on a read or write error of the working data file.
    // The block used last is tried inline before the search among the
    // others.
    bool Get(int64_t frame, int channel, int16_t& value) {
        Block* b = last_;
        if (!b || (uint64_t)(frame - b->first) >= (uint64_t)b->count) b = Load(frame);
        if (!b) return false;
        value = b->data[(size_t)((frame - b->first) * channels_ + channel)];
        return true;
    }
    bool Set(int64_t frame, int channel, int16_t value) {
        Block* b = last_;
        if (!b || (uint64_t)(frame - b->first) >= (uint64_t)b->count) b = Load(frame);
        if (!b) return false;
        const int64_t rel = frame - b->first;
        b->data[(size_t)(rel * channels_ + channel)] = value;
        if (rel < b->dirtyLo) b->dirtyLo = rel;
        if (rel >= b->dirtyHi) b->dirtyHi = rel + 1;
        return true;
    }
    // The block used last, as the sample services' short way sees it.
    struct Window {
        int64_t first = 0;
        uint64_t count = 0;  // 0: no block
        int16_t* data = nullptr;
        int64_t* dirtyLo = nullptr;
        int64_t* dirtyHi = nullptr;
    };
    Window Last() {
        if (!last_) return {};
        return {last_->first, (uint64_t)last_->count, last_->data.data(), &last_->dirtyLo, &last_->dirtyHi};
    }
    // Writes every changed frame to the file; the blocks stay.
    bool Flush();
    // Forgets every block, changed or not: call Flush first.
    void Drop();
    bool Dirty() const;

private:
    static constexpr int64_t kClean = INT64_MAX;  // dirtyLo of a block with no change
    struct Block {
        int64_t first = -1;  // -1: empty
        int64_t count = 0;
        std::vector<int16_t> data;
        int64_t dirtyLo = kClean, dirtyHi = 0;  // changed frames [lo, hi), relative
        uint64_t lastUse = 0;
    };
    Block* Load(int64_t frame);
    bool WriteBack(Block& b);

    int fd_ = -1;
    int channels_ = 1;
    int64_t base_ = 0;
    int64_t length_ = 0;
    uint64_t clock_ = 0;
    Block* last_ = nullptr;
    Block blocks_[kBlocks];
};

}  // namespace qw
