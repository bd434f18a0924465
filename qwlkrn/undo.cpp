// The undo store.
//
// A step opens with a type-1 record. It keeps the document's state at that
// moment (length, format, selection, cursor, markers, loops) and, in the
// order they happened, the snapshots of sample ranges (type-2 records, copied
// to a file of the step in the work directory) and the insertions that the
// growth services made while it was open. Undoing a step takes these back in
// reverse order (an insertion is removed, a snapshot written back) and then
// restores the saved state.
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
// frames it removes) is copied to the step's redo file, together with the
// state the document had before the undo. Redo then applies those copies
// oldest first (writing a range back, or inserting the removed frames
// again), which is the undo run backwards, so the document is exactly as it
// was; the step returns to the undo list with its own snapshots, which still
// describe the document it started from. A new step, or any change that no
// step covers, clears the redo list.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "qwlkrn/document.h"
#include "qwlkrn/messages.h"
#include "qwlkrn/progress.h"

namespace qw {

namespace {

constexpr size_t kMaxUndoText = 255;

std::string UndoErrorReason(SHORT error) {
    switch (error) {
        case QW_ERR_REQUEST: return "the range is not part of the document";
        case QW_ERR_NOSPACE: return "not enough temporary disk space";
        case QW_ERR_IO: return "a temporary file could not be read or written";
        default: return "error " + std::to_string(error);
    }
}

}  // namespace

struct Document::UndoStep::RedoSide {
    std::filesystem::path path;
    UniqueFd fd;
    uint64_t bytes = 0;
    // In the order the undo took the actions back; each holds at offset what
    // its range held just before.
    std::vector<UndoAction> actions;
    // The document before the undo.
    int64_t length = 0;
    WORD bits = 16;
    LONG selStart = 0, selEnd = 0, cursor = 0;
    WORD channelSel = 0;
    std::vector<Marker> markers;
    std::vector<Loop> loops;
};

void Document::UndoStep::RedoDeleter::operator()(RedoSide* r) const {
    if (!r) return;
    r->fd.Reset();
    if (!r->path.empty()) unlink(r->path.c_str());
    delete r;
}

Document::UndoStep* Document::OpenStep() {
    return (!undo_.empty() && undo_.back()->open) ? undo_.back().get() : nullptr;
}

void Document::DropNewestStep() {
    quickWrites_ = false;  // the next change goes through NoteMutation
    CloseWindow();
    if (undo_.empty()) return;
    UndoStep& s = *undo_.back();
    s.snapFd.Reset();
    if (!s.snapPath.empty()) unlink(s.snapPath.c_str());
    undo_.pop_back();
}

void Document::ClearUndo() {
    quickWrites_ = false;  // the next change goes through NoteMutation
    CloseWindow();
    while (!undo_.empty()) DropNewestStep();
    ClearRedo();
}

void Document::CloseStep() {
    quickWrites_ = false;  // the next change goes through NoteMutation
    CloseWindow();
    UndoStep* s = OpenStep();
    if (!s) return;
    s->open = false;
    s->snapFd.Reset();
    if (s->Undoable()) return;
    const bool changed = mutations_ != s->mutationsAtOpen;
    DropNewestStep();
    if (changed) ClearUndo();
}

void Document::EndOperation() { CloseStep(); }

size_t Document::UndoStepCount() const {
    size_t n = 0;
    for (const auto& s : undo_)
        if (s->Undoable()) ++n;
    return n;
}

std::string Document::UndoText() const {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it)
        if ((*it)->Undoable()) return (*it)->text;
    return {};
}

SHORT Document::CheckUndo(DWORD /*samples*/) {
    if (options_.undo == UndoPolicy::Skip) {
        // The operation runs without undo.
        CloseStep();
        ClearUndo();
    }
    return (SHORT)options_.undo;
}

