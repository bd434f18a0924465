#include "app/batch.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/executable_path.h"
#include "qwlusr/progress_display.h"

namespace fs = std::filesystem;

namespace qw {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

int Usage(const std::string& text) {
    std::cerr << "qwfx: error: " << text << "\n";
    std::cerr << "Run 'qwfx apply --help' for usage.\n";
    return kExitUsage;
}

// The options of apply that take a value (the value may also follow '=').
bool TakesValue(const std::string& opt) {
    static const std::set<std::string> names = {"--select", "--channel", "--cursor", "--preset", "--set",
                                                "--seed",   "-o",        "--output", "--output-dir", "-j",
                                                "--jobs"};
    return names.count(opt) > 0;
}

struct Batch {
    std::string operation;
    std::vector<fs::path> inputs;
    fs::path outputDir;
    unsigned jobs = 0;
    std::vector<std::string> passOn;  // options for each run, as given
};

bool ParseJobs(const std::string& text, unsigned& jobs) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno || end == text.c_str() || *end || v < 1 || v > 1024) return false;
    jobs = (unsigned)v;
    return true;
}

int Parse(int argc, char** argv, Batch& b) {
    std::vector<std::string> positional;
    bool onlyPositional = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (onlyPositional || a.empty() || a[0] != '-' || a == "-") {
            positional.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyPositional = true;
            continue;
        }
        std::string name = a, value;
        bool hasValue = false;
        if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            hasValue = true;
        } else if (a.size() > 2 && a[0] == '-' && a[1] != '-' && TakesValue(a.substr(0, 2))) {
            name = a.substr(0, 2);  // -j4, -oFILE
            value = a.substr(2);
            hasValue = true;
        }
        if (TakesValue(name) && !hasValue) {
            if (i + 1 >= argc) return Usage(name + " needs a value");
            value = argv[++i];
        }
        if (name == "-o" || name == "--output")
            return Usage("a run on several files writes to --output-dir DIR, not to -o");
        if (name == "--output-dir") b.outputDir = value;
        else if (name == "-j" || name == "--jobs") {
            if (!ParseJobs(value, b.jobs)) return Usage(name + " " + value + ": expected a number of processes from 1");
        } else if (TakesValue(name)) {
            b.passOn.push_back(name);
            b.passOn.push_back(value);
        } else {
            b.passOn.push_back(a);
        }
    }
    if (positional.empty()) return Usage("apply needs an operation and input files");
    b.operation = positional[0];
    for (size_t k = 1; k < positional.size(); ++k) {
        if (positional[k] == ":") return Usage("a run on several files takes one operation");
        b.inputs.emplace_back(positional[k]);
    }
    if (b.inputs.empty()) return Usage("apply " + b.operation + " --output-dir needs at least one input file");
    if (b.outputDir.empty()) return Usage("--output-dir needs a directory");
    if (b.jobs == 0) b.jobs = std::max(1u, std::thread::hardware_concurrency());
    return 0;
}

// One input's run.
struct Job {
    fs::path input, output;
    pid_t pid = -1;
    int log = -1;  // the run's standard error
    int status = -1;
    std::string errorLine;
};

std::string ReadAll(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
    return text;
}

// The run's own message: its last error line, or its last line.
std::string ErrorLine(const std::string& text) {
    std::string last, lastError;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? text.size() : nl + 1;
        if (line.empty()) continue;
        // Progress lines end in carriage returns; keep what follows the last.
        if (size_t cr = line.rfind('\r'); cr != std::string::npos) line = line.substr(cr + 1);
        if (line.empty()) continue;
        last = line;
        if (line.rfind("qwfx: error: ", 0) == 0 || line.rfind("qwfx: interrupted: ", 0) == 0) lastError = line;
    }
    const std::string& l = lastError.empty() ? last : lastError;
    if (l.rfind("qwfx: error: ", 0) == 0) return l.substr(13);
    if (l.rfind("qwfx: ", 0) == 0) return l.substr(6);
    return l;
}

