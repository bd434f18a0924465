// qwfx apply OPERATION FILE... --output-dir DIR: one run per file.
#include "cli_support.h"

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
        {{"apply", "normalize", a.string(), a2.string(), "--output-dir", (dir / "o").string()},
         "would both be written to"},
        {{"apply", "normalize", a.string(), "--output-dir", dir.string()}, "would be written over"},
        {{"apply", "normalize", a.string(), "--output-dir", (dir / "o").string(), "-o", "x.wav"}, "not to -o"},
        {{"apply", "normalize", a.string(), "--output-dir", (dir / "o").string(), "-j", "0"},
         "expected a number of processes"},
        {{"apply", "normalize", "--output-dir", (dir / "o").string()}, "needs at least one input file"},
        {{"apply", "normalize", a.string(), "--output-dir", (dir / "o").string(), ":", "mute"},
         "takes one operation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Result r = Qwfx(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "o"));
}

}  // namespace
