/*
 * Makes, takes over and removes private work directories, each holding a record of the process
 * that owns it. Make and Adopt write that record from ThisIdentity and StartTime; a later run
 * reads it through ParseOwner, and OwnerEnded checks it against /proc. RemoveStaleWorkDirs,
 * EndedWorkDirs and, through the latter, Adopt share one scan, ForEachEndedWorkDir, which skips
 * whatever it cannot judge. A WorkDir holds descriptors for the directory and its parent, and its
 * destructor removes the directory only while both are open. The size cap and the refusal count
 * are shared by the whole process.
 */
#include "qwlkrn/workdir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "qwlkrn/cleanup.h"
#include "win16/lfile.h"
#include "qwlkrn/fileio.h"

namespace fs = std::filesystem;

namespace qw {

namespace {
uint64_t g_cap = 0;
}

namespace testhooks {
void SetWorkDirCap(uint64_t bytes) { g_cap = bytes; }
uint64_t WorkDirCap() { return g_cap; }
}  // namespace testhooks

namespace {

fs::path Root(const fs::path& root) {
    if (!root.empty()) return root;
    const char* tmp = std::getenv("TMPDIR");
    return (tmp && *tmp) ? fs::path(tmp) : fs::path("/tmp");
}

std::string ReadSmallFile(int dirFd, const char* name) {
    UniqueFd fd(openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return {};
    struct stat st;
    // Files under /proc report size 0 and so pass this check; for them it is the pread below that
    // limits the text to 4096 bytes.
    if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 4096) return {};
    char buf[4097];
    ssize_t n = pread(fd.Get(), buf, 4096, 0);
    return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

// The boot id ends in a newline, which would put an empty line into the line-based owner record
// and spoil the comparison of boots.
std::string FirstLine(std::string s) {
    if (size_t nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
    return s;
}

// Field 22 of /proc/PID/stat, the process's start time in clock ticks after
// boot; nothing when it cannot be read (errnoOut tells why).
std::optional<uint64_t> StartTime(pid_t pid, int& errnoOut) {
    errnoOut = 0;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        errnoOut = errno;
        return std::nullopt;
    }
    char buf[1024];
    ssize_t n = read(fd.Get(), buf, sizeof buf - 1);
    if (n <= 0) {
        // A process that goes between the open and the read is reported as ESRCH, which OwnerEnded
        // takes as ended. Text that cannot be parsed further down leaves errnoOut at 0, which
        // counts as not known to have ended.
        errnoOut = n == 0 ? ESRCH : errno;
        return std::nullopt;
    }
    std::string text(buf, (size_t)n);
    // The command's name (field 2) is in parentheses and may hold anything.
    size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    std::string field;
    // The text after the last parenthesis starts at field 3, so twenty reads end on field 22: for
    // "7 (a) b) S 1 ..." the first word read is "S", although the name itself holds a parenthesis.
    for (int i = 3; i <= 22; ++i)
        if (!(rest >> field)) return std::nullopt;
    char* end = nullptr;
    uint64_t v = std::strtoull(field.c_str(), &end, 10);
    if (end == field.c_str() || *end) return std::nullopt;
    return v;
}

struct Identity {
    std::string host, boot, pidns;
};

Identity ThisIdentity() {
    Identity id;
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) id.host = host;
    id.boot = FirstLine(ReadSmallFile(AT_FDCWD, "/proc/sys/kernel/random/boot_id"));
    char ns[128];
    // readlink adds no NUL, so the length it returns sets the end of the string. The link's text
    // is only ever compared for equality.
    ssize_t n = readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
    if (n > 0) id.pidns.assign(ns, (size_t)n);
    return id;
}

struct OwnerRecord {
    pid_t pid = 0;
    uint64_t start = 0;
    Identity id;
};

std::string OwnerText() {
    const Identity id = ThisIdentity();
    int err = 0;
    const std::optional<uint64_t> start = StartTime(getpid(), err);
    std::ostringstream out;
    // A start time that could not be read is written as 0, which OwnerEnded treats as unknown
    // rather than as a time to compare.
    out << "qwfx work directory\n"
        << "pid " << getpid() << "\n"
        << "start " << (start ? *start : 0) << "\n"
        << "boot " << id.boot << "\n"
        << "pidns " << id.pidns << "\n"
        << "host " << id.host << "\n";
    return out.str();
}

// Splits each line at its first space, so "pid 412" gives the key "pid" and the value "412".
// Unknown keys are skipped and missing ones keep their defaults; only the heading and a positive
// pid are required.
std::optional<OwnerRecord> ParseOwner(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != "qwfx work directory") return std::nullopt;
    OwnerRecord r;
    while (std::getline(in, line)) {
        size_t sp = line.find(' ');
        std::string key = line.substr(0, sp), value = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (key == "pid") r.pid = (pid_t)std::strtol(value.c_str(), nullptr, 10);
        else if (key == "start") r.start = std::strtoull(value.c_str(), nullptr, 10);
        else if (key == "boot") r.id.boot = value;
        else if (key == "pidns") r.id.pidns = value;
        else if (key == "host") r.id.host = value;
    }
    if (r.pid <= 0) return std::nullopt;
    return r;
}

// Whether the process that made a work directory has surely ended.
bool OwnerEnded(const OwnerRecord& r, const Identity& self) {
    if (r.id.host != self.host) return false;  // a shared TMPDIR: not ours to judge
    // Start times count from boot and pids are handed out anew, so neither can be compared across
    // a restart; another boot id settles the matter by itself.
    if (!r.id.boot.empty() && !self.boot.empty() && r.id.boot != self.boot) return true;  // restarted since
    // A pid means something only inside its own namespace: the same number here could be an
    // unrelated process, or none, while the owner still runs.
    if (r.id.pidns != self.pidns || r.start == 0) return false;
    int err = 0;
    std::optional<uint64_t> start = StartTime(r.pid, err);
    // The pid may have been given to a new process: with 5000 on record and 9000 in /proc, the
    // owner has ended. Equal times mean that it still runs.
    if (start) return *start != r.start;
    // Other failures, such as a lack of permission or of descriptors, prove nothing about the
    // owner, so the directory is kept.
    return err == ENOENT || err == ESRCH;
}

bool IsWorkDirName(const char* name) {
    // Eleven is the five bytes of "qwfx-" plus the six that mkdtemp puts in place of the X's.
    if (std::strncmp(name, "qwfx-", 5) != 0 || std::strlen(name) != 11) return false;
    for (const char* p = name + 5; *p; ++p)
        if (!std::isalnum((unsigned char)*p)) return false;
    return true;
}

}  // namespace

