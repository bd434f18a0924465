// The path of the running qwfx, for finding its plug-in beside it and for the
// runs that a batch starts of itself. Never the current directory by
// default: a program that cannot tell where it is refuses.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace qw {

// Where the path is looked for, in this order.
struct ExecutableSources {
    // The kernel's link to the running program; missing in some chroots and
    // sandboxes (no /proc).
    std::filesystem::path procExe = "/proc/self/exe";
    // The name the program was started with. With a '/' it is a path
    // (relative ones are taken from the current directory, as the exec that
    // started the program took it); without one it is looked for along path.
    std::string argv0;
    // The PATH variable's value: its empty and relative entries are skipped
    // (they name the current directory, not a place the program was
    // installed in). Unset: no search.
    std::optional<std::string> path;
};

// The program's absolute path with every symbolic link resolved; nothing
// (and a one-line error naming what was tried) when none of the sources
// gives one.
std::optional<std::filesystem::path> FindExecutablePath(const ExecutableSources& sources, std::string& error);

// FindExecutablePath with this process's sources: /proc/self/exe, argv[0]
// and $PATH.
std::optional<std::filesystem::path> ExecutablePath(std::string& error);

// A file that is installed with qwfx (the plug-in, the editor's module): the
// one beside the program when it is there (the build tree), else the one in
// ../lib/qwfx (the installed layout). Empty, and error set, when the
// program's own path cannot be told; what must be found there is named in
// error by what (such as "its plug-in").
std::filesystem::path InstalledFile(const std::string& name, const std::string& what, std::string& error);

namespace testhooks {
// Makes ExecutablePath look for the kernel's link at another place (a path
// that does not exist: /proc is missing). For the test build of qwfx only.
void SetProcExePath(std::filesystem::path path);
}  // namespace testhooks

}  // namespace qw
