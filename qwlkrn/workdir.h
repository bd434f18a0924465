// A private temporary directory that holds one document's working data file,
// its undo snapshots and the plug-in's own work files. It is made with mode
// 0700 and removed with everything in it when the object goes, through a
// descriptor kept from its making (a symbolic link put in its place is never
// followed). It records which process made it (kWorkDirOwnerFile), so that a
// later run can remove it when that process was killed without a chance to
// clean up (RemoveStaleWorkDirs).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qw {

// The longest name of a file that is opened in a work directory through
// the platform's open-file record, whose path holds at most 127 bytes and
// its NUL: the plug-in's delay file QUILLWRK.TMP (the working data file is
// work.dat).
constexpr size_t kLongestWorkFileName = 12;

class WorkDir {
public:
    // Makes a new directory "qwfx-XXXXXX" under root ($TMPDIR or /tmp when
    // root is empty). nullptr with a one-line error on failure; a root so
    // deep that a file of kLongestWorkFileName bytes in the new directory
    // would not fit the open-file record is refused before anything is
    // made.
    static std::unique_ptr<WorkDir> Make(const std::filesystem::path& root, std::string& error);
    // Takes over the work directory of a process that has ended (one of
    // EndedWorkDirs): this process is its owner from now on, and it goes
    // when the object goes. nullptr with an error when it is not such a
    // directory.
    static std::unique_ptr<WorkDir> Adopt(const std::filesystem::path& dir, std::string& error);
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Makes sure that the file behind fd has its bytes [offset, offset + len)
    // allocated on disk (posix_fallocate), so that later writes there cannot
    // fail for want of space. Returns 0 or an errno value (ENOSPC when the
    // disk, or the test cap below, has no room). The file's size is left as
    // it was when the reservation fails.
    int Reserve(int fd, off_t offset, off_t len) const;

    // Bytes taken by the regular files in the directory (their sizes), but
    // for the owner file.
    uint64_t UsedBytes() const;

    // An interrupt no longer removes the directory (RunCleanup): it holds
    // work that a later run can recover. It still goes with the object.
    void KeepOnInterrupt();
    // The directory stays when the object goes (its work is left for a
    // later run to recover).
    void Leave() { leave_ = true; }

private:
    WorkDir() = default;
    std::filesystem::path path_;
    int parentFd_ = -1, dirFd_ = -1;
    int cleanupSlot_ = -1;
    bool leave_ = false;
};

// The file in each work directory that names the process that made it: its
// id, its start time (from /proc), the boot, the process-id namespace and
// the host it ran on.
inline constexpr const char* kWorkDirOwnerFile = "qwfx-owner";

// Removes the work directories under root ($TMPDIR or /tmp when empty) that
// belong to processes that no longer exist: only entries named qwfx-XXXXXX,
// owned by this user, that are directories themselves (a symbolic link is
// never followed) and whose owner file names a process of this host that
// has ended (no such process id, or one with another start time, or the
// machine has been restarted since). Directories without an owner file, of
// another host or process-id namespace, or judged while /proc cannot be
// read, are kept. Returns how many were removed.
// A directory that holds kUnsavedWorkFile is kept too: it holds work that
// was not saved (qwlkrn/journal.h), which only the person can give up.
int RemoveStaleWorkDirs(const std::filesystem::path& root = {});

// How many reservations (WorkDir::Reserve) in this process the disk refused
// for want of room (ENOSPC, EDQUOT, or the test cap below): a front end
// tells a full disk, which may have room another time, from a limit of the
// working data's format, which the plug-in reports alike.
uint64_t RoomRefusals();

// A work directory that holds this file holds unsaved work.
inline constexpr const char* kUnsavedWorkFile = "unsaved";

// The work directories under root ($TMPDIR or /tmp when empty) whose
// process has surely ended, judged as RemoveStaleWorkDirs judges them.
std::vector<std::filesystem::path> EndedWorkDirs(const std::filesystem::path& root = {});

namespace testhooks {
// Caps the bytes that the files of any one work directory may take: a
// reservation that would pass the cap fails with ENOSPC, as on a full disk.
// 0 removes the cap. For tests only.
void SetWorkDirCap(uint64_t bytes);
uint64_t WorkDirCap();
}  // namespace testhooks

}  // namespace qw
