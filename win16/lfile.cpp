// Files: OpenFile and its open-file record, and the _lread family, over POSIX
// file descriptors.
//
// An HFILE is a small number that indexes this layer's handle table; the
// table owns the descriptors. Handles 0 to 4 are never given out (they were
// the standard devices on the original platform), so that the value 1 that
// OpenFile answers for OF_DELETE and OF_EXIST never names an open file.
//
// Far buffers are resolved through the selector table with their byte count,
// so a read or write that would pass the end of its buffer is a protection
// fault, never an overrun. Far pointers are resolved before any work starts,
// outside the exception guards, so that a fault handler sees its fault.
#include "win16/lfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "win16/faults.h"
#include "win16/selector_table.h"

namespace {

constexpr HFILE kFirstHandle = 5;
constexpr int kMaxOpenFiles = 250;

using qw::UniqueFd;

class HandleTable {
public:
    // The handle now owning fd, or 0 when the table is full. base: the
    // byte of the file that the handle shows as position 0.
    HFILE Add(UniqueFd fd, off_t base = 0) {
        for (int i = 0; i < kMaxOpenFiles; ++i) {
            if (!slots_[static_cast<size_t>(i)]) {
                slots_[static_cast<size_t>(i)] = std::move(fd);
                bases_[static_cast<size_t>(i)] = base;
                ++count_;
                return (HFILE)(kFirstHandle + i);
            }
        }
        return 0;
    }
    // The descriptor behind an open handle, or -1.
    int Fd(HFILE h) const {
        int i = h - kFirstHandle;
        if (i < 0 || i >= kMaxOpenFiles || !slots_[static_cast<size_t>(i)]) return -1;
        return slots_[static_cast<size_t>(i)].Get();
    }
    off_t Base(HFILE h) const {
        int i = h - kFirstHandle;
        return (i < 0 || i >= kMaxOpenFiles) ? 0 : bases_[static_cast<size_t>(i)];
    }
    // Closes an open handle; false when it is not one.
    bool Close(HFILE h) {
        int i = h - kFirstHandle;
        if (i < 0 || i >= kMaxOpenFiles || !slots_[static_cast<size_t>(i)]) return false;
        slots_[static_cast<size_t>(i)].Reset();
        --count_;
        return true;
    }
    DWORD Count() const { return count_; }
    bool Full() const { return count_ >= (DWORD)kMaxOpenFiles; }

private:
    std::array<UniqueFd, kMaxOpenFiles> slots_;
    std::array<off_t, kMaxOpenFiles> bases_{};
    DWORD count_ = 0;
};

// Files whose data starts after a header of the host's (SetFileBase).
struct FileBase {
    dev_t dev;
    ino_t ino;
    off_t base;
};
std::vector<FileBase>& FileBases() {
    static std::vector<FileBase> bases;
    return bases;
}

off_t BaseOf(int fd) {
    if (FileBases().empty()) return 0;
    struct stat st;
    if (::fstat(fd, &st) != 0) return 0;
    for (const FileBase& b : FileBases())
        if (b.dev == st.st_dev && b.ino == st.st_ino) return b.base;
    return 0;
}

// Files whose handles the host is told of (SetFileOpenHook).
struct OpenHook {
    dev_t dev;
    ino_t ino;
    void (*hook)(void*);
    void* context;
};
std::vector<OpenHook>& OpenHooks() {
    static std::vector<OpenHook> hooks;
    return hooks;
}

void RunOpenHook(int fd) {
    if (OpenHooks().empty()) return;
    struct stat st;
    if (::fstat(fd, &st) != 0) return;
    for (const OpenHook& h : OpenHooks())
        if (h.dev == st.st_dev && h.ino == st.st_ino) return h.hook(h.context);
}

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

WORD ErrnoToOfErr(int err) {
    switch (err) {
        case ENOENT: return OFERR_NOT_FOUND;
        case ENOTDIR:
        case ELOOP: return OFERR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return OFERR_TOO_MANY_OPEN;
        case ENAMETOOLONG: return OFERR_BAD_PATH;
        default: return OFERR_ACCESS_DENIED;
    }
}

// "not found" when the file is missing, "path not found" when its directory is.
WORD MissingFileError(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return OFERR_NOT_FOUND;
    struct stat st;
    std::string dir = path.substr(0, slash);
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return OFERR_PATH_NOT_FOUND;
    return OFERR_NOT_FOUND;
}

WORD OpenError(int err, const std::string& path) {
    return err == ENOENT ? MissingFileError(path) : ErrnoToOfErr(err);
}

// The fully qualified form of a path: relative paths are taken from the
// current directory. Empty when the current directory cannot be had.
std::string FullPath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return std::string();
    std::string full = cwd;
    if (full.empty() || full.back() != '/') full += '/';
    full += path;
    return full;
}

void Fail(OFSTRUCT* of, WORD code) {
    of->cBytes = (BYTE)sizeof(OFSTRUCT);
    of->nErrCode = code;
}

