// Writing the host's output files: what an output path stands for, and a
// file that appears complete or not at all.
//
// An output path is resolved before anything is written to it:
// - a symbolic link is followed to its final target, and the target is what
//   is replaced (in its own directory), so that the link still leads to the
//   new file;
// - a regular file is replaced by a rename of a complete, synced temporary
//   file beside it; it keeps its mode, and its owner and group where the
//   process may set them. It is refused when it is read-only (no write
//   permission for the process, or no write bit at all) unless the caller
//   allows it (the input's own path), and when it has other hard links
//   (replacing it would part it from them);
// - a character device, FIFO or socket is a stream: the whole result is
//   made first in a temporary file elsewhere and then copied to it;
// - a directory, a block device and anything else are refused;
// - a path that does not exist is a new regular file (mode 0666 less the
//   umask); its directory must exist;
// - "-" is the process's standard output, written as a stream whatever it
//   is (a pipe, a terminal, a file that the shell opened).
// Nothing is ever renamed over something that is not a regular file.
#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "qwlkrn/fileio.h"

namespace qw {

struct OutputTarget {
    std::filesystem::path requested;  // as the caller named it (for messages)
    std::filesystem::path path;       // the file written: the last link's target
    bool exists = false;
    bool stream = false;  // character device, FIFO or socket
    bool standardOutput = false;  // "-": the process's standard output, a stream whatever it is
    struct stat st {};    // of path, when it exists
};

struct OutputRules {
    // A read-only regular output may be replaced when it is this file (the
    // same device and inode): the input a command was asked to write over.
    dev_t readOnlyDev = 0;
    ino_t readOnlyIno = 0;
    bool allowReadOnlyFile = false;
};

// From now on, for the whole process, a path whose last part is a symbolic
// link is refused instead of followed (the editor, which writes only inside
// its root, sets it).
void RefuseLinkedOutputs(bool refuse);

// Resolves path as above; false with "cannot write PATH: REASON".
bool ResolveOutput(const std::filesystem::path& path, OutputTarget& target, std::string& error,
                   const OutputRules& rules = {});

// ResolveOutput, and for a file a trial temporary in its directory (which
// permissions alone cannot promise: a read-only mount, or root), for a
// device that it may be opened for writing. For the checks made before any
// work is done.
bool CheckOutput(const std::filesystem::path& path, std::string& error, const OutputRules& rules = {});

// The rules that let a command write over its own input (when the input is
// read-only, the user asked for exactly that file).
OutputRules RulesForInput(const std::filesystem::path& input);

// Makes fd, a complete file at from, the target: gives it the target's mode
// (an existing file's, else 0666 less the umask) and owner and group (where
// the process may), syncs it, renames it onto target.path and syncs the
// directory. false with errno set; EXDEV when from lies on another mount
// (the caller may then copy). target must be a regular file or new.
// The name of a temporary that process pid makes beside an output: this
// prefix and six characters (".qw1234-a8Bx0Z").
std::string TempFilePrefix(pid_t pid);

bool CommitOnto(int fd, const std::filesystem::path& from, const OutputTarget& target);

// Removes from dir the temporaries (TempFilePrefix) that processes which no
// longer run left there: regular files of this user only. The number
// removed. CommitOnto calls it for the directory it writes in.
int RemoveStalePartials(const std::filesystem::path& dir);

// The temporary file of one output.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Makes the temporary: a short hidden name in the target's directory for
    // a file (".qwXXXXXX", so that any name the directory takes still
    // works), or an unnamed file in scratchDir ($TMPDIR or /tmp when empty)
    // for a stream. false with "cannot write PATH: REASON".
    bool Create(const OutputTarget& target, std::string& error, const std::filesystem::path& scratchDir = {});
    int Fd() const { return fd_.Get(); }
    // The path of the named temporary (empty for a stream's).
    const std::string& TempPath() const { return tmp_; }
    // Makes the written temporary the output (CommitOnto), or copies it to
    // the stream from its start. false with "cannot write PATH: REASON"; the
    // temporary is removed in any case.
    bool Commit(std::string& error);

private:
    void Discard();
    OutputTarget target_;
    UniqueFd fd_;
    std::string tmp_;
    int cleanupSlot_ = -1;
};

// The whole of data as the file at path, by the rules above.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data, std::string& error);

// Copies everything of fd from offset 0 to the stream target (opened here
// for writing); false with errno set (EPIPE, ENOSPC from /dev/full, ...).
bool CopyToStream(int fd, const OutputTarget& target);

namespace testhooks {
// The next rename onto an output fails with EXDEV, as across two mounts of
// one file system (bind mounts). For tests only.
void FailNextRenameCrossDevice();
}  // namespace testhooks

}  // namespace qw
