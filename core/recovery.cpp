/*
 * Finds the unsaved work that ended runs left in their work directories, and lets a caller take it
 * up again or remove it. The three public searches share one scan that reads each directory's
 * checkpoint into a RecoverableWork. That record is only a summary: RecoverWork and DiscardWork go
 * back to the directory it names, so either can still fail after a search listed it.
 */
#include "core/recovery.h"

#include <algorithm>
#include <sstream>
#include <system_error>

#include "base/paths.h"
#include "qwlkrn/journal.h"
#include "qwlkrn/workdir.h"

namespace fs = std::filesystem;

namespace qw {

namespace {

// A null file means no filter by source.
std::vector<RecoverableWork> Find(const fs::path& root, const fs::path* file) {
    std::vector<RecoverableWork> found;
    for (const fs::path& dir : EndedWorkDirs(root)) {
        std::error_code ec;
        if (!fs::exists(dir / kUnsavedWorkFile, ec)) continue;
        Checkpoint c;
        std::string error;
        // A directory whose checkpoint cannot be read is passed over and left as it is; its error
        // is not reported.
        if (!ReadCheckpoint(dir, c, error)) continue;
        if (file && AbsoluteNormal(c.source) != AbsoluteNormal(*file)) continue;
        RecoverableWork w;
        w.dir = dir;
        w.source = c.source;
        w.rate = c.rate;
        w.channels = c.channels;
        w.frames = c.state.length;
        // When the time cannot be read, this gives the earliest file time instead of throwing, and
        // the entry sorts last.
        w.when = fs::last_write_time(dir / kJournalFile, ec);
        std::istringstream history(c.history);
        for (std::string line; std::getline(history, line);) {
            std::istringstream words(line);
            std::string kind, list, text;
            // Takes the lines of the form "step undo TEXT", with TEXT in hex, which keeps it one
            // word. Other lines, such as those of another list, are skipped, and the order of the
            // history is kept.
            if (words >> kind >> list >> text && kind == "step" && list == "undo") w.undo.push_back(UnhexText(text));
        }
        found.push_back(std::move(w));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.when > b.when; });
    return found;
}

}  // namespace

std::vector<RecoverableWork> FindRecoverableWork(const fs::path& file, const fs::path& root) {
    return Find(root, &file);
}

std::vector<RecoverableWork> FindAllRecoverableWork(const fs::path& root) { return Find(root, nullptr); }

std::vector<RecoverableWork> FindUntitledWork(const fs::path& root) {
    std::vector<RecoverableWork> found = Find(root, nullptr);
    // An empty source marks a document that had no file.
    std::erase_if(found, [](const RecoverableWork& w) { return !w.source.empty(); });
    return found;
}

std::unique_ptr<CoreDocument> RecoverWork(const Core& core, const RecoverableWork& work, const HostOptions& options,
                                          std::string& error) {
    auto doc = Document::Recover(work.dir, options, error);
    if (!doc) return nullptr;
    return std::make_unique<CoreDocument>(core.Plugin(), std::move(doc));
}

// The answer tells whether the directory could be taken over. The removal itself happens when dir
// is destroyed on return, so its outcome is not reported.
bool DiscardWork(const RecoverableWork& work, std::string& error) {
    // Taken over and let go: removed through the descriptors that checked it.
    auto dir = WorkDir::Adopt(work.dir, error);
    return dir != nullptr;
}

}  // namespace qw