bool Start(const std::string& self, const Batch& b, Job& job, std::string& error) {
    job.log = memfd_create("qwfx-batch-log", MFD_CLOEXEC);
    if (job.log < 0) {
        error = std::string("cannot make a log for a run: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> args = {self, "apply", b.operation, job.input.string(), "-o", job.output.string()};
    args.insert(args.end(), b.passOn.begin(), b.passOn.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::cout.flush();
    std::fflush(nullptr);
    job.pid = fork();
    if (job.pid < 0) {
        error = std::string("cannot start a run: ") + std::strerror(errno);
        close(job.log);
        job.log = -1;
        return false;
    }
    if (job.pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
            dup2(devnull, STDOUT_FILENO);
        }
        dup2(job.log, STDERR_FILENO);
        execv(argv[0], argv.data());
        std::fprintf(stderr, "qwfx: error: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(kExitFailed);
    }
    return true;
}

void Finish(Job& job, int st) {
    if (WIFEXITED(st)) job.status = WEXITSTATUS(st);
    else job.status = WTERMSIG(st) == SIGINT ? kExitInterrupted : kExitFailed;
    job.errorLine = ErrorLine(ReadAll(job.log));
    if (!WIFEXITED(st) && job.errorLine.empty()) job.errorLine = std::string("ended by ") + strsignal(WTERMSIG(st));
    close(job.log);
    job.log = -1;
}

}  // namespace

bool IsBatchRun(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") break;
        if (a == "--output-dir" || a.rfind("--output-dir=", 0) == 0) return true;
    }
    return false;
}

int RunBatch(int argc, char** argv) {
    Batch b;
    if (int s = Parse(argc, argv, b)) return s;

    std::error_code ec;
    // Each output is DIR/<input's name>: two inputs of one name, or an input
    // that would be written over, are refused before anything runs.
    std::vector<Job> jobs;
    std::map<std::string, fs::path> names;
    for (const fs::path& in : b.inputs) {
        std::string name = in.filename().string();
        if (name.empty() || name == "." || name == "..") return Usage(in.string() + " is not a file name");
        if (auto it = names.find(name); it != names.end())
            return Usage(it->second.string() + " and " + in.string() + " would both be written to " +
                         (b.outputDir / name).string());
        names.emplace(name, in);
        Job job;
        job.input = in;
        job.output = b.outputDir / name;
        if (fs::exists(in, ec) && fs::equivalent(in, job.output, ec))
            return Usage(in.string() + " would be written over: choose another --output-dir");
        jobs.push_back(std::move(job));
    }

    fs::create_directories(b.outputDir, ec);
    if (!fs::is_directory(b.outputDir, ec)) return Usage("--output-dir " + b.outputDir.string() + " is not a directory");

    // Each file's run is this same program, by its own path: never one
    // that argv[0] would name in the current directory.
    std::string self;
    {
        std::string selfError;
        std::optional<fs::path> exe = ExecutablePath(selfError);
        if (!exe) {
            std::cerr << "qwfx: error: " << selfError << "\n";
            return kExitFailed;
        }
        self = exe->string();
    }

    size_t next = 0, running = 0;
    std::map<pid_t, Job*> byPid;
    bool stopped = false;
    while (next < jobs.size() || running > 0) {
        if (StopRequested()) stopped = true;
        while (!stopped && running < b.jobs && next < jobs.size()) {
            Job& job = jobs[next++];
            std::string error;
            if (!Start(self, b, job, error)) {
                job.status = kExitFailed;
                job.errorLine = error;
                continue;
            }
            byPid[job.pid] = &job;
            ++running;
        }
        if (running == 0) break;
        int st = 0;
        pid_t pid = waitpid(-1, &st, 0);
        if (pid < 0) {
            if (errno == EINTR) continue;
            break;
        }
        auto it = byPid.find(pid);
        if (it == byPid.end()) continue;
        Finish(*it->second, st);
        byPid.erase(it);
        --running;
    }

    int worst = 0;
    size_t done = 0, failed = 0, skipped = 0;
    size_t w = 0;
    for (const Job& j : jobs) w = std::max(w, j.input.string().size());
    for (const Job& j : jobs) {
        if (j.status < 0) {
            ++skipped;
            std::printf("  %-7s %-*s  not run: interrupted\n", "skipped", (int)w, j.input.c_str());
            continue;
        }
        if (j.status == 0) {
            ++done;
            std::printf("  %-7s %-*s  -> %s\n", "ok", (int)w, j.input.c_str(), j.output.c_str());
            continue;
        }
        ++failed;
        worst = std::max(worst, j.status);
        std::printf("  %-7s %-*s  %s\n", j.status == kExitInterrupted ? "stopped" : "failed", (int)w,
                    j.input.c_str(), j.errorLine.c_str());
    }
    if (skipped) worst = kExitInterrupted;
    std::printf("%zu of %zu files done", done, jobs.size());
    if (failed) std::printf(", %zu failed", failed);
    if (skipped) std::printf(", %zu not run", skipped);
    std::printf("\n");
    std::fflush(stdout);
    return worst;
}

}  // namespace qw
