// Real processes for the tests that run the programs: start one with its
// own redirections and environment, wait for its status, read what it
// wrote. The command-line tests (cli_support.h) and the editor's server
// tests build on these.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qwtest {

// Where the build puts the programs (qwfx, qwfx-test, makewav).
inline const std::filesystem::path kBin = QW_TEST_BIN_DIR;

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Starts program with the words args (args[0] is its argv[0], which need
// not name it); inChild runs in the new process just before the program
// starts (redirections, environment, limits).
inline pid_t Spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::function<void()>& inChild = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (inChild) inChild();
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Starts args[0] with args.
inline pid_t Spawn(const std::vector<std::string>& args, const std::function<void()>& inChild = {}) {
    return Spawn(args.at(0), args, inChild);
}

// A wait status as a shell gives it: the exit code, or 128 and the signal.
inline int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Waits for pid to end.
inline int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return ExitStatus(status);
}

// Waits for pid to end, at most about a minute; a process still running
// then is killed and -1 answered.
inline int WaitBounded(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 600; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return ExitStatus(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Redirects a descriptor of the new process to a file (created or
// emptied); for Spawn's inChild.
inline void RedirectTo(int fd, const std::filesystem::path& file) {
    const int f = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(f, fd);
    if (f != fd) close(f);
}

}  // namespace qwtest
