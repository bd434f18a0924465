// The fault matrix through qwfx (its test build qwfx-test, which has the
// test switch): every operation on a small stereo file, run
// with one fault armed by the test switch QWFX_TEST_FAULT at n = 1, 2, ...
// until qwfx says the fault was not reached (past the first few points, n
// grows by doubling, so that the number of runs stays small). Each run gets
// a fresh TMPDIR. A run either succeeds with exactly the output of the
// fault-free run, or fails with a non-zero exit status and a clear message,
// and then: the input is byte-identical, there is no output and no partial
// output (no hidden temporary file beside it), and no temporary file is left.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

using qwtest::kBin;
using qwtest::ReadFile;
constexpr int kDensePoints = 5;   // n = 1..5 each, then doubling
constexpr int kMaxRuns = 1200;    // all runs of the matrix together
constexpr int kWorkers = 8;

struct Proc {
    int status = -1;
    std::string err;
};

// Runs a program with TMPDIR and the test fault set, its output and error
// going to files in dir. posix_spawn, as the runs come from several threads.
Proc Start(const std::vector<std::string>& args, const fs::path& dir, const std::string& fault) {
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("TMPDIR=", 0) != 0 && v.rfind("XDG_CONFIG_HOME=", 0) != 0 && v.rfind("QWFX_TEST_FAULT=", 0) != 0)
            env.push_back(v);
    }
    env.push_back("TMPDIR=" + (dir / "tmp").string());
    env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
    if (!fault.empty()) env.push_back("QWFX_TEST_FAULT=" + fault);
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    Proc r;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        r.err = "cannot start " + args[0];
        return r;
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = qwtest::ExitStatus(st);
    r.err = ReadFile(err);
    return r;
}

struct OpArgs {
    const char* label;
    std::vector<std::string> args;  // after "apply"
    const char* output = "out.wav";
};

const std::vector<OpArgs>& Ops() {
    static const std::vector<OpArgs> ops = {
        {"volume", {"volume", "--set", "Scale factor=150"}},
        {"insert-silence", {"insert-silence", "--set", "Length=0.05"}},
        {"dc-offset", {"dc-offset", "--set", "DC Offset=1000"}},
        {"delay-echo (in memory)", {"delay-echo", "--set", "Delay time=0.05", "--set", "Multiple delays/echoes=on"}},
        {"delay-echo (file pass)", {"delay-echo", "--set", "Delay time=0.2", "--set", "Multiple delays/echoes=on"}},
        {"delay-echo (pre-delay)",
         {"delay-echo", "--set", "Pre-delay/echo=on", "--set", "Delay time=0.2", "--set", "Multiple delays/echoes=on"}},
        {"distortion", {"distortion"}},
        {"normalize", {"normalize"}},
        {"invert-flip", {"invert-flip"}},
        {"mute", {"mute"}},
        {"mute (AIFF output)", {"mute"}, "out.aif"},
        {"a chain: normalize, mute, fade-out",
         {"normalize", ":", "mute", "--select", "1000:50000", ":", "fade-out", "--select", "50000:"}},
        {"reverse", {"reverse"}},
        {"smooth", {"smooth"}},
        {"fade-in", {"fade-in"}},
        {"fade-out", {"fade-out"}},
        {"pan-left-to-right", {"pan-left-to-right"}},
        {"pan-right-to-left", {"pan-right-to-left"}},
        {"swap-channels", {"swap-channels"}},
        {"dither-to-8-bit", {"dither-to-8-bit", "--seed", "7"}},
    };
    return ops;
}

const char* const kKinds[] = {"alloc",     "openfile",   "lread",     "lread-short", "lwrite", "lwrite-short",
                              "host-read", "host-write", "host-open", "full",        "host-alloc", "stop"};

