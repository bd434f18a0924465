// The undo store (qwlkrn/undostore.h).
//
// A step opens with a type-1 record. It keeps the document's state at that
// moment (length, format, selection, cursor, markers, loops) and, in the
// order they happened, the snapshots of sample ranges (type-2 records, copied
// to a file of the step in the work directory) and the insertions that the
// growth services made while it was open. Undoing a step takes these back in
// reverse order (an insertion is removed, a snapshot written back) and then
// restores the saved state. The host's own editing adds a third kind: frames
// removed, copied to the step's file first, which an undo inserts again.
//
// Insertions are taken from what the growth services actually did, not from
// the type-4 records: an operation announces its insertion before it makes
// it, and an insertion that then failed or was stopped must not make the undo
// remove frames that were never inserted.
//
// A step can be undone once it has a name (QWSETUNDOTEXT); a step that ends
// without one (its snapshot failed, or the name was withdrawn) is dropped.
// Whenever the document changes without an open step covering it (no undo
// wanted, or undo failed and the operation went on), the older steps no
// longer describe the document and the whole history goes.
//
// Redo: undoing a step takes its actions back newest first; before each one
// the range it is about to change (the snapshot's range, or the inserted
// frames it removes; nothing for frames it inserts again, which redo removes)
// is copied to the step's redo file, together with the
// state the document had before the undo. Redo then applies those copies
// oldest first (writing a range back, or inserting the removed frames
// again), which is the undo run backwards, so the document is exactly as it
// was; the step returns to the undo list with its own snapshots, which still
// describe the document it started from. A new step, or any change that no
// step covers, clears the redo list.
#include "qwlkrn/undostore.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <ostream>
#include <type_traits>
#include <utility>

#include "qwlkrn/faults.h"
#include "qwlkrn/messages.h"
#include "qwlkrn/progress.h"

namespace qw {

namespace {

// Both limits on a step's name, in SetText and RenameNewestStep, count bytes, not characters.
constexpr size_t kMaxUndoText = 255;
// Undo and Redo write snapshots back in pieces of this size, so a long range needs a small buffer
// only: 65536 stereo frames of 2-byte samples take 262144 bytes.
constexpr int64_t kChunkFrames = 65536;

// Gives HandleError the words for the brackets of its message. A code without a text of its own is
// shown by its number.
std::string UndoErrorReason(SHORT error) {
    switch (error) {
        case QW_ERR_REQUEST: return "the range is not part of the document";
        case QW_ERR_NOSPACE: return "not enough temporary disk space";
        case QW_ERR_IO: return "a temporary file could not be read or written";
        default: return "error " + std::to_string(error);
    }
}

}  // namespace

// Does nothing for a step without a redo side, so it may be called more than once. The descriptor
// is closed before the file is removed.
void UndoStore::DropRedo(Step& s) {
    if (!s.redo) return;
    s.redo->fd.Reset();
    if (!s.redo->path.empty()) doc_.RemoveUndoFile(s.redo->path);
    s.redo.reset();
}

void UndoStore::DropFiles(Step& s) {
    s.snapFd.Reset();
    if (!s.snapPath.empty()) doc_.RemoveUndoFile(s.snapPath);
    DropRedo(s);
}

// Only the newest step can be open: Add closes the current one before it pushes another, and Undo
// and Redo close it before they move steps between the lists. Looking at the back of the list is
// therefore enough. The pointer dies with the step, so callers must not use it after CloseStep or
// Clear.
UndoStore::Step* UndoStore::OpenStep() {
    return (!undo_.empty() && undo_.back()->open) ? undo_.back().get() : nullptr;
}

void UndoStore::DropNewestStep() {
    doc_.UndoStoreChanged();
    if (undo_.empty()) return;
    DropFiles(*undo_.back());
    undo_.pop_back();
}

// Drops an open step too, together with the files of both lists. References to a step that a
// caller still holds are dead afterwards.
void UndoStore::Clear() {
    doc_.UndoStoreChanged();
    while (!undo_.empty()) DropNewestStep();
    ClearRedo();
}

// Ends the open step, if there is one. It stays in the list only when it is named and no snapshot
// failed; its file is then kept and just the descriptor is closed, since Undo opens the file again
// for reading.
void UndoStore::CloseStep() {
    doc_.UndoStoreChanged();
    Step* s = OpenStep();
    if (!s) return;
    s->open = false;
    s->snapFd.Reset();
    if (s->Undoable()) return;
    // Worked out before the drop, which destroys the step. If mutations_ was 7 when the step
    // opened and is 9 now, the document changed twice under a step that is about to vanish. The
    // older steps then no longer lead back from the present document, so they go as well.
    const bool changed = mutations_ != s->mutationsAtOpen;
    DropNewestStep();
    if (changed) Clear();
}

// Undo closes the step itself before taking it back. A step that cannot be undone is merely
// closed, which drops it; that counts as success only if nothing changed while it was open.
bool UndoStore::AbandonOpenStep(std::string& error) {
    Step* s = OpenStep();
    if (!s) return true;
    if (s->Undoable()) return Undo(error, /*keepRedo=*/false);
    const bool changed = mutations_ != s->mutationsAtOpen;
    CloseStep();
    if (changed) error = "the change could not be taken back";
    return !changed;
}

// Counts a named step even while it is still open, whereas UndoTexts leaves it out, so the two can
// differ by one during an operation.
size_t UndoStore::StepCount() const {
    size_t n = 0;
    for (const auto& s : undo_)
        if (s->Undoable()) ++n;
    return n;
}

std::string UndoStore::Text() const {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it)
        if ((*it)->Undoable()) return (*it)->text;
    return {};
}

