// qwfx and its surroundings: it finds its plug-in beside its own executable,
// also where /proc is missing (by the name it was started with, along the
// absolute directories of PATH) and refuses when it cannot tell where it is,
// never loading a plug-in from the current directory; the test switches are
// in qwfx-test only; and a temporary directory too deep for the work files,
// full or unusable stops the run before anything is done, with exit 1.
#include <sys/stat.h>

#include <cstdlib>
#include <map>

#include "core/executable_path.h"
#include "tests/support/cli_support.h"

namespace fs = std::filesystem;

namespace {

using namespace clitest;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Environment : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        work = dir / "cwd";
        fs::create_directories(work);
        // The plug-in that must never be loaded, where the current
        // directory would offer it.
        fs::copy_file(kBin / "planted_qwlafx.so", work / "qwlafx.so");
    }

    // Runs program with the words args (args[0] is its argv[0], which need
    // not name it) in the current directory work, with env's variables set
    // (an empty value unsets one) over the test's TMPDIR and configuration.
    Result Exec(const fs::path& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}) {
        const fs::path outPath = scratch / "stdout.txt", errPath = scratch / "stderr.txt";
        const fs::path tmp = scratch / "tmp";
        const pid_t pid = qwtest::Spawn(program, args, [&] {
            setenv("TMPDIR", tmp.c_str(), 1);
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            unsetenv("QWFX_TEST_FAULT");
            unsetenv("QWFX_TEST_NO_PROC");
            for (const auto& [k, v] : env) {
                if (v.empty())
                    unsetenv(k.c_str());
                else
                    setenv(k.c_str(), v.c_str(), 1);
            }
            if (chdir(work.c_str()) != 0) _exit(126);
            qwtest::RedirectTo(1, outPath);
            qwtest::RedirectTo(2, errPath);
        });
        return Wait(pid);
    }

    bool PlantedRan() const { return fs::exists(work / "PLANTED-RAN"); }

    fs::path work;
};

// Without /proc, the program's path comes from its name: a path as it is, a
// bare name along the absolute entries of PATH; the plug-in beside it is
// loaded, and the planted one in the current directory never is.
TEST_F(Environment, WithoutProcThePluginIsFoundFromTheProgramsName) {
    const fs::path test = kBin / "qwfx-test";
    const std::string bin = kBin.string();
    // A program of that name in the current directory, which the relative
    // entries of PATH would find.
    {
        std::ofstream(work / "qwfx-test") << "#!/bin/sh\nexit 99\n";
        fs::permissions(work / "qwfx-test", fs::perms::owner_all);
    }
    fs::create_directories(dir / "links");
    fs::create_symlink(test, dir / "links" / "qwfx-test");
    struct Case {
        const char* what;
        std::string argv0, path;
        bool found;
    } cases[] = {
        {"an absolute argv[0]", test.string(), "", true},
        {"an argv[0] relative to the current directory", fs::relative(test, work).string(), "", true},
        {"a symbolic link to the program", (dir / "links" / "qwfx-test").string(), "", true},
        {"a name along PATH", "qwfx-test", "/nonexistent:" + bin + ":/usr/bin", true},
        {"a name along PATH, through a link", "qwfx-test", (dir / "links").string(), true},
        {"a name that only relative PATH entries find", "qwfx-test", ".::cwd:" + fs::relative(kBin, work).string(), false},
        {"a name in no PATH entry", "qwfx-test", "/nonexistent:/usr/bin", false},
        {"a name and no PATH", "qwfx-test", "", false},
        {"an argv[0] path that is no program", (work / "nothing").string(), bin, false},
    };
    for (const Case& c : cases) {
        for (const char* command : {"list", "help"}) {
            Result r = Exec(test, {c.argv0, command}, {{"QWFX_TEST_NO_PROC", "1"}, {"PATH", c.path}});
            if (c.found) {
                EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
                EXPECT_TRUE(Has(r.out, "reverse")) << c.what;
            } else {
                EXPECT_EQ(r.status, 1) << c.what;
                EXPECT_EQ(r.err.rfind("qwfx: error: cannot tell where qwfx is: ", 0), 0u) << c.what << ": " << r.err;
            }
            EXPECT_FALSE(PlantedRan()) << c.what << ": the plug-in in the current directory was loaded";
        }
    }
}

