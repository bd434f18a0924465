// Whole transfers on a file descriptor; the descriptor that closes itself
// (UniqueFd) is base/unique_fd.h's.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <utility>

#include "base/unique_fd.h"

namespace qw {

// Reads or writes exactly n bytes at offset; false (with errno set) on an
// error or when the file ends first (errno is then EIO).
bool PReadAll(int fd, void* buf, size_t n, off_t offset);
bool PWriteAll(int fd, const void* buf, size_t n, off_t offset);
bool WriteAll(int fd, const void* buf, size_t n);
// Copies n bytes from in at inOffset to out at outOffset inside the kernel
// (copy_file_range, else a buffered copy); false with errno set on an error
// or when in ends first (EIO).
bool CopyRange(int in, off_t inOffset, int out, off_t outOffset, size_t n);
// open(2) for the host's own files; the test faults can make it fail.
int OpenFd(const char* path, int flags, mode_t mode = 0);

}  // namespace qw