class CliFaultMatrix : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qwfx-faults-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        input_ = dir_ / "in.wav";
        const fs::path mk = dir_ / "mk";
        fs::create_directories(mk / "tmp");
        // 100000 frames: a few progress steps of qwfx's I/O buffer, and
        // enough for the Delay/Echo file pass.
        Proc r = Start({(kBin / "makewav").string(), input_.string(), "--frames", "100000", "--channels", "2"}, mk, "");
        ASSERT_EQ(r.status, 0) << r.err;
        inputBytes_ = ReadFile(input_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Everything left in a directory, recursively, as relative names.
    static std::vector<std::string> Contents(const fs::path& d) {
        std::vector<std::string> names;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(d, ec); it != fs::recursive_directory_iterator(); ++it)
            names.push_back(fs::relative(it->path(), d).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // One run of an operation in a fresh directory: its problems (empty
    // when none), whether the fault was reached, and the output's bytes.
    std::string RunOne(const OpArgs& op, const std::string& fault, const std::string& name, bool& reached,
                       std::string& output, int& status) {
        const fs::path d = dir_ / name;
        fs::create_directories(d / "tmp");
        fs::create_directories(d / "out");
        const fs::path out = d / "out" / op.output;
        std::vector<std::string> args = {(kBin / "qwfx-test").string(), "apply"};
        args.push_back(op.args[0]);
        args.push_back(input_.string());
        args.insert(args.end(), {"-o", out.string(), "--quiet"});
        args.insert(args.end(), op.args.begin() + 1, op.args.end());
        Proc r = Start(args, d, fault);
        status = r.status;
        reached = fault.empty() || r.err.find("was not reached") == std::string::npos;
        std::ostringstream problems;
        if (r.status == 0) {
            output = ReadFile(out);
            if (Contents(d / "out") != std::vector<std::string>{op.output})
                problems << "beside the output: " << ::testing::PrintToString(Contents(d / "out")) << "; ";
        } else {
            // 75: worth another try (no memory, no room, no work directory).
            if (r.status != 1 && r.status != 2 && r.status != 75 && r.status != 130)
                problems << "exit status " << r.status << "; ";
            if (r.err.find("qwfx: error: ") == std::string::npos && r.err.find("qwfx: interrupted: ") == std::string::npos)
                problems << "no clear message: '" << r.err << "'; ";
            if (!Contents(d / "out").empty())
                problems << "output left: " << ::testing::PrintToString(Contents(d / "out")) << "; ";
        }
        if (!Contents(d / "tmp").empty())
            problems << "temporary files left: " << ::testing::PrintToString(Contents(d / "tmp")) << "; ";
        if (ReadFile(input_) != inputBytes_) problems << "the input changed; ";
        std::error_code ec;
        fs::remove_all(d, ec);
        return problems.str();
    }

    fs::path dir_, input_;
    std::string inputBytes_;
};

TEST_F(CliFaultMatrix, EveryOperationMeetsEveryFaultCleanly) {
    const std::vector<OpArgs>& ops = Ops();
    // The fault-free outputs.
    std::vector<std::string> expected(ops.size());
    for (size_t i = 0; i < ops.size(); ++i) {
        bool reached = false;
        int status = 0;
        std::string problems = RunOne(ops[i], "", "base-" + std::to_string(i), reached, expected[i], status);
        ASSERT_EQ(status, 0) << ops[i].label;
        ASSERT_EQ(problems, "") << ops[i].label;
        ASSERT_NE(expected[i], "") << ops[i].label;
    }

    // The cells, each a sequence of runs, spread over a few workers. A
    // work directory cap is tried at a few sizes around the working data's.
    struct Cell {
        size_t op;
        std::string kind;
    };
    std::vector<Cell> cells;
    for (size_t i = 0; i < ops.size(); ++i) {
        for (const char* k : kKinds) cells.push_back({i, k});
        cells.push_back({i, "cap"});
    }
    std::atomic<size_t> next{0};
    std::atomic<int> runs{0};
    std::mutex mu;
    std::vector<std::string> failures;
    auto fail = [&](const std::string& s) {
        std::lock_guard<std::mutex> lock(mu);
        failures.push_back(s);
    };
    auto worker = [&]() {
        for (size_t c; (c = next++) < cells.size();) {
            const Cell& cell = cells[c];
            const OpArgs& op = ops[cell.op];
            auto one = [&](const std::string& fault) {
                bool reached = false;
                int status = 0;
                std::string output;
                const std::string problems =
                    RunOne(op, fault, "run-" + std::to_string(runs++), reached, output, status);
                const std::string what = std::string(op.label) + " with " + fault + ": ";
                if (!problems.empty()) fail(what + problems);
                if (status == 0 && output != expected[cell.op]) fail(what + "succeeded with another output");
                if (!reached && status != 0) fail(what + "failed without meeting its fault");
                return reached;
            };
            if (cell.kind == "cap") {
                // The stereo input's working data is 400000 bytes.
                for (const char* cap : {"1", "200000", "400000", "600000", "800000", "1200000"}) one("cap:" + std::string(cap));
                continue;
            }
            for (uint64_t n = 1, k = 1; runs < kMaxRuns; ++k, n = k <= kDensePoints ? k : n * 2)
                if (!one(cell.kind + ":" + std::to_string(n))) break;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kWorkers; ++i) threads.emplace_back(worker);
    for (std::thread& t : threads) t.join();
    EXPECT_LT(runs.load(), kMaxRuns) << "the run cap cut the matrix short";
    for (const std::string& f : failures) ADD_FAILURE() << f;
    std::cout << "qwfx runs with a fault armed: " << runs.load() << "\n";
}

// The test switch itself: a text that is not a fault is a usage error, and
// nothing runs.
TEST_F(CliFaultMatrix, AMalformedSwitchIsRefused) {
    for (const char* text : {"alloc", "alloc:0", "alloc:x", "alloc:-1", "frobnicate:3", "stop:3x"}) {
        bool reached = false;
        int status = 0;
        std::string output;
        std::string problems = RunOne(Ops().front(), text, "bad", reached, output, status);
        EXPECT_EQ(status, 2) << text;
        EXPECT_EQ(problems, "") << text;
    }
}

}  // namespace
