#include "qwlkrn/fileio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "qwlkrn/faults.h"

namespace qw {

namespace testhooks {
namespace {
struct Armed {
    uint64_t n = 0;
    uint64_t calls = 0;
};
Armed g_armed[(int)HostFault::Count];
}  // namespace

void ArmHostFault(HostFault kind, uint64_t n) { g_armed[(int)kind] = Armed{n, 0}; }
void DisarmHostFaults() {
    for (Armed& a : g_armed) a = Armed{};
}
uint64_t HostFaultCalls(HostFault kind) { return g_armed[(int)kind].calls; }
bool HostFaultStrikes(HostFault kind) {
    Armed& a = g_armed[(int)kind];
    if (a.n == 0) return false;
    if (++a.calls != a.n) return false;
    a.n = 0;
    errno = kind == HostFault::Full ? ENOSPC : EIO;
    return true;
}
}  // namespace testhooks

using testhooks::HostFault;
using testhooks::HostFaultStrikes;

int OpenFd(const char* path, int flags, mode_t mode) {
    if (HostFaultStrikes(HostFault::Open)) return -1;
    return ::open(path, flags, mode);
}

bool PReadAll(int fd, void* buf, size_t n, off_t offset) {
    if (HostFaultStrikes(HostFault::Read)) return false;
    char* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t r = pread(fd, p, n, offset);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) {
            errno = EIO;
            return false;
        }
        p += r;
        n -= (size_t)r;
        offset += r;
    }
    return true;
}

bool PWriteAll(int fd, const void* buf, size_t n, off_t offset) {
    if (HostFaultStrikes(HostFault::Write) || HostFaultStrikes(HostFault::Full)) return false;
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t r = pwrite(fd, p, n, offset);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += r;
        n -= (size_t)r;
        offset += r;
    }
    return true;
}

bool WriteAll(int fd, const void* buf, size_t n) {
    if (HostFaultStrikes(HostFault::Write) || HostFaultStrikes(HostFault::Full)) return false;
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t r = write(fd, p, n);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += r;
        n -= (size_t)r;
    }
    return true;
}

bool UniqueFd::Reset() {
    if (fd_ < 0) return true;
    int rc = close(fd_);
    fd_ = -1;
    return rc == 0;
}

}  // namespace qw