void Succeed(OFSTRUCT* of, const std::string& full) {
    of->cBytes = (BYTE)sizeof(OFSTRUCT);
    of->fFixedDisk = 1;
    of->nErrCode = 0;
    of->reserved1 = 0;
    of->reserved2 = 0;
    std::memset(of->szPathName, 0, sizeof of->szPathName);
    std::memcpy(of->szPathName, full.data(), full.size());
}

// Opens path as a regular file; on failure returns an invalid fd and sets err
// to an OFERR code.
// O_NONBLOCK keeps a pipe or device in the path from stopping the open; it
// is cleared again once the file is known to be a regular one.
UniqueFd OpenRegular(const std::string& path, int flags, WORD* err) {
    UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (!fd) {
        *err = OpenError(errno, path);
        return fd;
    }
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK) != 0) {
        *err = OFERR_ACCESS_DENIED;
        return UniqueFd();
    }
    return fd;
}

HFILE OpenFileImpl(const char* pszName, OFSTRUCT* of, UINT wStyle) {
    // The name may lie inside the record itself (a delete from the record's
    // own szPathName), so it is copied before the record is touched.
    std::string name;
    if (wStyle & OF_REOPEN) {
        const void* nul = std::memchr(of->szPathName, 0, sizeof of->szPathName);
        if (!nul) {
            Fail(of, OFERR_BAD_PATH);
            return HFILE_ERROR;
        }
        name.assign(of->szPathName, (size_t)(static_cast<const char*>(nul) - of->szPathName));
    } else if (pszName) {
        name = pszName;
    }
    if (name.empty() || name.size() >= OFS_MAXPATHNAME) {
        Fail(of, OFERR_BAD_PATH);
        return HFILE_ERROR;
    }
    std::string full = FullPath(name);
    if (full.empty() || full.size() >= OFS_MAXPATHNAME) {
        Fail(of, OFERR_BAD_PATH);
        return HFILE_ERROR;
    }

    if (wStyle & OF_PARSE) {
        Succeed(of, full);
        return 0;
    }
    if (wStyle & OF_DELETE) {
        if (::unlink(full.c_str()) != 0) {
            Fail(of, OpenError(errno, full));
            return HFILE_ERROR;
        }
        Succeed(of, full);
        return 1;
    }

    int access = 0;
    switch (wStyle & 3) {
        case OF_READ: access = (wStyle & OF_CREATE) ? O_RDWR : O_RDONLY; break;
        case OF_WRITE: access = O_WRONLY; break;
        case OF_READWRITE: access = O_RDWR; break;
        default: Fail(of, OFERR_ACCESS_DENIED); return HFILE_ERROR;
    }
    int flags = access;
    if (wStyle & OF_CREATE) flags |= O_CREAT | O_TRUNC;

    if (!(wStyle & OF_EXIST) && Handles().Full()) {
        Fail(of, OFERR_TOO_MANY_OPEN);
        return HFILE_ERROR;
    }
    WORD err = 0;
    UniqueFd fd = OpenRegular(full, flags, &err);
    if (!fd) {
        Fail(of, err);
        return HFILE_ERROR;
    }
    if (wStyle & OF_EXIST) {
        fd.Reset();
        Succeed(of, full);
        return 1;
    }
    RunOpenHook(fd.Get());
    const off_t base = BaseOf(fd.Get());
    if (base != 0 && ::lseek(fd.Get(), base, SEEK_SET) != base) {
        Fail(of, OFERR_ACCESS_DENIED);
        return HFILE_ERROR;
    }
    HFILE h = Handles().Add(std::move(fd), base);
    if (h == 0) {
        Fail(of, OFERR_TOO_MANY_OPEN);
        return HFILE_ERROR;
    }
    Succeed(of, full);
    return h;
}

// Reads until cb bytes are done, the file ends, or an error; the bytes read,
// or -1 when an error came before any byte.
long ReadAll(int fd, BYTE* p, size_t cb) {
    size_t done = 0;
    while (done < cb) {
        ssize_t n = ::read(fd, p + done, cb - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done ? (long)done : -1;
        if (n == 0) break;
        done += (size_t)n;
    }
    return (long)done;
}

// Writes until cb bytes are done or an error (a full disk); the bytes
// written, or -1 when an error came before any byte.
long WriteAll(int fd, const BYTE* p, size_t cb) {
    size_t done = 0;
    while (done < cb) {
        ssize_t n = ::write(fd, p + done, cb - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done ? (long)done : -1;
        done += (size_t)n;
    }
    return (long)done;
}

}  // namespace

DWORD win16::CountOpenFiles() { return Handles().Count(); }

static DWORD g_cFailedTransfers = 0;

DWORD GetFailedTransfers() { return g_cFailedTransfers; }

HFILE OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT wStyle) {
    OFSTRUCT* of = MapSL(lpReOpenBuff, 1, "OpenFile record");
    bool fStrike = Win16FaultStrikes(FAULT_OPENFILE);
    const char* pszName = nullptr;
    if (!(wStyle & OF_REOPEN) && lpFileName) pszName = MapSZ(lpFileName, "OpenFile file name");
    if (fStrike) {
        Fail(of, OFERR_ACCESS_DENIED);
        return HFILE_ERROR;
    }
    try {
        return OpenFileImpl(pszName, of, wStyle);
    } catch (...) {
        Fail(of, OFERR_ACCESS_DENIED);
        return HFILE_ERROR;
    }
}

