// Crash recovery (qwlkrn/journal.h).
#include "qwlkrn/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "qwlkrn/workdata.h"

namespace fs = std::filesystem;

namespace qw {

namespace {

// ReadCheckpoint compares the whole line, so a journal with any other first line is refused.
constexpr const char* kJournalHead = "qwfx journal 1";
// The generation number follows the space. ApplyPreImages undoes notes only when this number is
// that of the checkpoint it restores.
constexpr const char* kPendingHead = "qwfx pending ";

// False can leave the part read so far in out. An empty file is a success with an empty text.
bool ReadWhole(const fs::path& path, std::string& out) {
    UniqueFd fd(OpenFd(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return false;
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, (size_t)n);
    }
}

// The complete lines of a text: a last line without its newline was cut
// short and does not count.
std::vector<std::string> CompleteLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    // "a\nb" gives only "a"; what follows the last newline is never added.
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    return lines;
}

}  // namespace

// The new journal is written in full beside the old one and then renamed over it, so a process
// that dies midway leaves the old journal in its place.
bool WriteCheckpoint(const fs::path& dir, const Checkpoint& c, std::string& error) {
    std::ostringstream out;
    // ReadCheckpoint reads these fields back in the same order, word by word. The path goes in as
    // hex because a space or newline in it would split the word.
    out << kJournalHead << "\n"
        << "generation " << c.generation << "\n"
        << "source " << HexText(c.source.string()) << "\n"
        << "unsaved " << (c.unsaved ? 1 : 0) << "\n"
        << "format " << c.rate << " " << c.channels << " " << c.headerBytes << "\n";
    WriteState(out, c.state);
    // The history must be empty or end in a newline, and must hold no line that is just "end";
    // otherwise the reader would miss the closing line or stop too early.
    out << "history\n" << c.history << "end\n";
    const std::string text = out.str();
    const fs::path tmp = dir / (std::string(kJournalFile) + ".new");
    UniqueFd fd(OpenFd(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd || !WriteAll(fd.Get(), text.data(), text.size())) {
        error = "cannot write the recovery journal in " + dir.string() + ": " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    fd.Reset();
    if (rename(tmp.c_str(), (dir / kJournalFile).c_str()) != 0) {
        error = "cannot write the recovery journal in " + dir.string() + ": " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// The first field that does not fit turns ok false and stops the parsing after it. On failure c
// may already be partly overwritten, so the caller must not use it.
bool ReadCheckpoint(const fs::path& dir, Checkpoint& c, std::string& error) {
    std::string text;
    if (!ReadWhole(dir / kJournalFile, text)) {
        error = "no recovery journal in " + dir.string();
        return false;
    }
    std::istringstream in(text);
    std::string line, word, hex;
    bool ok = std::getline(in, line) && line == kJournalHead;
    ok = ok && (in >> word >> c.generation) && word == "generation";
    ok = ok && (in >> word >> hex) && word == "source";
    c.source = UnhexText(hex);
    int unsaved = 0;
    ok = ok && (in >> word >> unsaved) && word == "unsaved";
    c.unsaved = unsaved != 0;
    ok = ok && (in >> word >> c.rate >> c.channels >> c.headerBytes) && word == "format";
    ok = ok && ReadState(in, c.state);
    ok = ok && (in >> word) && word == "history";
    // Takes the rest of the "history" line, so that the loop below begins with the first line of
    // the history itself.
    std::getline(in, line);
    c.history.clear();
    while (ok && std::getline(in, line) && line != "end") c.history += line + "\n";
    // A journal cut short has no "end" line and is refused here, even if all its fields were read.
    if (!ok || line != "end" || (c.channels != 1 && c.channels != 2)) {
        error = "the recovery journal in " + dir.string() + " cannot be read";
        return false;
    }
    return true;
}

// --- Pre-images ---

bool PreImages::Start(const fs::path& dir, uint64_t gen, const WorkData& data, std::string& error) {
    // What was kept for the generation before goes first: its links, its ranges and the files put
    // off for deletion. The serial number of the links is not reset, so new names go on counting.
    for (const fs::path& f : deferred_) unlink(f.c_str());
    deferred_.clear();
    for (const auto& [file, link] : links_) unlink((dir / link).c_str());
    links_.clear();
    kept_.clear();
    dir_ = dir;
    data_ = &data;
    // Only frames below base_ need keeping. With 1000 frames, a change to 900..1100 keeps
    // 900..1000; what lies beyond is cut off by the truncation in ApplyPreImages.
    base_ = data.Frames();
    broken_ = false;
    imageBytes_ = 0;
    images_ =
        UniqueFd(OpenFd((dir / kPreImageFile).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    pending_ = UniqueFd(
        OpenFd((dir / kPendingFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!images_ || !pending_) {
        error = "cannot keep the recovery data in " + dir.string() + ": " + std::strerror(errno);
        // Without data_ the other methods that keep frames or note moves return at once.
        data_ = nullptr;
        return false;
    }
    // Until this line is complete, recovery finds no matching heading and undoes nothing.
    Append(kPendingHead + std::to_string(gen));
    return !broken_;
}

// The parts of [first, end) below base_ that are not kept yet, in ascending order. With [10, 20)
// and [30, 40) kept and base_ at 100, Gaps(15, 50) gives [20, 30) and [40, 50). Only the first
// change to a frame finds a gap, so a later one cannot replace the older image.
std::vector<std::pair<int64_t, int64_t>> PreImages::Gaps(int64_t first, int64_t end) const {
    std::vector<std::pair<int64_t, int64_t>> gaps;
    first = std::max<int64_t>(first, 0);
    end = std::min(end, base_);
    auto it = kept_.upper_bound(first);
    if (it != kept_.begin()) {
        auto prev = std::prev(it);
        if (prev->second > first) first = prev->second;
    }
    for (; first < end; ++it) {
        const int64_t next = it == kept_.end() ? end : std::min(it->first, end);
        if (next > first) gaps.push_back({first, next});
        if (it == kept_.end()) break;
        first = std::max(first, it->second);
    }
    return gaps;
}

// Ranges that overlap or merely touch become one, which keeps kept_ disjoint as Gaps expects: with
// [0, 10) and [20, 30) kept, Cover(10, 20) leaves just [0, 30).
void PreImages::Cover(int64_t first, int64_t end) {
    auto it = kept_.upper_bound(first);
    if (it != kept_.begin() && std::prev(it)->second >= first) {
        --it;
        first = it->first;
        end = std::max(end, it->second);
        it = kept_.erase(it);
    }
    while (it != kept_.end() && it->first <= end) {
        end = std::max(end, it->second);
        it = kept_.erase(it);
    }
    kept_[first] = end;
}

// The newline goes last, so a note cut off by a crash is dropped by CompleteLines. A failed write
// ends the keeping for this generation.
void PreImages::Append(const std::string& line) {
    const std::string text = line + "\n";
    if (!WriteAll(pending_.Get(), text.data(), text.size())) broken_ = true;
}

// The note makes ReadNotes refuse the whole list, as a partial undo would leave a mixture of old
// and new frames.
void PreImages::Break() {
    if (!broken_) Append("broken");
    broken_ = true;
}

// Must run before the frames are overwritten, since it copies them from the working data.
void PreImages::BeforeChange(int64_t first, int64_t count) {
    if (!data_ || broken_ || count <= 0) return;
    const int fb = data_->FrameBytes();
    // A count above base_ reaches past the last frame to keep anyway; limiting it keeps the sum
    // from overflowing.
    for (const auto& [a, b] : Gaps(first, first + std::min<int64_t>(count, base_))) {
        const uint64_t bytes = (uint64_t)((b - a) * fb);
        if (!CopyRange(data_->Fd(), data_->At(a), images_.Get(), (off_t)imageBytes_, (size_t)bytes)) {
            Break();
            return;
        }
        // Noted only after the image is written. In the other order, a crash in between would
        // leave a note that points at bytes which are not there.
        Append("copy " + std::to_string(a) + " " + std::to_string(b - a) + " " + std::to_string(imageBytes_));
        imageBytes_ += bytes;
        Cover(a, b);
    }
}

bool PreImages::BeginMove(int64_t src, int64_t dst, int64_t count) {
    if (!data_ || broken_) return true;
    // A move to lower frames overwrites frames that do not move: kept first.
    if (dst < src) BeforeChange(dst, src - dst);
    // Moving 100..200 down to 50 has just kept 50..100, the frames that are overwritten without
    // being moved themselves. That copy is noted before the move and is therefore undone after it.
    move_ = {src, dst, count};
    Append("move " + std::to_string(src) + " " + std::to_string(dst) + " " + std::to_string(count));
    // Undoing the move needs the frames from the lower end on as the move
    // leaves them, wherever it stops: they are kept again from now on (the
    // frames below are as they were).
    const int64_t low = std::min(src, dst);
    // With low at 50, kept ranges [0, 80) and [90, 120) shrink to [0, 50). The older images stay
    // in the notes and are put back once the move has been undone.
    auto it = kept_.lower_bound(low);
    if (it != kept_.begin() && std::prev(it)->second > low) std::prev(it)->second = low;
    kept_.erase(it, kept_.end());
    // A move upwards can pass the old end: 500..1000 moved to 700 raises base_ from 1000 to 1200.
    base_ = std::max(base_, dst + count);
    return true;
}

// done is an upper limit, counted in frames from the start of the move, so it has to be noted
// before those frames are written. UndoMove also relies on at most d frames, the distance of the
// move, being under way after each note.
void PreImages::MoveReaches(int64_t done) {
    if (data_ && !broken_) Append("upto " + std::to_string(done));
}

void PreImages::EndMove() {
    if (!data_ || broken_) return;
    Append("done");
    // Undoing a whole move reads only where it put the frames, and what a
    // move to higher frames leaves behind it overwrites.
    base_ = move_.dst + move_.count;
    // The frames from src up to dst still exist at their new place, from where UndoMove fetches
    // them, so overwriting the old place needs no image.
    if (move_.dst > move_.src) Cover(move_.src, move_.dst);
}

// Keeps frames by a hard link to a file that already holds them, from offset on, instead of
// copying them. The link shares the file's bytes, so the file may be deleted but not rewritten in
// place. The working data must still be unchanged, because the fallback copies from it.
void PreImages::Snapshot(int64_t first, int64_t count, const fs::path& file, uint64_t offset) {
    if (!data_ || broken_) return;
    const auto gaps = Gaps(first, first + count);
    if (gaps.empty()) return;
    auto known = links_.find(file);
    if (known == links_.end()) {
        const std::string name = "pre-" + std::to_string(++linkSerial_) + ".dat";
        // A link of that name left by a process that died belongs to a
        // generation that is over.
        unlink((dir_ / name).c_str());
        if (link(file.c_str(), (dir_ / name).c_str()) != 0) {
            // A file system without links: copied as any change is.
            BeforeChange(first, count);
            return;
        }
        known = links_.emplace(file, name).first;
    }
    const int fb = data_->FrameBytes();
    // A gap that starts later than first lies deeper in the file: with first 100, offset 0 and 4
    // bytes a frame, a gap at 150 is noted at byte 200.
    for (const auto& [a, b] : gaps) {
        Append("link " + std::to_string(a) + " " + std::to_string(b - a) + " " + known->second + " " +
               std::to_string(offset + (uint64_t)((a - first) * fb)));
        Cover(a, b);
    }
}

namespace {

// One pending note.
struct Note {
    enum Kind { Copy, Link, Move } kind = Copy;
    int64_t first = 0, count = 0;  // Move: src, count
    int64_t dst = 0;               // Move
    int64_t upto = 0;              // Move: frames moved at most
    bool done = false;             // Move: all of them
    std::string name;              // Link
    uint64_t offset = 0;           // Copy, Link
};

bool ReadNotes(const std::vector<std::string>& lines, std::vector<Note>& notes, std::string& error) {
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::string kind;
        in >> kind;
        Note n;
        if (kind == "broken") {
            error = "the recovery data of the unfinished step could not be kept";
            return false;
        } else if (kind == "copy") {
            in >> n.first >> n.count >> n.offset;
        } else if (kind == "link") {
            n.kind = Note::Link;
            in >> n.first >> n.count >> n.name >> n.offset;
        } else if (kind == "move") {
            n.kind = Note::Move;
            in >> n.first >> n.dst >> n.count;
        } else if ((kind == "upto" || kind == "done") && !notes.empty() && notes.back().kind == Note::Move) {
            if (kind == "done") notes.back().done = true;
            else in >> notes.back().upto;
            if (!in) break;
            continue;
        } else {
            continue;
        }
        // Keeps dst + count and the byte positions made from them far inside 64 bits, whatever a
        // damaged line says.
        constexpr int64_t kMost = INT32_MAX;
        if (!in || n.first < 0 || n.count < 0 || n.dst < 0 || n.first > kMost || n.count > kMost || n.dst > kMost) {
            error = "the recovery data of the unfinished step cannot be read";
            return false;
        }
        notes.push_back(n);
    }
    return true;
}

// Moves the frames of a move back where they were, as far as it may have
// got: to lower frames it went front first, so frame i of the range
// overwrote what came d frames later; to higher frames back first.
bool UndoMove(int fd, int64_t headerBytes, int frameBytes, const Note& m) {
    const int64_t d = m.dst > m.first ? m.dst - m.first : m.first - m.dst;
    if (d == 0) return true;
    // No part is longer than the distance, so source and target within the one file never overlap,
    // which copy_file_range refuses.
    const int64_t part = std::max<int64_t>(1, std::min<int64_t>(d, (64 << 20) / frameBytes));
    auto copy = [&](int64_t i, int64_t n) {
        return CopyRange(fd, (off_t)(headerBytes + (m.dst + i) * frameBytes), fd,
                         (off_t)(headerBytes + (m.first + i) * frameBytes), (size_t)(n * frameBytes));
    };
    if (m.dst < m.first) {
        // Only sources that the move has overwritten need restoring. Moving 100 frames from 100 to
        // 80 with upto 50 wrote 80..130, so the first 50 - 20 = 30 frames go back to 100..130.
        // After a finished move all go back, since later changes beyond its new end were not kept.
        const int64_t end = m.done ? m.count : std::clamp<int64_t>(m.upto - d, 0, m.count);
        // From the end down, because each part is written over the place from which the part d
        // frames later is read.
        for (int64_t i = end; i > 0;) {
            const int64_t n = std::min(part, i);
            i -= n;
            if (!copy(i, n)) return false;
        }
    } else {
        // The mirror case: 100 frames from 100 to 120 with upto 50 wrote 170..220, which hit the
        // sources from 170 on, so the copying starts at frame 100 - 50 + 20 = 70 and runs upwards.
        const int64_t from = m.done ? 0 : std::clamp<int64_t>(m.count - m.upto + d, 0, m.count);
        for (int64_t i = from; i < m.count; i += part)
            if (!copy(i, std::min(part, m.count - i))) return false;
    }
    return true;
}

// The notes undone in fd, last first.
bool UndoNotes(const fs::path& dir, int fd, const std::vector<Note>& notes, int64_t headerBytes, int frameBytes,
               std::string& error) {
    // A failed open matters only once a copy note needs the file; moves and links are undone
    // without it.
    UniqueFd images(OpenFd((dir / kPreImageFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // Each note describes the data as it was when the note was made, so the later ones have to be
    // undone before it fits again.
    for (auto n = notes.rbegin(); n != notes.rend(); ++n) {
        bool ok = false;
        if (n->kind == Note::Move) {
            ok = UndoMove(fd, headerBytes, frameBytes, *n);
        } else {
            UniqueFd linked;
            if (n->kind == Note::Link)
                linked = UniqueFd(OpenFd((dir / n->name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            const int from = n->kind == Note::Link ? linked.Get() : images.Get();
            ok = from >= 0 && CopyRange(from, (off_t)n->offset, fd, (off_t)(headerBytes + n->first * frameBytes),
                                        (size_t)(n->count * frameBytes));
        }
        if (!ok) {
            error = "cannot restore the working data from its recovery data: " + std::string(std::strerror(errno));
            return false;
        }
    }
    return true;
}

// A copy under the first name may be incomplete and is started afresh by each recovery. The second
// name is given only by a rename after everything is undone, so its existence alone proves a
// complete copy.
constexpr const char* kRecoveringFile = "work.recovering";
constexpr const char* kRecoveredFile = "work.recovered";

}  // namespace

// Brings the working data back to the checkpoint of generation gen, whose header size, frame size
// and length the caller passes. It can be run again after dying at any step.
bool ApplyPreImages(const fs::path& dir, uint64_t gen, int64_t headerBytes, int frameBytes, int64_t frames,
                    std::string& error) {
    const fs::path work = dir / WorkData::kFileName, part = dir / kRecoveringFile, whole = dir / kRecoveredFile;
    const off_t size = (off_t)(headerBytes + frames * frameBytes);
    auto fail = [&](const std::string& what) {
        error = "cannot restore the working data: " + what + ": " + std::strerror(errno);
        return false;
    };
    // A complete copy made by a recovery that died: the notes are undone in
    // it; they go, then it replaces the working data.
    auto finish = [&] {
        // The notes go before the rename: left behind, they would be undone a second time in data
        // that is already restored. If the process dies between the two, the complete copy is
        // still there and the next run comes back here.
        if (truncate((dir / kPendingFile).c_str(), 0) != 0 && errno != ENOENT) return fail("the pending notes");
        if (rename(whole.c_str(), work.c_str()) != 0) return fail("the recovered copy");
        return true;
    };
    if (access(whole.c_str(), F_OK) == 0) return finish();

    std::string text;
    std::vector<std::string> lines;
    if (ReadWhole(dir / kPendingFile, text)) lines = CompleteLines(text);
    std::vector<Note> notes;
    // Notes of another generation are not applied; the file is then only set to the checkpoint's
    // length.
    if (!lines.empty() && lines[0] == kPendingHead + std::to_string(gen) && !ReadNotes(lines, notes, error))
        return false;
    const bool moves = std::any_of(notes.begin(), notes.end(), [](const Note& n) { return n.kind == Note::Move; });
    UniqueFd fd(OpenFd(work.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return fail(work.string());
    // Images and links are not altered by the undoing, so repeating it writes the same bytes
    // again.
    if (!moves) {
        // Pre-images alone: written in place, as often as it takes.
        if (!UndoNotes(dir, fd.Get(), notes, headerBytes, frameBytes, error)) return false;
        if (ftruncate(fd.Get(), size) != 0) return fail(work.string());
        return true;
    }
    // Undoing a move reads and overwrites the same file, so a second run after a crash would start
    // from frames already shifted. It is done in a copy, and the working data stays as it is until
    // that copy is complete.
    struct stat st;
    UniqueFd copy(OpenFd(part.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy || fstat(fd.Get(), &st) != 0 || !CopyRange(fd.Get(), 0, copy.Get(), 0, (size_t)st.st_size))
        return fail(part.string());
    if (!UndoNotes(dir, copy.Get(), notes, headerBytes, frameBytes, error)) return false;
    if (ftruncate(copy.Get(), size) != 0) return fail(part.string());
    copy.Reset();
    if (rename(part.c_str(), whole.c_str()) != 0) return fail(part.string());
    return finish();
}

}  // namespace qw
