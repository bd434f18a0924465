// The host's buffer of frames of the working data file, behind
// GETSAMPLEVALUE16 and SETSAMPLEVALUE16: a few blocks of whole frames, the
// least recently used one given up first. A block that was written to is
// marked as changed, and written back whole when it goes or the buffer is
// flushed: the per-sample writes keep no changed range. Once it is started,
// a changed block that goes is handed to the write-behind
// (qwlkrn/writebehind.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qwlkrn/pcmfinish.h"
#include "qwlkrn/writebehind.h"
#include "qwlkrn/writeguard.h"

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
    // Told before a changed block is written back (nullptr: nobody).
    void SetGuard(WriteGuard* guard) { guard_ = guard; }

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
        b->data[(size_t)((frame - b->first) * channels_ + channel)] = value;
        b->dirty = true;
        return true;
    }
    // The block used last, as the sample services' short way sees it. Once
    // it is marked as changed, writes into it need no bookkeeping until it
    // goes (which only the long way or a flush makes happen).
    struct Window {
        int64_t first = 0;
        uint64_t count = 0;  // 0: no block
        int16_t* data = nullptr;
        bool changed = false;
    };
    Window Last() const {
        if (!last_) return {};
        return {last_->first, (uint64_t)last_->count, last_->data.data(), last_->dirty};
    }
    // Writes every changed frame to the file; the blocks stay.
    bool Flush();
    // Hands the blocks that go, and what WrittenAround names, to the
    // write-behind from now until the next Attach: for working data that
    // is likely to become the output itself, whose final sync it shortens.
    // (Other working data would be written out for nothing.)
    void StartWriteBehind() { writeBehind_.Use(fd_); }
    // Hands [offset, offset + len) of the file, just written around the
    // buffer (a bulk pass's unit), to the write-behind.
    void WrittenAround(off_t offset, off_t len) { writeBehind_.Add(offset, len); }
    // Forgets every block, changed or not: call Flush first.
    void Drop();

    // The frames from Filled() to the end are not in the file yet: a block
    // that reaches them is read from fd (frame 0 at offset, its samples in
    // encoding) and marked as changed, so that it goes into the file when it
    // is written back, and the file is filled that far (the frames before
    // the block converted in first). Until the next Attach or StopFilling;
    // the descriptor stays the caller's.
    void FillFrom(int fd, int64_t offset, pcmfinish::Encoding encoding) {
        fillFd_ = fd;
        fillOffset_ = offset;
        fillEncoding_ = encoding;
        filled_ = 0;
    }
    pcmfinish::Encoding FillEncoding() const { return fillEncoding_; }
    bool Filling() const { return fillFd_ >= 0; }
    int64_t Filled() const { return filled_; }
    int64_t FillOffset() const { return fillOffset_; }
    void StopFilling() { fillFd_ = -1; }
    bool Dirty() const;

private:
    struct Block {
        int64_t first = -1;  // -1: empty
        int64_t count = 0;
        std::vector<int16_t> data;
        bool dirty = false;  // written to since it was read or written back
        uint64_t lastUse = 0;
    };
    Block* Load(int64_t frame);
    bool WriteBack(Block& b);

    int fd_ = -1;
    WriteBehind writeBehind_;
    WriteGuard* guard_ = nullptr;
    int channels_ = 1;
    int64_t base_ = 0;
    int64_t length_ = 0;
    uint64_t clock_ = 0;
    Block* last_ = nullptr;
    Block blocks_[kBlocks];
    int fillFd_ = -1;
    int64_t fillOffset_ = 0;
    pcmfinish::Encoding fillEncoding_ = pcmfinish::Encoding::Little16;
    std::vector<uint8_t> fillBytes_;  // an 8-bit block as the file holds it
    int64_t filled_ = 0;  // frames in the file, while filling
};

}  // namespace qw
