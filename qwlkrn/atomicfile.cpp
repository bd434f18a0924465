/*
 * Writes an output so that its name leads either to the old contents or to the complete new ones.
 * ResolveOutput turns the requested path into an OutputTarget, refusing what cannot be replaced;
 * AtomicFile then collects the data in a temporary file, and Commit either renames that onto the
 * target or, for streams such as pipes and terminals, copies it across. The calls must come in
 * that order, as WriteFileAtomically shows. Failures travel as errno through the lower helpers and
 * become a message in the callers, so errno must survive until then.
 */
#include "qwlkrn/atomicfile.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "qwlkrn/cleanup.h"

namespace fs = std::filesystem;

namespace qw {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows them

// Good for one commit: the test hook sets it and CommitOnto clears it as it reads it.
bool g_renameCrossDevice = false;

// What a new file gets: 0666 less the user's umask, as for any file a
// program creates.
mode_t NewFileMode() {
    // The mask can only be read by setting another, so it is set to 0 and put back at once. A mask
    // of 022 gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

fs::path DirOf(const fs::path& p) {
    // A bare name such as "out.wav" has an empty parent, which no system call would accept as a
    // directory.
    fs::path d = p.parent_path();
    return d.empty() ? fs::path(".") : d;
}

fs::path ScratchDir(const fs::path& given) {
    if (!given.empty()) return given;
    const char* t = std::getenv("TMPDIR");
    return t && *t ? fs::path(t) : fs::path("/tmp");
}

// The temporary beside a file: a short name in its directory, whatever the
// length of the file's own, that tells which process made it
// (TempFilePrefix), so that what a killed run left can be found.
UniqueFd MakeTempIn(const fs::path& dir, std::string& tmp) {
    std::string templ = (dir / (TempFilePrefix(getpid()) + "XXXXXX")).string();
    // mkostemp writes the chosen name into templ itself. tmp is filled only on success, so a
    // caller's empty name keeps meaning that there is nothing to unlink.
    UniqueFd fd(mkostemp(templ.data(), O_CLOEXEC));
    if (fd) tmp = templ;
    return fd;
}

}  // namespace

namespace {
std::atomic<bool> g_refuseLinks{false};
}  // namespace

void RefuseLinkedOutputs(bool refuse) { g_refuseLinks = refuse; }

// Process 1234 gives ".qw1234-". RemoveStalePartials takes this form apart again, so the two must
// change together.
std::string TempFilePrefix(pid_t pid) { return ".qw" + std::to_string(pid) + "-"; }

namespace testhooks {
void FailNextRenameCrossDevice() { g_renameCrossDevice = true; }
}  // namespace testhooks

bool ResolveOutput(const fs::path& path, OutputTarget& target, std::string& error, const OutputRules& rules) {
    target = OutputTarget{};
    target.requested = path;
    auto fail = [&](const std::string& why) {
        error = "cannot write " + path.string() + ": " + why;
        return false;
    };
    if (path.empty()) {
        error = "the output has no file name";
        return false;
    }
    struct stat st;
    if (path == "-") {
        if (fstat(STDOUT_FILENO, &st) != 0) return fail("standard output is closed");
        target.path = path;
        target.exists = true;
        target.stream = true;
        target.standardOutput = true;
        target.st = st;
        return true;
    }
    fs::path cur = path, last;
    for (int hops = 0;; ++hops) {
        if (lstat(cur.c_str(), &st) != 0) {
            // ENOTDIR: a part of the path is no directory (said below).
            if (errno != ENOENT && errno != ENOTDIR) return fail(std::strerror(errno));
            struct stat real;
            if (!last.empty() && stat(path.c_str(), &real) == 0) {
                // A link whose text is no path (the process's own descriptors
                // under /proc, as /dev/stdout is): the kernel still finds the
                // file, and the link is opened as it stands.
                if (S_ISREG(real.st_mode)) return fail("it leads to a file that has no name any more");
                target.path = last;
                st = real;
                target.exists = true;
            } else {
                target.path = cur;
            }
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            target.path = cur;
            target.exists = true;
            break;
        }
        if (g_refuseLinks) return fail("it is a symbolic link, and no file is written through a link here");
        // Hops count from 0, so 40 links are followed and a 41st is refused, which also ends a
        // loop of links.
        if (hops == kMaxLinks) return fail(std::strerror(ELOOP));
        // Links under /proc can report a size of 0, so at least 257 bytes are set aside. readlink
        // adds no terminator, so the text is taken by its length n.
        std::vector<char> text((size_t)std::max<off_t>(st.st_size, 255) + 2);
        ssize_t n = readlink(cur.c_str(), text.data(), text.size() - 1);
        if (n < 0) return fail(std::strerror(errno));
        fs::path next(std::string(text.data(), (size_t)n));
        last = cur;
        // A relative link counts from the directory that holds it: /a/b pointing to ../c/d becomes
        // /a/../c/d.
        cur = next.is_absolute() ? next : DirOf(cur) / next;
    }

    // A missing file is acceptable as long as its directory exists, since the commit will create
    // the name there.
    if (!target.exists) {
        struct stat ds;
        const fs::path dir = DirOf(target.path);
        if (stat(dir.c_str(), &ds) != 0)
            return fail(errno == ENOENT || errno == ENOTDIR ? "the directory " + dir.string() + " does not exist"
                                                            : dir.string() + ": " + std::strerror(errno));
        if (!S_ISDIR(ds.st_mode)) return fail(dir.string() + " is not a directory");
        return true;
    }
    target.st = st;
    if (S_ISDIR(st.st_mode)) return fail("it is a directory");
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        target.stream = true;
        return true;
    }
    if (!S_ISREG(st.st_mode))
        return fail(std::string("it is a ") + (S_ISBLK(st.st_mode) ? "block device" : "special file") +
                    "; only files, character devices, FIFOs and sockets are written");
    const bool own = rules.allowReadOnlyFile && st.st_dev == rules.readOnlyDev && st.st_ino == rules.readOnlyIno;
    // The mode bits are tested separately because root passes the access check even on a 0444
    // file. AT_EACCESS asks for the effective user, the one that file operations go by.
    const bool readOnly = (st.st_mode & 0222) == 0 || faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0;
    if (readOnly && !own) return fail("it is read-only");
    if (st.st_nlink > 1)
        return fail("it has " + std::to_string(st.st_nlink) +
                    " hard links, and replacing it would part it from the others (remove it first, or choose "
                    "another name)");
    return true;
}