// The answer goes back as the number of the policy. Skip empties the history at once, before the
// operation changes anything; Record and Refuse leave it alone.
SHORT UndoStore::Check(UndoPolicy policy) {
    if (policy == UndoPolicy::Skip) {
        // The operation runs without undo.
        CloseStep();
        Clear();
    }
    return (SHORT)policy;
}

SHORT UndoStore::Add(const UNDOREC& rec, LPPROGRESSPROC cb) {
    doc_.UndoStoreChanged();
    if (rec.wType == UNDO_NEWSTEP) {
        // Closing comes first because it may drop the previous step or the whole history. The new
        // step then takes the state as it is now, before the operation's changes, and the mutation
        // count that CloseStep compares later.
        CloseStep();
        ClearRedo();
        auto step = std::make_unique<Step>();
        step->mutationsAtOpen = mutations_;
        step->state = doc_.CurrentState();
        // Only the name is settled here. CopyToStep creates the file at the first copy, so a step
        // that records nothing but insertions has none.
        step->snapPath = doc_.UndoFileDir() / ("undo-" + std::to_string(++serial_) + ".dat");
        undo_.push_back(std::move(step));
        return 0;
    }
    // Records other than a new step belong to an open step and are refused without one.
    Step* step = OpenStep();
    if (!step) return QW_ERR_REQUEST;
    switch (rec.wType) {
        case UNDO_FORMAT:
            // The value replaces the saved bit depth when the step is undone. A refused value
            // leaves the step usable, unlike a failed snapshot.
            if (rec.dwCount != 8 && rec.dwCount != 16) return QW_ERR_REQUEST;
            step->formatBits = (WORD)rec.dwCount;
            return 0;
        case UNDO_INSERTED:
            // Announced only; the growth services record what they insert.
            return 0;
        case UNDO_SNAPSHOT:
            break;
        default:
            return QW_ERR_REQUEST;
    }

    // A snapshot that cannot be taken spoils the whole step, since undoing the rest would leave
    // that range changed. The flag makes CloseStep drop the step, even if it is named later.
    auto fail = [&](SHORT result) {
        step->broken = true;
        return result;
    };
    // The exchange clears the hook as it reads it, so one request fails one snapshot.
    if (std::exchange(failNextSnapshot_, false)) return fail(QW_ERR_NOSPACE);
    const DWORD ch = (DWORD)doc_.SampleChannels();
    // The record counts samples over all channels, and a range must cover whole frames. In a
    // stereo document position 100 and count 40 mean frames 50 to 69; position 101 would start in
    // the middle of a frame and is refused.
    if (rec.dwPosition % ch != 0 || rec.dwCount % ch != 0) return fail(QW_ERR_REQUEST);
    const int64_t pos = rec.dwPosition / ch, cnt = rec.dwCount / ch;
    if (pos + cnt > doc_.FrameCount()) return fail(QW_ERR_REQUEST);
    if (cnt == 0) return 0;
    uint64_t offset = 0;
    // The action is listed only after its data is completely copied, so an action in the list can
    // rely on the bytes at its offset.
    if (SHORT rc = CopyToStep(*step, pos, cnt, cb, offset)) return fail(rc);
    step->actions.push_back(Action{Kind::Snapshot, pos, cnt, offset});
    return 0;
}

