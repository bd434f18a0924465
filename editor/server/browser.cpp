#include "editor/server/browser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

extern char** environ;

namespace qw::editor {

void OpenBrowser(const std::string& url) {
    std::string found;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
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
    char* argv[] = {a0.data(), a1.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, found.c_str(), &fa, nullptr, argv, environ) == 0)
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    else
        std::cerr << "qwfx: the browser could not be started: open the address above in a browser\n";
    posix_spawn_file_actions_destroy(&fa);
}

}  // namespace qw::editor
