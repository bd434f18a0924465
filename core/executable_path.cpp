/*
 * Finds the running program and, from its directory, the files installed with it. ExecutablePath
 * gathers the sources from the process and FindExecutablePath tries them in turn: the kernel's
 * link, then the start name as a path or along PATH. InstalledFile builds on that result. Failures
 * come back as an empty result with error set, and the file system calls take an error_code.
 */
#include "core/executable_path.h"

#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace qw {

namespace {

fs::path g_procExe = "/proc/self/exe";

// The file at p, made absolute with its links resolved, when it is a regular
// file that may be executed.
std::optional<fs::path> Runnable(const fs::path& p) {
    std::error_code ec;
    fs::path real = fs::canonical(p, ec);
    // Directories usually have the execute bit as well, so access alone would let them through.
    if (ec || !fs::is_regular_file(real, ec) || access(real.c_str(), X_OK) != 0) return std::nullopt;
    return real;
}

}  // namespace

std::optional<fs::path> FindExecutablePath(const ExecutableSources& s, std::string& error) {
    std::error_code ec;
    fs::path exe = fs::read_symlink(s.procExe, ec);
    // The link's target is taken as the kernel gives it, without a check that the file is still
    // there.
    if (!ec && exe.is_absolute()) return exe;

    const std::string& name = s.argv0;
    // A name with a slash is never looked up along PATH, just as a shell would treat it; when it
    // fails the search ends here.
    if (name.find('/') != std::string::npos) {
        if (auto p = Runnable(fs::absolute(name, ec))) return p;
        error = "cannot tell where qwfx is: " + s.procExe.string() + " cannot be read and " + name +
                " (the name it was started with) is not a program";
        return std::nullopt;
    }
    if (!name.empty() && s.path) {
        const std::string& path = *s.path;
        // The condition allows start == size, which is an empty last entry. The last pass sets
        // start to size + 1 and ends the loop; in "/a::/b" the entry between the colons is empty
        // and skipped.
        for (size_t start = 0; start <= path.size();) {
            size_t end = path.find(':', start);
            if (end == std::string::npos) end = path.size();
            const fs::path dir = path.substr(start, end - start);
            start = end + 1;
            if (dir.empty() || !dir.is_absolute()) continue;
            if (auto p = Runnable(dir / name)) return p;
        }
    }
    error = "cannot tell where qwfx is: " + s.procExe.string() + " cannot be read and " +
            (name.empty() ? std::string("the program has no name")
                          : "'" + name + "' (the name it was started with) is in no absolute directory of PATH") +
            "; start it by its full path";
    return std::nullopt;
}

std::optional<fs::path> ExecutablePath(std::string& error) {
    ExecutableSources s;
    s.procExe = g_procExe;
    s.argv0 = program_invocation_name ? program_invocation_name : "";
    if (const char* p = std::getenv("PATH")) s.path = p;
    return FindExecutablePath(s, error);
}

fs::path InstalledFile(const std::string& name, const std::string& what, std::string& error) {
    std::optional<fs::path> exe = ExecutablePath(error);
    if (!exe) {
        error += " (" + what + " is found beside it)";
        return {};
    }
    const fs::path dir = exe->parent_path();
    fs::path beside = dir / name;
    std::error_code ec;
    if (fs::exists(beside, ec)) return beside;
    // Returned without a check that it exists, so the caller learns of a missing file when it uses
    // the path. For /usr/bin/qwfx this is /usr/bin/../lib/qwfx/ and the name.
    return dir / ".." / "lib" / "qwfx" / name;
}

namespace testhooks {
void SetProcExePath(fs::path path) { g_procExe = std::move(path); }
}  // namespace testhooks

}  // namespace qw
