// The host's buffer of frames of the working data file, behind
// GETSAMPLEVALUE16 and SETSAMPLEVALUE16: a few blocks of whole frames, the
// least recently used one given up first, with the changed frames of each
// block written back when the block goes or the buffer is flushed.
#pragma once
#include <cstdint>
#include <vector>

namespace qw {

class SampleCache {
public:
    static constexpr int64_t kBlockFrames = 4096;
    static constexpr int kBlocks = 4;

    void Attach(int fd, int channels);
    // The document's length in frames; callers drop the cache before the
    // length changes.
    void SetLength(int64_t frames) { length_ = frames; }

    // frame must lie in the document and channel below the channel count.
    // false on a read or write error of the working data file.
    bool Get(int64_t frame, int channel, int16_t& value);
    bool Set(int64_t frame, int channel, int16_t value);
    // Writes every changed frame to the file; the blocks stay.
    bool Flush();
    // Forgets every block, changed or not: call Flush first.
    void Drop();
    bool Dirty() const;

private:
    struct Block {
        int64_t first = -1;  // -1: empty
        int64_t count = 0;
        std::vector<int16_t> data;
        int64_t dirtyLo = 0, dirtyHi = 0;  // changed frames [lo, hi), relative
        uint64_t lastUse = 0;
    };
    Block* Load(int64_t frame);
    bool WriteBack(Block& b);

    int fd_ = -1;
    int channels_ = 1;
    int64_t length_ = 0;
    uint64_t clock_ = 0;
    Block* last_ = nullptr;
    Block blocks_[kBlocks];
};

}  // namespace qw
