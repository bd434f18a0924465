// Signals sent to a real qwfx: every stop request is honoured at every stage
// (reading, the operation, saving), and whatever ends the program leaves no
// output, no temporary file beside it and no work directory; what no handler
// can catch (SIGKILL) is cleaned up by the next run.
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "qwlkrn/atomicfile.h"
#include "tests/support/cli_support.h"

namespace {

using namespace clitest;

class Interrupt : public CliTest {
protected:
    std::string Qwfx() const { return (kBin / "qwfx").string(); }
    fs::path Tmp() const { return scratch / "tmp"; }

    std::vector<fs::path> WorkDirs() const {
        std::vector<fs::path> dirs;
        for (const auto& e : fs::directory_iterator(Tmp())) dirs.push_back(e.path());
        std::sort(dirs.begin(), dirs.end());
        return dirs;
    }
    // Waits (generously) until the temporary directory holds n entries.
    void WaitForWorkDirs(size_t n = 1) const {
        for (int i = 0; i < 60000 && WorkDirs().size() < n; ++i) usleep(1000);
        ASSERT_GE(WorkDirs().size(), n) << "qwfx never made its work directory";
    }
    // Waits (generously) until process pid has read more than bytes from
    // its files: it is at work on its input.
    void WaitForReading(pid_t pid, uint64_t bytes) const {
        const std::string io = "/proc/" + std::to_string(pid) + "/io";
        for (int i = 0; i < 60000; ++i) {
            std::ifstream in(io);
            std::string key;
            uint64_t value = 0;
            while (in >> key >> value)
                if (key == "rchar:" && value > bytes) return;
            usleep(1000);
        }
        ADD_FAILURE() << "qwfx never read its input";
    }
    // Waits until a file whose name starts with prefix exists in the test
    // directory.
    bool WaitForFile(const std::string& prefix) const {
        for (int i = 0; i < 120000; ++i) {
            for (const auto& e : fs::directory_iterator(dir))
                if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
            usleep(1000);
        }
        return false;
    }
};

TEST_F(Interrupt, SecondCtrlCLeavesNothingHalfWritten) {
    fs::path in = MakeWav("long.wav", {"--seconds", "600", "--channels", "2"});
    fs::path out = dir / "out.wav";
    // Each gap puts the second signal at another moment: in the stopping
    // operation, in the roll-back, or after the program has ended.
    for (useconds_t gap : {0u, 2000u, 20000u, 100000u}) {
        SCOPED_TRACE(gap);
        pid_t pid = Start({Qwfx(), "apply", "reverse", in.string(), "-o", out.string()});
        WaitForWorkDirs();
        usleep(20000);
        kill(pid, SIGINT);
        usleep(gap);
        kill(pid, SIGINT);
        Result r = Wait(pid);
        EXPECT_EQ(r.status, 130) << r.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(fs::is_empty(Tmp()));
        EXPECT_EQ(Files(), std::vector<std::string>{"long.wav"});
    }
}

// A closed terminal, SIGQUIT, kill, a closed pipe or the file size limit stop
// the run as Ctrl-C does; the exit status is 128 + the signal.
TEST_F(Interrupt, EveryStopSignalCleansUpAndEndsWithItsStatus) {
    fs::path in = MakeWav("long.wav", {"--seconds", "600", "--channels", "2"});
    fs::path out = dir / "out.wav";
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) {
        SCOPED_TRACE(strsignal(sig));
        pid_t pid = Start({Qwfx(), "apply", "reverse", in.string(), "-o", out.string()});
        WaitForWorkDirs();
        usleep(20000);
        kill(pid, sig);
        Result r = Wait(pid);
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_NE(r.err.find("qwfx: interrupted: "), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(fs::is_empty(Tmp()));
        EXPECT_EQ(Files(), std::vector<std::string>{"long.wav"});
    }
}

// The signals that the program itself brings about: writing to a pipe whose
// reader has gone (qwfx info FILE | head -1) and growing a file past the
// size limit (ulimit -f).
TEST_F(Interrupt, AClosedPipeAndTheFileSizeLimitLeaveNothing) {
    std::vector<std::string> many = {"--seconds", "20"};
    for (int k = 0; k < 400; ++k) many.insert(many.end(), {"--cue", std::to_string(1000 * k + 7)});
    fs::path cues = MakeWav("cues.wav", many);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    for (std::vector<std::string> args : {std::vector<std::string>{"info", cues.string()},
                                          std::vector<std::string>{"params", "volume", cues.string()}}) {
        SCOPED_TRACE(args[0]);
        args.insert(args.begin(), Qwfx());
        Result r = Wait(Start(args, [&] {
            dup2(p[1], STDOUT_FILENO);
            signal(SIGPIPE, SIG_DFL);
        }));
        EXPECT_EQ(r.status, 128 + SIGPIPE) << r.err;
        EXPECT_TRUE(fs::is_empty(Tmp()));
    }
    close(p[1]);

    fs::path out = dir / "out.aif";
    Result r = Wait(Start({Qwfx(), "apply", "invert-flip", cues.string(), "-o", out.string()}, [] {
        struct rlimit lim = {200000, 200000};
        setrlimit(RLIMIT_FSIZE, &lim);
    }));
    EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.err;
    EXPECT_TRUE(fs::is_empty(Tmp()));
    EXPECT_EQ(Files(), std::vector<std::string>{"cues.wav"});
}

// A crash removes the work files and still ends as a crash.
TEST_F(Interrupt, ACrashRemovesTheWorkDirectory) {
    fs::path in = MakeWav("long.wav", {"--seconds", "600", "--channels", "2"});
    fs::path out = dir / "out.wav";
    for (int sig : {SIGSEGV, SIGBUS}) {
        SCOPED_TRACE(strsignal(sig));
        pid_t pid = Start({Qwfx(), "apply", "reverse", in.string(), "-o", out.string()}, [] {
            struct rlimit none = {0, 0};
            setrlimit(RLIMIT_CORE, &none);
        });
        WaitForWorkDirs();
        usleep(20000);
        kill(pid, sig);
        Result r = Wait(pid);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.status, 130) << r.err;
        EXPECT_EQ(r.err.find("interrupted"), std::string::npos) << "a crash is not an interruption: " << r.err;
        EXPECT_TRUE(fs::is_empty(Tmp()));
        EXPECT_EQ(Files(), std::vector<std::string>{"long.wav"});
    }
}

