#include "app/batch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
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
#include <string>
#include <thread>
#include <vector>

#include "app/errors.h"
#include "app/opnames.h"
#include "app/signals.h"
#include "app/outdirs.h"
#include "core/frontend.h"
#include "core/executable_path.h"
#include "qwlkrn/atomicfile.h"
#include "qwlkrn/cleanup.h"
#include "qwlkrn/workdir.h"
#include "qwlusr/progress_display.h"

namespace fs = std::filesystem;

namespace qw {

namespace {

int Usage(const std::string& text) { return UsageError(text, "apply"); }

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

// The signals that the program's handler turns into a stop request; they are
// held back while a run is started, so that every run that exists is one
// that a stop reaches.
sigset_t StopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : StopSignals()) sigaddset(&set, sig);
    return set;
}

bool Start(const std::string& self, const ApplyRequest& b, Job& job, std::string& error) {
    job.log = memfd_create("qwfx-batch-log", MFD_CLOEXEC);
    if (job.log < 0) {
        error = std::string("cannot make a log for a run: ") + std::strerror(errno);
        return false;
    }
    // Options first, each value joined to its name, then "--": a file name
    // that begins with '-' is a file name.
    std::vector<std::string> args = {self, "apply"};
    args.insert(args.end(), b.runWords.begin(), b.runWords.end());
    args.push_back("--output=" + job.output.string());
    args.push_back("--");
    args.push_back(b.run.steps[0].operation);
    args.push_back(job.input.string());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::cout.flush();
    std::fflush(nullptr);
    const sigset_t stops = StopSignalSet();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &stops, &before);
    job.pid = fork();
    if (job.pid < 0) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        error = std::string("cannot start a run: ") + std::strerror(errno);
        close(job.log);
        job.log = -1;
        return false;
    }
    if (job.pid == 0) {
        // A process group of its own: the batch forwards stops to it and, if
        // it must end at once, ends the whole group and waits for it.
        setpgid(0, 0);
        for (int sig : StopSignals()) {
            struct sigaction old;
            if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) signal(sig, SIG_DFL);
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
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
    setpgid(job.pid, job.pid);  // as the run does itself, whichever comes first
    RegisterChildGroup(job.pid);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return true;
}

// A name as the summary shows it: as it is, or quoted with escapes when it
// holds control characters (a newline would break the summary's lines).
std::string Shown(const std::string& name) {
    if (std::none_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; }))
        return name;
    std::string out = "$'";
    for (char ch : name) {
        const unsigned char c = (unsigned char)ch;
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out += ch;
                }
        }
    }
    return out + "'";
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty() || from == to) return;
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

// What a run that was killed (a crash, SIGKILL) could not remove: its work
// directory, and the hidden temporary file beside its output
// (".NAME.XXXXXX").
void RemoveLeftovers(const Job& job) {
    RemoveStaleWorkDirs();
    const fs::path dir = job.output.parent_path().empty() ? fs::path(".") : job.output.parent_path();
    const std::string prefix = TempFilePrefix(job.pid);
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        struct stat st;
        if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
            unlink(it->path().c_str());
    }
}

void Finish(Job& job, int st) {
    UnregisterChildGroup(job.pid);
    std::string log = ReadAll(job.log);
    ReplaceAll(log, job.input.string(), Shown(job.input.string()));
    ReplaceAll(log, job.output.string(), Shown(job.output.string()));
    job.errorLine = ErrorLine(log);
    if (WIFEXITED(st)) {
        job.status = WEXITSTATUS(st);
    } else {
        job.status = kExitFailed;
        RemoveLeftovers(job);
        if (job.errorLine.empty()) job.errorLine = std::string("ended by ") + strsignal(WTERMSIG(st));
    }
    close(job.log);
    job.log = -1;
}

bool Stopped(int status) { return IsSignalStatus(status); }

// Each input's job. Each output is DIR/<input's name>: two inputs of one
// name, or an input that would be written over, are refused before
// anything runs. 0, or the status of the usage error.
int PlanJobs(const ApplyRequest& b, std::vector<Job>& jobs) {
    std::error_code ec;
    std::map<std::string, fs::path> names;
    for (const fs::path& in : b.inputs) {
        std::string name = in.filename().string();
        if (name.empty() || name == "." || name == "..") return Usage(in.string() + " is not a file name");
        Job job;
        job.input = in;
        job.output = b.outputDir / name;
        const std::string& type = b.run.type;
        if (!type.empty()) job.output.replace_extension(type[0] == '.' ? type.substr(1) : type);
        name = job.output.filename().string();
        if (auto it = names.find(name); it != names.end())
            return Usage(it->second.string() + " and " + in.string() + " would both be written to " +
                         job.output.string());
        names.emplace(name, in);
        if (fs::exists(in, ec) && fs::equivalent(in, job.output, ec))
            return Usage(in.string() + " would be written over: choose another --output-dir");
        jobs.push_back(std::move(job));
    }
    return 0;
}

