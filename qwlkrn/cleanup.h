// Last-resort removal of the host's temporary directories. Every work
// directory registers itself here while it lives; a fault handler or a second
// interrupt calls RunCleanup before the process ends, so that no working data
// is left behind in the temporary directory.
#pragma once

namespace qw {

// Registers a directory for RunCleanup. Returns a slot number for
// UnregisterCleanup, or -1 when the path is too long or every slot is taken
// (the directory is then still removed in the ordinary way, only not by
// RunCleanup).
int RegisterCleanupDir(const char* pszPath) noexcept;
// Registers a single file (an output being written) in the same way.
int RegisterCleanupFile(const char* pszPath) noexcept;
void UnregisterCleanup(int slot) noexcept;

// Removes every registered file, and every registered directory with the
// files in it. It allocates
// nothing and uses async-signal-safe calls only, so that it may run in a
// signal handler or a fault handler. The directories are flat: files in them
// are removed, subdirectories are not descended into.
void RunCleanup() noexcept;

}  // namespace qw