SHORT Document::AddUndo(const UNDOREC& rec, DWORD /*position*/, LPPROGRESSPROC cb) {
    quickWrites_ = false;  // the next change goes through NoteMutation
    CloseWindow();
    if (rec.wType == UNDO_NEWSTEP) {
        CloseStep();
        ClearRedo();
        auto step = std::make_unique<UndoStep>();
        step->mutationsAtOpen = mutations_;
        step->length = length_;
        step->bits = rec_->wBitsPerSample;
        step->selStart = rec_->lSelStart;
        step->selEnd = rec_->lSelEnd;
        step->cursor = rec_->lCursor;
        step->channelSel = rec_->wChannelSel;
        step->markers = markers_;
        step->loops = loops_;
        step->snapPath = dir_->Path() / ("undo-" + std::to_string(++undoSerial_) + ".dat");
        undo_.push_back(std::move(step));
        return 0;
    }
    UndoStep* step = OpenStep();
    if (!step) return QW_ERR_REQUEST;
    switch (rec.wType) {
        case UNDO_FORMAT:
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

    auto fail = [&](SHORT result) {
        step->broken = true;
        return result;
    };
    if (std::exchange(failNextSnapshot_, false)) return fail(QW_ERR_NOSPACE);
    if (rec.dwPosition % channels_ != 0 || rec.dwCount % channels_ != 0) return fail(QW_ERR_REQUEST);
    const int64_t pos = rec.dwPosition / channels_, cnt = rec.dwCount / channels_;
    if (pos + cnt > length_) return fail(QW_ERR_REQUEST);
    if (cnt == 0) return 0;
    if (!FlushAndDrop()) return fail(QW_ERR_IO);
    if (!step->snapFd) {
        step->snapFd = UniqueFd(OpenFd(step->snapPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!step->snapFd) return fail(QW_ERR_IO);
    }
    const int sfd = step->snapFd.Get();
    const uint64_t offset = step->snapBytes;
    const int64_t bytes = cnt * FrameBytes();
    if (int rc = dir_->Reserve(sfd, (off_t)offset, (off_t)bytes))
        return fail((rc == ENOSPC || rc == EDQUOT || rc == EFBIG) ? QW_ERR_NOSPACE : QW_ERR_IO);

    const int64_t unit = UnitFrames();
    HostProgress progress(cb);
    if (!progress.Announce((DWORD)(cnt / unit))) return fail(QW_STOPPED);
    std::vector<int16_t> buf((size_t)(std::min(unit, cnt) * channels_));
    for (int64_t done = 0; done < cnt;) {
        const int64_t n = std::min(unit, cnt - done);
        if (!ReadRaw(pos + done, n, buf.data()) ||
            !PWriteAll(sfd, buf.data(), (size_t)(n * FrameBytes()), (off_t)(offset + done * FrameBytes())))
            return fail(QW_ERR_IO);
        done += n;
        if (!progress.Step()) return fail(QW_STOPPED);
    }
    step->snapBytes += (uint64_t)bytes;
    step->actions.push_back(UndoAction{false, pos, cnt, offset});
    return 0;
}

SHORT Document::HandleUndoError(SHORT error) {
    UndoStep* step = OpenStep();
    if (step) step->broken = true;
    if (error == QW_STOPPED) {
        // Stopped by the user: the operation is abandoned, without a message.
        CloseStep();
        return (SHORT)UndoErrorPolicy::Abandon;
    }
    const std::string reason = UndoErrorReason(error);
    if (options_.undoError == UndoErrorPolicy::Continue) {
        ShowMessage(MessageKind::Warning,
                    "undo data could not be saved (" + reason + "); the operation goes on without undo");
        CloseStep();
        ClearUndo();
        return (SHORT)UndoErrorPolicy::Continue;
    }
    ShowMessage(MessageKind::Warning, "undo data could not be saved (" + reason + "); the operation was not run");
    CloseStep();
    return (SHORT)UndoErrorPolicy::Abandon;
}

SHORT Document::SetUndoText(const char* text) {
    UndoStep* step = OpenStep();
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

bool Document::Undo(std::string& error, bool keepRedo) {
    quickWrites_ = false;  // the next change goes through NoteMutation
    CloseWindow();
    CloseStep();
    if (undo_.empty()) {
        error = "there is nothing to undo";
        return false;
    }
    UndoStep& s = *undo_.back();

    // Check the whole step against the document before anything changes.
    int64_t len = length_;
    for (auto it = s.actions.rbegin(); it != s.actions.rend(); ++it) {
        if (it->position < 0 || it->position + it->count > len) {
            len = -1;
            break;
        }
        if (it->insertion) len -= it->count;
    }
    if (len != s.length) {
        error = "the undo data does not match the document any more";
        ClearUndo();
        return false;
    }
    if (!FlushAndDrop()) {
        error = "the working data could not be written";
        return false;
    }

    UniqueFd snap;
    if (s.snapBytes > 0) {
        snap = UniqueFd(OpenFd(s.snapPath.c_str(), O_RDONLY | O_CLOEXEC));
        if (!snap) {
            error = "cannot open the undo data " + s.snapPath.string() + ": " + std::strerror(errno);
            ClearUndo();
            return false;
        }
    }
    const int64_t chunk = 65536;
    std::vector<int16_t> buf;
    const bool redoable = keepRedo && CaptureRedo(s);
    for (auto it = s.actions.rbegin(); it != s.actions.rend(); ++it) {
        if (s.redo && !CopyForRedo(*s.redo, *it)) s.redo.reset();
        if (it->insertion) {
            if (!RemoveFrames(it->position, it->count)) {
                error = "the working data could not be restored: " + std::string(std::strerror(errno));
                ClearUndo();
                return false;
            }
            continue;
        }
        buf.resize((size_t)(std::min(chunk, it->count) * channels_));
        for (int64_t done = 0; done < it->count;) {
            const int64_t n = std::min(chunk, it->count - done);
            if (!PReadAll(snap.Get(), buf.data(), (size_t)(n * FrameBytes()),
                          (off_t)(it->offset + done * FrameBytes())) ||
                !WriteRaw(it->position + done, n, buf.data())) {
                error = "the working data could not be restored: " + std::string(std::strerror(errno));
                ClearUndo();
                return false;
            }
            done += n;
        }
    }
    if (ftruncate(fd_.Get(), At(length_)) != 0) {
        error = "the working data could not be restored: " + std::string(std::strerror(errno));
        ClearUndo();
        return false;
    }
    SetLength(s.length);
    rec_->wBitsPerSample = s.formatBits.value_or(s.bits);
    rec_->lSelStart = s.selStart;
    rec_->lSelEnd = s.selEnd;
    rec_->lCursor = s.cursor;
    rec_->wChannelSel = s.channelSel;
    markers_ = s.markers;
    loops_ = s.loops;
    snap.Reset();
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

bool Document::CaptureRedo(UndoStep& s) {
    s.redo.reset(new UndoStep::RedoSide());
    UndoStep::RedoSide& r = *s.redo;
    r.path = s.snapPath;
    r.path.replace_extension(".redo");
    r.length = length_;
    r.bits = rec_->wBitsPerSample;
    r.selStart = rec_->lSelStart;
    r.selEnd = rec_->lSelEnd;
    r.cursor = rec_->lCursor;
    r.channelSel = rec_->wChannelSel;
    r.markers = markers_;
    r.loops = loops_;
    return true;
}

bool Document::CopyForRedo(UndoStep::RedoSide& r, const UndoAction& a) {
    if (a.count == 0) {
        r.actions.push_back(UndoAction{a.insertion, a.position, 0, r.bytes});
        return true;
    }
    if (!r.fd) {
        r.fd = UniqueFd(OpenFd(r.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!r.fd) return false;
    }
    const int64_t bytes = a.count * FrameBytes();
    if (dir_->Reserve(r.fd.Get(), (off_t)r.bytes, (off_t)bytes) != 0) return false;
    const int64_t chunk = 65536;
    std::vector<int16_t> buf((size_t)(std::min(chunk, a.count) * channels_));
    for (int64_t done = 0; done < a.count;) {
        const int64_t n = std::min(chunk, a.count - done);
        if (!ReadRaw(a.position + done, n, buf.data()) ||
            !PWriteAll(r.fd.Get(), buf.data(), (size_t)(n * FrameBytes()), (off_t)(r.bytes + done * FrameBytes())))
            return false;
        done += n;
    }
    r.actions.push_back(UndoAction{a.insertion, a.position, a.count, r.bytes});
    r.bytes += (uint64_t)bytes;
    return true;
}

bool Document::InsertFrames(int64_t position, int64_t count, int srcFd, uint64_t srcOffset) {
    const off_t oldBytes = At(length_);
    if (dir_->Reserve(fd_.Get(), oldBytes, (off_t)(count * FrameBytes())) != 0) return false;
    if (!MoveFrames(position, position + count, length_ - position)) return false;
    const int64_t chunk = 65536;
    std::vector<int16_t> buf((size_t)(std::min(chunk, count) * channels_));
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min(chunk, count - done);
        if (!PReadAll(srcFd, buf.data(), (size_t)(n * FrameBytes()), (off_t)(srcOffset + done * FrameBytes())) ||
            !WriteRaw(position + done, n, buf.data()))
            return false;
        done += n;
    }
    SetLength(length_ + count);
    return true;
}

void Document::ClearRedo() {
    while (!redo_.empty()) {
        UndoStep& s = *redo_.back();
        s.snapFd.Reset();
        if (!s.snapPath.empty()) unlink(s.snapPath.c_str());
        redo_.pop_back();
    }
}

bool Document::Redo(std::string& error) {
    quickWrites_ = false;  // the next change goes through NoteMutation
    CloseWindow();
    CloseStep();
    if (redo_.empty() || !redo_.back()->redo) {
        error = "there is nothing to redo";
        return false;
    }
    UndoStep& s = *redo_.back();
    UndoStep::RedoSide& r = *s.redo;
    // Check the whole step against the document before anything changes.
    int64_t len = length_;
    bool fits = len == s.length;
    for (auto it = r.actions.rbegin(); fits && it != r.actions.rend(); ++it) {
        if (it->insertion) {
            fits = it->position >= 0 && it->position <= len;
            len += it->count;
        } else {
            fits = it->position >= 0 && it->position + it->count <= len;
        }
    }
    if (!fits || len != r.length) {
        error = "the redo data does not match the document any more";
        ClearRedo();
        return false;
    }
    if (!FlushAndDrop()) {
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
    const int64_t chunk = 65536;
    std::vector<int16_t> buf;
    for (auto it = r.actions.rbegin(); it != r.actions.rend(); ++it) {
        bool ok = true;
        if (it->count == 0) continue;
        if (it->insertion) {
            ok = InsertFrames(it->position, it->count, data.Get(), it->offset);
        } else {
            buf.resize((size_t)(std::min(chunk, it->count) * channels_));
            for (int64_t done = 0; ok && done < it->count;) {
                const int64_t n = std::min(chunk, it->count - done);
                ok = PReadAll(data.Get(), buf.data(), (size_t)(n * FrameBytes()),
                              (off_t)(it->offset + done * FrameBytes())) &&
                     WriteRaw(it->position + done, n, buf.data());
                done += n;
            }
        }
        if (!ok) {
            error = "the working data could not be restored: " + std::string(std::strerror(errno));
            ClearUndo();
            return false;
        }
    }
    SetLength(r.length);
    rec_->wBitsPerSample = r.bits;
    rec_->lSelStart = r.selStart;
    rec_->lSelEnd = r.selEnd;
    rec_->lCursor = r.cursor;
    rec_->wChannelSel = r.channelSel;
    markers_ = r.markers;
    loops_ = r.loops;
    data.Reset();
    s.redo.reset();
    undo_.push_back(std::move(redo_.back()));
    redo_.pop_back();
    return true;
}

std::vector<std::string> Document::UndoTexts() const {
    std::vector<std::string> out;
    for (const auto& s : undo_)
        if (s->Undoable() && !s->open) out.push_back(s->text);
    return out;
}

std::vector<std::string> Document::RedoTexts() const {
    std::vector<std::string> out;
    for (const auto& s : redo_) out.push_back(s->text);
    return out;
}

uint64_t Document::UndoBytes() const {
    uint64_t n = 0;
    for (const auto* list : {&undo_, &redo_})
        for (const auto& s : *list) n += s->snapBytes + (s->redo ? s->redo->bytes : 0);
    return n;
}

bool Document::DropOldestStep() {
    quickWrites_ = false;  // the next change goes through NoteMutation
    CloseWindow();
    auto drop = [](std::vector<std::unique_ptr<UndoStep>>& list) {
        UndoStep& s = *list.front();
        s.snapFd.Reset();
        if (!s.snapPath.empty()) unlink(s.snapPath.c_str());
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

void Document::BeginHostStep(const std::string& text) {
    UNDOREC rec{};
    rec.wType = UNDO_NEWSTEP;
    AddUndo(rec, 0, LPPROGRESSPROC());
    SetUndoText(text.c_str());
}

std::optional<Document::Extent> Document::NewestStepExtent() const {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
        const UndoStep& s = **it;
        if (!s.Undoable()) continue;
        Extent e{length_, 0};
        bool grew = false;
        for (const UndoAction& a : s.actions) {
            e.first = std::min(e.first, a.position);
            e.end = std::max(e.end, a.position + a.count);
            grew = grew || a.insertion;
        }
        if (grew || s.length != length_) e.end = std::max(length_, s.length);
        if (e.end <= e.first) e = Extent{0, 0};
        return e;
    }
    return std::nullopt;
}

}  // namespace qw
