// Growth of the working data (INSERTSPACEINTMPFILE, ADDBLANKSTOTMPFILE) and
// the markers and loops behind inserted frames (FIXLISTSANDLOOPS); those
// beyond the document's end stay where they are.
//
// Both growth services first reserve the new bytes on disk, so that a full
// disk fails before anything has changed, and on a stop or an error put the
// working data back as it was: the document is unchanged by every call that
// does not succeed.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "qwlkrn/document.h"
#include "qwlkrn/faults.h"
#include "qwlkrn/progress.h"

namespace qw {

namespace {

SHORT ReserveFailure(int rc) { return (rc == ENOSPC || rc == EDQUOT || rc == EFBIG) ? QW_ERR_NOSPACE : QW_ERR_IO; }

}  // namespace

SHORT Document::InsertSpace(DWORD position, DWORD count, LPPROGRESSPROC cb) {
    const DWORD ch = (DWORD)channels_;
    if (position % ch != 0 || count % ch != 0) return QW_ERR_REQUEST;
    const int64_t pos = position / ch, cnt = count / ch;
    if (pos > length_) return QW_ERR_REQUEST;
    if (cnt == 0) return 0;
    if ((length_ + cnt) * FrameBytes() > INT32_MAX) return QW_ERR_NOSPACE;
    if (!FlushAndDrop()) return QW_ERR_IO;
    const int64_t unit = UnitFrames();
    // The buffer comes before the reservation: a failed allocation leaves
    // nothing to put back.
    testhooks::HostAllocation();
    std::vector<int16_t> buf((size_t)(unit * channels_));

    const int fd = fd_.Get();
    const off_t oldBytes = At(length_);
    if (int rc = dir_->Reserve(fd, oldBytes, (off_t)(cnt * FrameBytes()))) return ReserveFailure(rc);

    const int64_t tail = length_ - pos;
    const int64_t zeros = std::min(cnt, tail);  // the gap's frames that held old data
    // Puts back the moved frames [length_ - moved, length_) and the old size.
    auto rollback = [&](int64_t moved) {
        MoveFrames(length_ - moved + cnt, length_ - moved, moved);
        if (ftruncate(fd, oldBytes) != 0) IoFailure("shrinking the working data");
    };

    HostProgress progress(cb);
    if (!progress.Announce((DWORD)((tail + zeros) / unit))) {
        rollback(0);
        return QW_STOPPED;
    }
    int64_t moved = 0;
    for (int64_t end = length_; end > pos;) {
        const int64_t n = std::min(unit, end - pos);
        const int64_t src = end - n;
        if (!ReadRaw(src, n, buf.data())) {
            IoFailure("moving samples");
            rollback(moved);
            return QW_ERR_IO;
        }
        if (!WriteRaw(src + cnt, n, buf.data())) {
            IoFailure("moving samples");
            WriteRaw(src, n, buf.data());  // the write may have reached the chunk's own source
            rollback(moved);
            return QW_ERR_IO;
        }
        end = src;
        moved += n;
        if (!progress.Step()) {
            rollback(moved);
            return QW_STOPPED;
        }
    }
    std::fill(buf.begin(), buf.end(), 0);
    for (int64_t done = 0; done < zeros;) {
        const int64_t n = std::min(unit, zeros - done);
        if (!WriteRaw(pos + done, n, buf.data())) {
            IoFailure("clearing inserted samples");
            rollback(tail);
            return QW_ERR_IO;
        }
        done += n;
        if (!progress.Step()) {
            rollback(tail);
            return QW_STOPPED;
        }
    }
    NoteMutation();
    NoteShift(pos);
    SetLength(length_ + cnt);
    undo_.NoteInsertion(pos, cnt);
    return 0;
}

SHORT Document::AddBlanks(DWORD count, LPPROGRESSPROC cb) {
    const DWORD ch = (DWORD)channels_;
    if (count % ch != 0) return QW_ERR_REQUEST;
    const int64_t cnt = count / ch;
    if (cnt == 0) return 0;
    if ((length_ + cnt) * FrameBytes() > INT32_MAX) return QW_ERR_NOSPACE;
    if (!FlushAndDrop()) return QW_ERR_IO;
    const int64_t unit = UnitFrames();
    testhooks::HostAllocation();
    std::vector<int16_t> zero((size_t)(std::min(unit, cnt) * channels_), 0);

    const int fd = fd_.Get();
    const off_t oldBytes = At(length_);
    if (int rc = dir_->Reserve(fd, oldBytes, (off_t)(cnt * FrameBytes()))) return ReserveFailure(rc);
    auto rollback = [&] {
        if (ftruncate(fd, oldBytes) != 0) IoFailure("shrinking the working data");
    };

    HostProgress progress(cb);
    if (!progress.Announce((DWORD)(cnt / unit))) {
        rollback();
        return QW_STOPPED;
    }
    for (int64_t done = 0; done < cnt;) {
        const int64_t n = std::min(unit, cnt - done);
        if (!WriteRaw(length_ + done, n, zero.data())) {
            IoFailure("appending samples");
            rollback();
            return QW_ERR_IO;
        }
        done += n;
        if (!progress.Step()) {
            rollback();
            return QW_STOPPED;
        }
    }
    const int64_t at = length_;
    NoteMutation();
    SetLength(length_ + cnt);
    undo_.NoteInsertion(at, cnt);
    return 0;
}

DWORD Document::FixLists(const UNDOREC& insert, WORD /*one*/) {
    const int64_t pos = (LONG)insert.dwPosition, cnt = (LONG)insert.dwCount;
    if (pos < 0 || cnt <= 0) return 0;
    // The document's end before the insertion (the services call this after
    // the frames went in). A marker or loop beyond it points at no frame of
    // this document: it stays where the file put it, rather than moving on
    // towards the 32-bit limit of the file's fields.
    const int64_t oldEnd = std::max(pos, length_ - cnt);
    DWORD bits = 0;
    for (Marker& m : markers_) {
        if (m.position >= pos && m.position <= oldEnd) {
            m.position += cnt;
            bits |= QW_CHANGED_MARKERS;
        }
    }
    for (Loop& l : loops_) {
        if (l.end > oldEnd) continue;
        if (l.start >= pos) {
            l.start += cnt;
            l.end += cnt;
            bits |= QW_CHANGED_LOOPS;
        } else if (l.end > pos) {
            l.end += cnt;
            bits |= QW_CHANGED_LOOPS;
        }
    }
    if (bits) NoteMutation();
    return bits;
}

}  // namespace qw
