// qwfx apply OPERATION FILE... --output-dir DIR: one run per file.
#include "tests/support/cli_support.h"

namespace {

using namespace clitest;

class BatchTest : public CliTest {};

// The good files are written as single runs write them, the bad one is
// named with its error in the summary, and the exit status is the worst.
TEST_F(BatchTest, OneBadFileDoesNotStopTheOthers) {
    fs::path a = MakeWav("a.wav", {"--frames", "3000", "--seed", "1"});
    fs::path b = MakeWav("b.aif", {"--frames", "2000", "--format", "aiff", "--channels", "1", "--seed", "2"});
    fs::path c = MakeWav("c.flac", {"--frames", "2500", "--format", "flac", "--seed", "3"});
    std::ofstream(dir / "bad.wav") << "not audio";
    fs::path out = dir / "out";
    Result r = Qwfx({"apply", "fade-out", a.string(), (dir / "bad.wav").string(), b.string(), c.string(),
                     "--output-dir", out.string(), "--select", "1000:", "-q", "-j", "2"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("ok      " + a.string()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("failed  " + (dir / "bad.wav").string()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("is not an audio file that can be read"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 of 4 files done, 1 failed"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(out / "bad.wav"));

    for (const fs::path& in : {a, b, c}) {
        SCOPED_TRACE(in.filename().string());
        fs::path single = dir / ("single-" + in.filename().string());
        Result s = Qwfx({"apply", "fade-out", in.string(), "-o", single.string(), "--select", "1000:", "-q"});
        ASSERT_EQ(s.status, 0) << s.err;
        Audio got = ReadAudio(out / in.filename());
        EXPECT_EQ(got.info.format, ReadAudio(single).info.format);
        EXPECT_EQ(got.samples, ReadAudio(single).samples);
    }
}

// A status of 1 (the operation failed) is reported as such when no input is
// a usage error; all done is 0.
TEST_F(BatchTest, ExitStatusIsTheWorstRun) {
    fs::path stereo = MakeWav("s.wav", {"--frames", "1000"});
    fs::path mono = MakeWav("m.wav", {"--frames", "1000", "--channels", "1"});
    Result r = Qwfx({"apply", "normalize", stereo.string(), mono.string(), "--output-dir", (dir / "o").string(), "-q"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("2 of 2 files done\n"), std::string::npos) << r.out;

    r = Qwfx({"apply", "swap-channels", stereo.string(), mono.string(), "--output-dir", (dir / "p").string(),
              "-q", "-j1"});
    EXPECT_GE(r.status, 1) << r.out;
    EXPECT_LE(r.status, 2) << r.out;
    EXPECT_TRUE(fs::exists(dir / "p" / "s.wav"));
    EXPECT_FALSE(fs::exists(dir / "p" / "m.wav"));
    EXPECT_NE(r.out.find("1 of 2 files done, 1 failed"), std::string::npos) << r.out;
}

// Command lines that cannot run are refused before any file is written.
TEST_F(BatchTest, UsageErrors) {
    fs::path a = MakeWav("a.wav", {"--frames", "500"});
    fs::create_directories(dir / "sub");
    fs::path a2 = MakeWav("sub/a.wav", {"--frames", "500"});
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"apply", "normalize", a.string(), a2.string(), "--output-dir", (dir / "o").string(), "--name", "{stem}{ext}"},
         "would both be written to"},
        {{"apply", "normalize", a.string(), "--output-dir", dir.string()}, "would be written over"},
        {{"apply", "normalize", a.string(), "--output-dir", (dir / "o").string(), "-o", "x.wav"}, "not to -o"},
        {{"apply", "normalize", a.string(), "--output-dir", (dir / "o").string(), "-j", "0"},
         "expected a number of processes"},
        {{"apply", "normalize", "--output-dir", (dir / "o").string()}, "needs at least one input file"},
        {{"apply", "normalize", a.string(), "--output-dir", (dir / "o").string(), ":", "mute"},
         "takes one operation"},
        {{"apply", "revrse", a.string(), a2.string(), "--output-dir", (dir / "o").string()},
         "unknown operation 'revrse'; did you mean reverse?"},
        {{"apply", "fade", a.string(), "--output-dir", (dir / "o").string()}, "could be fade-in or fade-out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Result r = Qwfx(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << "refused before any run, so no summary";
    }
    EXPECT_FALSE(fs::exists(dir / "o"));
}

}  // namespace

namespace {

using namespace clitest;

// The processes whose parent is pid, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> kids;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = ReadFile(e.path() / "stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && state != "Z") kids.push_back((pid_t)std::stol(name));
    }
    return kids;
}

class BatchSignals : public CliTest {
protected:
    // Starts a batch of three long runs (Smooth walks every sample: seconds
    // each, so that a signal meets them at work) and waits until all three
    // are at work.
    pid_t StartThree(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {(kBin / "qwfx").string(), "apply", "smooth"};
        for (const char* n : {"a.wav", "b.wav", "c.wav"}) {
            if (!fs::exists(dir / n)) MakeWav(n, {"--seconds", "600", "--channels", "2"});
            args.push_back((dir / n).string());
        }
        args.insert(args.end(), {"--output-dir", (dir / "out").string(), "-j", "3"});
        args.insert(args.end(), extra.begin(), extra.end());
        pid_t pid = Start(args);
        for (int i = 0; i < 60000; ++i) {
            size_t n = 0;
            for (auto it = fs::directory_iterator(scratch / "tmp"); it != fs::directory_iterator(); ++it) ++n;
            if (n >= 3) break;
            usleep(1000);
        }
        usleep(20000);
        return pid;
    }
    // Nothing of the batch is left once the parent has gone.
    void ExpectNothingLeft() {
        EXPECT_TRUE(fs::is_empty(scratch / "tmp"));
        EXPECT_FALSE(fs::exists(dir / "out")) << "an output or the output directory was left";
        EXPECT_EQ(Files(), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
    }
};

// SIGTERM to the parent alone (no terminal sends it to the runs): one stops
// the runs through the parent, two end them at once; either way the parent
// waits for them and nothing is left after it.
TEST_F(BatchSignals, TheParentStopsItsRunsAndWaitsForThem) {
    for (int signals : {1, 2}) {
        SCOPED_TRACE(signals);
        pid_t pid = StartThree();
        std::vector<pid_t> kids = ChildrenOf(pid);
        EXPECT_EQ(kids.size(), 3u);
        kill(pid, SIGTERM);
        if (signals == 2) {
            usleep(2000);  // two signals sent at once may arrive as one
            kill(pid, SIGTERM);
        }
        Result r = Wait(pid);
        EXPECT_EQ(r.status, 128 + SIGTERM) << r.out << r.err;
        for (pid_t k : kids) EXPECT_NE(kill(k, 0), 0) << "run " << k << " outlived the batch";
        if (signals == 1) {
            EXPECT_NE(r.out.find("stopped "), std::string::npos) << r.out;
        }
        ExpectNothingLeft();
    }
}

// A run killed outright leaves its work directory: the parent removes it,
// and the other runs go on. Killed so (as the kernel does for want of
// memory), it is worth another try: exit 75.
TEST_F(BatchSignals, AKilledRunsLeftoversAreRemoved) {
    pid_t pid = StartThree({"-q"});
    std::vector<pid_t> kids = ChildrenOf(pid);
    ASSERT_EQ(kids.size(), 3u);
    kill(kids[0], SIGKILL);
    Result r = Wait(pid);
    EXPECT_EQ(r.status, 75) << r.out << r.err;
    EXPECT_NE(r.out.find("ended by Killed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 of 3 files done, 1 failed"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_empty(scratch / "tmp"));
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator(dir / "out")) written.push_back(e.path().filename().string());
    EXPECT_EQ(written.size(), 2u);
    for (const std::string& w : written) EXPECT_NE(w[0], '.') << "a hidden partial output was left";
}

// A file name that begins with '-' (after "--") or holds a newline: each
// reaches its run as a file name, and the summary keeps one line a file.
TEST_F(BatchSignals, NamesThatLookLikeOptionsOrHoldNewlines) {
    fs::path dash = MakeWav("-dash.wav", {"--frames", "2000"});
    fs::path nl = MakeWav("new\nline.wav", {"--frames", "2000"});
    fs::path out = dir / "out";
    Result r = Run({(kBin / "qwfx").string(), "apply", "invert-flip", "--output-dir", out.string(), "-q", "--",
                    dash.string(), nl.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(out / "-dash.wav"));
    EXPECT_TRUE(fs::exists(out / "new\nline.wav"));
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
    EXPECT_NE(r.out.find("$'" + (dir / "new\\nline.wav").string() + "'"), std::string::npos) << r.out;

    // A failing run's message names the file in the same way.
    fs::remove_all(out);
    r = Run({(kBin / "qwfx").string(), "apply", "swap-channels", "--output-dir", out.string(), "-q", "--",
             MakeWav("mono\nfile.wav", {"--frames", "100", "--channels", "1"}).string()});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
}

// The output directory is made only when a run starts, and goes again when
// no run wrote anything into it.
TEST_F(BatchSignals, TheOutputDirectoryIsMadeOnlyForWhatRuns) {
    fs::path a = MakeWav("a.wav", {"--frames", "500"});
    Result r = Qwfx({"apply", "no-such-operation", a.string(), "--output-dir", (dir / "o" / "deeper").string()});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_FALSE(fs::exists(dir / "o"));
    fs::create_directories(dir / "kept");
    r = Qwfx({"apply", "no-such-operation", a.string(), "--output-dir", (dir / "kept").string()});
    EXPECT_TRUE(fs::exists(dir / "kept")) << "a directory that was there before is not qwfx's to remove";
}

}  // namespace
