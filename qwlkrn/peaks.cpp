/*
 * Reduces 16-bit frames to minimum and maximum pairs at three widths and answers range queries
 * from them. The first pass (Start, then Advance) and Update both go through Compute, which reads
 * a chunk, reduces it to level 0 and hands it to Store. Store writes that level to the file and
 * merges the coarser ones into coarse_, which WriteCoarse later copies to the file. length_ and
 * ready_ tell Query which buckets it may use, and mutex_ keeps them in step with the buckets.
 * MinMaxOfFrames serves ranges too narrow for the finest level.
 */
#include "qwlkrn/peaks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "qwlkrn/document.h"

namespace qw {

namespace {

constexpr uint64_t kHeaderBytes = 32;
// A chunk is one bucket of the coarsest level, so it fills whole buckets at every level and no
// bucket has to be pieced together from two chunks.
constexpr int64_t kChunkFrames = PeakFile::kBucketFrames[PeakFile::kLevels - 1];

// Widens the bucket [lo, hi] pair at out[0..2*channels) by the frames (in
// local sums, which the compiler keeps in vector registers).
template <size_t Channels>
void WidenBy(int16_t* out, const int16_t* frames, int64_t count) {
    std::array<int16_t, Channels> lo, hi;
    for (size_t c = 0; c < Channels; ++c) {
        lo[c] = out[2 * c];
        hi[c] = out[2 * c + 1];
    }
    for (int64_t f = 0; f < count; ++f)
        for (size_t c = 0; c < Channels; ++c) {
            const int16_t v = frames[(size_t)f * Channels + c];
            lo[c] = std::min(lo[c], v);
            hi[c] = std::max(hi[c], v);
        }
    for (size_t c = 0; c < Channels; ++c) {
        out[2 * c] = lo[c];
        out[2 * c + 1] = hi[c];
    }
}

// out must already hold a pair for each channel, from Empty or from earlier frames. Any channel
// count but 2 is read as mono.
void Widen(int16_t* out, const int16_t* frames, int64_t count, int channels) {
    if (channels == 2) WidenBy<2>(out, frames, count);
    else WidenBy<1>(out, frames, count);
}

// The bounds start crossed, so the first sample replaces both, and merging a bucket that is still
// empty changes nothing.
void Empty(int16_t* out, int channels) {
    for (int c = 0; c < channels; ++c) {
        out[2 * c] = INT16_MAX;
        out[2 * c + 1] = INT16_MIN;
    }
}

// Widens out by the min/max pairs of count buckets.
void Merge(int16_t* out, const int16_t* buckets, int64_t count, int channels) {
    for (int64_t b = 0; b < count; ++b)
        for (int c = 0; c < channels; ++c) {
            const int16_t* p = buckets + (b * channels + c) * 2;
            if (p[0] < out[2 * c]) out[2 * c] = p[0];
            if (p[1] > out[2 * c + 1]) out[2 * c + 1] = p[1];
        }
}

}  // namespace

// A bucket takes 4 bytes a channel, and level kLevels gives the size of the whole file. For 100000
// stereo frames the levels have 391, 25 and 2 buckets, so they start at 32, 3160 and 3360 and the
// file ends at 3376.
uint64_t PeakFile::LevelOffset(int level) const {
    uint64_t off = kHeaderBytes;
    for (int l = 0; l < level; ++l) off += (uint64_t)Buckets(l) * (uint64_t)channels_ * 4;
    return off;
}

int64_t PeakFile::Length() const {
    std::shared_lock lock(mutex_);
    return length_;
}

std::unique_ptr<PeakFile> PeakFile::Build(Document& doc, const std::filesystem::path& path, std::string& error) {
    std::unique_ptr<PeakFile> p = Start(doc, path, error);
    // Asking for the whole length makes this one Advance finish the pass, coarser levels and
    // header included.
    if (!p || !p->Advance(doc, p->length_, error)) return nullptr;
    return p;
}

std::unique_ptr<PeakFile> PeakFile::Start(Document& doc, const std::filesystem::path& path, std::string& error) {
    std::unique_ptr<PeakFile> p(new PeakFile());
    p->path_ = path;
    p->channels_ = doc.Channels();
    p->length_ = doc.Length();
    p->fd_ = UniqueFd(OpenFd(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!p->fd_) {
        error = "cannot make the waveform file " + path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    // At its whole size at once, so that a query of level 0 reads the
    // buckets not yet read as well (empty: masked by ready_).
    if (ftruncate(p->fd_.Get(), (off_t)p->LevelOffset(kLevels)) != 0) {
        error = "cannot make the waveform file " + path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    // The coarser levels start as empty pairs, but level 0 in the new file reads as zeros, which
    // would look like silence; that is why Query stops at ready_.
    for (int l = 1; l < kLevels; ++l) {
        p->coarse_[l].resize((size_t)(p->Buckets(l) * p->channels_ * 2));
        for (size_t i = 0; i < p->coarse_[l].size(); i += 2) {
            p->coarse_[l][i] = INT16_MAX;
            p->coarse_[l][i + 1] = INT16_MIN;
        }
    }
    // For an empty document Advance returns at once and would never write the header, so it is
    // written here.
    if (p->length_ == 0 && !p->WriteCoarse(error)) return nullptr;
    return p;
}

bool PeakFile::Advance(Document& doc, int64_t frames, std::string& error) {
    // Read without the lock, as ready_ changes only on the thread that calls Advance and Update.
    const int64_t from = ready_;
    if (from >= length_) return true;
    // Rounds up to whole chunks, at least one even for frames of 0 or less: 100000 frames from 0
    // go to 131072, or to the end of a shorter document.
    const int64_t to = std::min(length_, (from + std::max<int64_t>(frames, 1) + kChunkFrames - 1) / kChunkFrames * kChunkFrames);
    if (!Compute(doc, from, to, error, true)) return false;
    if (ready_ < length_) return true;
    // Compute let go of the lock after its last chunk, so it is taken again for the coarser
    // levels.
    std::unique_lock lock(mutex_);
    return WriteCoarse(error);
}

int64_t PeakFile::Ready() const {
    std::shared_lock lock(mutex_);
    return ready_;
}

bool PeakFile::Update(Document& doc, int64_t first, int64_t end, std::string& error) {
    std::unique_lock lock(mutex_);
    const int64_t length = doc.Length();
    first = std::clamp<int64_t>(first, 0, length);
    end = std::clamp<int64_t>(end, first, length);
    if (length != length_) {
        end = length;
        // LevelOffset and Buckets work from length_, so it has to change before the file and
        // coarse_ are resized. Level 0 starts right after the header whatever the length, so its
        // earlier buckets stay in place; the coarser levels move within the file, and WriteCoarse
        // writes them again.
        length_ = length;
        ready_ = std::min(ready_, length);
        if (ftruncate(fd_.Get(), (off_t)LevelOffset(kLevels)) != 0) {
            error = "cannot resize the waveform file: " + std::string(std::strerror(errno));
            return false;
        }
        for (int l = 1; l < kLevels; ++l) coarse_[l].resize((size_t)(Buckets(l) * channels_ * 2), 0);
    }
    if (end <= first) return WriteCoarse(error);
    // Whole buckets of the coarsest level, so that every level's buckets
    // there are made from all of their frames.
    const int64_t from = first / kChunkFrames * kChunkFrames;
    // A change of frames 70000 to 70010 is computed from 65536 to 131072, or to the end of a
    // shorter document.
    const int64_t to = std::min(length_, (end + kChunkFrames - 1) / kChunkFrames * kChunkFrames);
    // mutex_ is already held here, and a shared_mutex must not be locked twice by one thread, so
    // Compute is told not to lock.
    return Compute(doc, from, to, error, false) && WriteCoarse(error);
}

bool PeakFile::Compute(Document& doc, int64_t from, int64_t to, std::string& error, bool lockEach) {
    const int ch = channels_;
    std::vector<int16_t> fine;
    for (int64_t at = from; at < to; at += kChunkFrames) {
        const int64_t n = std::min(kChunkFrames, to - at);
        std::vector<int16_t> frames = doc.ReadFrames((LONG)at, (LONG)n);
        if ((int64_t)frames.size() != n * ch) {
            error = "the working data could not be read for the waveform";
            return false;
        }
        // Level 0 for this chunk, then the coarser levels from the frames.
        const int64_t nb = (n + kBucketFrames[0] - 1) / kBucketFrames[0];
        // The last bucket may be a part one: a final chunk of 34464 frames makes 135 buckets, the
        // last from 34464 - 134 * 256 = 160 frames.
        fine.assign((size_t)(nb * ch * 2), 0);
        for (int64_t b = 0; b < nb; ++b) {
            const int64_t f = b * kBucketFrames[0];
            Empty(&fine[(size_t)(b * ch * 2)], ch);
            Widen(&fine[(size_t)(b * ch * 2)], &frames[(size_t)(f * ch)], std::min(kBucketFrames[0], n - f), ch);
        }
        // Reading and reducing the frames come before the lock. In the first pass it covers only
        // storing this chunk and moving ready_, and is released at each turn of the loop, so that
        // a Query can run between chunks.
        std::unique_lock<std::shared_mutex> lock(mutex_, std::defer_lock);
        if (lockEach) lock.lock();
        if (!Store(fine, at, nb, error)) return false;
        // ready_ moves only when the chunk touches the part already read. With ready_ at 65536, an
        // Update of the chunk at 131072 leaves it, since the frames between are still unread.
        if (at + n > ready_ && ready_ >= at) ready_ = at + n;
    }
    return true;
}

// at must be a multiple of kChunkFrames: the coarser buckets are emptied and rebuilt from fine
// alone, so a start inside one would lose the frames before it.
bool PeakFile::Store(const std::vector<int16_t>& fine, int64_t at, int64_t nb, std::string& error) {
    const int ch = channels_;
    if (!PWriteAll(fd_.Get(), fine.data(), fine.size() * 2, (off_t)LevelOffset(0) + (off_t)(at / kBucketFrames[0] * ch * 4))) {
        error = "cannot write the waveform file: " + std::string(std::strerror(errno));
        return false;
    }
    for (int l = 1; l < kLevels; ++l) {
        // Fine buckets in one bucket of this level: 16 for level 1, 256 for level 2. A chunk of
        // 135 fine buckets gives 9 of level 1, the last merged from 7.
        const int64_t per = kBucketFrames[l] / kBucketFrames[0];
        for (int64_t b = 0; b * per < nb; ++b) {
            int16_t* out = &coarse_[l][(size_t)((at / kBucketFrames[l] + b) * ch * 2)];
            Empty(out, ch);
            Merge(out, &fine[(size_t)(b * per * ch * 2)], std::min(per, nb - b * per), ch);
        }
    }
    return true;
}

// Leaves level 0 alone, as Store writes it directly. The caller holds mutex_, or is Start, which
// has not yet handed the object out. The loop ends at the first failed write, so errno still
// belongs to it.
bool PeakFile::WriteCoarse(std::string& error) {
    char header[kHeaderBytes] = {'Q', 'W', 'P', 'K', 1, 0, 0, 0};
    const uint32_t channels = (uint32_t)channels_;
    const uint64_t length = (uint64_t)length_;
    std::memcpy(header + 8, &channels, 4);
    std::memcpy(header + 16, &length, 8);
    bool ok = PWriteAll(fd_.Get(), header, sizeof header, 0);
    for (int l = 1; ok && l < kLevels; ++l)
        ok = PWriteAll(fd_.Get(), coarse_[l].data(), coarse_[l].size() * 2, (off_t)LevelOffset(l));
    if (!ok) error = "cannot write the waveform file: " + std::string(std::strerror(errno));
    return ok;
}

PeakFile::Answer PeakFile::Query(int64_t start, int64_t end, int64_t n, std::vector<int16_t>& out,
                                 int64_t& length) const {
    std::shared_lock lock(mutex_);
    // Set before the range is checked, so that a caller answered with BadRange still learns the
    // current length.
    length = length_;
    if (start < 0 || end > length_ || end <= start || n <= 0) return Answer::BadRange;
    const int64_t span = end - start;
    // 100000 frames in 20 buckets give 5000, which selects level 1 (4096); in 1000 buckets they
    // give 100, below 256, so the answer is NeedFrames.
    const int64_t narrowest = span / n;
    int level = -1;
    for (int l = kLevels - 1; l >= 0; --l)
        if (kBucketFrames[l] <= narrowest) {
            level = l;
            break;
        }
    if (level < 0) return Answer::NeedFrames;
    const int ch = channels_;
    const int64_t size = kBucketFrames[level];
    const int64_t firstBucket = start / size, lastBucket = (end - 1) / size;
    // The buckets that the first pass has read (each lies wholly before
    // ready_ or wholly after it: ready_ moves by whole coarsest buckets).
    const int64_t readBuckets = (ready_ + size - 1) / size;
    // Either way data points at firstBucket, not at the level's start, so the indexes below
    // subtract it.
    std::vector<int16_t> fine;
    const int16_t* data = nullptr;
    if (level == 0) {
        fine.resize((size_t)((lastBucket - firstBucket + 1) * ch * 2));
        if (!PReadAll(fd_.Get(), fine.data(), fine.size() * 2, (off_t)LevelOffset(0) + (off_t)(firstBucket * ch * 4)))
            return Answer::Failed;
        data = fine.data();
    } else {
        data = coarse_[level].data() + firstBucket * ch * 2;
    }
    out.assign((size_t)(n * ch * 2), 0);
    for (int64_t b = 0; b < n; ++b) {
        const int64_t a = start + b * span / n, e = start + (b + 1) * span / n;
        // Ends are exclusive, hence e - 1. With 5000 frames a bucket at level 1, the first covers
        // level buckets 0 and 1 and the second 1 and 2, so neighbours can share one. Where nothing
        // has been read, i1 falls below i0 and the pair stays empty.
        const int64_t i0 = a / size, i1 = std::min((e - 1) / size, readBuckets - 1);
        int16_t* o = &out[(size_t)(b * ch * 2)];
        Empty(o, ch);
        if (i1 >= i0) Merge(o, data + (i0 - firstBucket) * ch * 2, i1 - i0 + 1, ch);
    }
    return Answer::Ok;
}

void MinMaxOfFrames(const int16_t* frames, int channels, int64_t start, int64_t end, int64_t n,
                    std::vector<int16_t>& out) {
    // frames[0] is the frame at start, so the positions below count from 0. The range must hold at
    // least one frame.
    const int64_t span = end - start;
    out.assign((size_t)(n * channels * 2), 0);
    for (int64_t b = 0; b < n; ++b) {
        // With 3 frames in 5 buckets, a is 0, 0, 1, 1, 2; the floor of a + 1 gives each bucket one
        // frame where the division alone would leave some empty.
        const int64_t a = b * span / n, e = std::max(a + 1, (b + 1) * span / n);
        int16_t* o = &out[(size_t)(b * channels * 2)];
        Empty(o, channels);
        Widen(o, frames + a * channels, e - a, channels);
    }
}

}  // namespace qw
