/*
 * Turns a frame number into a block in memory that starts at a multiple of kBlockFrames. Load
 * looks among the held blocks, then gives one up through WriteBack and refills it, from the
 * working file or, beyond filled_, from the fill source. A failure at either step comes back as
 * nullptr. last_ points into blocks_, so it is cleared before its block can change owner.
 */
#include "qwlkrn/cache.h"

#include <algorithm>

#include "qwlkrn/faults.h"
#include "qwlkrn/fileio.h"

namespace qw {

void SampleCache::Attach(int fd, int channels, int64_t base) {
    fd_ = fd;
    fillFd_ = -1;
    writeBehind_.Use(-1);
    base_ = base;
    channels_ = channels;
    // Blocks of the previous file must go, or a later flush would write them into this one.
    Drop();
}

bool SampleCache::WriteBack(Block& b) {
    if (b.first < 0 || !b.dirty) return true;
    if (guard_) guard_->BeforeChange(b.first, b.count);
    const int64_t fb = 2 * channels_;
    bool ok = PWriteAll(fd_, b.data.data(), (size_t)(b.count * fb), (off_t)(base_ + b.first * fb));
    // After a failed write the block stays changed, so a later flush tries again.
    if (ok) b.dirty = false;
    return ok;
}

SampleCache::Block* SampleCache::Load(int64_t frame) {
    // No new stamp is needed here: last_ already carries the highest lastUse.
    if (last_ && frame >= last_->first && frame < last_->first + last_->count) return last_;
    for (Block& b : blocks_)
        if (b.first >= 0 && frame >= b.first && frame < b.first + b.count) {
            b.lastUse = ++clock_;
            return last_ = &b;
        }
    Block* victim = &blocks_[0];
    for (Block& b : blocks_) {
        if (b.first < 0) {
            victim = &b;
            break;
        }
        if (b.lastUse < victim->lastUse) victim = &b;
    }
    const bool written = victim->first >= 0 && victim->dirty;
    if (!WriteBack(*victim)) return nullptr;
    // A block that goes is mostly one that a pass is done with.
    if (written)
        writeBehind_.Add((off_t)(base_ + victim->first * 2 * channels_), (off_t)(victim->count * 2 * channels_));
    const int64_t first = frame - frame % kBlockFrames;
    // The final block is cut at the end: with length_ 20000, frame 17000 gives first 16384 and
    // count 3616.
    const int64_t count = std::min(kBlockFrames, length_ - first);
    // Marked empty before reading, so a failed read cannot leave old frame numbers on overwritten
    // data.
    victim->first = -1;
    last_ = nullptr;
    if (victim->data.size() != (size_t)(kBlockFrames * channels_)) {
        testhooks::HostAllocation();
        victim->data.resize((size_t)(kBlockFrames * channels_));
    }
    const int64_t fb = 2 * channels_;
    const bool fromSource = fillFd_ >= 0 && first + count > filled_;
    if (fromSource) {
        // The file's bytes of a frame.
        const int64_t sb = channels_ * (int64_t)pcmfinish::BytesPerValue(fillEncoding_);
        // With filled_ 0 and frame 40000, frames 0 to 32767 are converted into the file first,
        // leaving no gap before the block.
        if (first > filled_ && !pcmfinish::ConvertIn(fillFd_, (off_t)(fillOffset_ + filled_ * sb), fd_,
                                                     (off_t)(base_ + filled_ * fb),
                                                     (uint64_t)((first - filled_) * channels_), fillEncoding_))
            return nullptr;
        filled_ = first;
        void* raw = victim->data.data();
        if (sb != fb) {
            fillBytes_.resize(victim->data.size());
            raw = fillBytes_.data();
        }
        if (!PReadAll(fillFd_, raw, (size_t)(count * sb), (off_t)(fillOffset_ + first * sb))) return nullptr;
        pcmfinish::Decode(raw, victim->data.data(), (size_t)(count * channels_), fillEncoding_);
        filled_ = first + count;
    } else if (!PReadAll(fd_, victim->data.data(), (size_t)(count * fb), (off_t)(base_ + first * fb))) {
        return nullptr;
    }
    victim->first = first;
    victim->count = count;
    // filled_ already counts these frames, but only memory holds them until write-back.
    victim->dirty = fromSource;
    victim->lastUse = ++clock_;
    return last_ = victim;
}

bool SampleCache::Flush() {
    bool ok = true;
    // WriteBack stands before ok so that one failure does not skip the remaining blocks.
    for (Block& b : blocks_) ok = WriteBack(b) && ok;
    return ok;
}

void SampleCache::Drop() {
    for (Block& b : blocks_) {
        b.first = -1;
        b.count = 0;
        b.dirty = false;
    }
    last_ = nullptr;
}

bool SampleCache::Dirty() const {
    for (const Block& b : blocks_)
        if (b.first >= 0 && b.dirty) return true;
    return false;
}

}  // namespace qw