std::unique_ptr<WorkDir> WorkDir::Make(const fs::path& root, std::string& error) {
    fs::path base = Root(root);
    std::error_code ec;
    // Ties a relative root to the current directory now, so that path_ still leads to the same
    // place if the process changes directory later.
    if (base.is_relative()) base = fs::absolute(base, ec);
    std::string templ = (base / "qwfx-XXXXXX").string();
    // Every file that goes through an open-file record must fit it, the
    // longest one included: refused here rather than when the plug-in first
    // makes that file, half way through an operation.
    const size_t longest = (fs::path(templ) / std::string(kLongestWorkFileName, 'x')).string().size();
    // A base without a trailing slash grows by 25 bytes: a slash, the 11-byte directory name, a
    // slash and 12 bytes of file name. With a limit of 128 including the NUL, a base of 110 bytes
    // gives 135, which is 8 over 127, so the message allows 102.
    if (longest >= OFS_MAXPATHNAME) {
        const size_t most = base.string().size() - (longest - (OFS_MAXPATHNAME - 1));
        error = "the temporary directory " + base.string() + " is too deep (" + std::to_string(base.string().size()) +
                " bytes): the paths of the work files in it must be shorter than " + std::to_string(OFS_MAXPATHNAME) +
                " bytes, so TMPDIR may have at most " + std::to_string(most) + " bytes";
        return nullptr;
    }
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    // No interrupt between the making and the registering for RunCleanup.
    sigset_t interrupts, before;
    sigemptyset(&interrupts);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&interrupts, sig);
    sigprocmask(SIG_BLOCK, &interrupts, &before);
    // Declared before dir and therefore destroyed after it: when Make fails, the half-made
    // directory is removed while the signals are still blocked. The mask is put back on every way
    // out.
    struct Restore {
        sigset_t mask;
        ~Restore() { sigprocmask(SIG_SETMASK, &mask, nullptr); }
    } restore{before};
    if (!mkdtemp(buf.data())) {
        error = "cannot make a temporary directory in " + base.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<WorkDir> dir(new WorkDir);
    dir->path_ = fs::path(buf.data());
    const std::string name = dir->path_.filename().string();
    auto fail = [&](const char* what) {
        error = std::string("cannot ") + what + " the temporary directory " + dir->path_.string() + ": " +
                std::strerror(errno);
        // The destructor removes nothing unless both descriptors are open, so an earlier failure
        // has to remove the still empty directory here. The message is built first because rmdir
        // may change errno.
        if (dir->dirFd_ < 0 || dir->parentFd_ < 0) rmdir(buf.data());
        return nullptr;
    };
    // From here on the directory is reached only through these descriptors
    // when it is removed.
    dir->parentFd_ = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir->parentFd_ < 0) return fail("open");
    dir->dirFd_ = openat(dir->parentFd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir->dirFd_ < 0) return fail("open");
    // The umask can take bits away from the mode mkdtemp asks for; fchmod is not subject to it.
    fchmod(dir->dirFd_, 0700);
    dir->cleanupSlot_ = RegisterCleanupDir(dir->parentFd_, dir->dirFd_, name.c_str());
    {
        UniqueFd owner(openat(dir->dirFd_, kWorkDirOwnerFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        const std::string text = OwnerText();
        if (!owner || !WriteAll(owner.Get(), text.data(), text.size())) return fail("record the owner of");
    }
    return dir;
}

WorkDir::~WorkDir() {
    // Registered until it is gone: an interrupt meanwhile finishes the job.
    if (dirFd_ >= 0 && parentFd_ >= 0 && !leave_) RemoveDirAt(parentFd_, path_.filename().c_str(), dirFd_);
    UnregisterCleanup(cleanupSlot_);
    if (dirFd_ >= 0) close(dirFd_);
    if (parentFd_ >= 0) close(parentFd_);
}

namespace {

// Calls found(rootFd, name, dirFd) for each work directory under root whose
// owner has surely ended: only entries named qwfx-XXXXXX, owned by this
// user, that are directories themselves.
template <class Found>
void ForEachEndedWorkDir(const fs::path& root, Found&& found) {
    const Identity self = ThisIdentity();
    int err = 0;
    // Without /proc, opening any process's stat file fails with ENOENT, which OwnerEnded reads as
    // ended, and directories of running processes would be removed. Reading our own entry first
    // rules that out.
    if (!StartTime(getpid(), err)) return;  // no /proc: nothing can be judged
    const fs::path base = Root(root);
    UniqueFd rootFd(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd) return;
    // closedir closes the descriptor its stream was made from, and rootFd is still needed for the
    // calls below, hence the duplicate.
    DIR* d = fdopendir(dup(rootFd.Get()));
    if (!d) return;
    // The names are gathered before any is handled, because found may remove entries from the
    // directory being read.
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d))
        if (IsWorkDirName(e->d_name)) names.emplace_back(e->d_name);
    closedir(d);

    const uid_t uid = geteuid();
    for (const std::string& name : names) {
        struct stat st, fst;
        if (fstatat(rootFd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode) || st.st_uid != uid) continue;
        UniqueFd dirFd(openat(rootFd.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dirFd || fstat(dirFd.Get(), &fst) != 0) continue;
        // The name may have come to mean something else between fstatat and openat; device and
        // inode show that what was opened is what was checked.
        if (fst.st_dev != st.st_dev || fst.st_ino != st.st_ino || fst.st_uid != uid) continue;
        // A missing, oversized or unreadable owner file comes back as empty text, which ParseOwner
        // rejects, so the directory is skipped.
        std::optional<OwnerRecord> owner = ParseOwner(ReadSmallFile(dirFd.Get(), kWorkDirOwnerFile));
        if (!owner || !OwnerEnded(*owner, self)) continue;
        found(rootFd.Get(), name, dirFd.Get(), base);
    }
}

}  // namespace

