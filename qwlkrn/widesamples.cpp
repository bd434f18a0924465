/*
 * Keeps samples in a file of the work directory and gives them back as doubles. Append writes past
 * the frames already counted and raises the counts last; Read accepts a range within the valid
 * count alone and converts by the kind fixed in Create. Both leave the reason for a failure in
 * errno.
 */
#include "qwlkrn/widesamples.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "qwlkrn/workdir.h"

namespace qw {

std::unique_ptr<WideSamples> WideSamples::Create(const WorkDir& dir, WideKind kind, int channels,
                                                 std::string& error) {
    std::unique_ptr<WideSamples> w(new WideSamples);
    const std::filesystem::path path = dir.Path() / "wide.dat";
    // O_EXCL makes the call fail when the name already exists, so an existing file is never reused
    // or overwritten.
    w->fd_ = UniqueFd(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!w->fd_) {
        error = "cannot make the file of the input's own samples " + path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    w->kind_ = kind;
    w->channels_ = channels;
    w->dir_ = &dir;
    return w;
}

bool WideSamples::Append(const void* samples, int64_t frames) {
    const off_t frameBytes = (off_t)WideBytes(kind_) * channels_;
    const off_t at = (off_t)frames_ * frameBytes, bytes = (off_t)frames * frameBytes;
    // Reserve returns its error number, so it is copied to errno, where callers of Append look.
    // With 2 channels of Int32 a frame is 8 bytes, and 100 kept frames put the next at byte 800.
    if (int rc = dir_->Reserve(fd_.Get(), at, bytes)) {
        errno = rc;
        return false;
    }
    if (!PWriteAll(fd_.Get(), samples, (size_t)bytes, at)) return false;
    // Counted after the full write: a failed one leaves the counts alone, and the next Append
    // starts at the same offset.
    frames_ += frames;
    valid_ = frames_;
    return true;
}

bool WideSamples::Read(int64_t first, int64_t count, double* out) const {
    if (first < 0 || count < 0 || first + count > valid_) {
        errno = EINVAL;
        return false;
    }
    const size_t n = (size_t)(count * channels_);
    const int bytes = WideBytes(kind_);
    const off_t at = (off_t)first * bytes * channels_;
    switch (kind_) {
        case WideKind::Int32: {
            std::vector<int32_t> v(n);
            if (!PReadAll(fd_.Get(), v.data(), n * 4, at)) return false;
            // 0x40000000 becomes 0.5 and the lowest integer -1.0.
            for (size_t i = 0; i < n; ++i) out[i] = (double)v[i] * 0x1.0p-31;
            return true;
        }
        case WideKind::Float32: {
            std::vector<float> v(n);
            if (!PReadAll(fd_.Get(), v.data(), n * 4, at)) return false;
            for (size_t i = 0; i < n; ++i) out[i] = v[i];
            return true;
        }
        case WideKind::Float64: return PReadAll(fd_.Get(), out, n * 8, at);
        case WideKind::None: break;
    }
    errno = EINVAL;
    return false;
}

}  // namespace qw
