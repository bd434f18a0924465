// Chains of operations and the notations of positions, end to end.
#include <cstring>

#include "tests/support/cli_support.h"

namespace {

using namespace clitest;

// Runs qwfx as a separate step sequence and as a colon-separated chain, then compares the two
// outputs sample for sample, so single runs serve as the reference for chains. The fixture
// supplies output paths, a run that must succeed and WAV files with named markers. The tests then
// cover what a step inherits from the one before it, how a failing step ends the run, and how
// positions may be written. Reference files must be made before the comparison reads them, and
// inputs stay small and seeded so that samples can be compared exactly.
class ChainTest : public CliTest {
protected:
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // Applies one run and expects it to succeed.
    void Apply(std::vector<std::string> args) {
        args.insert(args.begin(), "apply");
        args.push_back("-q");
        Result r = Qwfx(args);
        // A fatal assertion in a helper returns from the helper alone: the failure is recorded,
        // but the calling test goes on to its next line.
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // A WAV file with labelled cue points: a cue chunk and a LIST adtl of labl
    // chunks appended to what makewav wrote.
    fs::path LabelledWav(const std::string& name, const std::vector<std::pair<uint32_t, std::string>>& cues) {
        // 8000 frames at 8000 Hz last exactly one second, so a cue at frame 2000 lies at 0.25 s.
        fs::path p = MakeWav(name, {"--frames", "8000", "--channels", "2", "--rate", "8000"});
        AppendLabelledCues(p, cues);
        return p;
    }
};

TEST_F(ChainTest, ThreeStepsEqualThreeSingleRuns) {
    fs::path in = MakeWav("song.wav", {"--frames", "20000", "--channels", "2", "--seed", "3"});
    Apply({"normalize", in.string(), "-o", Path("a.wav")});
    Apply({"fade-out", Path("a.wav"), "-o", Path("b.wav"), "--select", "5000:", "--channel", "left"});
    Apply({"dither-to-8-bit", Path("b.wav"), "-o", Path("c.wav"), "--seed", "7"});

    // The seed stands before the first colon yet has to serve the dither in step three. That step
    // also resets selection and channel, because it would otherwise keep 5000: and left from the
    // fade, while the single dither run was given neither.
    Result r = Qwfx({"apply", "normalize", in.string(), "-o", Path("chain.wav"), "-q", "--seed", "7", ":",
                     "fade-out", "--select", "5000:", "--channel=left", ":", "dither-to-8-bit", "--select", ":",
                     "--channel", "both"});
    ASSERT_EQ(r.status, 0) << r.err;
    Audio chain = ReadAudio(dir / "chain.wav"), single = ReadAudio(dir / "c.wav");
    EXPECT_EQ(chain.info.format, single.info.format);
    EXPECT_EQ(chain.info.frames, 20000);
    EXPECT_EQ(chain.samples, single.samples);
}

TEST_F(ChainTest, LaterStepKeepsTheSelectionTheStepBeforeLeft) {
    fs::path in = MakeWav("song.wav", {"--frames", "6000", "--channels", "1", "--seed", "5"});
    Apply({"fade-in", in.string(), "-o", Path("a.wav"), "--select", "1000:2000"});
    Apply({"mute", Path("a.wav"), "-o", Path("b.wav"), "--select", "1000:2000"});
    // Mute is given no range here, whereas the single run that made b.wav names 1000:2000
    // outright.
    Result r = Qwfx({"apply", "fade-in", in.string(), "-o", Path("chain.wav"), "-q", "--select", "1000:2000", ":",
                     "mute"});
    ASSERT_EQ(r.status, 0) << r.err;
    Audio chain = ReadAudio(dir / "chain.wav"), single = ReadAudio(dir / "b.wav");
    EXPECT_EQ(chain.samples, single.samples);
    EXPECT_NE(chain.samples[0], 0);  // the second step did not work on the whole document
}

TEST_F(ChainTest, ColonAfterSelectIsTheWholeDocument) {
    fs::path in = MakeWav("song.wav", {"--frames", "3000", "--channels", "1", "--seed", "2"});
    Apply({"mute", in.string(), "-o", Path("single.wav"), "--select", ":"});
    // If mute kept 0:10 from the fade, frames 10 to 2999 would still hold sound and differ from
    // the silent reference.
    Result r = Qwfx({"apply", "fade-in", in.string(), "-o", Path("chain.wav"), "-q", "--select", "0:10", ":",
                     "mute", "--select", ":"});
    ASSERT_EQ(r.status, 0) << r.err;
    Audio single = ReadAudio(dir / "single.wav");
    EXPECT_EQ(single.samples, std::vector<short>(3000, 0));
    EXPECT_EQ(ReadAudio(dir / "chain.wav").samples, single.samples);
}

TEST_F(ChainTest, FailingStepWritesNothingAndExitsAsASingleRunWould) {
    fs::path mono = MakeWav("mono.wav", {"--frames", "4000", "--channels", "1"});
    Result single = Qwfx({"apply", "pan-left-to-right", mono.string(), "-o", Path("out.wav"), "-q"});
    // The first case below takes its expected status from this run, so it has to be a real
    // failure.
    ASSERT_NE(single.status, 0);
    struct Case {
        std::vector<std::string> tail;
        int status;
        const char* message;
    } cases[] = {
        {{":", "pan-left-to-right"}, single.status, "pan-left-to-right (step 3 of 3) did not run"},
        {{":", "mute", "--select", "9000:"}, 2, "mute (step 3 of 3): selection 9000: starts outside"},
        {{":", "mute", "--cursor", "intro"}, 2, "'intro' is not a position"},
        {{":", "bogus"}, 2, "unknown operation 'bogus'"},
        {{":", "mute", "--quiet"}, 2, "'--quiet' is not a step option"},
        {{":", "mute", "--cursor"}, 2, "--cursor needs a value"},
        {{":"}, 2, "must be followed by an operation"},
        {{":", "volume", "--set", "Nonsense=1"}, 2, "Nonsense"},
    };
    for (const Case& c : cases) {
        // Two valid steps come first, so each tail begins at step three; 9000: is outside because
        // the file has 4000 frames.
        std::vector<std::string> args = {"apply", "normalize", mono.string(), "-o", Path("out.wav"), "-q", ":",
                                          "fade-in"};
        args.insert(args.end(), c.tail.begin(), c.tail.end());
        Result r = Qwfx(args);
        EXPECT_EQ(r.status, c.status) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The listing must hold the input alone, which also rules out output left by the steps
        // that succeeded.
        EXPECT_EQ(Files(), std::vector<std::string>{"mono.wav"}) << c.message;
    }
}

TEST_F(ChainTest, PositionsInEveryNotation) {
    fs::path in = LabelledWav("cues.wav", {{2000, "verse"}, {6000, "chorus:1"}});
    Apply({"mute", in.string(), "-o", Path("frames.wav"), "--select", "2000:6000"});
    Audio expected = ReadAudio(dir / "frames.wav");
    // Every entry means frames 2000 to 6000, since 0.25 and 0.75 times 8000 give those numbers.
    // Clock times and the label chorus:1 contain colons themselves, so those ranges are split by
    // two dots instead.
    for (const char* select : {"0.25s:0.75s", "0:00.25..0:00.750", "0:00:00.25..0:00:00.75", "verse..chorus:1",
                               "verse:0.75s"}) {
        Apply({"mute", in.string(), "-o", Path("out.wav"), "--select", select});
        EXPECT_EQ(ReadAudio(dir / "out.wav").samples, expected.samples) << select;
    }
    // The markers are read by name in a later step of a chain too.
    Apply({"normalize", in.string(), "-o", Path("a.wav")});
    // The reference uses frame numbers, so it does not depend on marker lookup.
    Apply({"mute", Path("a.wav"), "-o", Path("b.wav"), "--select", "2000:6000"});
    Result r = Qwfx({"apply", "normalize", in.string(), "-o", Path("chain.wav"), "-q", ":", "mute", "--select",
                     "verse..chorus:1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAudio(dir / "chain.wav").samples, ReadAudio(dir / "b.wav").samples);
}

TEST_F(ChainTest, UnknownMarkerNameListsTheNames) {
    fs::path in = LabelledWav("cues.wav", {{2000, "verse"}, {6000, "chorus"}});
    // The unknown name is tried both as the start of a range and as a single position.
    for (std::vector<std::string> opt : {std::vector<std::string>{"--select", "bridge:"},
                                         std::vector<std::string>{"--cursor", "bridge"}}) {
        std::vector<std::string> args = {"apply", "mute", in.string(), "-o", Path("out.wav"), "-q"};
        args.insert(args.end(), opt.begin(), opt.end());
        Result r = Qwfx(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("'bridge' is not a position"), std::string::npos) << r.err;
        // The names are expected in cue order, 2000 before 6000, not alphabetically.
        EXPECT_NE(r.err.find("the markers are 'verse', 'chorus'"), std::string::npos) << r.err;
        EXPECT_EQ(Files(), std::vector<std::string>{"cues.wav"});
    }
}

}  // namespace
