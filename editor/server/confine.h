// Path confinement: the page names files relative to the editor's root,
// and nothing outside the root is read or written.
#pragma once
#include <filesystem>
#include <string>

namespace qw::editor {

// path lies in root or under it (both already resolved).
bool Under(const std::filesystem::path& path, const std::filesystem::path& root);

// A path the page names, relative to the root: resolved with every symlink
// followed, and refused (HttpError) outside the root.
std::filesystem::path Resolve(const std::filesystem::path& root, const std::string& relative);

}  // namespace qw::editor
