/*
 * Creates output directories on demand and remembers the ones that were missing before. Make
 * collects the missing ancestors first, creates them, then records each new one as a cleanup slot
 * and in made_. RemoveEmpty later works from made_, while the destructor only gives the slots back
 * and leaves the directories alone.
 */
#include "app/outdirs.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "qwlkrn/cleanup.h"

namespace qw {

namespace fs = std::filesystem;

OutputDirs::~OutputDirs() {
    for (int s : slots_) UnregisterCleanup(s);
}

bool OutputDirs::Make(const fs::path& dir, std::error_code& ec) {
    ec.clear();
    std::vector<fs::path> missing;  // the deepest first
    std::error_code e;
    // symlink_status does not follow links, so a dangling link counts as present and ends the
    // walk.
    for (fs::path p = dir; !p.empty() && !fs::exists(fs::symlink_status(p, e)); p = p.parent_path()) {
        missing.push_back(p);
        // A root is its own parent; without this the walk would never end.
        if (p == p.parent_path()) break;
    }
    if (missing.empty()) return dir.empty() || fs::is_directory(dir, e);
    fs::create_directories(dir, ec);
    std::vector<fs::path> made;  // by this call, the deepest first
    for (const fs::path& p : missing)
        if (fs::is_directory(p, e)) made.push_back(p);
    if (ec || !fs::is_directory(dir, e)) {
        // rmdir refuses a directory with something in it, so each parent must come after its
        // children.
        for (const fs::path& d : made) rmdir(d.c_str());
        return false;
    }
    // Registered outermost first: RunCleanup removes inner ones first itself.
    for (auto it = made.rbegin(); it != made.rend(); ++it) slots_.push_back(RegisterCleanupEmptyDir(it->c_str()));
    made_.insert(made_.end(), made.begin(), made.end());
    return true;
}

void OutputDirs::RemoveEmpty() const {
    // The deepest first, whichever call made them.
    std::vector<fs::path> dirs = made_;
    // Depth is the number of path components: a/b/c (3) goes before a/b (2).
    std::stable_sort(dirs.begin(), dirs.end(), [](const fs::path& a, const fs::path& b) {
        return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    for (const fs::path& d : dirs) rmdir(d.c_str());
}

}  // namespace qw