// The summary on standard output: each file with ok or its error, and the
// counts; the batch's status, the worst run's.
int Summarize(const std::vector<Job>& jobs) {
    int worst = 0;
    size_t done = 0, failed = 0, skipped = 0;
    size_t w = 0;
    for (const Job& j : jobs) w = std::max(w, Shown(j.input.string()).size());
    for (const Job& j : jobs) {
        const std::string in = Shown(j.input.string());
        if (j.status < 0) {
            ++skipped;
            std::printf("  %-7s %-*s  not run: interrupted\n", "skipped", (int)w, in.c_str());
            continue;
        }
        if (j.status == 0) {
            ++done;
            std::printf("  %-7s %-*s  -> %s\n", "ok", (int)w, in.c_str(), Shown(j.output.string()).c_str());
            continue;
        }
        ++failed;
        worst = std::max(worst, j.status);
        std::printf("  %-7s %-*s  %s\n", Stopped(j.status) ? "stopped" : "failed", (int)w, in.c_str(),
                    j.errorLine.c_str());
    }
    if (skipped) worst = kExitInterrupted;
    std::printf("%zu of %zu files done", done, jobs.size());
    if (failed) std::printf(", %zu failed", failed);
    if (skipped) std::printf(", %zu not run", skipped);
    std::printf("\n");
    std::fflush(stdout);
    return worst;
}

}  // namespace

int RunBatch(ApplyRequest b) {
    std::string& operation = b.run.steps[0].operation;
    {
        // An operation that the plug-in does not have is one usage error,
        // not one failed run per file; a unique beginning goes on to the
        // runs as the full name.
        qw::Core core;
        std::string error;
        if (!core.LoadPlugin(error)) return Fail(error);
        const qw::Operation* op = qw::ResolveOperation(core.Plugin(), operation, error);
        if (!op) return Usage(error);
        operation = op->name;
    }

    std::vector<Job> jobs;
    if (int st = PlanJobs(b, jobs)) return st;

    // The output directory is made when the first run starts, and goes
    // again if no run wrote anything into it.
    {
        std::error_code e;
        auto st = fs::status(b.outputDir, e);
        if (fs::exists(st) && !fs::is_directory(st))
            return Usage("--output-dir " + b.outputDir.string() + " is not a directory");
    }
    qw::OutputDirs madeDirs;  // a second interrupt removes them too, when empty
    bool dirReady = false;

    // Each file's run is this same program, by its own path: never one
    // that argv[0] would name in the current directory.
    std::string self;
    {
        std::string selfError;
        std::optional<fs::path> exe = ExecutablePath(selfError);
        if (!exe) return Fail(selfError);
        self = exe->string();
    }

    // On a terminal each file is told as it finishes, with the count so far
    // (the summary follows at the end, on standard output).
    const bool tellEach = !b.run.quiet && isatty(STDERR_FILENO);
    size_t finished = 0;
    auto tell = [&](const Job& j) {
        ++finished;
        if (!tellEach) return;
        const std::string in = Shown(j.input.string());
        std::string what = j.status == 0 ? "ok      " + in + " -> " + Shown(j.output.string())
                                         : (Stopped(j.status) ? "stopped " : "failed  ") + in + "  " + j.errorLine;
        std::fprintf(stderr, "[%zu of %zu] %s\n", finished, jobs.size(), what.c_str());
        std::fflush(stderr);
    };

    size_t next = 0, running = 0;
    std::map<pid_t, Job*> byPid;
    bool stopped = false;
    while (next < jobs.size() || running > 0) {
        if (StopRequested()) stopped = true;
        while (!stopped && running < b.jobs && next < jobs.size()) {
            if (!dirReady) {
                if (std::error_code e; !madeDirs.Make(b.outputDir, e))
                    return Usage("--output-dir " + b.outputDir.string() + " cannot be made");
                dirReady = true;
            }
            Job& job = jobs[next++];
            std::string error;
            if (!Start(self, b, job, error)) {
                job.status = kExitFailed;
                job.errorLine = error;
                tell(job);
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
        tell(*it->second);
        byPid.erase(it);
        --running;
    }

    madeDirs.RemoveEmpty();  // those that no run wrote into

    return Summarize(jobs);
}

}  // namespace qw
