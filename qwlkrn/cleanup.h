// Last-resort removal of the host's temporary files, and what a signal
// handler needs to end the process cleanly. Every work directory registers
// itself here while it lives; a fault handler, a crash or a second interrupt
// calls RunCleanup before the process ends, so that no working data is left
// behind in the temporary directory.
#pragma once
#include <sys/types.h>

namespace qw {

// Registers a work directory for RunCleanup by descriptors: dirFd is the
// directory itself, opened when it was made, parentFd the directory that
// holds it under name. RunCleanup removes the entries through dirFd and then
// name from parentFd, so that a path swapped for a symbolic link meanwhile
// is never followed. The descriptors stay the caller's. Returns a slot
// number for UnregisterCleanup, or -1 when the name is too long or every
// slot is taken (the directory is then still removed in the ordinary way,
// only not by RunCleanup).
int RegisterCleanupDir(int parentFd, int dirFd, const char* name) noexcept;
// Registers a single file (an output being written) by its path.
int RegisterCleanupFile(const char* pszPath) noexcept;
// Registers a directory made for outputs: RunCleanup removes it after
// everything else, and only when it is empty (an output the program did not
// write keeps it).
int RegisterCleanupEmptyDir(const char* pszPath) noexcept;
void UnregisterCleanup(int slot) noexcept;

// Removes every registered file, every registered work directory with
// everything in it, and then the registered output directories that are
// empty. It allocates nothing and uses async-signal-safe calls
// only, so that it may run in a signal handler or a fault handler.
void RunCleanup() noexcept;

// Removes everything inside the directory open as dirFd, descending into
// subdirectories through descriptors (openat with O_NOFOLLOW) and never
// following a symbolic link: a link is removed, not its target.
// Async-signal-safe. The descriptor stays open.
void EmptyDirAt(int dirFd) noexcept;
// EmptyDirAt, then removes parentFd's entry name when it is still that
// directory (a symbolic link put in its place is not touched).
void RemoveDirAt(int parentFd, const char* name, int dirFd) noexcept;

// Child processes that run in a process group of their own (the batch
// runs): a signal handler forwards a stop to them and, when the program must
// end at once, ends them and waits for them first.
void RegisterChildGroup(pid_t pgid) noexcept;
void UnregisterChildGroup(pid_t pgid) noexcept;
// Sends sig to every registered group. Async-signal-safe.
void SignalChildGroups(int sig) noexcept;
// Sends sig to every registered group, waits for the groups' leaders to end
// (reaping them), and after waitSeconds kills what is left with SIGKILL and
// waits for that. Async-signal-safe.
void EndChildGroups(int sig, unsigned waitSeconds) noexcept;

// The stop request of the program (Ctrl-C and other signals), as the host's
// long reads and writes see it: opening a document and saving one ask it
// between blocks. Nothing is installed by default (never stopped).
using StopCheck = bool (*)() noexcept;
void SetStopCheck(StopCheck check) noexcept;
bool StopChecked() noexcept;

}  // namespace qw
