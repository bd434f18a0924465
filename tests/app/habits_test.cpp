// What people who come with other tools' habits type: operations by a
// beginning of their name or with a typo, an operation as the command,
// times that land beyond the document, levels in decibels, times with
// their unit, --set in any order, SoX's verbosity levels.
#include <cmath>
#include <random>

#include "tests/support/cli_support.h"

namespace {

using namespace clitest;

// The match is case-sensitive, and an empty part is found in any text. A case with no expected
// message therefore has to be skipped or branched on before it gets here, as the tests below do.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Most tests here run a habit's spelling and qwfx's plain spelling of the same job and compare the
// samples, so no expected samples are stored. Applied gives the samples of a run that succeeds;
// ExpectRefused covers the usage errors.
class Habits : public CliTest {
protected:
    // One second of stereo sound, written anew for each test. The time tests count on this length:
    // 30s lies beyond it and 0.5s inside.
    fs::path in;
    void SetUp() override {
        // GoogleTest calls just the most derived SetUp, so the base fixture is set up by hand, and
        // before MakeWav is used.
        CliTest::SetUp();
        in = MakeWav("in.wav", {"--frames", "44100", "--channels", "2"});
    }
    std::string Out(const std::string& name) { return (dir / name).string(); }
    // A run that must succeed (OPERATION INPUT, then options and steps);
    // its output's samples.
    std::vector<short> Applied(std::vector<std::string> args, const std::string& output) {
        // The options go in at index 2, behind OPERATION and INPUT, so args needs at least these
        // two. They stand before a ':' that opens a further step: {"rev", in, ":", "rev"} becomes
        // apply rev in -o out -q : rev. This insert comes before the one of "apply", which moves
        // the indexes by one.
        args.insert(args.begin() + 2, {"-o", Out(output), "-q"});
        args.insert(args.begin(), "apply");
        Result r = Qwfx(args);
        // A fatal ASSERT is not possible in a function that returns a value, so a failed run is
        // reported here with its error text and the reading goes on.
        EXPECT_EQ(r.status, 0) << r.err;
        return ReadAudio(dir / output).samples;
    }
    // OPERATION and --set's FIELD=VALUE, and what the usage error says.
    using Refusal = std::pair<std::vector<std::string>, std::string>;
    // Each run is a usage error that says so, and writes nothing.
    void ExpectRefused(const std::vector<Refusal>& cases) {
        // The first element is the operation and the second the whole FIELD=VALUE, passed as one
        // argument, so blanks in a field's name need no quoting.
        for (const auto& [args, says] : cases) {
            Result r = Qwfx({"apply", args[0], in.string(), "-o", Out("o.wav"), "--set", args[1]});
            EXPECT_EQ(r.status, 2) << args[1];
            EXPECT_TRUE(Has(r.err, says)) << r.err;
        }
        // The runs share one output name and nothing removes it, so a single look after the loop
        // catches a file left by any of them.
        EXPECT_FALSE(fs::exists(dir / "o.wav"));
    }
};

TEST_F(Habits, AnOperationIsNamedByAUniqueBeginningInAnyCase) {
    // The run under the full name is the reference for the two other spellings.
    const std::vector<short> normalized = Applied({"normalize", in.string()}, "full.wav");
    EXPECT_EQ(Applied({"norm", in.string()}, "norm.wav"), normalized);
    EXPECT_EQ(Applied({"Normalize", in.string()}, "upper.wav"), normalized);
    // In a later step of a chain and in help and params too.
    EXPECT_EQ(Applied({"rev", in.string(), ":", "rev"}, "twice.wav"), ReadAudio(in).samples);
    // The full name in the output shows that the beginning was resolved, not merely echoed.
    Result h = Qwfx({"help", "dith"});
    EXPECT_EQ(h.status, 0) << h.err;
    EXPECT_TRUE(Has(h.out, "dither-to-8-bit: Dither to 8 Bit")) << h.out;
    Result p = Qwfx({"params", "vol"});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_TRUE(Has(p.out, "Volume (volume)")) << p.out;
}

// Three outcomes are told apart, all with status 2: a beginning shared by several names lists
// them, a near miss gets a suggestion, and a name far from the others gets neither. In a chain the
// message also says which step is meant.
TEST_F(Habits, ANameThatFitsNoneOrSeveralSaysWhatItCouldBe) {
    struct Case {
        std::vector<std::string> args;
        // The error has to contain says and must not contain never; an empty never asks for no
        // such check.
        std::string says, never;
    };
    const std::vector<Case> cases = {
        {{"apply", "fade", in.string(), "-o", Out("o.wav")}, "'fade' is ambiguous: it could be fade-in or fade-out", ""},
        {{"apply", "pan", in.string(), "-o", Out("o.wav")}, "pan-left-to-right or pan-right-to-left", ""},
        {{"apply", "revrese", in.string(), "-o", Out("o.wav")}, "unknown operation 'revrese'; did you mean reverse?", ""},
        {{"apply", "nromalize", in.string(), "-o", Out("o.wav")}, "did you mean normalize?", ""},
        {{"apply", "mute", in.string(), "-o", Out("o.wav"), ":", "smoth"}, "step 2: unknown operation 'smoth'; did you mean smooth?", ""},
        {{"params", "dc-ofset"}, "did you mean dc-offset?", ""},
        {{"help", "swap-chanels"}, "did you mean swap-channels?", ""},
        // Far from every name: no guess.
        {{"apply", "shout", in.string(), "-o", Out("o.wav")}, "unknown operation 'shout' ('qwfx list'", "did you mean"},
        {{"apply", "a", in.string(), "-o", Out("o.wav")}, "unknown operation 'a'", "did you mean"},
    };
    for (const Case& c : cases) {
        Result r = Qwfx(c.args);
        // The label is the word after the command. In the chain case that is mute, the step that
        // is spelled right.
        EXPECT_EQ(r.status, 2) << c.args[1];
        EXPECT_TRUE(Has(r.err, c.says)) << r.err;
        // An empty text would be found in any error, and the EXPECT_FALSE below would then fail.
        if (!c.never.empty()) {
            EXPECT_FALSE(Has(r.err, c.never)) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "o.wav"));
}

// The error holds a command ready to be pasted: the operation is given by its full name (norm
// becomes normalize) and is followed by the input as typed.
TEST_F(Habits, AnOperationUsedAsTheCommandGetsTheApplyCommandThatRunsIt) {
    // The output's name has a blank, so the suggested command must put it in single quotes;
    // insert(0, "'") adds the opening one. The first case alone checks this, as the others end at
    // the input's path.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"reverse", "qwfx apply reverse " + in.string() + " -o " + Out("my out.wav").insert(0, "'") + "'"},
        {"norm", "qwfx apply normalize " + in.string()},
        {"revrese", "qwfx apply reverse " + in.string()},
    };
    for (const auto& [word, says] : cases) {
        Result r = Qwfx({word, in.string(), "-o", Out("my out.wav")});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Has(r.err, "unknown command '" + word + "'; an operation runs with apply: " + says)) << r.err;
    }
    // A word near neither a command nor an operation gets the list of commands and no guess.
    Result r = Qwfx({"shout", in.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Has(r.err, "the commands are list, info, apply")) << r.err;
    EXPECT_FALSE(Has(r.err, "did you mean")) << r.err;
    // A typo of a command names the command.
    for (const auto& [typo, command] : std::vector<std::pair<std::string, std::string>>{{"aply", "apply"}, {"infoo", "info"}}) {
        // A real operation follows the mistyped command, and the message still has to be about the
        // command.
        Result t = Qwfx({typo, "reverse", in.string(), "-o", Out("my out.wav")});
        EXPECT_EQ(t.status, 2);
        EXPECT_TRUE(Has(t.err, "unknown command '" + typo + "'; did you mean " + command + "?")) << t.err;
    }
    EXPECT_FALSE(fs::exists(dir / "my out.wav"));
}

