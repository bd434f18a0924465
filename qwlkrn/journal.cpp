// Crash recovery (qwlkrn/journal.h).
#include "qwlkrn/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "qwlkrn/workdata.h"

namespace fs = std::filesystem;

namespace qw {

namespace {

constexpr const char* kJournalHead = "qwfx journal 1";
constexpr const char* kPendingHead = "qwfx pending ";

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
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    return lines;
}

}  // namespace

bool WriteCheckpoint(const fs::path& dir, const Checkpoint& c, std::string& error) {
    std::ostringstream out;
    out << kJournalHead << "\n"
        << "generation " << c.generation << "\n"
        << "source " << HexText(c.source.string()) << "\n"
        << "unsaved " << (c.unsaved ? 1 : 0) << "\n"
        << "format " << c.rate << " " << c.channels << " " << c.headerBytes << "\n";
    WriteState(out, c.state);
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
    std::getline(in, line);
    c.history.clear();
    while (ok && std::getline(in, line) && line != "end") c.history += line + "\n";
    if (!ok || line != "end" || (c.channels != 1 && c.channels != 2)) {
        error = "the recovery journal in " + dir.string() + " cannot be read";
        return false;
    }
    return true;
}

// --- Pre-images ---

bool PreImages::Start(const fs::path& dir, uint64_t gen, const WorkData& data, std::string& error) {
    for (const fs::path& f : deferred_) unlink(f.c_str());
    deferred_.clear();
    for (const auto& [file, link] : links_) unlink((dir / link).c_str());
    links_.clear();
    kept_.clear();
    dir_ = dir;
    data_ = &data;
    base_ = data.Frames();
    broken_ = false;
    imageBytes_ = 0;
    images_ =
        UniqueFd(OpenFd((dir / kPreImageFile).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    pending_ = UniqueFd(
        OpenFd((dir / kPendingFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!images_ || !pending_) {
        error = "cannot keep the recovery data in " + dir.string() + ": " + std::strerror(errno);
        data_ = nullptr;
        return false;
    }
    Append(kPendingHead + std::to_string(gen));
    return !broken_;
}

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

void PreImages::Append(const std::string& line) {
    const std::string text = line + "\n";
    if (!WriteAll(pending_.Get(), text.data(), text.size())) broken_ = true;
}

void PreImages::Break() {
    if (!broken_) Append("broken");
    broken_ = true;
}

void PreImages::BeforeChange(int64_t first, int64_t count) {
    if (!data_ || broken_ || count <= 0) return;
    const int fb = data_->FrameBytes();
    for (const auto& [a, b] : Gaps(first, first + std::min<int64_t>(count, base_))) {
        const uint64_t bytes = (uint64_t)((b - a) * fb);
        if (!CopyRange(data_->Fd(), data_->At(a), images_.Get(), (off_t)imageBytes_, (size_t)bytes)) {
            Break();
            return;
        }
        Append("copy " + std::to_string(a) + " " + std::to_string(b - a) + " " + std::to_string(imageBytes_));
        imageBytes_ += bytes;
        Cover(a, b);
    }
}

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
    for (const auto& [a, b] : gaps) {
        Append("link " + std::to_string(a) + " " + std::to_string(b - a) + " " + known->second + " " +
               std::to_string(offset + (uint64_t)((a - first) * fb)));
        Cover(a, b);
    }
}

bool ApplyPreImages(const fs::path& dir, uint64_t gen, int fd, int64_t headerBytes, int frameBytes, int64_t frames,
                    std::string& error) {
    std::string text;
    std::vector<std::string> lines;
    if (ReadWhole(dir / kPendingFile, text)) lines = CompleteLines(text);
    const bool current = !lines.empty() && lines[0] == kPendingHead + std::to_string(gen);
    if (ftruncate(fd, (off_t)(headerBytes + frames * frameBytes)) != 0) {
        error = "cannot restore the working data: " + std::string(std::strerror(errno));
        return false;
    }
    if (!current) return true;  // nothing changed since the checkpoint
    UniqueFd images(OpenFd((dir / kPreImageFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::string kind, name;
        int64_t first = 0, count = 0;
        uint64_t offset = 0;
        in >> kind >> first >> count;
        UniqueFd linked;
        int from = images.Get();
        if (kind == "broken") {
            error = "the recovery data of the unfinished step could not be kept";
            return false;
        } else if (kind == "link") {
            in >> name;
            linked = UniqueFd(OpenFd((dir / name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            from = linked.Get();
        } else if (kind != "copy") {
            continue;
        }
        in >> offset;
        if (!in || first < 0 || count < 0 || first + count > frames || from < 0 ||
            !CopyRange(from, (off_t)offset, fd, (off_t)(headerBytes + first * frameBytes),
                       (size_t)(count * frameBytes))) {
            error = "cannot restore the working data from its recovery data: " + std::string(std::strerror(errno));
            return false;
        }
    }
    return true;
}

}  // namespace qw
