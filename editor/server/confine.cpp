#include "editor/server/confine.h"

#include <algorithm>

#include "editor/server/refusal.h"

namespace fs = std::filesystem;

namespace qw::editor {

bool Under(const fs::path& path, const fs::path& root) {
    auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return r == root.end();
}

fs::path Resolve(const fs::path& root, const std::string& relative) {
    if (relative.empty()) throw HttpError{400, "no path given"};
    if (relative.size() > 4096 || relative.find('\0') != std::string::npos)
        throw HttpError{400, "the path is not a file name"};
    fs::path rel(relative);
    if (rel.is_absolute()) throw HttpError{403, "the path must be relative to the root " + root.string()};
    std::error_code ec;
    fs::path p = fs::weakly_canonical(root / rel, ec);
    if (ec) throw HttpError{400, "the path " + relative + " cannot be resolved: " + ec.message()};
    if (!Under(p, root)) throw HttpError{403, "the path " + relative + " lies outside the root " + root.string()};
    return p;
}

}  // namespace qw::editor
