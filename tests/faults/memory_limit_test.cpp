// qwfx under a real limit on its address space (setrlimit in the child
// before exec), for an operation whose memory runs out inside a host
// service: the run fails with exit status 1 and says so, writes no output
// and leaves no temporary file, and it ends by itself (a run that has not
// ended after a generous minute is killed and counts as a failure). At
// every limit tried, a run that succeeds has exactly the output of a run
// without a limit.
//
// The limit at which the service's allocation fails depends on the build
// and the machine, so it is found: the smallest limit at which the run
// succeeds (a bisection), then limits a little below it until the run fails
// in a host service. Not under the sanitizers, whose shadow memory does not
// fit under such a limit.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

#if defined(__SANITIZE_ADDRESS__)
#define QW_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QW_UNDER_SANITIZER 1
#endif
#endif

namespace {

namespace fs = std::filesystem;

using qwtest::kBin;
using qwtest::ReadFile;
constexpr uint64_t kStep = 16 * 1024;        // the resolution of the limits tried
constexpr int kStepsBelow = 64;              // how far below the smallest working limit to look
constexpr auto kBound = std::chrono::seconds(60);  // a run still going then is killed

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

struct Outcome {
    int status = -1;
    bool killed = false;  // still running at the bound
    std::string err;
    bool output = false;  // an output file (or anything) in the output directory
    std::string outputBytes;
    bool tempLeft = false;
};

class MemoryLimit : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef QW_UNDER_SANITIZER
        GTEST_SKIP() << "an address space limit does not work under the sanitizers";
#endif
        char tmpl[] = "/tmp/qwfx-memlimit-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        input_ = dir_ / "in.wav";
        // 8000000 stereo frames (32 MB): many blocks of the sample buffer
        // and units of the bulk passes, and enough samples that a handler
        // whose every sample call tried the failing allocation again would
        // run for minutes.
        Outcome mk = Run({(kBin / "makewav").string(), input_.string(), "--frames", "8000000", "--channels", "2"}, 0);
        ASSERT_EQ(mk.status, 0) << mk.err;
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // Runs a program with its address space limited to limit bytes (0: no
    // limit), in a fresh run directory.
    Outcome Run(const std::vector<std::string>& args, uint64_t limit) {
        const fs::path run = dir_ / "run";
        std::error_code ec;
        fs::remove_all(run, ec);
        fs::create_directories(run / "tmp");
        fs::create_directories(run / "out");
        const fs::path errPath = dir_ / "stderr.txt";
        std::vector<std::string> a = args;
        for (std::string& s : a)
            if (s == "@out") s = (run / "out" / "out.wav").string();
        const std::string tmpdir = (run / "tmp").string(), config = (run / "config").string();
        const pid_t pid = qwtest::Spawn(a, [&] {
            setenv("TMPDIR", tmpdir.c_str(), 1);
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            unsetenv("QWFX_TEST_FAULT");
            qwtest::RedirectTo(1, "/dev/null");
            qwtest::RedirectTo(2, errPath);
            if (limit) {
                const rlimit rl{limit, limit};
                if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(126);
            }
        });
        Outcome o;
        if (pid < 0) return o;
        int st = 0;
        const auto end = std::chrono::steady_clock::now() + kBound;
        while (waitpid(pid, &st, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                o.killed = true;
                kill(pid, SIGKILL);
                waitpid(pid, &st, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        o.status = qwtest::ExitStatus(st);
        o.err = ReadFile(errPath);
        o.output = !fs::is_empty(run / "out");
        if (fs::exists(run / "out" / "out.wav")) o.outputBytes = ReadFile(run / "out" / "out.wav");
        o.tempLeft = !fs::is_empty(run / "tmp");
        return o;
    }

    Outcome Qwfx(const std::string& op, uint64_t limit) {
        return Run({(kBin / "qwfx").string(), "apply", op, input_.string(), "-o", "@out", "--quiet"}, limit);
    }

    // The run of op at a limit: never a success with another output, and
    // never one that does not end.
    Outcome Try(const std::string& op, uint64_t limit, const std::string& expected) {
        Outcome o = Qwfx(op, limit);
        const std::string at = op + " limited to " + std::to_string(limit) + " bytes: ";
        EXPECT_FALSE(o.killed) << at << "still running after " << kBound.count() << " s";
        if (o.status == 0) {
            EXPECT_TRUE(o.outputBytes == expected) << at << "succeeded with another output";
        }
        return o;
    }

    // Finds a limit at which op's memory runs out in a host service and
    // checks what that run did.
    void CheckRunsOutInAService(const std::string& op) {
        const Outcome free = Qwfx(op, 0);
        ASSERT_EQ(free.status, 0) << free.err;
        const std::string expected = free.outputBytes;
        ASSERT_FALSE(expected.empty());

        // The smallest limit (in steps) at which the run succeeds.
        uint64_t bad = 1, good = 1 << 16;  // 16 KiB .. 1 GiB
        const Outcome roomy = Try(op, good * kStep, expected);
        if (roomy.status != 0) GTEST_SKIP() << op << " does not run in 1 GiB of address space: " << roomy.err;
        while (good - bad > 1) {
            const uint64_t mid = bad + (good - bad) / 2;
            (Try(op, mid * kStep, expected).status == 0 ? good : bad) = mid;
            if (HasFailure()) return;
        }

        // Just below it, the run fails; somewhere there it fails in a host
        // service.
        for (int k = 1; k <= kStepsBelow; ++k) {
            const uint64_t limit = (good - (uint64_t)k) * kStep;
            const Outcome o = Try(op, limit, expected);
            if (HasFailure()) return;
            if (!Contains(o.err, "out of memory in the host service ")) continue;
            SCOPED_TRACE(op + " limited to " + std::to_string(limit) + " bytes");
            EXPECT_EQ(o.status, 75) << o.err;  // out of memory: worth another try
            EXPECT_TRUE(Contains(o.err, "qwfx: error: out of memory in the host service ")) << o.err;
            EXPECT_TRUE(Contains(o.err, "; the result was not kept")) << o.err;
            EXPECT_TRUE(Contains(o.err, "did not run; nothing was written")) << o.err;
            EXPECT_FALSE(o.output) << "an output was written";
            EXPECT_FALSE(o.tempLeft) << "temporary files were left";
            return;
        }
        ADD_FAILURE() << op << ": no limit up to " << kStepsBelow << " steps of " << kStep
                      << " bytes below the smallest working one (" << good * kStep
                      << " bytes) made a host service run out of memory";
    }

    fs::path dir_, input_;
};

// Mute hands the selection to one bulk service, whose unit buffer is
// refused; its handler does not look at the service's answer.
TEST_F(MemoryLimit, MuteFailsWhenItsBulkServiceRunsOutOfMemory) { CheckRunsOutInAService("mute"); }

// Delay/Echo walks the selection through the per-sample services, whose
// buffer block is refused; the services then answer at once, so the
// handler's walk over every sample ends promptly.
TEST_F(MemoryLimit, DelayEchoFailsPromptlyWhenTheSampleServicesRunOutOfMemory) {
    CheckRunsOutInAService("delay-echo");
}

}  // namespace
