/*
 * Moves byte ranges between memory and files, repeating interrupted calls and carrying on after
 * partial ones until the full count is done. Failure is reported as false with errno set, and part
 * of the range may have been moved by then. Before touching a file, each function asks the fault
 * counters, process-wide globals kept per kind, whether this call must fail. A transfer counts
 * once there, however many system calls it takes.
 */
#include "qwlkrn/fileio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "qwlkrn/faults.h"

namespace qw {

namespace testhooks {
namespace {
struct Armed {
    // Zero means not armed.
    uint64_t n = 0;
    uint64_t calls = 0;
    bool sticky = false;
};
Armed g_armed[(int)HostFault::Count];
}  // namespace

void ArmHostFault(HostFault kind, uint64_t n, bool sticky) { g_armed[(int)kind] = Armed{n, 0, sticky}; }
void DisarmHostFaults() {
    for (Armed& a : g_armed) a = Armed{};
}
uint64_t HostFaultCalls(HostFault kind) { return g_armed[(int)kind].calls; }
bool HostFaultStrikes(HostFault kind) {
    Armed& a = g_armed[(int)kind];
    // Calls aren't counted while the kind is disarmed.
    if (a.n == 0) return false;
    if (a.sticky) {
        if (++a.calls < a.n) return false;
    } else {
        if (++a.calls != a.n) return false;
        // Disarms the kind but keeps its count: armed with 3, two calls pass, the third fails, and
        // the count stays at 3.
        a.n = 0;
    }
    // Callers build their messages from errno, so an injected failure has to set it as a real one
    // would.
    errno = kind == HostFault::Full ? ENOSPC : kind == HostFault::Alloc ? ENOMEM : EIO;
    return true;
}
void HostAllocation() {
    if (HostFaultStrikes(HostFault::Alloc)) throw std::bad_alloc();
}

namespace {
bool g_sndfileConversions = false;
int64_t g_longMoveBytes = 0;
}
void UseSndfileConversions(bool on) { g_sndfileConversions = on; }
bool SndfileConversions() { return g_sndfileConversions; }
void SetLongMoveBytes(int64_t bytes) { g_longMoveBytes = bytes; }
// Zero or a negative setting gives the default of 1,048,576 bytes.
int64_t LongMoveBytes() { return g_longMoveBytes > 0 ? g_longMoveBytes : int64_t{1} << 20; }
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
        // The file ended before n bytes were read. pread sets no errno for that, so one is
        // supplied.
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
    // A write normally counts for both kinds, but when the Write fault strikes, Full is not asked
    // and its count stays as it was.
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

bool CopyRange(int in, off_t inOffset, int out, off_t outOffset, size_t n) {
    // One fault check per copy for each side, as a read and a write.
    if (HostFaultStrikes(HostFault::Read)) return false;
    if (HostFaultStrikes(HostFault::Write) || HostFaultStrikes(HostFault::Full)) return false;
    bool kernel = true;
    std::vector<char> buf;
    while (n > 0) {
        if (kernel) {
            // Advances both offsets itself and leaves the descriptors' own file positions alone.
            ssize_t r = copy_file_range(in, &inOffset, out, &outOffset, n, 0);
            if (r > 0) {
                n -= (size_t)r;
                continue;
            }
            if (r == 0) {
                errno = EIO;
                return false;
            }
            if (errno == EINTR) continue;
            // Only errors that mean the kernel can't copy between these files lead to the slower
            // way; others, such as a full disk, end the copy. Switching midway is fine, since n
            // and both offsets already stand after what was copied.
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
            kernel = false;  // not between these files: copy through memory
            buf.resize(1 << 20);
        }
        const size_t k = std::min(n, buf.size());
        ssize_t r = pread(in, buf.data(), k, inOffset);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) errno = EIO;
            return false;
        }
        const char* p = buf.data();
        // The whole block must be written before inOffset moves on, because the next read replaces
        // the buffer.
        for (ssize_t left = r; left > 0;) {
            ssize_t w = pwrite(out, p, (size_t)left, outOffset);
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            p += w;
            left -= w;
            outOffset += w;
        }
        inOffset += r;
        n -= (size_t)r;
    }
    return true;
}

// Writes at the descriptor's own position and advances it, so successive calls follow one another,
// unlike PWriteAll with its explicit offset.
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

}  // namespace qw