// Lets a caller learn of a failure before doing the work. Nothing stays behind, and a later write
// can still fail, for instance on a full disk.
bool CheckOutput(const fs::path& path, std::string& error, const OutputRules& rules) {
    OutputTarget target;
    if (!ResolveOutput(path, target, error, rules)) return false;
    if (target.standardOutput) {
        const int flags = fcntl(STDOUT_FILENO, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
            error = "cannot write standard output: it is not open for writing";
            return false;
        }
        return true;
    }
    if (target.stream) {
        // A FIFO is not opened before its data is ready: that would wait for
        // a reader.
        if (S_ISCHR(target.st.st_mode) && faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) {
            error = "cannot write " + path.string() + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    const fs::path dir = DirOf(target.path);
    std::string tmp;
    // Creating a file is the real test: it also finds a read-only mount, and the rename needs a
    // writable directory rather than a writable file.
    UniqueFd fd = MakeTempIn(dir, tmp);
    if (!fd) {
        error = "cannot write " + path.string() + ": " + dir.string() + " is not writable (" + std::strerror(errno) +
                ")";
        return false;
    }
    unlink(tmp.c_str());
    return true;
}

OutputRules RulesForInput(const fs::path& input) {
    OutputRules rules;
    struct stat st;
    // stat follows links, so the device and inode are those of the input file itself, however it
    // was named. If it fails, the default rules stand.
    if (!input.empty() && stat(input.c_str(), &st) == 0) {
        rules.readOnlyDev = st.st_dev;
        rules.readOnlyIno = st.st_ino;
        rules.allowReadOnlyFile = true;
    }
    return rules;
}

// fd must be the open file that from names. On failure from is left for the caller to remove, with
// errno telling why.
bool CommitOnto(int fd, const fs::path& from, const OutputTarget& target) {
    // The caller's own temporary is in this directory too; it survives because its name carries
    // the running process's number.
    RemoveStalePartials(DirOf(target.path));
    mode_t mode = NewFileMode();
    if (target.exists) {
        mode = target.st.st_mode & 07777;
        // Owner and group where the process may set them; else the group
        // alone; else the file is the process's own, as any new file.
        if (fchown(fd, target.st.st_uid, target.st.st_gid) != 0) (void)!fchown(fd, (uid_t)-1, target.st.st_gid);
    }
    // After the owner: changing it clears the set-user and set-group bits.
    if (fchmod(fd, mode) != 0 || fsync(fd) != 0) return false;
    if (std::exchange(g_renameCrossDevice, false)) {
        errno = EXDEV;
        return false;
    }
    // The data was synced above, so the name cannot come to lead to contents that have not reached
    // the disk. Both names are in one directory, as a rename within one file system needs.
    if (rename(from.c_str(), target.path.c_str()) != 0) return false;
    // The rename itself reaches the disk with the directory.
    UniqueFd dfd(open(DirOf(target.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure here is not reported, for the output has already been replaced.
    if (dfd) fsync(dfd.Get());
    return true;
}

bool CopyToStream(int fd, const OutputTarget& target) {
    UniqueFd out;
    if (target.standardOutput) {
        // A duplicate is used so that closing out leaves standard output itself open; its number
        // is 3 or higher, clear of the standard descriptors.
        out = UniqueFd(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
        if (!out) return false;
    } else if (S_ISSOCK(target.st.st_mode)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string p = target.path.string();
        // The >= keeps one byte of sun_path for the terminating zero copied below.
        if (p.size() >= sizeof addr.sun_path) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
        out = UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!out) return false;
        if (connect(out.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
    } else {
        // O_NOCTTY keeps a terminal opened as output from becoming the controlling one. For a FIFO
        // this open waits until a reader is there.
        out = UniqueFd(open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        if (!out) return false;
    }
    // A reader that goes away is an error to report, not a signal that ends
    // the process.
    struct sigaction ignore {}, old {};
    // With SIGPIPE ignored, a write to a closed pipe fails with EPIPE instead. The setting holds
    // for the whole process, so every way out from here on must pass the restoring call.
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &old);
    std::vector<char> buf(1 << 20);
    bool ok = true;
    for (off_t at = 0; ok;) {
        // Reading by offset starts at 0 wherever the writer left the file position, so no seek is
        // needed first.
        ssize_t r = pread(fd, buf.data(), buf.size(), at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            ok = r == 0;
            break;
        }
        at += r;
        for (const char* p = buf.data(); r > 0;) {
            // A pipe or socket may take only part: if 65536 of 1048576 bytes go out, the loop
            // continues with the other 983040.
            ssize_t w = write(out.Get(), p, (size_t)r);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w == 0) errno = EIO;
                ok = false;
                break;
            }
            p += w;
            r -= w;
        }
    }
    // Restoring the signal and closing can both overwrite errno. A failed close counts only when
    // the copy went well, and then its own errno is the one to report.
    const int saved = errno;
    sigaction(SIGPIPE, &old, nullptr);
    if (!out.Reset() && ok) return false;
    errno = saved;
    return ok;
}

int RemoveStalePartials(const fs::path& dir) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // ".qw" PID "-" and six characters (TempFilePrefix, MakeTempIn).
        const std::string name = it->path().filename().string();
        // In ".qw1234-abcdef" the dash is at 7 and the length is 14. The limits 4 and 13 allow one
        // to ten digits.
        const size_t dash = name.find('-');
        if (name.compare(0, 3, ".qw") != 0 || dash == std::string::npos || dash < 4 || dash > 13 ||
            name.size() != dash + 7 || name.find_first_not_of("0123456789", 3) != dash)
            continue;
        const long pid = std::strtol(name.c_str() + 3, nullptr, 10);
        // Signal 0 only asks whether the process exists. Just ESRCH proves it gone; EPERM means
        // that it runs under another user, so its file stays.
        if (pid <= 0 || pid == getpid() || kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
        struct stat st;
        if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            unlink(it->path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

AtomicFile::~AtomicFile() { Discard(); }

// May be called repeatedly, since each member is reset to its empty state. The file is unlinked
// before its cleanup entry is dropped, so a process ending in between still has the entry.
void AtomicFile::Discard() {
    fd_.Reset();
    if (!tmp_.empty()) unlink(tmp_.c_str());
    tmp_.clear();
    if (cleanupSlot_ >= 0) UnregisterCleanup(cleanupSlot_);
    cleanupSlot_ = -1;
}

bool AtomicFile::Create(const OutputTarget& target, std::string& error, const fs::path& scratchDir) {
    Discard();
    target_ = target;
    auto fail = [&] {
        error = "cannot write " + target.requested.string() + ": " + std::strerror(errno);
        return false;
    };
    if (!target.stream) {
        fd_ = MakeTempIn(DirOf(target.path), tmp_);
        if (!fd_) return fail();
        cleanupSlot_ = RegisterCleanupFile(tmp_.c_str());
        return true;
    }
    // A stream's result has no name: nothing to remove if the process dies.
    const fs::path dir = ScratchDir(scratchDir);
    // Some file systems lack O_TMPFILE; the fallback makes a named file and unlinks it at once,
    // which leaves it reachable through fd_ alone.
    fd_ = UniqueFd(open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!fd_) {
        std::string named;
        fd_ = MakeTempIn(dir, named);
        if (!fd_) return fail();
        unlink(named.c_str());
    }
    return true;
}

bool AtomicFile::Commit(std::string& error) {
    auto fail = [&] {
        // The message is built before Discard, whose close and unlink could change errno.
        error = "cannot write " + target_.requested.string() + ": " + std::strerror(errno);
        Discard();
        return false;
    };
    // Reached when Create was not called or failed, or when Commit is called a second time.
    if (!fd_) {
        errno = EBADF;
        return fail();
    }
    if (target_.stream) {
        if (!CopyToStream(fd_.Get(), target_)) return fail();
        Discard();
        return true;
    }
    if (!CommitOnto(fd_.Get(), tmp_, target_)) return fail();
    tmp_.clear();  // it is the output now, synced: closing it can lose nothing
    Discard();
    return true;
}

bool WriteFileAtomically(const fs::path& path, std::string_view data, std::string& error) {
    OutputTarget target;
    if (!ResolveOutput(path, target, error)) return false;
    AtomicFile file;
    if (!file.Create(target, error)) return false;
    // Returning early is enough here: the destructor of file removes the temporary, and the target
    // has not been touched.
    if (!WriteAll(file.Fd(), data.data(), data.size())) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    return file.Commit(error);
}

}  // namespace qw