// A batch runs each file by the program's own path, found the same way; when
// it cannot be found nothing runs.
TEST_F(Environment, WithoutProcABatchRunsItselfByItsOwnPath) {
    fs::path a = MakeWav("a.wav", {"--frames", "2000", "--channels", "2"});
    fs::path b = MakeWav("b.wav", {"--frames", "3000", "--channels", "1"});
    const fs::path test = kBin / "qwfx-test";
    Result r = Exec(test, {"qwfx-test", "apply", "invert-flip", a.string(), b.string(), "--output-dir",
                           (dir / "out").string(), "--quiet"},
                    {{"QWFX_TEST_NO_PROC", "1"}, {"PATH", kBin.string()}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(dir / "out" / "a.wav"));
    EXPECT_TRUE(fs::exists(dir / "out" / "b.wav"));

    r = Exec(test, {"qwfx-test", "apply", "invert-flip", a.string(), b.string(), "--output-dir",
                    (dir / "out2").string(), "--quiet"},
             {{"QWFX_TEST_NO_PROC", "1"}, {"PATH", ".:" + fs::relative(kBin, work).string()}});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "qwfx: error: cannot tell where qwfx is: ")) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out2" / "a.wav"));
    EXPECT_FALSE(PlantedRan());
}

// The test switches are in qwfx-test only: qwfx ignores them, even a
// malformed fault, an armed stop or a missing /proc.
TEST_F(Environment, QwfxIgnoresTheTestSwitches) {
    fs::path in = MakeWav("in.wav", {"--frames", "2000", "--channels", "2"});
    const fs::path qwfx = kBin / "qwfx", test = kBin / "qwfx-test";
    for (const char* fault : {"frobnicate", "alloc:0", "stop:1", "openfile:1", "alloc:1"}) {
        Result r = Exec(qwfx, {qwfx.string(), "--version"}, {{"QWFX_TEST_FAULT", fault}});
        EXPECT_EQ(r.status, 0) << fault << ": " << r.err;
        r = Exec(qwfx, {qwfx.string(), "apply", "reverse", in.string(), "-o", (dir / "out.wav").string(), "--quiet"},
                 {{"QWFX_TEST_FAULT", fault}});
        EXPECT_EQ(r.status, 0) << fault << ": " << r.err;
        EXPECT_EQ(r.err, "") << fault;
        EXPECT_TRUE(fs::exists(dir / "out.wav")) << fault;
        fs::remove(dir / "out.wav");
    }
    // qwfx-test reads them.
    Result r = Exec(test, {test.string(), "--version"}, {{"QWFX_TEST_FAULT", "frobnicate"}});
    EXPECT_EQ(r.status, 2);
    r = Exec(test, {test.string(), "apply", "reverse", in.string(), "-o", (dir / "out.wav").string(), "--quiet"},
             {{"QWFX_TEST_FAULT", "alloc:1"}});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(Has(r.err, "qwfx: error: ")) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
    // qwfx still reads /proc/self/exe where qwfx-test pretends it missing.
    r = Exec(qwfx, {"qwfx", "list"}, {{"QWFX_TEST_NO_PROC", "1"}, {"PATH", "/nonexistent"}});
    EXPECT_EQ(r.status, 0) << r.err;
    r = Exec(test, {"qwfx-test", "list"}, {{"QWFX_TEST_NO_PROC", "1"}, {"PATH", "/nonexistent"}});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(PlantedRan());
}

// TMPDIR's length: the longest work file, the delay file QUILLWRK.TMP in
// TMPDIR/qwfx-XXXXXX/, must fit the open-file record's 128 bytes with its
// NUL, so TMPDIR may have 102 bytes. One byte more is refused before
// anything runs, with exit 1 and one message whatever the excess; at the
// limit the delay file's pass runs and gives the output of a short TMPDIR.
TEST_F(Environment, ATemporaryDirectoryTooDeepForTheWorkFilesIsRefusedUpFront) {
    fs::path in = MakeWav("in.wav", {"--frames", "20000", "--channels", "2"});
    // Delay/Echo's file pass makes the delay file.
    const std::vector<std::string> echo = {"--set", "Delay time=0.2", "--set", "Multiple delays/echoes=on", "--quiet"};
    auto apply = [&](const fs::path& tmp, const fs::path& out) {
        std::vector<std::string> args = {(kBin / "qwfx").string(), "apply", "delay-echo", in.string(), "-o", out.string()};
        args.insert(args.end(), echo.begin(), echo.end());
        return Exec(kBin / "qwfx", args, {{"TMPDIR", tmp.string()}});
    };
    Result r = apply(scratch / "tmp", dir / "expected.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected = ReadFile(dir / "expected.wav");

    // A directory of exactly n bytes under the test directory.
    auto deep = [&](size_t n) {
        const std::string base = (dir / "d").string() + "/";
        fs::path p = base + std::string(n - base.size(), 'x');
        fs::create_directories(p);
        return p;
    };
    for (size_t n : {101, 102}) {
        const fs::path tmp = deep(n);
        r = apply(tmp, dir / "out.wav");
        EXPECT_EQ(r.status, 0) << n << ": " << r.err;
        EXPECT_EQ(ReadFile(dir / "out.wav"), expected) << n;
        EXPECT_TRUE(fs::is_empty(tmp)) << n;
        fs::remove(dir / "out.wav");
        // A trailing '/' adds nothing to the work files' paths.
        r = apply(tmp.string() + "/", dir / "out.wav");
        EXPECT_EQ(r.status, 0) << n << "/: " << r.err;
        fs::remove(dir / "out.wav");
    }
    for (size_t n : {103, 106, 107, 120, 200}) {
        const fs::path tmp = deep(n);
        const std::string said = "qwfx: error: the temporary directory " + tmp.string() + " is too deep (" +
                                 std::to_string(n) + " bytes): the paths of the work files in it must be shorter "
                                 "than 128 bytes, so TMPDIR may have at most 102 bytes\n";
        r = apply(tmp, dir / "out.wav");
        EXPECT_EQ(r.status, 75) << n;  // another node's TMPDIR may do
        EXPECT_EQ(r.err, said) << n;
        // Every command that makes a document, the cheap operations too.
        for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
                 {"apply", "mute", in.string(), "-o", (dir / "out.wav").string()},
                 {"apply", "mute", in.string(), "-o", (dir / "out.wav").string(), ":", "reverse"},
                 {"params", "volume"}}) {
            args.insert(args.begin(), (kBin / "qwfx").string());
            r = Exec(kBin / "qwfx", args, {{"TMPDIR", tmp.string()}});
            EXPECT_EQ(r.status, 75) << n << " " << args[1];
            EXPECT_EQ(r.err, said) << n << " " << args[1];
        }
        // info reads the file without working data: the directory is never used.
        r = Exec(kBin / "qwfx", {(kBin / "qwfx").string(), "info", in.string()}, {{"TMPDIR", tmp.string()}});
        EXPECT_EQ(r.status, 0) << n << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.wav")) << n;
        EXPECT_TRUE(fs::is_empty(tmp)) << n;
    }
}

