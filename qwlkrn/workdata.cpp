// The working data file (qwlkrn/workdata.h).
#include "qwlkrn/workdata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "qwlkrn/faults.h"
#include "qwlkrn/workdir.h"
#include "win16/lfile.h"

static_assert(std::endian::native == std::endian::little,
              "the working data file holds little-endian values and is read and written as they are");

namespace qw {

namespace {

// Bounds the buffer of Move: 65536 stereo frames take 256 KB.
constexpr int64_t kChunkFrames = 65536;
// A move by testhooks::LongMoveBytes() or more goes by the kernel's copy,
// in parts no longer than the move's distance (a part never overlaps its
// own source) and kKernelPartBytes.
constexpr int64_t kKernelPartBytes = 64 << 20;

}  // namespace

bool WorkData::Create(const WorkDir& dir, int channels, bool headerRoom, std::string& error) {
    dir_ = &dir;
    channels_ = channels;
    path_ = dir.Path() / kFileName;
    const std::string wp = path_.string();
    fd_ = UniqueFd(OpenFd(wp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd_) {
        error = "cannot make the working data file " + wp + ": " + std::strerror(errno);
        return false;
    }
    if (headerRoom) {
        struct stat st;
        // Growing the empty file makes the header room read as zeros; fstat then supplies the
        // device and inode under which the offset is registered.
        if (ftruncate(fd_.Get(), kWavHeaderBytes) != 0 || fstat(fd_.Get(), &st) != 0) {
            error = "cannot make the working data file " + wp + ": " + std::strerror(errno);
            return false;
        }
        base_ = kWavHeaderBytes;
        baseDev_ = (unsigned long long)st.st_dev;
        baseIno_ = (unsigned long long)st.st_ino;
        // The registration outlives this call, so Spend or the destructor has to take it back with
        // an offset of 0.
        SetFileBase(baseDev_, baseIno_, (DWORD)kWavHeaderBytes);
    }
    return true;
}

bool WorkData::Reopen(const WorkDir& dir, int channels, off_t base, int64_t frames, std::string& error) {
    dir_ = &dir;
    channels_ = channels;
    path_ = dir.Path() / kFileName;
    const std::string wp = path_.string();
    // Without O_CREAT a missing file is an error instead of a new empty one, and O_NOFOLLOW
    // refuses a symbolic link under that name.
    fd_ = UniqueFd(OpenFd(wp.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd_ || fstat(fd_.Get(), &st) != 0) {
        error = "cannot open the working data file " + wp + ": " + std::strerror(errno);
        return false;
    }
    if (base != 0) {
        base_ = base;
        baseDev_ = (unsigned long long)st.st_dev;
        baseIno_ = (unsigned long long)st.st_ino;
        SetFileBase(baseDev_, baseIno_, (DWORD)base);
    }
    frames_ = frames;
    return true;
}

WorkData::~WorkData() {
    // An inode number can be given to another file later, which must not inherit this offset.
    // After Spend it is already cleared.
    if (base_ != 0 && !spent_) SetFileBase(baseDev_, baseIno_, 0);
}

void WorkData::Spend() {
    spent_ = true;
    // Cleared because the file is now an output whose header has to be visible to those who open
    // it.
    if (base_ != 0) SetFileBase(baseDev_, baseIno_, 0);
    fd_.Reset();
}

bool WorkData::Read(int64_t frame, int64_t count, int16_t* out) const {
    return PReadAll(fd_.Get(), out, (size_t)(count * FrameBytes()), At(frame));
}

bool WorkData::Write(int64_t frame, int64_t count, const int16_t* in) const {
    // Told before the write, while the file still holds the old frames.
    Guard(frame, count);
    return PWriteAll(fd_.Get(), in, (size_t)(count * FrameBytes()), At(frame));
}

bool WorkData::Move(int64_t src, int64_t dst, int64_t count) const {
    if (count <= 0 || src == dst) return true;
    std::vector<int16_t> buf((size_t)(std::min(kChunkFrames, count) * channels_));
    // Moving down starts at the front, moving up at the back, so no chunk overwrites source frames
    // still to be read. For 100000 frames from 0 to 10, frames 34464 to 99999 go first, then 0 to
    // 34463. A failure midway leaves the range partly moved.
    if (dst < src) {
        for (int64_t done = 0; done < count;) {
            const int64_t n = std::min(kChunkFrames, count - done);
            if (!Read(src + done, n, buf.data()) || !Write(dst + done, n, buf.data())) return false;
            done += n;
        }
    } else {
        for (int64_t left = count; left > 0;) {
            const int64_t n = std::min(kChunkFrames, left);
            left -= n;
            if (!Read(src + left, n, buf.data()) || !Write(dst + left, n, buf.data())) return false;
        }
    }
    return true;
}

bool WorkData::MoveTail(int64_t src, int64_t dst, int64_t count, int64_t first, int64_t end) const {
    const int64_t distance = dst > src ? dst - src : src - dst;
    const bool kernel = count > 0 && distance * FrameBytes() >= testhooks::LongMoveBytes();
    // When the guard accepts the move, it follows it through notes and the whole range need not be
    // reported. EndMove is called once every part has been copied.
    if (kernel && guard_ && guard_->BeginMove(src, dst, count)) {
        if (!KernelMove(src, dst, count, distance, true)) return false;
        guard_->EndMove();
        return true;
    }
    // Reached for short moves, without a guard, or when BeginMove declines. It also runs for a
    // count of 0, as when the last frames are removed: nothing moves, but the guard hears of the
    // frames about to be cut.
    Guard(first, end - first);
    return kernel ? KernelMove(src, dst, count, distance, false) : Move(src, dst, count);
}

bool WorkData::KernelMove(int64_t src, int64_t dst, int64_t count, int64_t distance, bool notes) const {
    // Stereo frames are 4 bytes, so the cap is 16777216 frames; a move by 1000000 frames goes in
    // parts of 1000000.
    const int64_t part = std::min(distance, kKernelPartBytes / FrameBytes());
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min(part, count - done);
        // Noted before the copy, so the note covers a part even if its copy breaks off.
        if (notes) guard_->MoveReaches(done + n);
        // For 10 frames moved up in parts of 4, the offsets are 6, 2 and 0; moved down they are 0,
        // 4 and 8.
        const int64_t at = dst < src ? done : count - done - n;
        if (!CopyRange(fd_.Get(), At(src + at), fd_.Get(), At(dst + at), (size_t)(n * FrameBytes()))) return false;
        done += n;
    }
    return true;
}

bool WorkData::Remove(int64_t position, int64_t count) {
    // Removing 30 of 100 frames at 20 moves 50 frames from 50 to 20 and cuts the file to 70. The
    // cut must follow the move, as it drops the tail's old place.
    if (!MoveTail(position + count, position, frames_ - position - count, position, frames_)) return false;
    if (ftruncate(fd_.Get(), At(frames_ - count)) != 0) return false;
    frames_ -= count;
    return true;
}

bool WorkData::Insert(int64_t position, int64_t count, int srcFd, uint64_t srcOffset) {
    // Comes first so that a lack of disk room is found before any frame has moved.
    if (Reserve(At(frames_), (off_t)(count * FrameBytes())) != 0) return false;
    // Inserting 30 frames at 20 into 100 moves 80 frames from 20 to 50, which frees 20 to 49 for
    // the copy.
    if (!MoveTail(position, position + count, frames_ - position, position, frames_ + count)) return false;
    // The gap still holds its old bytes, and the copy from srcFd goes past Write, so the guard is
    // told here.
    Guard(position, count);
    if (!CopyRange(srcFd, (off_t)srcOffset, fd_.Get(), At(position), (size_t)(count * FrameBytes()))) return false;
    frames_ += count;
    return true;
}

bool WorkData::Trim() const {
    struct stat st;
    // The extra frame covers a partial one: 10 surplus bytes of 4-byte frames are reported as 3
    // frames.
    if (guard_ && fstat(fd_.Get(), &st) == 0 && st.st_size > At(frames_))
        Guard(frames_, (st.st_size - At(frames_)) / FrameBytes() + 1);
    return ftruncate(fd_.Get(), At(frames_)) == 0;
}

int WorkData::Reserve(off_t offset, off_t len) const { return dir_->Reserve(fd_.Get(), offset, len); }

}  // namespace qw
