// Path confinement: the page names files relative to the editor's root,
// and nothing outside the root is read or written.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "base/unique_fd.h"
#include "editor/server/session.h"

namespace qw::editor {

// path lies in root or under it (both already resolved).
bool Under(const std::filesystem::path& path, const std::filesystem::path& root);

// A path the page names, relative to the root or absolute under it:
// resolved with every symlink followed, and refused (HttpError) outside the
// root.
std::filesystem::path Resolve(const std::filesystem::path& root, const std::string& relative);

// The one way the editor writes a file: at the moment of writing, the
// file's directory is opened from the root part by part, none of them a
// symbolic link (openat with O_NOFOLLOW), and the file's name in it must not
// be a link either; for a save over the document's own file, the file there
// must still be the one the editor opened or last saved (device and inode),
// or be gone. Refused with a clear message, nothing written. The session
// writes through the opened directory (SaveTarget).
class ConfinedWriter {
public:
    // path: resolved and under root (Resolve). expect: the file that path
    // must still be, when it exists.
    bool Open(const std::filesystem::path& root, const std::filesystem::path& path, std::optional<FileId> expect,
              std::string& error);
    const SaveTarget& Target() const { return target_; }

private:
    UniqueFd dir_;
    SaveTarget target_;
};

}  // namespace qw::editor