// Ctrl-C while a compressed input is decoded (apply and info) and while the
// output is written: each stops there.
TEST_F(Interrupt, AStopIsHonouredWhileReadingAndWhileSaving) {
    fs::path flac = MakeWav("long.flac", {"--seconds", "240", "--channels", "2", "--format", "flac"});
    fs::path out = dir / "out.wav";
    for (std::vector<std::string> args : {std::vector<std::string>{"info", flac.string()},
                                          std::vector<std::string>{"apply", "invert-flip", flac.string(), "-o",
                                                                   out.string()}}) {
        SCOPED_TRACE(args[0]);
        args.insert(args.begin(), Qwfx());
        pid_t pid = Start(args);
        // info makes no work directory: it reads the file as it is.
        if (args[1] == "info") WaitForReading(pid, 4 << 20);
        else WaitForWorkDirs();
        kill(pid, SIGINT);
        Result r = Wait(pid);
        EXPECT_EQ(r.status, 130) << r.out << r.err;
        EXPECT_NE(r.err.find("stopped while reading"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("peak:"), std::string::npos) << r.out;
        EXPECT_TRUE(fs::is_empty(Tmp()));
        EXPECT_EQ(Files(), std::vector<std::string>{"long.flac"});
    }

    // The save of a FLAC output: stopped once its hidden file is there.
    fs::path wav = MakeWav("long.wav", {"--seconds", "240", "--channels", "2"});
    fs::path flacOut = dir / "out.flac";
    pid_t pid = Start({Qwfx(), "apply", "invert-flip", wav.string(), "-o", flacOut.string()});
    ASSERT_TRUE(WaitForFile(qw::TempFilePrefix(pid)));
    kill(pid, SIGINT);
    Result r = Wait(pid);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(Tmp()));
    EXPECT_EQ(Files(), (std::vector<std::string>{"long.flac", "long.wav"}));
}

// kill -9 leaves the work directory; the next run with the same TMPDIR
// removes it, but keeps a live run's, another user's and whatever a link
// points to.
TEST_F(Interrupt, ARunRemovesTheWorkDirectoriesOfKilledRuns) {
    fs::path in = MakeWav("long.wav", {"--seconds", "600", "--channels", "2"});
    pid_t live = Start({Qwfx(), "apply", "reverse", in.string(), "-o", (dir / "b.wav").string()});
    WaitForWorkDirs(1);
    const fs::path liveDir = WorkDirs()[0];
    for (int i = 0; i < 60000 && !fs::exists(liveDir / "work.dat"); ++i) usleep(1000);
    // Held while the test works, so that it is still alive (a stopped process
    // is) when the next run looks, however fast it would finish.
    ASSERT_EQ(kill(live, SIGSTOP), 0);
    pid_t killed = Start({Qwfx(), "apply", "reverse", in.string(), "-o", (dir / "a.wav").string()});
    WaitForWorkDirs(2);
    usleep(20000);
    kill(killed, SIGKILL);
    Wait(killed);
    ASSERT_EQ(WorkDirs().size(), 2u);
    const fs::path dead = WorkDirs()[0] == liveDir ? WorkDirs()[1] : WorkDirs()[0];

    // The dead run's record in a directory that a link points to, and in one
    // of another user's.
    auto copyRecord = [&](const fs::path& to) {
        fs::create_directories(to);
        for (const auto& e : fs::directory_iterator(dead))
            if (e.path().filename() != "work.dat") fs::copy_file(e.path(), to / e.path().filename());
        std::ofstream(to / "keep") << "x";
    };
    const fs::path target = dir / "elsewhere" / "qwfx-target";
    copyRecord(target);
    const fs::path link = Tmp() / "qwfx-link01";
    fs::create_directory_symlink(target, link);
    const fs::path other = Tmp() / "qwfx-other1";
    if (geteuid() == 0) {
        copyRecord(other);
        for (const fs::path& p : {other, other / "keep"}) ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
    }

    Result r = Run({Qwfx(), "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dead)));
    EXPECT_TRUE(fs::exists(liveDir / "work.dat")) << "a live run's directory was removed";
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(target / "keep"));
    if (geteuid() == 0) {
        EXPECT_TRUE(fs::exists(other / "keep"));
    }

    kill(live, SIGINT);
    kill(live, SIGCONT);
    EXPECT_EQ(Wait(live).status, 130);
    fs::remove(link);
    fs::remove_all(other);
    EXPECT_TRUE(fs::is_empty(Tmp()));
}

}  // namespace
