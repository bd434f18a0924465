/*
 * Writes a small HTML page that forwards to an address, and starts the desktop's opener on a URL.
 * The caller makes the page, passes its file URL to OpenBrowser and later removes the page. Make
 * and Remove share the directory's path under a mutex, since the removal may come from another
 * thread.
 */
#include "editor/server/browser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace qw::editor {

bool StartPage::Make(const std::string& url, std::string& error) {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    // mkdtemp replaces the six X in this string in place, so dir holds the real name afterwards.
    std::string dir = (fs::temp_directory_path(ec) / "qwfx.start-XXXXXX").string();
    if (!mkdtemp(dir.data())) {  // 0700
        error = std::string("no directory for the start page: ") + std::strerror(errno);
        return false;
    }
    // Set before the file is written, so that Remove also clears up after a failed write.
    dir_ = dir;
    file_ = dir_ / "start.html";
    // O_EXCL makes the open fail if the name already exists, even as a link.
    const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const std::string html = "<!doctype html><meta charset=utf-8><title>qwfx</title>"
                             "<meta http-equiv=refresh content=\"0; url=" + url + "\">"
                             "<p><a href=\"" + url + "\">Open the editor</a>\n";
    const bool ok = fd >= 0 && write(fd, html.data(), html.size()) == (ssize_t)html.size();
    if (fd >= 0) close(fd);
    if (!ok) error = "the start page could not be written";
    return ok;
}

void StartPage::Remove() {
    std::lock_guard lock(mutex_);
    // An empty dir_ means nothing was made or it is already gone, so repeated calls, the
    // destructor's included, do nothing.
    if (dir_.empty()) return;
    std::error_code ec;
    fs::remove_all(dir_, ec);
    dir_.clear();
}

void OpenBrowser(const std::string& url) {
    std::string found;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    // The first match in PATH order wins; an empty entry, as in "/a::/b", is skipped.
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && access((d + "/xdg-open").c_str(), X_OK) == 0) {
            found = d + "/xdg-open";
            break;
        }
    if (found.empty()) {
        std::cerr << "qwfx: no xdg-open here: open the address above in a browser\n";
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::string a0 = found, a1 = url;
    // The URL is one argument of its own with no shell between, so it needs no quoting.
    char* argv[] = {a0.data(), a1.data(), nullptr};
    pid_t pid = 0;
    // The detached thread reaps the child, which would otherwise stay a zombie, without holding up
    // the caller.
    if (posix_spawn(&pid, found.c_str(), &fa, nullptr, argv, environ) == 0)
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    else
        std::cerr << "qwfx: the browser could not be started: open the address above in a browser\n";
    posix_spawn_file_actions_destroy(&fa);
}

}  // namespace qw::editor