UINT _lread(HFILE hFile, LPVOID lpBuffer, UINT cbRead) {
    bool fFail = Win16FaultStrikes(FAULT_LREAD);
    bool fShort = Win16FaultStrikes(FAULT_LREAD_SHORT);
    int fd = Handles().Fd(hFile);
    if (fd < 0) {
        ++g_cFailedTransfers;
        return (UINT)HFILE_ERROR;
    }
    BYTE* p = static_cast<BYTE*>(ResolveFar(lpBuffer.raw, cbRead, true, "_lread buffer"));
    if (fFail || (fShort && cbRead != 0)) ++g_cFailedTransfers;
    if (fFail) return (UINT)HFILE_ERROR;
    if (fShort) cbRead /= 2;
    if (cbRead == 0) return 0;
    long n = ReadAll(fd, p, cbRead);
    if (n < 0) ++g_cFailedTransfers;
    return n < 0 ? (UINT)HFILE_ERROR : (UINT)n;
}

UINT _lwrite(HFILE hFile, LPCVOID lpBuffer, UINT cbWrite) {
    bool fFail = Win16FaultStrikes(FAULT_LWRITE);
    bool fShort = Win16FaultStrikes(FAULT_LWRITE_SHORT);
    int fd = Handles().Fd(hFile);
    if (fd < 0) {
        ++g_cFailedTransfers;
        return (UINT)HFILE_ERROR;
    }
    const BYTE* p = static_cast<const BYTE*>(ResolveFar(lpBuffer.raw, cbWrite, false, "_lwrite buffer"));
    if (fFail) {
        ++g_cFailedTransfers;
        return (UINT)HFILE_ERROR;
    }
    if (cbWrite == 0) {
        // As on the original platform, a write of no bytes sets the file's
        // size to the current position.
        off_t pos = ::lseek(fd, 0, SEEK_CUR);
        if (pos < 0 || ::ftruncate(fd, pos) != 0) {
            ++g_cFailedTransfers;
            return (UINT)HFILE_ERROR;
        }
        return 0;
    }
    if (fShort) {
        cbWrite /= 2;
        ++g_cFailedTransfers;
    }
    if (cbWrite == 0) return 0;
    long n = WriteAll(fd, p, cbWrite);
    if (!fShort && n != (long)cbWrite) ++g_cFailedTransfers;
    return n < 0 ? (UINT)HFILE_ERROR : (UINT)n;
}

LONG _llseek(HFILE hFile, LONG lOffset, SHORT nOrigin) {
    int fd = Handles().Fd(hFile);
    if (fd < 0) return -1;
    int whence;
    switch (nOrigin) {
        case 0: whence = SEEK_SET; break;
        case 1: whence = SEEK_CUR; break;
        case 2: whence = SEEK_END; break;
        default: return -1;
    }
    const off_t base = Handles().Base(hFile);
    off_t old = ::lseek(fd, 0, SEEK_CUR);
    off_t pos = ::lseek(fd, (off_t)lOffset + (whence == SEEK_SET ? base : 0), whence);
    if (pos < 0) return -1;
    pos -= base;
    if (pos < 0 || pos > (off_t)0x7FFFFFFF) {
        ::lseek(fd, old, SEEK_SET);
        return -1;
    }
    return (LONG)pos;
}

void SetFileBase(unsigned long long dev, unsigned long long ino, DWORD base) {
    auto& v = FileBases();
    for (auto it = v.begin(); it != v.end(); ++it)
        if ((unsigned long long)it->dev == dev && (unsigned long long)it->ino == ino) {
            v.erase(it);
            break;
        }
    if (base != 0) v.push_back(FileBase{(dev_t)dev, (ino_t)ino, (off_t)base});
}

void SetFileOpenHook(unsigned long long dev, unsigned long long ino, void (*hook)(void*), void* context) {
    auto& v = OpenHooks();
    for (auto it = v.begin(); it != v.end(); ++it)
        if ((unsigned long long)it->dev == dev && (unsigned long long)it->ino == ino) {
            v.erase(it);
            break;
        }
    if (hook) v.push_back(OpenHook{(dev_t)dev, (ino_t)ino, hook, context});
}

HFILE _lclose(HFILE hFile) { return Handles().Close(hFile) ? 0 : HFILE_ERROR; }