TEST_F(Habits, ATimeBeyondTheDocumentIsShownInFrames) {
    // 44100 frames at 44100 Hz: one second.
    struct Case {
        std::vector<std::string> args;
        std::string notice;  // empty: none of the kind
    };
    // A time is turned into frames by seconds times rate: 30 * 44100 = 1323000, for 0:30 as for
    // 30s, and 1:00:00 is 3600 * 44100 = 158760000. The notice tells how the time was read, as a
    // plain number would be frames.
    const std::vector<Case> cases = {
        {{"insert-silence", "--cursor", "30s"},
         "30s is 30 seconds: frame 1323000 at 44100 Hz, beyond the document's 44100 frames (1.000 s); a plain "
         "number is frames (30 is frame 30)"},
        {{"mute", "--select", "100s:"}, "100s is 100 seconds: frame 4410000 at 44100 Hz"},
        {{"mute", "--select", "0:30..0:40"}, "0:30 is minutes:seconds: frame 1323000 at 44100 Hz, beyond the "
                                             "document's 44100 frames (1.000 s)"},
        {{"mute", "--select", "1:00:00.."}, "1:00:00 is hours:minutes:seconds: frame 158760000"},
        // Frames are what they say: the error alone.
        {{"insert-silence", "--cursor", "50000"}, ""},
        {{"mute", "--select", "50000:"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"apply", c.args[0], in.string(), "-o", Out("o.wav")};
        // The operation went in before the input; the case's remaining words are options and
        // follow the output.
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        Result r = Qwfx(args);
        EXPECT_EQ(r.status, 2) << c.args[2];
        EXPECT_TRUE(Has(r.err, "outside the document")) << r.err;
        if (c.notice.empty()) {
            // The text " at 44100 Hz" belongs to the notice and not to the error, so its absence
            // shows that a position given in frames drew no notice.
            EXPECT_FALSE(Has(r.err, " at 44100 Hz")) << r.err;
        } else {
            EXPECT_TRUE(Has(r.err, "qwfx: " + c.notice)) << r.err;
        }
    }
    // A notice: --quiet leaves the error alone.
    Result q = Qwfx({"apply", "mute", in.string(), "-o", Out("o.wav"), "--cursor", "30s", "-q"});
    EXPECT_EQ(q.status, 2);
    // rfind with position 0 matches at the start alone, so this asks that the error is the first
    // thing on stderr, with no notice before it.
    EXPECT_EQ(q.err.rfind("qwfx: error: cursor 30s is outside", 0), 0u) << q.err;
    // A time inside the document, and an END held at the end, say nothing of the kind.
    Result r = Qwfx({"apply", "mute", in.string(), "-o", Out("o.wav"), "--select", "0.5s:30s", "--cursor", "1s"});
    // The selection starts at frame 22050 and its end is held at 44100. The cursor at 1s is frame
    // 44100, right at the document's end, and that is still accepted.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Has(r.err, " at 44100 Hz")) << r.err;
    EXPECT_TRUE(Has(r.err, "ends beyond the document")) << r.err;
}

TEST_F(Habits, ALevelInDecibelsIsTheNearestValueTheFaderShows) {
    struct Case {
        // percent is the position the fader ends up at, passed as a plain number in the second
        // run; notice is a part of the message about the rounding.
        std::string op, field, db, percent, notice;
    };
    // A level becomes 100 * 10^(dB / 20) percent and then the nearest position of the fader: -3 dB
    // is 70.8 and gives 71. With steps of 100 the nearest may be far off: 562.3 lies between 500
    // and 600 and goes to 600. The unit is taken in either case and with a blank before it.
    const std::vector<Case> cases = {
        {"volume", "Scale factor", "-3dB", "71", "Scale factor: -3dB is 70.8 %; the fader holds 71 %"},
        {"volume", "scale", "-6 dB", "50", "-6 dB is 50.1 %; the fader holds 50 %"},
        {"volume", "Scale factor", "+6.02DB", "200", "the fader holds 200 %"},
        {"delay-echo", "Delay out", "-12dB", "25", "Delay out: -12dB is 25.1 %; the fader holds 25 %"},
        {"distortion", "Distorted out", "+6dB", "200", "Distorted out: +6dB is 199.5 %; the fader holds 200 %"},
        // The distorted level's fader steps by 100 % from 200 % on.
        {"distortion", "Distorted out", "+15dB", "600", "+15dB is 562.3 %; the fader holds 600 %"},
        {"distortion", "Threshold level", "-20dB", "10", "the fader holds 10 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op + " " + c.db);
        Result r = Qwfx({"apply", c.op, in.string(), "-o", Out("db.wav"), "--set", c.field + "=" + c.db});
        // db.wav is used again by each case, so a failed run has to end the test here; otherwise
        // the comparison could read the samples of the case before.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Has(r.err, c.notice)) << r.err;
        EXPECT_EQ(ReadAudio(dir / "db.wav").samples, Applied({c.op, in.string(), "--set", c.field + "=" + c.percent}, "pct.wav"));
    }
    // Against the plain computation: Volume's fader shows every whole percent.
    std::mt19937 rng(7);
    // The bounds keep the result within the fader's 0 to 200 %: -40 dB is 1 % and 6 dB is 199.5 %,
    // which rounds to 200.
    std::uniform_real_distribution<double> level(-40.0, 6.0);
    for (int k = 0; k < 4; ++k) {
        char db[32];
        std::snprintf(db, sizeof db, "%.2fdB", level(rng));
        // The percentage is worked out from the printed text, not from the random number, so both
        // runs start from the same two decimals. atof stops at the "dB".
        const long percent = std::lround(100.0 * std::pow(10.0, std::atof(db) / 20.0));
        EXPECT_EQ(Applied({"volume", in.string(), "--set", std::string("Scale factor=") + db}, "a.wav"),
                  Applied({"volume", in.string(), "--set", "Scale factor=" + std::to_string(percent)}, "b.wav"))
            << db;
    }
}

TEST_F(Habits, DecibelsThatDoNotFitAreUsageErrors) {
    // A level outside the range is refused, not moved to the nearest end: +10 dB is 316.2 %, above
    // 200, and -60 dB is 0.1 %, below 1. The other cases are fields that take no decibels and a
    // text that is no number; their errors say what would be taken.
    const std::vector<Refusal> cases = {
        {{"volume", "Scale factor=+10dB"}, "'+10dB' is 316.2 %, outside the range of Scale factor (0 - 200 %)"},
        {{"distortion", "Threshold level=-60dB"}, "is 0.100 %, outside the range of Threshold level (1 - 100 %)"},
        {{"distortion", "Curvature=-3dB"}, "'-3dB' is not a value for Curvature (decibels are taken by Distortion's levels: Dry out, Distorted out, Threshold level, Clamp level)"},
        {{"insert-silence", "Length=-3dB"}, "decibels are taken by levels only; Insert Silence has none"},
        {{"volume", "Scale factor=loud dB"}, "'loud dB' is not a value for Scale factor (a level in decibels is written -3dB)"},
    };
    ExpectRefused(cases);
}

TEST_F(Habits, ATimeWithItsUnitIsTheSecondsFieldsOwnNumber) {
    struct Case {
        // plain is the same setting as a bare number of seconds; note is empty where the unit
        // changes nothing that needs saying.
        std::string op, set, plain, note;
    };
    // Milliseconds are divided by 1000, so 250ms is 0.25. The field keeps five decimals, so
    // 0.0123456s becomes 0.01235, and since that is not what was typed a note says so. The field's
    // name may be a beginning in small letters too, as in len.
    const std::vector<Case> cases = {
        {"insert-silence", "Length=2s", "Length=2", ""},
        {"insert-silence", "Length=250ms", "Length=0.25", ""},
        {"insert-silence", "len=1.5 S", "Length=1.5", ""},
        {"insert-silence", "Length=0.0123456s", "Length=0.01235", "Length: 0.0123456s is 0.01235 seconds as the field shows it"},
        {"delay-echo", "Delay time=250ms", "Delay time=0.25", ""},
        {"delay-echo", "Delay time=0.5sec", "Delay time=0.5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        Result r = Qwfx({"apply", c.op, in.string(), "-o", Out("time.wav"), "--set", c.set});
        // As with the decibels, time.wav is shared by the cases and must not be compared after a
        // failed run.
        ASSERT_EQ(r.status, 0) << r.err;
        if (!c.note.empty()) {
            EXPECT_TRUE(Has(r.err, c.note)) << r.err;
        }
        EXPECT_EQ(ReadAudio(dir / "time.wav").samples, Applied({c.op, in.string(), "--set", c.plain}, "plain.wav"));
    }
    // Multiple echoes: the field a switch enables takes a time too.
    EXPECT_EQ(Applied({"delay-echo", in.string(), "--set", "Decay time=1500ms", "--set", "Multiple delays/echoes=on"}, "a.wav"),
              Applied({"delay-echo", in.string(), "--set", "Decay time=1.5", "--set", "Multiple delays/echoes=on"}, "b.wav"));
    // The parameters the dialog shows are as they were.
    Result p = Qwfx({"params", "insert-silence"});
    EXPECT_EQ(p.status, 0) << p.err;
    // The blanks between the columns are part of the expected text, so a change in the widths of
    // this table fails here as well.
    EXPECT_TRUE(Has(p.out, "Length     number  0.00001 - 600.0 seconds                 1.00000")) << p.out;
}

TEST_F(Habits, ATimeInAnotherUnitOrForAnotherFieldIsAUsageError) {
    // Minutes and hours are refused, not converted. The range is checked after the conversion:
    // 700s is above 600, and 0.001ms is 0.000001 seconds, which is below 0.00001 and reads 0.00000
    // in five decimals.
    const std::vector<Refusal> cases = {
        {{"insert-silence", "Length=2min"}, "'2min' is not a value for Length (Length is in seconds: write 2s, 250ms or a number of seconds)"},
        {{"delay-echo", "Delay time=3h"}, "Delay time is in seconds"},
        {{"insert-silence", "Length=700s"}, "'700s' is 700.00000 seconds, outside the range of Length (0.00001 - 600.0 seconds)"},
        {{"insert-silence", "Length=0.001ms"}, "'0.001ms' is 0.00000 seconds, outside the range of Length"},
        {{"volume", "Scale factor=2s"}, "'2s' is not a value for Scale factor (Scale factor is no time: 0 - 200 %)"},
        {{"dc-offset", "DC Offset=250ms"}, "(DC Offset is no time: -32,768 - 32,767)"},
    };
    ExpectRefused(cases);
}

// SoX's verbosity levels say what qwfx's own switches say; a volume that
// clips has a notice to tell them apart.
TEST_F(Habits, SoxVerbosityLevelsAreTheQuietAndVerboseSwitches) {
    // Levels 0 and 1 are quiet, 2 is the same as no switch (the empty text), and 3 and 6 are
    // verbose. A bare -V is qwfx's own switch.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-V0", "--quiet"}, {"-V1", "--quiet"}, {"-V2", ""}, {"-V3", "-V"}, {"-V6", "--verbose"}};
    // The whole of stderr is compared, so the runs differ in the flag alone; even the output keeps
    // its name, in case a message shows it.
    auto err = [&](const std::string& flag) {
        std::vector<std::string> args = {"apply", "volume", in.string(), "-o", Out("v.wav"), "--set", "Scale=200"};
        // An empty flag is left out, because pushed as it is it would reach the program as an
        // empty argument.
        if (!flag.empty()) args.push_back(flag);
        Result r = Qwfx(args);
        EXPECT_EQ(r.status, 0) << flag << ": " << r.err;
        return r.err;
    };
    for (const auto& [level, same] : cases) EXPECT_EQ(err(level), err(same)) << level;
    // The equalities above would also hold if the levels made no difference, so the three kinds of
    // output are checked to differ.
    EXPECT_NE(err("-V0"), err("-V2"));
    EXPECT_NE(err("-V2"), err("-V3"));
}

TEST_F(Habits, SwitchesAreSetBeforeTheFieldsTheyEnableWhateverTheOrder) {
    using Sets = std::vector<std::string>;
    // One --set is passed per entry, in the order given, since the order is what this test varies.
    auto run = [&](const std::string& op, const Sets& sets, const std::string& name) {
        std::vector<std::string> args = {op, in.string()};
        for (const std::string& s : sets) args.insert(args.end(), {"--set", s});
        return Applied(args, name);
    };
    const auto echoes = run("delay-echo", {"Multiple delays/echoes=on", "Decay time=2"}, "a.wav");
    EXPECT_EQ(run("delay-echo", {"Decay time=2", "Multiple delays/echoes=on"}, "b.wav"), echoes);
    // The two runs above would also agree if Decay time were ignored in both. This one leaves it
    // out and must sound different.
    EXPECT_NE(run("delay-echo", {"Multiple delays/echoes=on"}, "c.wav"), echoes);
    // Clamp level is Curvature's fader under another name once Hard clip is on.
    const auto clamped = run("distortion", {"Hard clip=on", "Clamp level=30"}, "d.wav");
    EXPECT_EQ(run("distortion", {"Clamp level=30", "Hard clip=on"}, "e.wav"), clamped);
    // The same check for Clamp level: 30 has to give other samples than Hard clip alone.
    EXPECT_NE(run("distortion", {"Hard clip=on"}, "f.wav"), clamped);

    // A field that its switch leaves off names the switch.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"delay-echo", "--set", "Decay time=2"}, "Decay time is used only with Multiple delays/echoes=on"},
        {{"delay-echo", "--preset", "Echo chamber", "--set", "Decay time=2", "--set", "Multiple=off"},
         "Decay time is used only with Multiple delays/echoes=on"},
        {{"distortion", "--set", "Clamp level=30"}, "Clamp level is used only with Hard clip for maximum speaker thrashing=on"},
        {{"distortion", "--set", "Hard clip=on", "--set", "Curvature=30"},
         "Curvature is used only with Hard clip for maximum speaker thrashing=off"},
    };
    // The state the switch ends in decides, not its place in the line: Multiple=off comes after
    // Decay time=2 and the field is still refused. With Hard clip on it is Curvature that is
    // refused, so the message then ends in =off.
    for (const auto& [args, says] : refused) {
        std::vector<std::string> a = {"apply", args[0], in.string(), "-o", Out("o.wav")};
        a.insert(a.end(), args.begin() + 1, args.end());
        Result r = Qwfx(a);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_TRUE(Has(r.err, "qwfx: error: " + says)) << r.err;
    }
}

TEST_F(Habits, AChannelThatTheOperationIgnoresIsANotice) {
    // These operations run as if --channel were not there: the command succeeds with a notice, and
    // the samples equal those of a run without the option.
    for (const char* op : {"swap-channels", "pan-left-to-right", "insert-silence"}) {
        Result r = Qwfx({"apply", op, in.string(), "-o", Out("left.wav"), "--channel", "left"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Has(r.err, std::string("qwfx: ") + op + " works on both channels: --channel left changes nothing"))
            << r.err;
        EXPECT_EQ(ReadAudio(dir / "left.wav").samples, Applied({op, in.string()}, "both.wav")) << op;
    }
    // reverse can work on one channel, so the option has its effect and stderr stays empty.
    Result r = Qwfx({"apply", "reverse", in.string(), "-o", Out("o.wav"), "--channel", "left"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