// Appends the range to the step's file and serves both snapshots and the host's removals. The
// result is 0, an error code or QW_STOPPED.
SHORT UndoStore::CopyToStep(Step& step, int64_t pos, int64_t cnt, LPPROGRESSPROC cb, uint64_t& offset) {
    const int channels = doc_.SampleChannels();
    const int frameBytes = 2 * channels;
    // ReadWork reads the file directly, so samples still in the buffer have to be written first or
    // the copy would hold old data.
    if (!doc_.FlushSamples()) return QW_ERR_IO;
    if (!step.snapFd) {
        step.snapFd = UniqueFd(OpenFd(step.snapPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!step.snapFd) return QW_ERR_IO;
    }
    const int sfd = step.snapFd.Get();
    // Copies lie one after another in the file. With two stereo snapshots of 100 frames each, the
    // first starts at byte 0 and the second at byte 400.
    offset = step.snapBytes;
    const int64_t bytes = cnt * frameBytes;
    // Room is claimed before any frame is copied. A full disk, a used-up quota and a file size
    // limit all count as lack of space; other errno values are reported as I/O errors.
    if (int rc = doc_.ReserveRoom(sfd, (off_t)offset, (off_t)bytes))
        return (rc == ENOSPC || rc == EDQUOT || rc == EFBIG) ? QW_ERR_NOSPACE : QW_ERR_IO;

    const int64_t unit = doc_.UnitFrameCount();
    HostProgress progress(cb);
    if (!progress.Announce((DWORD)(cnt / unit))) return QW_STOPPED;
    testhooks::HostAllocation();
    std::vector<int16_t> buf((size_t)(std::min(unit, cnt) * channels));
    // A failure or stop in this loop leaves snapBytes as it was, so the partly written bytes
    // belong to no action.
    for (int64_t done = 0; done < cnt;) {
        const int64_t n = std::min(unit, cnt - done);
        if (!doc_.ReadWork(pos + done, n, buf.data()) ||
            !PWriteAll(sfd, buf.data(), (size_t)(n * frameBytes), (off_t)offset + (off_t)(done * frameBytes)))
            return QW_ERR_IO;
        done += n;
        if (!progress.Step()) return QW_STOPPED;
    }
    // Counted, and reported to the document, only now that the whole range is in the file.
    step.snapBytes += (uint64_t)bytes;
    doc_.SnapshotKept(pos, cnt, step.snapPath, offset);
    return 0;
}

SHORT UndoStore::AddRemoval(int64_t position, int64_t count) {
    doc_.UndoStoreChanged();
    Step* step = OpenStep();
    if (!step) return QW_ERR_REQUEST;
    if (position < 0 || count < 0 || position + count > doc_.FrameCount()) return QW_ERR_REQUEST;
    // An empty removal is recorded without touching the file; its offset stays 0 and Undo does not
    // read it.
    uint64_t offset = 0;
    if (count > 0)
        if (SHORT rc = CopyToStep(*step, position, count, LPPROGRESSPROC(), offset)) return rc;
    step->actions.push_back(Action{Kind::Removal, position, count, offset});
    return 0;
}

// Without an open step this does nothing. The offset is 0 because an undo just cuts the frames out
// and reads no data for them.
void UndoStore::NoteInsertion(int64_t position, int64_t count) {
    if (Step* step = OpenStep()) step->actions.push_back(Action{Kind::Insertion, position, count, 0});
}

SHORT UndoStore::HandleError(SHORT error, UndoErrorPolicy policy, bool abandon) {
    Step* step = OpenStep();
    // Marking the step broken makes each CloseStep below drop it, and with it the whole history if
    // the document had already changed since the step opened.
    if (step) step->broken = true;
    if (error == QW_STOPPED) {
        // Stopped by the user: the operation is abandoned, without a message.
        CloseStep();
        return (SHORT)UndoErrorPolicy::Abandon;
    }
    const std::string reason = UndoErrorReason(error);
    // The operation goes on only if the policy says so and abandon is not set. Its coming changes
    // are covered by no step, hence the Clear after the close.
    if (policy == UndoErrorPolicy::Continue && !abandon) {
        ShowMessage(MessageKind::Warning,
                    "undo data could not be saved (" + reason + "); the operation goes on without undo");
        CloseStep();
        Clear();
        return (SHORT)UndoErrorPolicy::Continue;
    }
    ShowMessage(MessageKind::Warning, "undo data could not be saved (" + reason + "); the operation was not run");
    CloseStep();
    return (SHORT)UndoErrorPolicy::Abandon;
}

// A null text withdraws the name, and with it the chance to undo the step; an empty text still
// counts as a name. At most 255 bytes are read. Without an open step the call is accepted and has
// no effect.
SHORT UndoStore::SetText(const char* text) {
    Step* step = OpenStep();
    if (!step) return 0;
    if (text) {
        step->text.assign(text, strnlen(text, kMaxUndoText));
        step->named = true;
    } else {
        step->text.clear();
        step->named = false;
    }
    return 0;
}

// Works in phases: a dry run over the lengths, opening the step's file, taking the actions back
// newest first, then the saved state. Failures before the first change leave the document alone; a
// failure after it clears the history, because a half restored document matches no step.
bool UndoStore::Undo(std::string& error, bool keepRedo) {
    doc_.UndoStoreChanged();
    // An open step that cannot be undone vanishes here, and the undo then applies to the step
    // below it, if the history survived. Steps still listed after this can be undone.
    CloseStep();
    if (undo_.empty()) {
        error = "there is nothing to undo";
        return false;
    }
    Step& s = *undo_.back();

    // Check the whole step against the document before anything changes.
    int64_t len = doc_.FrameCount();
    // Follows the length backwards. Take a document of 1000 frames where 200 were inserted at 500
    // and frames 0 to 99 were then saved: from 1200, the snapshot reaches 100 and fits, the
    // insertion reaches 700 and fits, and removing it gives 1000, the saved length. For a removal
    // only the position must fit, because its frames are not in the document now.
    for (auto it = s.actions.rbegin(); it != s.actions.rend(); ++it) {
        const int64_t reach = it->kind == Kind::Removal ? it->position : it->position + it->count;
        if (it->position < 0 || reach > len) {
            // No document has this length, so the comparison below fails.
            len = -1;
            break;
        }
        if (it->kind == Kind::Insertion) len -= it->count;
        if (it->kind == Kind::Removal) len += it->count;
    }
    if (len != s.state.length) {
        error = "the undo data does not match the document any more";
        Clear();
        return false;
    }
    // Nothing has changed yet and the step still fits, so the history is kept and the undo can be
    // tried again.
    if (!doc_.FlushSamples()) {
        error = "the working data could not be written";
        return false;
    }

    UniqueFd snap;
    if (s.snapBytes > 0) {
        snap = UniqueFd(OpenFd(s.snapPath.c_str(), O_RDONLY | O_CLOEXEC));
        if (!snap) {
            // The errno text is built before Clear, whose own file calls could change errno. The
            // failure paths below keep the same order.
            error = "cannot open the undo data " + s.snapPath.string() + ": " + std::strerror(errno);
            Clear();
            return false;
        }
    }
    const int channels = doc_.SampleChannels();
    const int frameBytes = 2 * channels;
    std::vector<int16_t> buf;
    // Must come before the first change: the redo side saves the state that Redo has to end with.
    const bool redoable = keepRedo && CaptureRedo(s);
    for (auto it = s.actions.rbegin(); it != s.actions.rend(); ++it) {
        // Copied just before the action is taken back, while the frames still stand as the redo
        // needs them. If a copy fails, only the redo is given up; the undo itself carries on.
        if (s.redo && !CopyForRedo(*s.redo, *it)) DropRedo(s);
        if (it->kind == Kind::Removal) {
            if (it->count > 0 && !doc_.PasteFrames(it->position, it->count, snap.Get(), it->offset)) {
                error = "the working data could not be restored: " + std::string(std::strerror(errno));
                Clear();
                return false;
            }
            continue;
        }
        if (it->kind == Kind::Insertion) {
            if (!doc_.CutFrames(it->position, it->count)) {
                error = "the working data could not be restored: " + std::string(std::strerror(errno));
                Clear();
                return false;
            }
            continue;
        }
        // The buffer holds one piece, or the whole range if that is shorter. A snapshot of 150000
        // frames goes back as 65536, 65536 and 18928 frames.
        buf.resize((size_t)(std::min(kChunkFrames, it->count) * channels));
        for (int64_t done = 0; done < it->count;) {
            const int64_t n = std::min(kChunkFrames, it->count - done);
            if (!PReadAll(snap.Get(), buf.data(), (size_t)(n * frameBytes),
                          (off_t)it->offset + (off_t)(done * frameBytes)) ||
                !doc_.WriteWork(it->position + done, n, buf.data())) {
                error = "the working data could not be restored: " + std::string(std::strerror(errno));
                Clear();
                return false;
            }
            done += n;
        }
    }
    if (!doc_.TrimWork()) {
        error = "the working data could not be restored: " + std::string(std::strerror(errno));
        Clear();
        return false;
    }
    DocumentState restored = s.state;
    // The bit depth from a format record wins over the one saved when the step opened.
    restored.bits = s.formatBits.value_or(s.state.bits);
    doc_.RestoreState(restored);
    snap.Reset();
    // The redo side may have been dropped on the way, so both are tested. The step moves with its
    // snapshot file, which it needs again once it has been redone; otherwise it goes together with
    // its files.
    if (redoable && s.redo) {
        if (s.redo->fd) s.redo->fd.Reset();
        redo_.push_back(std::move(undo_.back()));
        undo_.pop_back();
    } else {
        DropNewestStep();
    }
    return true;
}

// --- Redo ---

bool UndoStore::CaptureRedo(Step& s) {
    // The redo file sits beside the snapshot file: undo-7.dat gets undo-7.redo. CopyForRedo
    // creates it when there are first frames to keep.
    s.redo = std::make_unique<RedoSide>();
    RedoSide& r = *s.redo;
    r.path = s.snapPath;
    r.path.replace_extension(".redo");
    r.state = doc_.CurrentState();
    return true;
}

// Actions are added in the order the undo handles them, newest first, which is why Redo walks the
// list from its end. On false the caller drops the whole redo side, including a file that is
// partly written.
bool UndoStore::CopyForRedo(RedoSide& r, const Action& a) {
    if (a.count == 0 || a.kind == Kind::Removal) {
        // Redo removes the frames again: nothing to keep.
        r.actions.push_back(Action{a.kind, a.position, a.count, r.bytes});
        return true;
    }
    if (!r.fd) {
        r.fd = UniqueFd(OpenFd(r.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!r.fd) return false;
    }
    const int channels = doc_.SampleChannels();
    const int frameBytes = 2 * channels;
    const int64_t bytes = a.count * frameBytes;
    if (doc_.ReserveRoom(r.fd.Get(), (off_t)r.bytes, (off_t)bytes) != 0) return false;
    if (!doc_.CopyWork(a.position, a.count, r.fd.Get(), r.bytes)) return false;
    // The frames as they are before the undo changes them: what crash
    // recovery keeps of them too.
    doc_.SnapshotKept(a.position, a.count, r.path, r.bytes);
    r.actions.push_back(Action{a.kind, a.position, a.count, r.bytes});
    // Moved on only after a complete copy, so the next range starts where this one ends.
    r.bytes += (uint64_t)bytes;
    return true;
}

void UndoStore::ClearRedo() {
    while (!redo_.empty()) {
        DropFiles(*redo_.back());
        redo_.pop_back();
    }
}

bool UndoStore::Redo(std::string& error) {
    doc_.UndoStoreChanged();
    CloseStep();
    // The last step of the list was undone most recently and is the first to be redone.
    if (redo_.empty() || !redo_.back()->redo) {
        error = "there is nothing to redo";
        return false;
    }
    Step& s = *redo_.back();
    RedoSide& r = *s.redo;
    // Check the whole step against the document before anything changes.
    int64_t len = doc_.FrameCount();
    // The document must be as long as the undo left it. The walk then runs forwards: an insertion
    // of 200 frames at 500 fits into 1000 and gives 1200, which has to be the length saved before
    // the undo.
    bool fits = len == s.state.length;
    for (auto it = r.actions.rbegin(); fits && it != r.actions.rend(); ++it) {
        if (it->kind == Kind::Insertion) {
            fits = it->position >= 0 && it->position <= len;
            len += it->count;
        } else if (it->kind == Kind::Removal) {
            fits = it->position >= 0 && it->position + it->count <= len;
            len -= it->count;
        } else {
            fits = it->position >= 0 && it->position + it->count <= len;
        }
    }
    if (!fits || len != r.state.length) {
        error = "the redo data does not match the document any more";
        // Only the redo steps are given up here, as the document has not been touched.
        ClearRedo();
        return false;
    }
    if (!doc_.FlushSamples()) {
        error = "the working data could not be written";
        return false;
    }
    UniqueFd data;
    if (r.bytes > 0) {
        data = UniqueFd(OpenFd(r.path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!data) {
            error = "cannot open the redo data " + r.path.string() + ": " + std::strerror(errno);
            ClearRedo();
            return false;
        }
    }
    const int channels = doc_.SampleChannels();
    const int frameBytes = 2 * channels;
    std::vector<int16_t> buf;
    for (auto it = r.actions.rbegin(); it != r.actions.rend(); ++it) {
        bool ok = true;
        // Empty actions have no data, and there may be no file open to read from.
        if (it->count == 0) continue;
        if (it->kind == Kind::Insertion) {
            ok = doc_.PasteFrames(it->position, it->count, data.Get(), it->offset);
        } else if (it->kind == Kind::Removal) {
            ok = doc_.CutFrames(it->position, it->count);
        } else {
            buf.resize((size_t)(std::min(kChunkFrames, it->count) * channels));
            for (int64_t done = 0; ok && done < it->count;) {
                const int64_t n = std::min(kChunkFrames, it->count - done);
                ok = PReadAll(data.Get(), buf.data(), (size_t)(n * frameBytes),
                              (off_t)it->offset + (off_t)(done * frameBytes)) &&
                     doc_.WriteWork(it->position + done, n, buf.data());
                done += n;
            }
        }
        if (!ok) {
            error = "the working data could not be restored: " + std::string(std::strerror(errno));
            // Part of the step may already be applied, so neither list describes the document any
            // longer.
            Clear();
            return false;
        }
    }
    // Has to precede DropRedo, which destroys r along with its state. The descriptor is closed
    // before that too, since DropRedo removes the file.
    doc_.RestoreState(r.state);
    data.Reset();
    DropRedo(s);
    // The step can be undone again from its own snapshots; that undo captures a fresh redo side.
    undo_.push_back(std::move(redo_.back()));
    redo_.pop_back();
    return true;
}

// Listed oldest first, without a step that is still recording.
std::vector<std::string> UndoStore::UndoTexts() const {
    std::vector<std::string> out;
    for (const auto& s : undo_)
        if (s->Undoable() && !s->open) out.push_back(s->text);
    return out;
}

// The name is cut to 255 bytes. Without a step that can be undone, nothing happens.
void UndoStore::RenameNewestStep(const std::string& text) {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it)
        if ((*it)->Undoable()) {
            (*it)->text = text.substr(0, kMaxUndoText);
            return;
        }
}

std::vector<std::string> UndoStore::RedoTexts() const {
    std::vector<std::string> out;
    for (const auto& s : redo_) out.push_back(s->text);
    return out;
}

// Adds up the bytes of completed copies in both lists, snapshots and redo data together.
uint64_t UndoStore::Bytes() const {
    uint64_t n = 0;
    for (const StepList* list : {&undo_, &redo_})
        for (const auto& s : *list) n += s->snapBytes + (s->redo ? s->redo->bytes : 0);
    return n;
}

// Frees one step per call and returns false when none is left to drop. The oldest undo step goes
// first, as no newer step depends on it; after those comes the front of the redo list, which would
// be redone last. An open step is kept.
bool UndoStore::DropOldestStep() {
    doc_.UndoStoreChanged();
    auto drop = [this](StepList& list) {
        DropFiles(*list.front());
        list.erase(list.begin());
    };
    if (!undo_.empty() && !undo_.front()->open) {
        drop(undo_);
        return true;
    }
    if (!redo_.empty()) {
        drop(redo_);
        return true;
    }
    return false;
}

void UndoStore::BeginHostStep(const std::string& text) {
    UNDOREC rec{};
    rec.wType = UNDO_NEWSTEP;
    Add(rec, LPPROGRESSPROC());
    // Named straight away, so the host's step can be undone from the start unless a snapshot
    // fails.
    SetText(text.c_str());
}

std::optional<UndoExtent> UndoStore::NewestStepExtent() const {
    const int64_t length = doc_.FrameCount();
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
        const Step& s = **it;
        if (!s.Undoable()) continue;
        // Starts as an empty range turned inside out, so that the first action sets both ends.
        // Snapshots of frames 100 to 149 and 300 to 319 give the extent from 100 up to 320.
        UndoExtent e{length, 0};
        bool grew = false;
        for (const Action& a : s.actions) {
            e.first = std::min(e.first, a.position);
            e.end = std::max(e.end, a.position + a.count);
            grew = grew || a.kind != Kind::Snapshot;
        }
        // Once frames were inserted or removed, everything behind them has moved, so the extent
        // runs to the end of the longer of the two documents. With 200 frames inserted at 500 into
        // 1000, it covers 500 to 1200.
        if (grew || s.state.length != length) e.end = std::max(length, s.state.length);
        // A step that changed no frames gives 0 to 0, as distinct from no result when there is no
        // step to undo.
        if (e.end <= e.first) e = UndoExtent{0, 0};
        return e;
    }
    return std::nullopt;
}

// --- The history as text (the recovery journal) ---

std::string HexText(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "x";  // never empty, so that it reads back as one word
    for (char ch : s) {
        // A plain char may be negative, which would give an index outside the digits. "Bc" becomes
        // x4263.
        const auto c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string UnhexText(const std::string& s) {
    // Expects the lower case digits that HexText writes: '7' gives 7 and 'b' gives 11. The loop
    // starts at 1 to pass over the leading x, so "x" alone reads back as an empty string.
    auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); i += 2) out += static_cast<char>(value(s[i]) * 16 + value(s[i + 1]));
    return out;
}

void WriteState(std::ostream& out, const DocumentState& s) {
    // The first line carries the numbers of markers and loops, which tell ReadState how many lines
    // follow.
    out << "state " << s.length << " " << s.bits << " " << s.selStart << " " << s.selEnd << " " << s.cursor << " "
        << s.channelSel << " " << s.markers.size() << " " << s.loops.size() << "\n";
    for (const Marker& m : s.markers) out << "marker " << m.id << " " << m.position << " " << HexText(m.label) << "\n";
    for (const Loop& l : s.loops) out << "loop " << l.mode << " " << l.start << " " << l.end << " " << l.count << "\n";
}

bool ReadState(std::istream& in, DocumentState& s) {
    std::string word, hex;
    size_t markers = 0, loops = 0;
    // The counts are limited to 16777216 before the lists are sized, so a damaged number cannot
    // ask for an enormous allocation. When the result is false, s may be partly filled.
    if (!(in >> word >> s.length >> s.bits >> s.selStart >> s.selEnd >> s.cursor >> s.channelSel >> markers >> loops) ||
        word != "state" || markers > (1u << 24) || loops > (1u << 24))
        return false;
    s.markers.assign(markers, {});
    s.loops.assign(loops, {});
    for (Marker& m : s.markers) {
        if (!(in >> word >> m.id >> m.position >> hex) || word != "marker") return false;
        m.label = UnhexText(hex);
    }
    for (Loop& l : s.loops)
        if (!(in >> word >> l.mode >> l.start >> l.end >> l.count) || word != "loop") return false;
    return true;
}

namespace {

// The kind is written as its number in the enum (snapshot 0, insertion 1, removal 2), so
// reordering the enum would change the meaning of journals already written. The parameter is auto
// because Action is private to UndoStore and cannot be named here.
void WriteActions(std::ostream& out, const auto& actions) {
    for (const auto& a : actions)
        out << "action " << (int)a.kind << " " << a.position << " " << a.count << " " << a.offset << "\n";
}

// n sizes the list before anything is read, so callers limit it first. A kind outside 0 to 2 is
// refused before the cast.
bool ReadActions(std::istream& in, size_t n, auto& actions) {
    actions.resize(n);
    std::string word;
    for (auto& a : actions) {
        int kind = 0;
        if (!(in >> word >> kind >> a.position >> a.count >> a.offset) || word != "action" || kind < 0 || kind > 2)
            return false;
        a.kind = static_cast<std::remove_reference_t<decltype(a.kind)>>(kind);
    }
    return true;
}

bool HoldsBytes(const std::filesystem::path& file, uint64_t bytes) {
    // A step without copied bytes may never have had a file. A longer file is accepted as well,
    // since an unfinished copy can leave bytes behind the counted ones.
    if (bytes == 0) return true;
    struct stat st;
    return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (uint64_t)st.st_size >= bytes;
}

}  // namespace

void UndoStore::WriteHistory(std::ostream& out) const {
    out << "serial " << serial_ << "\n";
    for (const StepList* list : {&undo_, &redo_})
        for (const auto& p : *list) {
            const Step& s = *p;
            // A step still being recorded is left out, as its actions are not complete.
            if (s.open || !s.Undoable()) continue;
            // Files are stored by name alone, so the history can be read from another directory. A
            // bit depth of -1 means the step had no format record.
            out << "step " << (list == &undo_ ? "undo " : "redo ") << HexText(s.text) << " "
                << (s.formatBits ? (int)*s.formatBits : -1) << " " << HexText(s.snapPath.filename().string()) << " "
                << s.snapBytes << " " << s.actions.size() << "\n";
            WriteActions(out, s.actions);
            WriteState(out, s.state);
            if (!s.redo) {
                out << "redoside 0\n";
                continue;
            }
            const RedoSide& r = *s.redo;
            out << "redoside 1 " << HexText(r.path.filename().string()) << " " << r.bytes << " " << r.actions.size()
                << "\n";
            WriteActions(out, r.actions);
            WriteState(out, r.state);
        }
    // The closing line lets ReadHistory tell a complete history from one that was cut short.
    out << "steps end\n";
}

bool UndoStore::ReadHistory(std::istream& in, const std::filesystem::path& dir, std::string& error) {
    doc_.UndoStoreChanged();
    // Everything is read into local lists first, so bad text or a missing file leaves the present
    // steps in place.
    StepList undo, redo;
    std::string word, list, hex, name;
    unsigned serial = 0;
    auto bad = [&] {
        error = "the undo history in the recovery journal cannot be read";
        return false;
    };
    if (!(in >> word >> serial) || word != "serial") return bad();
    // Ends at the first word other than "step", normally the "steps" of the closing line, which is
    // checked after the loop.
    while (in >> word && word == "step") {
        auto s = std::make_unique<Step>();
        int bits = 0;
        size_t actions = 0;
        if (!(in >> list >> hex >> bits >> name >> s->snapBytes >> actions) || (list != "undo" && list != "redo") ||
            actions > (1u << 24))
            return bad();
        // A new Step starts open and unnamed, while the journal holds only closed, named ones.
        s->open = false;
        s->named = true;
        s->text = UnhexText(hex);
        if (bits >= 0) s->formatBits = (WORD)bits;
        s->snapPath = dir / UnhexText(name);
        if (!ReadActions(in, actions, s->actions) || !ReadState(in, s->state)) return bad();
        int hasRedo = 0;
        if (!(in >> word >> hasRedo) || word != "redoside") return bad();
        if (hasRedo) {
            s->redo = std::make_unique<RedoSide>();
            RedoSide& r = *s->redo;
            if (!(in >> name >> r.bytes >> actions) || actions > (1u << 24)) return bad();
            r.path = dir / UnhexText(name);
            if (!ReadActions(in, actions, r.actions) || !ReadState(in, r.state)) return bad();
            if (!HoldsBytes(r.path, r.bytes)) return bad();
        }
        if (!HoldsBytes(s->snapPath, s->snapBytes)) return bad();
        (list == "undo" ? undo : redo).push_back(std::move(s));
    }
    if (word != "steps" || !(in >> word) || word != "end") return bad();
    // The steps were read in their written order, so the last of each list is again the next to
    // undo or redo.
    undo_ = std::move(undo);
    redo_ = std::move(redo);
    // Numbering goes on from the saved value: after 12 the next step uses undo-13.dat and does not
    // overwrite the file of a step just read.
    serial_ = serial;
    return true;
}

}  // namespace qw