// A temporary directory that cannot take the work directory (missing, not a
// directory, or full) is no usage error: the run did not happen, and may
// another time or on another node: exit 75.
TEST_F(Environment, AnUnusableOrFullTemporaryDirectoryIsExit75) {
    fs::path in = MakeWav("in.wav", {"--frames", "20000", "--channels", "2"});
    const fs::path out = dir / "out.wav";
    const fs::path test = kBin / "qwfx-test";
    std::ofstream(dir / "a-file") << "x";
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::string said;
    } cases[] = {
        {"a missing TMPDIR", {{"TMPDIR", (dir / "missing").string()}}, "cannot make a temporary directory in "},
        {"a TMPDIR that is a file", {{"TMPDIR", (dir / "a-file").string()}}, "cannot make a temporary directory in "},
        {"a full TMPDIR", {{"QWFX_TEST_FAULT", "cap:1"}}, "no room for the working data of "},
    };
    for (const Case& c : cases) {
        for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
                 {"apply", "mute", in.string(), "-o", out.string()},
                 {"apply", "mute", in.string(), "-o", out.string(), ":", "reverse"},
                 {"apply", "mute", in.string(), "--output-dir", (dir / "outdir").string()},
                 {"info", in.string()},
                 {"params", "volume", in.string()}}) {
            args.insert(args.begin(), test.string());
            Result r = Exec(test, args, c.env);
            // info makes no working data, and a dialog's document holds no
            // samples: neither needs room in the directory.
            if (args[1] == "info" || (args[1] == "params" && c.env.count("QWFX_TEST_FAULT"))) {
                EXPECT_EQ(r.status, 0) << c.what << ": " << args[1] << ": " << r.err;
                continue;
            }
            EXPECT_EQ(r.status, 75) << c.what << ": " << args[1] << " " << args[2];
            // A batch names each file's error in its summary.
            EXPECT_TRUE(Has(args.size() > 4 && args[4] == "--output-dir" ? r.out : r.err, c.said)) << c.what << ": " << r.out << r.err;
            EXPECT_FALSE(fs::exists(out)) << c.what;
            EXPECT_FALSE(fs::exists(dir / "outdir" / "in.wav")) << c.what;
        }
    }
    EXPECT_TRUE(fs::is_empty(scratch / "tmp"));
    // An input that cannot be read is still a usage or input error.
    Result r = Exec(test, {test.string(), "apply", "mute", (dir / "a-file").string(), "-o", out.string()});
    EXPECT_EQ(r.status, 2) << r.err;
}

// ExecutablePath's order: /proc/self/exe when it can be read, whatever the
// name says.
TEST(ExecutablePath, TheKernelsLinkComesFirst) {
    std::string error;
    qw::ExecutableSources s;
    s.argv0 = "/nonexistent/qwfx";
    s.path = "";
    auto p = qw::FindExecutablePath(s, error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(*p, fs::read_symlink("/proc/self/exe"));
    s.procExe = "/nonexistent/exe";
    EXPECT_FALSE(qw::FindExecutablePath(s, error));
    EXPECT_EQ(error, "cannot tell where qwfx is: /nonexistent/exe cannot be read and /nonexistent/qwfx (the name it "
                     "was started with) is not a program");
}

}  // namespace
