// Crash recovery, as a front end offers it. A front end that edits
// (the editor) has each document keep a journal (CoreDocument::KeepJournal
// with the file it was opened from, or none for a new document); its
// checkpoints are then recorded by CoreDocument after every finished step.
// When the process dies without saving (kill -9, a power cut, the terminal
// closed), the work directory stays with its unsaved work, and the next
// open of the same file finds it (a new document's, FindUntitledWork):
//
//   for (const RecoverableWork& w : FindRecoverableWork(file)) ...
//     "Recover": auto doc = RecoverWork(core, w, options, error);
//     "Discard": DiscardWork(w, error);
//
// A front end that must end before the person can decide (the terminal
// closed, SIGHUP or SIGTERM) calls CoreDocument::LeaveForRecovery on each
// document before it lets them go: their unsaved work then stays as after a
// kill.
//
// Recover gives back the document as it was after the last step that
// finished, with its undo and redo history; the recovered document is
// unsaved and keeps its journal. Nothing else removes such a directory:
// the sweep of ended runs' directories (RemoveStaleWorkDirs) keeps it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/frontend.h"

namespace qw {

struct RecoverableWork {
    std::filesystem::path dir;     // the work directory
    std::filesystem::path source;  // the file the document was opened from
    uint32_t rate = 0;
    int channels = 0;
    int64_t frames = 0;                    // at the last checkpoint
    std::vector<std::string> undo;         // the steps that can be undone, oldest first
    std::filesystem::file_time_type when;  // when the last checkpoint was written
};

// The unsaved work left by runs that have ended, for file (compared as
// absolute, normalised paths), newest first. root: where the work
// directories are ($TMPDIR or /tmp when empty).
std::vector<RecoverableWork> FindRecoverableWork(const std::filesystem::path& file,
                                                 const std::filesystem::path& root = {});
// Every piece of unsaved work left there, whatever its file.
std::vector<RecoverableWork> FindAllRecoverableWork(const std::filesystem::path& root = {});
// The unsaved work of documents that had no file yet (an empty source).
std::vector<RecoverableWork> FindUntitledWork(const std::filesystem::path& root = {});

std::unique_ptr<CoreDocument> RecoverWork(const Core& core, const RecoverableWork& work, const HostOptions& options,
                                          std::string& error);
// Removes the work directory with what it holds.
bool DiscardWork(const RecoverableWork& work, std::string& error);

}  // namespace qw
