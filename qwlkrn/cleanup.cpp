#include "qwlkrn/cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace qw {

namespace {

constexpr int kSlots = 64;

enum : sig_atomic_t { kFree = 0, kDir = 1, kFile = 2 };

struct Slot {
    volatile sig_atomic_t used;  // kFree, kDir or kFile
    char path[PATH_MAX];
};

Slot g_slots[kSlots];

// Removes the files of one flat directory and then the directory.
void RemoveFlatDir(const char* path) noexcept {
    int dfd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        alignas(8) char buf[4096];
        for (;;) {
            ssize_t n = getdents64(dfd, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t pos = 0; pos < n;) {
                auto* d = reinterpret_cast<struct dirent64*>(buf + pos);
                pos += d->d_reclen;
                const char* name = d->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
                unlinkat(dfd, name, 0);
            }
        }
        close(dfd);
    }
    rmdir(path);
}

int Register(const char* pszPath, sig_atomic_t kind) noexcept {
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

int RegisterCleanupDir(const char* pszPath) noexcept { return Register(pszPath, kDir); }

int RegisterCleanupFile(const char* pszPath) noexcept { return Register(pszPath, kFile); }

void UnregisterCleanup(int slot) noexcept {
    if (slot >= 0 && slot < kSlots) g_slots[slot].used = 0;
}

void RunCleanup() noexcept {
    for (int i = 0; i < kSlots; ++i) {
        if (!g_slots[i].used) continue;
        if (g_slots[i].used == kFile)
            unlink(g_slots[i].path);
        else
            RemoveFlatDir(g_slots[i].path);
        g_slots[i].used = 0;
    }
}

}  // namespace qw
