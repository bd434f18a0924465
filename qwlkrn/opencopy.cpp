// The rest of a 16-bit PCM WAV input's samples, copied into the working
// data after the open (HostOptions::openCopyFrames), by the kernel as the
// open copies the first ones.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "qwlkrn/document.h"

namespace qw {

namespace {

constexpr int64_t kUnitFrames = 1 << 16;

}  // namespace

int64_t Document::Copied() const {
    return pending_ ? pending_->done / FrameBytes() : Length();
}

bool Document::CopyMore(int64_t frames, std::string& error) {
    if (!pending_) return true;
    PendingCopy& p = *pending_;
    const int64_t fb = FrameBytes();
    const int64_t units = (std::max<int64_t>(frames, 1) + kUnitFrames - 1) / kUnitFrames;
    const int64_t n = std::min(p.total - p.done, units * kUnitFrames * fb);
    if (!CopyRange(p.in.Get(), (off_t)(p.dataOffset + p.done), data_.Fd(), data_.At(0) + (off_t)p.done, (size_t)n)) {
        error = "cannot copy the samples of " + p.name + " into its working data: " + std::strerror(errno);
        return false;
    }
    p.done += n;
    if (p.done == p.total) pending_.reset();
    return true;
}

}  // namespace qw
