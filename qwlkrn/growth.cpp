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
    const DWORD ch = (DWORD)Channels();
    if (position % ch != 0 || count % ch != 0) return QW_ERR_REQUEST;
    const int64_t pos = position / ch, cnt = count / ch;
    const int64_t length = Length();
    if (pos > length) return QW_ERR_REQUEST;
    if (cnt == 0) return 0;
    if ((length + cnt) * FrameBytes() > INT32_MAX) return QW_ERR_NOSPACE;
    if (!FlushAndDrop()) return QW_ERR_IO;
    const int64_t unit = UnitFrames();
    // The buffer comes before the reservation: a failed allocation leaves
    // nothing to put back.
    testhooks::HostAllocation();
    std::vector<int16_t> buf((size_t)(unit * Channels()));

    const int fd = data_.Fd();
    const off_t oldBytes = data_.At(length);
    if (int rc = data_.Reserve(oldBytes, (off_t)(cnt * FrameBytes()))) return ReserveFailure(rc);

    const int64_t tail = length - pos;
    const int64_t zeros = std::min(cnt, tail);  // the gap's frames that held old data
    // Puts back the moved frames [length - moved, length) and the old size.
    auto rollback = [&](int64_t moved) {
        data_.Move(length - moved + cnt, length - moved, moved);
        if (ftruncate(fd, oldBytes) != 0) IoFailure("shrinking the working data");
    };

    HostProgress progress(cb);
    if (!progress.Announce((DWORD)((tail + zeros) / unit))) {
        rollback(0);
        return QW_STOPPED;
    }
    int64_t moved = 0;
    for (int64_t end = length; end > pos;) {
        const int64_t n = std::min(unit, end - pos);
        const int64_t src = end - n;
        if (!data_.Read(src, n, buf.data())) {
            IoFailure("moving samples");
            rollback(moved);
            return QW_ERR_IO;
        }
        if (!data_.Write(src + cnt, n, buf.data())) {
            IoFailure("moving samples");
            data_.Write(src, n, buf.data());  // the write may have reached the chunk's own source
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
        if (!data_.Write(pos + done, n, buf.data())) {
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
    SetLength(length + cnt);
    undo_.NoteInsertion(pos, cnt);
    return 0;
}

SHORT Document::AddBlanks(DWORD count, LPPROGRESSPROC cb) {
    const DWORD ch = (DWORD)Channels();
    if (count % ch != 0) return QW_ERR_REQUEST;
    const int64_t cnt = count / ch;
    if (cnt == 0) return 0;
    const int64_t length = Length();
    if ((length + cnt) * FrameBytes() > INT32_MAX) return QW_ERR_NOSPACE;
    if (!FlushAndDrop()) return QW_ERR_IO;
    const int64_t unit = UnitFrames();
    testhooks::HostAllocation();
    std::vector<int16_t> zero((size_t)(std::min(unit, cnt) * Channels()), 0);

    const int fd = data_.Fd();
    const off_t oldBytes = data_.At(length);
    if (int rc = data_.Reserve(oldBytes, (off_t)(cnt * FrameBytes()))) return ReserveFailure(rc);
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
        if (!data_.Write(length + done, n, zero.data())) {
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
    NoteMutation();
    SetLength(length + cnt);
    undo_.NoteInsertion(length, cnt);
    return 0;
}

DWORD Document::FixLists(const UNDOREC& insert, WORD /*one*/) {
    const int64_t pos = (LONG)insert.dwPosition, cnt = (LONG)insert.dwCount;
    if (pos < 0 || cnt <= 0) return 0;
    // The document's end before the insertion (the services call this after
    // the frames went in).
    const int64_t oldEnd = std::max(pos, Length() - cnt);
    const MarkerList::Moved moved = marks_.FollowInsertion(pos, cnt, oldEnd);
    const DWORD bits = (moved.markers ? QW_CHANGED_MARKERS : 0u) | (moved.loops ? QW_CHANGED_LOOPS : 0u);
    if (bits) NoteMutation();
    return bits;
}

}  // namespace qw
