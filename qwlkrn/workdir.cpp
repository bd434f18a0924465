#include "qwlkrn/workdir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "qwlkrn/cleanup.h"
#include "win16/lfile.h"

namespace fs = std::filesystem;

namespace qw {

namespace {
uint64_t g_cap = 0;
}

namespace testhooks {
void SetWorkDirCap(uint64_t bytes) { g_cap = bytes; }
uint64_t WorkDirCap() { return g_cap; }
}  // namespace testhooks

std::unique_ptr<WorkDir> WorkDir::Make(const fs::path& root, std::string& error) {
    fs::path base = root;
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        base = (tmp && *tmp) ? fs::path(tmp) : fs::path("/tmp");
    }
    std::error_code ec;
    if (base.is_relative()) base = fs::absolute(base, ec);
    std::string templ = (base / "qwfx-XXXXXX").string();
    // Every file that goes through an open-file record must fit it, the
    // longest one included: refused here rather than when the plug-in first
    // makes that file, half way through an operation.
    const size_t longest = (fs::path(templ) / std::string(kLongestWorkFileName, 'x')).string().size();
    if (longest >= OFS_MAXPATHNAME) {
        const size_t most = base.string().size() - (longest - (OFS_MAXPATHNAME - 1));
        error = "the temporary directory " + base.string() + " is too deep (" + std::to_string(base.string().size()) +
                " bytes): the paths of the work files in it must be shorter than " + std::to_string(OFS_MAXPATHNAME) +
                " bytes, so TMPDIR may have at most " + std::to_string(most) + " bytes";
        return nullptr;
    }
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        error = "cannot make a temporary directory in " + base.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<WorkDir> dir(new WorkDir);
    dir->path_ = fs::path(buf.data());
    chmod(buf.data(), 0700);
    dir->cleanupSlot_ = RegisterCleanupDir(buf.data());
    return dir;
}

WorkDir::~WorkDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
    UnregisterCleanup(cleanupSlot_);
}

uint64_t WorkDir::UsedBytes() const {
    uint64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st;
        if (stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += (uint64_t)st.st_size;
    }
    return total;
}

int WorkDir::Reserve(int fd, off_t offset, off_t len) const {
    if (len <= 0) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    if (g_cap != 0) {
        off_t end = offset + len;
        uint64_t growth = end > st.st_size ? (uint64_t)(end - st.st_size) : 0;
        if (UsedBytes() + growth > g_cap) return ENOSPC;
    }
    int rc = posix_fallocate(fd, offset, len);
    if (rc != 0) {
        // Give back whatever the failed call may have added.
        if (ftruncate(fd, st.st_size) != 0) { /* the size is as it was, or nearly */ }
        return rc;
    }
    return 0;
}

}  // namespace qw
