/*
 * Keeps fixed tables of temporary paths, directories and child process groups, so that they can be
 * removed or ended from a signal handler without allocating. Registering takes the first free
 * entry of g_slots or g_children, and RunCleanup and EndChildGroups later walk the same tables.
 * RunCleanup removes files and work directories first and output directories afterwards, because
 * rmdir takes a directory only once it is empty. Work directories are emptied through open
 * descriptors, and links in them are not followed.
 */
#include "qwlkrn/cleanup.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace qw {

namespace {

constexpr int kSlots = 64;
// The descent goes from depth 0 to 16. Each level holds one open descriptor and a 4096-byte buffer
// on the stack, so the limit bounds both: 17 levels use about 68 KiB of buffers.
constexpr int kMaxDepth = 16;

// kFree has to be 0, since the zero-initialized table must start with its slots free.
enum : sig_atomic_t { kFree = 0, kDir = 1, kFile = 2, kEmptyDir = 3 };

struct Slot {
    volatile sig_atomic_t used;  // kFree, kDir, kFile or kEmptyDir
    int parentFd, dirFd;         // kDir
    char path[PATH_MAX];         // kFile, kEmptyDir: the path; kDir: the name in parentFd
};

Slot g_slots[kSlots];

constexpr int kChildren = 1024;
volatile pid_t g_children[kChildren];

volatile StopCheck g_stopCheck = nullptr;

bool IsDots(const char* name) noexcept {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

void EmptyDir(int dfd, int depth) noexcept {
    // Entries are removed while the directory is read: read it again until a
    // pass finds nothing more to remove.
    for (int pass = 0; pass < 64; ++pass) {
        // The last pass left the directory offset at the end; without the rewind getdents64 would
        // return nothing.
        if (lseek(dfd, 0, SEEK_SET) != 0) return;
        bool removed = false;
        // The buffer is read as dirent64 records, which begin with 64-bit fields, hence the
        // alignment.
        alignas(8) char buf[4096];
        for (;;) {
            ssize_t n = getdents64(dfd, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t pos = 0; pos < n;) {
                auto* d = reinterpret_cast<struct dirent64*>(buf + pos);
                // Step on before the name is looked at, or the continue for "." and ".." would
                // read the same record for ever.
                pos += d->d_reclen;
                const char* name = d->d_name;
                if (IsDots(name)) continue;
                bool dir = d->d_type == DT_DIR;
                // Some file systems do not give the entry type. The stat does not follow links, so
                // a link to a directory counts as a file and is itself unlinked.
                if (d->d_type == DT_UNKNOWN) {
                    struct stat st;
                    dir = fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
                }
                if (dir) {
                    if (depth < kMaxDepth) {
                        int sub = openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                        if (sub >= 0) {
                            EmptyDir(sub, depth + 1);
                            close(sub);
                        }
                    }
                    if (unlinkat(dfd, name, AT_REMOVEDIR) == 0) removed = true;
                } else if (unlinkat(dfd, name, 0) == 0) {
                    removed = true;
                }
            }
        }
        if (!removed) return;
    }
}

}  // namespace

void EmptyDirAt(int dirFd) noexcept {
    if (dirFd >= 0) EmptyDir(dirFd, 0);
}

void RemoveDirAt(int parentFd, const char* name, int dirFd) noexcept {
    if (dirFd < 0) return;
    EmptyDir(dirFd, 0);
    struct stat self, entry;
    if (fstat(dirFd, &self) != 0) return;
    if (fstatat(parentFd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) return;
    // Device and inode must both match dirFd, since the name may by now belong to another
    // directory.
    if (!S_ISDIR(entry.st_mode) || entry.st_dev != self.st_dev || entry.st_ino != self.st_ino) return;
    unlinkat(parentFd, name, AT_REMOVEDIR);
}

int RegisterCleanupDir(int parentFd, int dirFd, const char* name) noexcept {
    size_t len = std::strlen(name);
    // The name and its terminating zero must fit path, so the longest length taken is PATH_MAX -
    // 1.
    if (len == 0 || len >= PATH_MAX || parentFd < 0 || dirFd < 0) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (g_slots[i].used) continue;
        std::memcpy(g_slots[i].path, name, len + 1);
        g_slots[i].parentFd = parentFd;
        g_slots[i].dirFd = dirFd;
        // Set after the other fields: RunCleanup goes by used, and must not find a kind beside a
        // half-copied name.
        g_slots[i].used = kDir;
        return i;
    }
    return -1;
}

namespace {

int RegisterPath(const char* pszPath, sig_atomic_t kind) noexcept {
    size_t len = std::strlen(pszPath);
    if (len == 0 || len >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (g_slots[i].used) continue;
        std::memcpy(g_slots[i].path, pszPath, len + 1);
        g_slots[i].used = kind;
        return i;
    }
    return -1;
}

}  // namespace

int RegisterCleanupFile(const char* pszPath) noexcept { return RegisterPath(pszPath, kFile); }

int RegisterCleanupEmptyDir(const char* pszPath) noexcept { return RegisterPath(pszPath, kEmptyDir); }

void UnregisterCleanup(int slot) noexcept {
    if (slot >= 0 && slot < kSlots) g_slots[slot].used = kFree;
}

void RunCleanup() noexcept {
    for (int i = 0; i < kSlots; ++i) {
        const sig_atomic_t kind = g_slots[i].used;
        if (kind == kFree || kind == kEmptyDir) continue;
        if (kind == kFile)
            unlink(g_slots[i].path);
        else
            RemoveDirAt(g_slots[i].parentFd, g_slots[i].path, g_slots[i].dirFd);
        g_slots[i].used = kFree;
    }
    // Directories made for outputs go last, and only when they are empty; a
    // directory inside another is removed first, whatever their slots.
    for (bool removed = true; removed;) {
        // With "out" in slot 0 and "out/a" in slot 3, round one fails on "out" but removes
        // "out/a", round two removes "out", and round three removes nothing and ends the loop.
        removed = false;
        for (int i = 0; i < kSlots; ++i) {
            if (g_slots[i].used != kEmptyDir || rmdir(g_slots[i].path) != 0) continue;
            g_slots[i].used = kFree;
            removed = true;
        }
    }
    // Directories that were not empty are forgotten as well, so a second run does not try them
    // again.
    for (int i = 0; i < kSlots; ++i) g_slots[i].used = kFree;
}

void RegisterChildGroup(pid_t pgid) noexcept {
    for (int i = 0; i < kChildren; ++i) {
        if (g_children[i] == 0) {
            g_children[i] = pgid;
            return;
        }
    }
}

void UnregisterChildGroup(pid_t pgid) noexcept {
    for (int i = 0; i < kChildren; ++i)
        if (g_children[i] == pgid) g_children[i] = 0;
}

void SignalChildGroups(int sig) noexcept {
    // Zero marks a free entry and must be skipped: kill with 0 would signal the caller's own
    // process group.
    for (int i = 0; i < kChildren; ++i)
        if (pid_t p = g_children[i]; p > 0) kill(-p, sig);
}

void EndChildGroups(int sig, unsigned waitSeconds) noexcept {
    SignalChildGroups(sig);
    const struct timespec tick = {0, 10 * 1000 * 1000};
    bool killed = false;
    for (unsigned long ticks = 0;; ++ticks) {
        bool left = false;
        for (int i = 0; i < kChildren; ++i) {
            pid_t p = g_children[i];
            if (p <= 0) continue;
            int st;
            pid_t r = waitpid(p, &st, WNOHANG);
            // ECHILD means that the child was already reaped elsewhere, which counts as ended.
            if (r == p || (r < 0 && errno == ECHILD)) g_children[i] = 0;
            else left = true;
        }
        if (!left) return;
        // A tick is 10 ms, so 100 make a second: waitSeconds 2 sends SIGKILL after 200 ticks, and
        // 0 sends it in the first round that finds a child left.
        if (!killed && ticks >= waitSeconds * 100ul) {
            SignalChildGroups(SIGKILL);
            killed = true;
        }
        nanosleep(&tick, nullptr);
    }
}

void SetStopCheck(StopCheck check) noexcept { g_stopCheck = check; }

bool StopChecked() noexcept {
    StopCheck check = g_stopCheck;
    return check && check();
}

}  // namespace qw
