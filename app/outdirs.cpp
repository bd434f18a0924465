/*
 * Make walks up from the wanted directory to find the missing levels, has them all created, and
 * keeps in made_ those that then exist, for RemoveEmpty and the cleanup slots.
 */
#include "app/outdirs.h"

#include <unistd.h>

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
    for (fs::path p = dir; !p.empty() && !fs::exists(fs::symlink_status(p, e)); p = p.parent_path()) {
        missing.push_back(p);
        // The root is its own parent, so the walk would not end without this.
        if (p == p.parent_path()) break;
    }
    if (missing.empty()) return dir.empty() || fs::is_directory(dir, e);
    fs::create_directories(dir, ec);
    // Runs even with ec set, since some levels may have been made before the failure.
    for (const fs::path& p : missing)
        if (fs::is_directory(p, e)) made_.push_back(p);
    if (ec || !fs::is_directory(dir, e)) {
        RemoveEmpty();
        made_.clear();
        return false;
    }
    // Registered outermost first: RunCleanup removes inner ones first itself.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) slots_.push_back(RegisterCleanupEmptyDir(it->c_str()));
    return true;
}

void OutputDirs::RemoveEmpty() const {
    // rmdir refuses a directory with anything in it, so written outputs stay.
    for (const fs::path& d : made_) rmdir(d.c_str());
}

}  // namespace qw
