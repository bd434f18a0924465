// The editing steps of apply (delete, trim, insert FILE --at POS), as
// single runs and as chain steps, against the input's samples cut and
// joined directly.
#include "tests/support/cli_support.h"

namespace {

using namespace clitest;

class EditStepsTest : public CliTest {
protected:
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // Frames [first, end) of a stereo file's samples.
    static std::vector<short> Frames(const Audio& a, int64_t first, int64_t end) {
        // Two samples make a frame, so frames 8000 to 16000 are samples 16000 to 31999. The caller
        // must keep end within the file, as nothing is clamped.
        return {a.samples.begin() + first * 2, a.samples.begin() + end * 2};
    }
    // The first part is taken by value and extended, so the caller's samples stay intact and calls
    // can be nested to join three parts.
    static std::vector<short> Join(std::vector<short> a, const std::vector<short>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

TEST_F(EditStepsTest, SingleRunsAndChainStepsCutAndJoinExactly) {
    // At 8000 Hz, 1s is frame 8000 and the file is exactly 2 s long, which makes an insert at 2s
    // an append. The two files get different seeds so that a join in the wrong order can be seen.
    fs::path in = MakeWav("in.wav", {"--frames", "16000", "--channels", "2", "--rate", "8000", "--seed", "4"});
    fs::path take = MakeWav("take.wav", {"--frames", "3000", "--channels", "2", "--rate", "8000", "--seed", "9"});
    const Audio a = ReadAudio(in), t = ReadAudio(take);
    struct Case {
        std::vector<std::string> args;  // after "apply"
        std::vector<short> expect;
    };
    // The last chain returns to its start: trim keeps 1000 frames, the insert at 0 puts 3000 in
    // front to make 4000, and deleting 0:3000 leaves the 1000 that trim kept.
    const Case cases[] = {
        {{"trim", in.string(), "-o", Path("o.wav"), "--select", "1s:2s"}, Frames(a, 8000, 16000)},
        {{"delete", in.string(), "-o", Path("o.wav"), "--select", "1s:1.5s"},
         Join(Frames(a, 0, 8000), Frames(a, 12000, 16000))},
        {{"delete", in.string(), "-o", Path("o.wav"), "--select", "0:1"}, Frames(a, 1, 16000)},
        {{"insert", take.string(), in.string(), "-o", Path("o.wav"), "--at", "0"}, Join(t.samples, a.samples)},
        {{"insert", in.string(), "-o", Path("o.wav"), "--file", take.string(), "--at", "2s"},
         Join(a.samples, t.samples)},
        {{"insert", take.string(), in.string(), "-o", Path("o.wav"), "--at", "100"},
         Join(Join(Frames(a, 0, 100), t.samples), Frames(a, 100, 16000))},
        // The inserted sound is selected afterwards: trim keeps just it.
        {{"insert", take.string(), in.string(), "-o", Path("o.wav"), "--at", "5000", ":", "trim"}, t.samples},
        {{"trim", in.string(), "-o", Path("o.wav"), "--select", "1000:2000", ":", "insert", take.string(), "--at", "0",
          ":", "delete", "--select", "0:3000"},
         Frames(a, 1000, 2000)},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"apply"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The + 2 steps over -o and its file name. Each case must therefore contain -o with a
        // value, or the position would lie beyond the end of the list.
        args.insert(std::find(args.begin(), args.end(), "-o") + 2, "-q");  // before any ':'
        Result r = Qwfx(args);
        // The cases share one output name, so a failed run must end the test here; otherwise the
        // comparison could read the file of the case before.
        ASSERT_EQ(r.status, 0) << args[1] << " " << args.back() << ": " << r.err;
        EXPECT_EQ(ReadAudio(dir / "o.wav").samples, c.expect) << c.args[0] << " " << c.args.back();
    }
}

TEST_F(EditStepsTest, RefusalsSayWhyAndWriteNothing) {
    fs::path in = MakeWav("in.wav", {"--frames", "8000", "--channels", "2", "--rate", "8000"});
    fs::path mono = MakeWav("mono.wav", {"--frames", "100", "--channels", "1", "--rate", "8000"});
    fs::path fast = MakeWav("fast.wav", {"--frames", "100", "--channels", "2", "--rate", "44100"});
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // The insert at 2s has two faults, the wrong rate and a position past the end, and expects the
    // position to be reported. That position is counted at the document's rate: 2 * 8000 = 16000,
    // not 88200 as at the inserted file's 44100 Hz.
    const Case cases[] = {
        {{"trim", in.string(), "-o", Path("o.wav")}, "trim needs --select START:END (the frames it keeps)"},
        {{"delete", in.string(), "-o", Path("o.wav")}, "delete needs --select START:END (the frames it removes)"},
        {{"trim", in.string(), "-o", Path("o.wav"), "--select", "0:10", ":", "insert", "--at", "0"},
         "insert (step 2 of 2) needs the file to insert"},
        {{"insert", mono.string(), in.string(), "-o", Path("o.wav")},
         "cannot paste 8,000 Hz mono sound into a 8,000 Hz stereo document"},
        {{"insert", fast.string(), in.string(), "-o", Path("o.wav")},
         "cannot paste 44,100 Hz stereo sound into a 8,000 Hz stereo document"},
        {{"insert", fast.string(), in.string(), "-o", Path("o.wav"), "--at", "2s"},
         "the position 16000 does not lie in the document (0 to 8000 frames)"},
        {{"delete", in.string(), "-o", Path("o.wav"), "--select", "0:10", "--at", "5"},
         "--at and --file belong to insert"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"apply"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = Qwfx(args);
        EXPECT_EQ(r.status, 2) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // No case here may succeed, so the output must be absent after each one. That includes the
        // chain whose first step is valid: its trimmed result must not be written when the second
        // step is refused.
        EXPECT_FALSE(fs::exists(dir / "o.wav")) << c.says;
    }
}

}  // namespace
