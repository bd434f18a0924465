// The command line's parameter dialogs: qwfx params, apply with --preset,
// --set and --seed, and qwfx presets, as a user runs them.
#include "tests/support/cli_support.h"

namespace fs = std::filesystem;

namespace {

using namespace clitest;

// Adds to the common fixture a way to run one operation and get its samples back. Tests that
// expect a refusal call Qwfx directly, because Apply takes a non-zero exit as a failure.
class DialogCli : public CliTest {
protected:
    // Applies an operation and reads the result.
    Audio Apply(const fs::path& in, std::vector<std::string> args) {
        fs::path out = dir / "out.wav";
        // Tests call Apply several times with the same output path. Without this, a run that wrote
        // nothing would hand back the previous run's samples.
        fs::remove(out);
        // The caller's words start with the operation, so args must not be empty. The input goes
        // in behind it before "apply" is put in front: {"volume", "--set", "x=1"} becomes apply
        // volume IN --set x=1 -o OUT -q.
        args.insert(args.begin() + 1, in.string());
        args.insert(args.begin(), "apply");
        for (const char* a : {"-o", out.c_str(), "-q"}) args.push_back(a);
        Result r = Qwfx(args);
        // EXPECT and not ASSERT, since ASSERT returns without a value and this method has one to
        // return.
        EXPECT_EQ(r.status, 0) << r.err;
        // With no output the result is an empty Audio, which the callers' comparisons of size or
        // content then report.
        return fs::exists(out) ? ReadAudio(out) : Audio{};
    }

};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(DialogCli, ParamsShowFieldsRangesDefaultsAndPresets) {
    fs::path eight = MakeWav("eight.wav", {"--frames", "100", "--bits", "8"});
    // Columns are matched as separate parts, so a case does not depend on the spacing between
    // them. A file among the args makes the ranges those of its width, as the 8-bit dc-offset case
    // shows.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;  // parts of lines of the output, in order
    } cases[] = {
        {{"volume"}, {"Volume (volume)", "Scale factor  fader  0 - 200 %  50 %", "(defaults)  Scale factor=50 %"}},
        {{"insert-silence"},
         {"Length ", "0.00001 - 600.0 seconds", "1.00000", "Insert at", "Start of sample, End of sample, Cursor",
          "Cursor", "(defaults)  Length=1.00000, Insert at=Cursor"}},
        {{"dc-offset"}, {"DC Offset", "-32,768 - 32,767", "0"}},
        {{"dc-offset", eight.string()}, {"for " + eight.string(), "DC Offset", "-128 - 127"}},
        {{"dither-to-8-bit"}, {"Dither depth", "0.01 - 2.00 bits", "1.50"}},
        {{"distortion"},
         {"Curvature", "Hard clip for maximum speaker thrashing", "Clamp level", "0 - 100 %",
          "in place of Curvature with Hard clip for maximum speaker thrashing=on"}},
        {{"delay-echo"}, {"Decay time", "1.00000 (used only with Multiple delays/echoes=on)"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"params"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = Qwfx(args);
        ASSERT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
        // Each search starts behind the previous match, which enforces the order and lets a text
        // occur twice. For insert-silence the first "Cursor" is the end of the list of choices,
        // and the second has to be the default shown after it.
        size_t at = 0;
        for (const std::string& part : c.lines) {
            size_t found = r.out.find(part, at);
            ASSERT_NE(found, std::string::npos) << c.args[0] << ": '" << part << "' in\n" << r.out;
            at = found + part.size();
        }
    }
    // Asking about an operation without parameters succeeds, whereas giving it a field with apply
    // is a usage error.
    Result mute = Qwfx({"params", "mute"});
    EXPECT_EQ(mute.status, 0);
    EXPECT_TRUE(Has(mute.out, "mute has no parameters")) << mute.out;
}

TEST_F(DialogCli, VolumeScalesByTheFieldSet) {
    fs::path in = MakeWav("song.wav", {"--frames", "20000", "--channels", "2", "--seed", "3"});
    Audio a = ReadAudio(in);
    // The settings also show how loosely a field may be written: any case, a beginning of its
    // label, and a percent sign with or without a space.
    struct Case {
        std::vector<std::string> args;
        long scale;
    } cases[] = {
        {{}, 50},  // the dialog's default
        {{"--set", "Scale factor=150"}, 150},
        {{"--set", "scale=0 %"}, 0},
        {{"--set", "SCALE FACTOR=200%", "--channel", "right"}, 200},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"volume"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Derived from the arguments, so the expected values follow the case without another
        // column in the table.
        bool rightOnly = std::find(c.args.begin(), c.args.end(), "right") != c.args.end();
        Audio b = Apply(in, args);
        ASSERT_EQ(b.samples.size(), a.samples.size());
        for (size_t i = 0; i < a.samples.size(); ++i) {
            long v = a.samples[i];
            // Integer division drops the fraction toward zero, so -3 at 50 % is -150 / 100 = -1.
            // At 200 % a sample of 20000 would be 40000 and is held at 32767. Odd indices are the
            // right channel.
            if (!rightOnly || i % 2 == 1) v = std::clamp(v * c.scale / 100, -32768L, 32767L);
            ASSERT_EQ(b.samples[i], v) << "scale " << c.scale << " sample " << i;
        }
    }
}

TEST_F(DialogCli, DcOffsetFollowsTheDocumentsWidth) {
    fs::path in16 = MakeWav("mono.wav", {"--frames", "5000", "--channels", "1"});
    fs::path in8 = MakeWav("eight.wav", {"--frames", "5000", "--channels", "2", "--bits", "8"});
    Audio a = ReadAudio(in16), b = Apply(in16, {"dc-offset", "--set", "DC Offset=-1,000"});
    ASSERT_EQ(b.samples.size(), a.samples.size());
    // The value is given with a thousands separator, as the dialog shows it. A sample of -32000
    // would become -33000 and is held at -32768.
    for (size_t i = 0; i < a.samples.size(); ++i)
        ASSERT_EQ(b.samples[i], std::clamp(a.samples[i] - 1000, -32768, 32767)) << i;
    // An 8-bit document: 8-bit units, -128 to 127; 300 is outside them.
    Audio c = ReadAudio(in8), d = Apply(in8, {"dc-offset", "--set", "dc=127"});
    ASSERT_EQ(d.samples.size(), c.samples.size());
    // One 8-bit step is 256 in the 16-bit values compared here, so 127 steps add 32512. That is
    // also the highest value 8 bits can give, hence the upper limit: 256 + 32512 = 32768 is held
    // at 32512.
    for (size_t i = 0; i < c.samples.size(); ++i)
        ASSERT_EQ(d.samples[i], std::clamp(c.samples[i] + 127 * 256, -32768, 32512)) << i;
    // Written to a name of its own, because out.wav is still there from the runs above and could
    // not show that nothing was written.
    Result r = Qwfx({"apply", "dc-offset", in8.string(), "-o", (dir / "x.wav").string(), "--set", "dc=300"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Has(r.err, "'300' is outside the range of DC Offset (-128 - 127)")) << r.err;
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
}

TEST_F(DialogCli, InsertSilenceWhereAsked) {
    fs::path in = MakeWav("cues.wav", {"--frames", "10000", "--channels", "2", "--cue", "100"});
    Audio a = ReadAudio(in);
    // Both numbers are frames: the place of the gap and its length, which is the seconds times
    // 44100, so 0.5 s is 22050 and 0.01 s is 441.
    struct Case {
        std::vector<std::string> args;
        long at, frames;
    } cases[] = {
        {{"--set", "Length=0.5", "--set", "Insert at=start"}, 0, 22050},
        {{"--set", "length=0.01", "--set", "insert=end of sample"}, 10000, 441},
        {{"--set", "Length=0.1", "--cursor", "5000"}, 5000, 4410},  // the default place: the cursor
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"insert-silence"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Audio b = Apply(in, args);
        ASSERT_EQ(b.info.frames, a.info.frames + c.frames) << c.args[1];
        for (long f = 0; f < b.info.frames; ++f)
            for (int ch = 0; ch < 2; ++ch) {
                // Maps an output frame back to the input. With 4410 frames inserted at 5000,
                // output frame 9410 is input frame 5000. Inside the gap src may be negative, but
                // the next line then takes 0 without using it.
                long src = f < c.at ? f : f - c.frames;
                short want = (f >= c.at && f < c.at + c.frames) ? 0 : a.samples[2 * src + ch];
                ASSERT_EQ(b.samples[2 * f + ch], want) << c.args[1] << " frame " << f;
            }
        SF_INFO info{};
        SNDFILE* file = sf_open((dir / "out.wav").c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        SF_CUES cues{};
        ASSERT_EQ(sf_command(file, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
        // A cue point at or behind the insertion moves with its sample: silence at the start takes
        // it from 100 to 22150. Insertions at 5000 and 10000 leave it at 100.
        EXPECT_EQ(cues.cue_points[0].sample_offset, 100u + (c.at <= 100 ? c.frames : 0)) << c.args[1];
        sf_close(file);
    }
}

// The dither of the operation, computed plainly from the tick count.
std::vector<short> Dithered(const std::vector<short>& in, uint32_t seed, int depth) {
    // depth is in hundredths of a bit. Up to 100 it is used as it is, above that it grows three
    // times as fast, and both forms give 100 at 100. The default of 150 becomes 250.
    int d = depth <= 100 ? depth : 3 * depth - 200;
    // The amplitude in 16-bit units, where one 8-bit step is 256: 250 gives 640, and a depth of 50
    // gives 128.
    uint32_t amp = (uint32_t)(d * 256) / 100;
    uint32_t state = seed;
    auto random = [&](uint32_t n) {
        // Unsigned arithmetic wraps at 32 bits, which the sequence depends on; a wider type would
        // give other numbers.
        state = state * 214013u + 2531011u;
        // Takes 15 bits of the state and scales them to 0 up to n - 1: for n = 640 the largest
        // draw, 32767, gives 639.
        return (((state >> 16) & 0x7FFF) * n) >> 15;
    };
    std::vector<short> out;
    for (short s : in) {
        // Two draws per sample, in this order and with the state carried across channels, or the
        // sequence would part from the operation's. The first gives -amp to -1 and the second 0 to
        // amp - 1, so for 640 the sum lies between -640 and 638.
        long t1 = (long)random(amp) - (long)amp;
        long t2 = (long)random(amp);
        long v = std::clamp((long)s + t1 + t2, -32768L, 32767L);
        // Clearing the low byte rounds down for negative values too: -100 becomes -256.
        long q = v & ~0xFFL;
        // Rounds to the nearest step: -100 has a low byte of 156 and goes up to 0, while 100 stays
        // at 0. At 32512 there is no step above that fits 16 bits.
        if ((v & 0xFF) >= 128 && q != 32512) q += 256;
        out.push_back((short)q);
    }
    return out;
}

TEST_F(DialogCli, DitherRepeatsWithASeed) {
    fs::path in = MakeWav("song.wav", {"--frames", "3000", "--channels", "2", "--seed", "9"});
    Audio a = ReadAudio(in);
    Audio b = Apply(in, {"dither-to-8-bit", "--seed", "12345"});
    // The mask leaves the encoding alone to be compared: a 16-bit input comes out as 8-bit.
    EXPECT_EQ(b.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_U8);
    // No depth is set here, so the expected samples use the dialog's default of 1.50 bits.
    EXPECT_EQ(b.samples, Dithered(a.samples, 12345, 150));
    Audio c = Apply(in, {"dither-to-8-bit", "--seed", "12345", "--set", "Dither depth=0.5"});
    EXPECT_EQ(c.samples, Dithered(a.samples, 12345, 50));
    Audio d = Apply(in, {"dither-to-8-bit", "--seed", "54321"});
    // Guards against a seed that is accepted but has no effect, which the comparisons above would
    // not tell apart from a fixed seed of 12345.
    EXPECT_NE(d.samples, b.samples);
}

TEST_F(DialogCli, UserPresetsAreSavedUsedListedAndDeleted) {
    fs::path in = MakeWav("song.wav", {"--frames", "2000", "--channels", "1", "--seed", "5"});
    Result save = Qwfx({"presets", "save", "insert-silence", "Two at start", "--set", "Length=2", "--set",
                        "Insert at=Start of sample"});
    ASSERT_EQ(save.status, 0) << save.err;
    EXPECT_TRUE(
        Has(save.out, "saved preset 'Two at start' of insert-silence: Length=2.00000, Insert at=Start of sample"))
        << save.out;
    // A preset made from another, with a change.
    ASSERT_EQ(Qwfx({"presets", "save", "insert-silence", "Three", "--preset", "two", "--set", "Length=3"}).status, 0);
    ASSERT_EQ(Qwfx({"presets", "save", "volume", "Loud", "--set", "Scale factor=180"}).status, 0);
    // The stored form is tab separated, with the fields as whole numbers. Length is kept in its
    // fifth decimal, so 3.00000 s is 300000; the 0 is the choice Start of sample, taken over from
    // the preset it was made from.
    EXPECT_TRUE(Has(ReadFile(config / "qwfx" / "presets.txt"), "qwlafx\tInsert Silence\tThree\t0 300000\n"));

    Result list = Qwfx({"presets", "list"});
    ASSERT_EQ(list.status, 0) << list.err;
    // As the dialog shows them, like qwfx params.
    EXPECT_TRUE(Has(list.out, "insert-silence  Two at start  Length=2.00000, Insert at=Start of sample")) << list.out;
    // The columns are as wide as their longest entry plus two spaces, here "insert-silence" and
    // "Two at start". Renaming a preset in this test changes the spaces expected.
    EXPECT_TRUE(Has(list.out, "volume          Loud          Scale factor=180 %")) << list.out;
    Result one = Qwfx({"presets", "list", "volume"});
    EXPECT_FALSE(Has(one.out, "Three")) << one.out;
    Result params = Qwfx({"params", "insert-silence"});
    EXPECT_TRUE(Has(params.out, "Three         Length=3.00000, Insert at=Start of sample")) << params.out;

    Audio a = ReadAudio(in), b = Apply(in, {"insert-silence", "--preset", "three"});
    ASSERT_EQ(b.info.frames, a.info.frames + 3 * 44100);
    // The file is mono, so samples and frames count alike: behind the 132300 frames of silence the
    // whole input must follow unchanged.
    EXPECT_EQ(std::vector<short>(b.samples.begin() + 3 * 44100, b.samples.end()), a.samples);
    // Fields set after the preset win.
    Audio c = Apply(in, {"insert-silence", "--preset", "Three", "--set", "Length=1"});
    EXPECT_EQ(c.info.frames, a.info.frames + 44100);

    Result del = Qwfx({"presets", "delete", "insert-silence", "three"});
    EXPECT_EQ(del.status, 0) << del.err;
    // Naming the deleted preset is a usage error, and the message offers what is left for this
    // operation, without Loud, which belongs to volume.
    Result gone = Qwfx({"apply", "insert-silence", in.string(), "-o", (dir / "x.wav").string(), "--preset", "Three"});
    EXPECT_EQ(gone.status, 2);
    EXPECT_TRUE(Has(gone.err, "unknown preset 'Three' for Insert Silence (presets: Two at start)")) << gone.err;
}

// Usage errors: exit 2, a message that says what would fit, no output.
TEST_F(DialogCli, BadFieldsValuesAndPresetsAreUsageErrors) {
    fs::path in = MakeWav("song.wav", {"--frames", "1000", "--channels", "2"});
    fs::path out = dir / "out.wav";
    // The said text is a part of the message. A fader's refusal names the nearest value, a typed
    // field's its range, and a list's its choices.
    struct Case {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"apply", "volume", "--set", "Scale factor=250"},
         "'250' is not a value for Scale factor (the nearest value is 200 %"},
        {{"apply", "volume", "--set", "Lenght=1"}, "unknown field 'Lenght' (fields: Scale factor)"},
        {{"apply", "insert-silence", "--set", "Lenght=1"}, "unknown field 'Lenght' (fields: Length, Insert at)"},
        {{"apply", "insert-silence", "--set", "Length=abc"},
         "'abc' is not a value for Length (0.00001 - 600.0 seconds)"},
        {{"apply", "insert-silence", "--set", "Insert at=middle"},
         "'middle' is not a value for Insert at (one of: Start of sample, End of sample, Cursor)"},
        {{"apply", "dc-offset", "--set", "DC Offset=1.5"}, "'1.5' is not a value for DC Offset (-32,768 - 32,767)"},
        {{"apply", "dither-to-8-bit", "--set", "Dither depth=lots"}, "'lots' is not a value for Dither depth"},
        {{"apply", "volume", "--preset", "Loud"}, "unknown preset 'Loud' for Volume (it has no presets)"},
        {{"apply", "mute", "--set", "x=1"}, "mute has no parameter dialog"},
        {{"apply", "mute", "--preset", "x"}, "mute has no parameter dialog"},
        {{"apply", "volume", "--set", "=5"}, "expected FIELD=VALUE"},
        {{"apply", "volume", "--set", "Scale factor"}, "expected FIELD=VALUE"},
        {{"apply", "volume", "--seed", "x"}, "--seed"},
        {{"presets", "save", "volume", "", "--set", "Scale factor=5"}, "cannot be empty"},
        {{"presets", "save", "volume", "Tab\there"}, "control characters"},
        {{"presets", "save", "volume", "Loud", "--set", "Scale factor=5.5"}, "is not a value for Scale factor"},
        {{"presets", "save", "mute", "Loud"}, "mute has no parameter dialog"},
        {{"presets", "delete", "volume", "Nothing"}, "no user preset 'Nothing' of volume"},
        {{"presets", "list", "shout"}, "unknown operation 'shout'"},
        {{"params", "shout"}, "unknown operation 'shout'"},
        {{"presets", "frobnicate"}, "frobnicate"},
    };
    for (Case& c : cases) {
        if (c.args[0] == "apply") {
            c.args.insert(c.args.begin() + 2, in.string());
            c.args.insert(c.args.end(), {"-o", out.string()});
        }
        Result r = Qwfx(c.args);
        EXPECT_EQ(r.status, 2) << c.said << ": " << r.err;
        EXPECT_TRUE(Has(r.err, c.said)) << r.err;
        EXPECT_EQ(r.err.rfind("qwfx: error: ", 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.said;
        // No case here may save anything, so the preset file must still be absent after each one,
        // also after a save refused for its name or for a field's value.
        EXPECT_FALSE(fs::exists(config / "qwfx" / "presets.txt")) << c.said;
    }
}

}  // namespace
