// A document's crash recovery (qwlkrn/journal.h): its checkpoints, and a
// document made again from one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "qwlkrn/document.h"

namespace fs = std::filesystem;

namespace qw {

void Document::RemoveUndoFile(const fs::path& file) {
    if (pre_.Active())
        pre_.Defer(file);
    else
        unlink(file.c_str());
}

// The checkpoint at the end has to run with journal_ already true, since Checkpoint otherwise
// returns true without writing anything. If it fails, the flag and both guards are taken back and
// the document goes on without a journal.
bool Document::KeepJournal(const fs::path& source, std::string& error) {
    std::error_code ec;
    // Kept absolute, since a recovery may run from another working directory. An empty source
    // stays empty, and Recover then looks for no file.
    source_ = source.empty() ? source : fs::absolute(source, ec);
    dir_->KeepOnInterrupt();
    data_.SetGuard(&pre_);
    cache_.SetGuard(&pre_);
    journal_ = true;
    if (Checkpoint(error)) return true;
    journal_ = false;
    data_.SetGuard(nullptr);
    cache_.SetGuard(nullptr);
    return false;
}

bool Document::Checkpoint(std::string& error) {
    if (!journal_ || data_.Spent()) return true;
    undo_.EndOperation();
    if (!FlushAndDrop()) {
        error = "the working data could not be written";
        return false;
    }
    qw::Checkpoint c;
    // The number counts only once the checkpoint is written: from generation 4 this tries 5, and a
    // failed write leaves generation_ at 4, so the next try is 5 again.
    c.generation = generation_ + 1;
    c.source = source_;
    c.unsaved = unsaved_;
    c.rate = rec_->dwSamplesPerSec;
    c.channels = Channels();
    c.headerBytes = data_.Base();
    c.state = CurrentState();
    std::ostringstream history;
    undo_.WriteHistory(history);
    c.history = history.str();
    const fs::path dir = dir_->Path();
    const fs::path mark = dir / kUnsavedWorkFile;
    // The mark goes in before a checkpoint that has unsaved work, and out
    // after one that has none.
    if (unsaved_) {
        UniqueFd fd(OpenFd(mark.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            error = "cannot mark the unsaved work in " + dir.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!WriteCheckpoint(dir, c, error)) return false;
    if (!unsaved_) unlink(mark.c_str());
    generation_ = c.generation;
    return pre_.Start(dir, generation_, data_, error);
}

bool Document::LeaveForRecovery() {
    std::string error;
    // Without unsaved work there is nothing to offer again. The directory is left behind only
    // after a fresh checkpoint has succeeded, so what stays there is up to date.
    if (!journal_ || !unsaved_ || !Checkpoint(error)) return false;
    dir_->Leave();
    return true;
}

std::unique_ptr<Document> Document::Recover(const fs::path& workDir, const HostOptions& options, std::string& error) {
    qw::Checkpoint c;
    if (!ReadCheckpoint(workDir, c, error)) return nullptr;
    auto dir = WorkDir::Adopt(workDir, error);
    if (!dir) return nullptr;
    // Comes before Make takes over the data file, so that the document starts from the samples
    // that the checkpoint's state describes. The fourth argument is the size of a frame of 16-bit
    // values: 2 channels give 4 bytes.
    if (!ApplyPreImages(workDir, c.generation, c.headerBytes, 2 * c.channels, c.state.length, error)) return nullptr;
    HostOptions o = options;
    o.finishInPlace = c.headerBytes != 0;
    auto doc = Make(c.rate, (WORD)c.channels, c.state.bits, o, error, std::move(dir), c.headerBytes, c.state.length);
    if (!doc) return nullptr;
    doc->SetLength(c.state.length);
    doc->RestoreState(c.state);
    std::istringstream history(c.history);
    if (!doc->undo_.ReadHistory(history, workDir, error)) return nullptr;
    struct stat st;
    if (!c.source.empty() && stat(c.source.c_str(), &st) == 0) {
        doc->hasSource_ = true;
        doc->sourceDev_ = (unsigned long long)st.st_dev;
        doc->sourceIno_ = (unsigned long long)st.st_ino;
    }
    // KeepJournal counts on from here: work recovered from generation 7 is checkpointed again as
    // 8.
    doc->generation_ = c.generation;
    // The recovered work is still unsaved: KeepJournal's checkpoint marks it
    // so, so that another kill before the next step leaves it offered again.
    doc->unsaved_ = true;
    if (!doc->KeepJournal(c.source, error)) return nullptr;
    return doc;
}

}  // namespace qw
