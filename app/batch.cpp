#include "app/batch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
#include "app/results.h"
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
    bool existed = false;  // --skip-existing: its output was there
    std::string errorLine;
    std::chrono::steady_clock::time_point start;
    double seconds = 0;
    long peakKiB = 0;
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
    job.start = std::chrono::steady_clock::now();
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

void Finish(Job& job, int st, const struct rusage& usage) {
    UnregisterChildGroup(job.pid);
    job.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - job.start).count();
    job.peakKiB = usage.ru_maxrss;
    std::string log = ReadAll(job.log);
    ReplaceAll(log, job.input.string(), Shown(job.input.string()));
    ReplaceAll(log, job.output.string(), Shown(job.output.string()));
    job.errorLine = ErrorLine(log);
    if (WIFEXITED(st)) {
        job.status = WEXITSTATUS(st);
    } else {
        // Killed outright (SIGKILL: by the kernel for want of memory, or by
        // hand) it may work another time; a crash would crash again.
        job.status = WTERMSIG(st) == SIGKILL ? kExitTempFail : kExitFailed;
        RemoveLeftovers(job);
        if (job.errorLine.empty()) job.errorLine = std::string("ended by ") + strsignal(WTERMSIG(st));
    }
    close(job.log);
    job.log = -1;
}

bool Stopped(int status) { return IsSignalStatus(status); }

// Each input's job, with its output (app/output_names.h); those whose
// output is there already are done (--skip-existing). 0, or the status of
// the usage error.
int PlanJobs(const ApplyRequest& b, std::vector<Job>& jobs) {
    std::vector<fs::path> outputs;
    std::string error;
    if (!NameOutputs(b.inputs, b.naming, outputs, error)) return Usage(error);
    for (size_t k = 0; k < b.inputs.size(); ++k) {
        Job job;
        job.input = b.inputs[k];
        job.output = outputs[k];
        if (b.skipExisting && OutputExists(job.output)) {
            job.existed = true;
            job.status = kExitDone;
        }
        jobs.push_back(std::move(job));
    }
    return 0;
}

// The summary (on standard output; on standard error when the results go
// there): each file with ok or its error, and how many ended each way. The
// batch's status is its worst run's (app/exit_status.h).
int Summarize(const std::vector<Job>& jobs, FILE* out) {
    int worst = 0;
    size_t done = 0, existed = 0, failed = 0, skipped = 0;
    std::map<int, size_t> byStatus;
    size_t w = 0;
    for (const Job& j : jobs) w = std::max(w, Shown(j.input.string()).size());
    for (const Job& j : jobs) {
        const std::string in = Shown(j.input.string());
        if (j.status < 0) {
            ++skipped;
            std::fprintf(out, "  %-7s %-*s  not run: interrupted\n", "skipped", (int)w, in.c_str());
            continue;
        }
        if (j.status == 0) {
            ++done;
            existed += j.existed;
            std::fprintf(out, "  %-7s %-*s  -> %s\n", j.existed ? "exists" : "ok", (int)w, in.c_str(),
                         Shown(j.output.string()).c_str());
            continue;
        }
        ++failed;
        ++byStatus[j.status];
        worst = std::max(worst, j.status);
        std::fprintf(out, "  %-7s %-*s  %s\n", Stopped(j.status) ? "stopped" : "failed", (int)w, in.c_str(),
                     j.errorLine.c_str());
    }
    if (skipped) worst = std::max(worst, (int)kExitInterrupted);
    std::fprintf(out, "%zu of %zu files done", done, jobs.size());
    if (existed) std::fprintf(out, " (%zu there already)", existed);
    if (failed) {
        std::string counts;
        for (const auto& [status, n] : byStatus)
            counts += (counts.empty() ? "" : ", ") + std::to_string(n) + " exit " + std::to_string(status) +
                      (status == kExitTempFail ? ": worth another try" : "");
        std::fprintf(out, ", %zu failed (%s)", failed, counts.c_str());
    }
    if (skipped) std::fprintf(out, ", %zu not run", skipped);
    std::fprintf(out, "\n");
    std::fflush(out);
    return worst;
}

// The result of a job that ended, for --results.
RunResult ResultOf(const Job& j) {
    RunResult r;
    r.input = j.input.string();
    r.output = j.output.string();
    r.exit = j.status;
    r.existed = j.existed;
    if (j.status != 0) r.reason = j.errorLine;
    else r.frames = OutputFrames(j.output);
    r.seconds = j.seconds;
    r.peakKiB = j.peakKiB;
    return r;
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
    const fs::path& outputDir = b.naming.dir;

    // The output directory is made when the first run starts, and goes
    // again if no run wrote anything into it; so do the folders of the
    // outputs' tree under it.
    {
        std::error_code e;
        auto st = fs::status(outputDir, e);
        if (fs::exists(st) && !fs::is_directory(st))
            return Usage("--output-dir " + outputDir.string() + " is not a directory");
    }
    ResultsFile results;
    if (std::string error; !b.results.empty() && !results.Open(b.results, error)) return Fail(error, kExitUsage);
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
    // (the summary follows at the end). Each result is appended as it comes.
    const bool tellEach = !b.run.quiet && isatty(STDERR_FILENO);
    size_t finished = 0;
    auto tell = [&](const Job& j) {
        ++finished;
        if (std::string error; !results.Write(ResultOf(j), error)) Error(error);
        if (!tellEach) return;
        const std::string in = Shown(j.input.string());
        std::string what = j.status == 0 ? (j.existed ? "exists  " : "ok      ") + in + " -> " + Shown(j.output.string())
                                         : (Stopped(j.status) ? "stopped " : "failed  ") + in + "  " + j.errorLine;
        std::fprintf(stderr, "[%zu of %zu] %s\n", finished, jobs.size(), what.c_str());
        std::fflush(stderr);
    };
    for (const Job& j : jobs)
        if (j.existed) tell(j);

    size_t next = 0, running = 0;
    std::map<pid_t, Job*> byPid;
    bool stopped = false;
    while (next < jobs.size() || running > 0) {
        if (StopRequested()) stopped = true;
        while (!stopped && running < b.jobs && next < jobs.size()) {
            Job& job = jobs[next++];
            if (job.existed) continue;
            if (!dirReady) {
                if (std::error_code e; !madeDirs.Make(outputDir, e))
                    return Usage("--output-dir " + outputDir.string() + " cannot be made");
                dirReady = true;
            }
            std::string error;
            if (std::error_code e; !madeDirs.Make(job.output.parent_path(), e)) {
                error = "cannot make the directory " + Shown(job.output.parent_path().string()) + ": " +
                        (e ? e.message() : std::string("it is not a directory"));
            } else if (Start(self, b, job, error)) {
                byPid[job.pid] = &job;
                ++running;
                continue;
            }
            job.status = IsTemporaryReason(error) ? kExitTempFail : kExitFailed;
            job.errorLine = error;
            tell(job);
        }
        if (running == 0) break;
        int st = 0;
        struct rusage usage {};
        pid_t pid = wait4(-1, &st, 0, &usage);
        if (pid < 0) {
            if (errno == EINTR) continue;
            break;
        }
        auto it = byPid.find(pid);
        if (it == byPid.end()) continue;
        Finish(*it->second, st, usage);
        tell(*it->second);
        byPid.erase(it);
        --running;
    }

    madeDirs.RemoveEmpty();  // those that no run wrote into

    return Summarize(jobs, b.results == "-" ? stderr : stdout);
}

}  // namespace qw