int RemoveStaleWorkDirs(const fs::path& root) {
    int removed = 0;
    ForEachEndedWorkDir(root, [&](int rootFd, const std::string& name, int dirFd, const fs::path&) {
        struct stat st;
        if (fstatat(dirFd, kUnsavedWorkFile, &st, AT_SYMLINK_NOFOLLOW) == 0) return;
        RemoveDirAt(rootFd, name.c_str(), dirFd);
        // Counted by looking the name up again, so a directory that could not be removed
        // completely is not reported as removed.
        if (fstatat(rootFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) ++removed;
    });
    return removed;
}

std::vector<fs::path> EndedWorkDirs(const fs::path& root) {
    std::vector<fs::path> dirs;
    ForEachEndedWorkDir(root,
                        [&](int, const std::string& name, int, const fs::path& base) { dirs.push_back(base / name); });
    return dirs;
}

std::unique_ptr<WorkDir> WorkDir::Adopt(const fs::path& dir, std::string& error) {
    const fs::path base = dir.parent_path();
    const std::string name = dir.filename().string();
    bool ended = false;
    for (const fs::path& d : EndedWorkDirs(base)) ended = ended || d.filename() == name;
    if (!ended) {
        error = dir.string() + " is not the work directory of a run that has ended";
        return nullptr;
    }
    std::unique_ptr<WorkDir> w(new WorkDir);
    w->path_ = dir;
    w->parentFd_ = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (w->parentFd_ >= 0)
        w->dirFd_ = openat(w->parentFd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Covers both opens, since dirFd_ stays -1 when the parent could not be opened. With it at -1
    // the destructor leaves the directory and its work alone.
    if (w->dirFd_ < 0) {
        error = "cannot open the work directory " + dir.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    // This process owns it from now on: written to a new file and renamed
    // over the old record, so that a crash leaves one or the other.
    const std::string text = OwnerText();
    const std::string fresh = std::string(kWorkDirOwnerFile) + ".new";
    // O_TRUNC and not O_EXCL: a ".new" file left by a crash during an earlier takeover must not
    // block this one.
    UniqueFd owner(openat(w->dirFd_, fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!owner || !WriteAll(owner.Get(), text.data(), text.size()) ||
        renameat(w->dirFd_, fresh.c_str(), w->dirFd_, kWorkDirOwnerFile) != 0) {
        error = "cannot record the owner of the work directory " + dir.string() + ": " + std::strerror(errno);
        w->path_.clear();
        close(w->dirFd_);
        // Giving up the descriptor keeps the destructor from removing the directory, so a failed
        // takeover does not destroy work that could still be recovered.
        w->dirFd_ = -1;
        return nullptr;
    }
    w->cleanupSlot_ = RegisterCleanupDir(w->parentFd_, w->dirFd_, name.c_str());
    return w;
}

void WorkDir::KeepOnInterrupt() {
    UnregisterCleanup(cleanupSlot_);
    cleanupSlot_ = -1;
}

uint64_t WorkDir::UsedBytes() const {
    uint64_t total = 0;
    std::error_code ec;
    // Only the top level is counted, and an error while listing ends the loop, so the total then
    // covers just the entries seen so far.
    for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == kWorkDirOwnerFile) continue;  // a few bytes, not the document's
        struct stat st;
        if (stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += (uint64_t)st.st_size;
    }
    return total;
}

namespace {
// Raised in Reserve alone, by one for each call refused by the cap, ENOSPC or EDQUOT; its other
// errors do not count.
uint64_t g_roomRefusals = 0;
}  // namespace

uint64_t RoomRefusals() { return g_roomRefusals; }

int WorkDir::Reserve(int fd, off_t offset, off_t len) const {
    if (len <= 0) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    if (g_cap != 0) {
        off_t end = offset + len;
        // Only bytes past the present end count as growth: a 1000-byte file with offset 900 and
        // len 300 ends at 1200 and grows by 200. If it is the only file and the cap is 1100, the
        // call is refused.
        uint64_t growth = end > st.st_size ? (uint64_t)(end - st.st_size) : 0;
        if (UsedBytes() + growth > g_cap) {
            ++g_roomRefusals;
            return ENOSPC;
        }
    }
    // posix_fallocate returns its error number and does not set errno, so rc is what gets tested
    // and passed on.
    int rc = posix_fallocate(fd, offset, len);
    if (rc != 0) {
        if (rc == ENOSPC || rc == EDQUOT) ++g_roomRefusals;
        // Give back whatever the failed call may have added.
        if (ftruncate(fd, st.st_size) != 0) { /* the size is as it was, or nearly */ }
        return rc;
    }
    return 0;
}

}  // namespace qw
