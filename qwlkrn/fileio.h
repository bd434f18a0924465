// Whole transfers on a file descriptor, and a descriptor that closes itself.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <utility>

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

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            Reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int Release() { return std::exchange(fd_, -1); }
    // Closes the descriptor; false when close reported an error.
    bool Reset();

private:
    int fd_ = -1;
};

}  // namespace qw
