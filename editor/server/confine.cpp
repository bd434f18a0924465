/*
 * Keeps file access inside a root directory in two stages. Resolve turns a name from a request
 * into a canonical path and refuses it if it leads outside. ConfinedWriter::Open then walks that
 * path again just before a write, because directories and links may have changed in between. It
 * writes nothing itself: it leaves an open directory and a file name for the code that does.
 */
#include "editor/server/confine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "editor/server/names.h"
#include "editor/server/refusal.h"

namespace fs = std::filesystem;

namespace qw::editor {

// Compares whole parts, not characters: /srv/ab is not under /srv/a, as "ab" differs from "a". The
// root itself counts as under. A root ending in a slash would have an empty last part and match
// nothing below it.
bool Under(const fs::path& path, const fs::path& root) {
    auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return r == root.end();
}

namespace {

// The path on disk that relative names: each part as given when it exists,
// else the entry of its directory that is shown as that part (a name that
// is not UTF-8, as the page has it from the list of files).
fs::path OnDisk(const fs::path& root, const fs::path& relative) {
    fs::path at = root;
    for (const fs::path& part : relative) {
        std::error_code ec;
        fs::path next = at / part;
        // symlink_status looks at the link itself, so a dangling link counts as existing. A name
        // found as given wins over one that is only shown that way.
        if (!fs::exists(fs::symlink_status(next, ec)) && part != "." && part != "..") {
            // If the directory cannot be read or nothing matches, the part stays as given, which
            // lets a new file be named.
            for (auto it = fs::directory_iterator(at, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
                const std::string name = it->path().filename().string();
                if (!IsUtf8(name) && ShownText(name) == part.string()) {
                    next = it->path();
                    break;
                }
            }
        }
        at = std::move(next);
    }
    return at;
}

}  // namespace

fs::path Resolve(const fs::path& root, const std::string& relative) {
    if (relative.empty()) throw HttpError{400, "no path given"};
    // A NUL would end the name early in a system call, which would then see another path than the
    // one checked.
    if (relative.size() > 4096 || relative.find('\0') != std::string::npos)
        throw HttpError{400, "the path is not a file name"};
    fs::path rel(relative);
    // An absolute path is taken as the part of it under the root; one
    // elsewhere is resolved as it is, and so refused below.
    if (rel.is_absolute() && Under(rel.lexically_normal(), root))
        rel = rel.lexically_normal().lexically_relative(root);
    std::error_code ec;
    // Accepts a path whose last parts do not exist yet. The test against the root must follow it:
    // with root /srv/a, "../b" becomes /srv/b and is refused only then.
    fs::path p = fs::weakly_canonical(rel.is_absolute() ? rel : OnDisk(root, rel), ec);
    if (ec) throw HttpError{400, "the path " + relative + " cannot be resolved: " + ec.message()};
    if (!Under(p, root)) throw HttpError{403, "the path " + relative + " lies outside the root " + root.string()};
    return p;
}

bool ConfinedWriter::Open(const fs::path& root, const fs::path& path, std::optional<FileId> expect,
                          std::string& error) {
    const std::string shown = path.string();
    auto refuse = [&](const std::string& why) {
        error = "cannot write " + shown + ": " + why + "; nothing was written";
        return false;
    };
    if (!Under(path, root) || path == root || !path.has_filename()) return refuse("it does not lie under the root");
    UniqueFd dir(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return refuse("the root cannot be opened (" + std::string(std::strerror(errno)) + ")");
    // For a file directly in the root this is ".", which the loop skips; for /srv/a/b/c.wav under
    // /srv/a it is "b".
    const fs::path inside = path.parent_path().lexically_relative(root);
    for (const fs::path& part : inside) {
        if (part == ".") continue;
        if (part == "..") return refuse("its directory lies outside the root");
        // O_NOFOLLOW guards only the last part of a path, hence one part per call, each opened
        // from the directory already held.
        UniqueFd next(openat(dir.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            return refuse(errno == ELOOP || errno == ENOTDIR
                              ? "the directory " + part.string() + " has become a symbolic link or no directory"
                              : "the directory " + part.string() + " cannot be opened (" + std::strerror(errno) + ")");
        dir = std::move(next);
    }
    const std::string name = path.filename().string();
    struct stat st;
    // Without AT_SYMLINK_NOFOLLOW the call would describe the link's target and the link test
    // could not work. A missing file (ENOENT) is accepted.
    if (fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return refuse("it is a symbolic link, and the editor writes no file through a link");
        // A file renamed over this one has another inode and is refused; one changed in place
        // keeps its inode and passes. Without expect, an existing file is accepted.
        if (expect && !(FileId{(uint64_t)st.st_dev, (uint64_t)st.st_ino} == *expect))
            return refuse("the file was replaced since the editor opened or saved it (save under another name)");
    } else if (errno != ENOENT) {
        return refuse(std::strerror(errno));
    }
    dir_ = std::move(dir);
    // The target borrows the descriptor that dir_ owns, so this object must outlive the write.
    target_ = {dir_.Get(), name, path};
    return true;
}

}  // namespace qw::editor
