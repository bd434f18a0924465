// The command line as a user runs it: real processes, real files.
#include <signal.h>

#include "tests/support/cli_support.h"

namespace fs = std::filesystem;

namespace {

using namespace clitest;
using Cli = CliTest;

TEST_F(Cli, ListShowsTheSixteenOperations) {
    Result r = Qwfx({"list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Quillwave Effects Plug-In (A), version 3.0.0.132"), std::string::npos) << r.out;
    // Each name is searched with a newline before it and a space after it, so it must start a line
    // of the listing and end there. A mention inside a description does not count, nor does a
    // longer name that starts the same way.
    for (const char* name : {"volume", "insert-silence", "dc-offset", "delay-echo", "distortion", "normalize",
                             "invert-flip", "mute", "reverse", "smooth", "fade-in", "fade-out", "pan-left-to-right",
                             "pan-right-to-left", "swap-channels", "dither-to-8-bit"})
        EXPECT_NE(r.out.find(std::string("\n") + name + " "), std::string::npos) << name;
    EXPECT_NE(r.out.find("Converts a selection to silence."), std::string::npos);
}

TEST_F(Cli, MuteOneChannelOfARange) {
    fs::path in = MakeWav("song.wav", {"--frames", "100000", "--channels", "2"});
    fs::path out = dir / "out.wav";
    Result r = Qwfx({"apply", "mute", in.string(), "-o", out.string(), "--select", "44100:88200", "--channel",
                     "left", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Audio a = ReadAudio(in), b = ReadAudio(out);
    // The loop below runs over the input's frame count and indexes both files, so a shorter output
    // has to stop the test here, before it is read past its end.
    ASSERT_EQ(b.info.frames, a.info.frames);
    ASSERT_EQ(b.info.channels, 2);
    EXPECT_EQ(b.info.format, a.info.format);
    for (long f = 0; f < a.info.frames; ++f) {
        // The range is half open: frame 44100 is the first muted one, 88199 the last, and 88200
        // must be unchanged. Samples are interleaved, so frame f has its left sample at 2 * f and
        // its right one at 2 * f + 1.
        bool muted = f >= 44100 && f < 88200;
        ASSERT_EQ(b.samples[2 * f], muted ? 0 : a.samples[2 * f]) << "frame " << f;
        ASSERT_EQ(b.samples[2 * f + 1], a.samples[2 * f + 1]) << "frame " << f;
    }
}

TEST_F(Cli, InvertWholeFileInSecondsAndIntoItself) {
    fs::path in = MakeWav("song.wav", {"--frames", "30000", "--channels", "1"});
    // Read before the run, because the run replaces this very file and the original samples would
    // be gone.
    Audio a = ReadAudio(in);
    // The output may be the input's own path.
    Result r = Qwfx({"apply", "invert-flip", in.string(), "-o", in.string(), "--select", "0.1s:", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    Audio b = ReadAudio(in);
    ASSERT_EQ(b.info.frames, a.info.frames);
    for (long f = 0; f < a.info.frames; ++f) {
        // 0.1s at 44100 Hz is frame 4410, and the open end reaches to the last frame. Negating
        // -32768 gives 32768, which does not fit 16 bits, so the expected result there is the
        // largest value, 32767.
        int want = f < 4410 ? a.samples[f] : (a.samples[f] == -32768 ? 32767 : -a.samples[f]);
        ASSERT_EQ(b.samples[f], want) << "frame " << f;
    }
    // Writing over the input must leave no second file beside it.
    EXPECT_EQ(Files(), std::vector<std::string>{"song.wav"});
}

TEST_F(Cli, EightBitDocumentsStayEightBit) {
    fs::path in = MakeWav("eight.wav", {"--frames", "2000", "--channels", "2", "--bits", "8"});
    fs::path out = dir / "out.wav";
    Result r = Qwfx({"apply", "mute", in.string(), "-o", out.string(), "--select", "100:200", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    Audio a = ReadAudio(in), b = ReadAudio(out);
    // Container and sample type are compared together, so an output widened to 16 bits fails even
    // if it sounds the same.
    EXPECT_EQ(b.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    for (long i = 0; i < 2 * a.info.frames; ++i) {
        // This loop counts samples, not frames: with two channels, frames 100 to 199 are samples
        // 200 to 399. No channel is named, so both must be silent. Unsigned 8-bit silence is
        // stored as 128, which reads back as 0 here.
        bool muted = i >= 200 && i < 400;
        ASSERT_EQ(b.samples[i], muted ? 0 : a.samples[i]) << i;
    }
}

TEST_F(Cli, CuePointsAndLoopsSurvive) {
    fs::path in = MakeWav("cues.wav", {"--frames", "5000", "--cue", "100", "--cue", "4000", "--loop", "500:2500"});
    fs::path out = dir / "out.wav";
    Result r = Qwfx({"apply", "invert-flip", in.string(), "-o", out.string(), "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    SF_INFO info{};
    SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    uint32_t count = 0;
    ASSERT_EQ(sf_command(f, SFC_GET_CUE_COUNT, &count, sizeof count), SF_TRUE);
    // Two entries are read below, so the count must be settled first. Inverting changes no length,
    // so both cue points and the loop must keep the frame numbers they were made with.
    ASSERT_EQ(count, 2u);
    SF_CUES cues{};
    sf_command(f, SFC_GET_CUE, &cues, sizeof cues);
    EXPECT_EQ(cues.cue_points[0].sample_offset, 100u);
    EXPECT_EQ(cues.cue_points[1].sample_offset, 4000u);
    SF_INSTRUMENT inst{};
    ASSERT_EQ(sf_command(f, SFC_GET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
    ASSERT_EQ(inst.loop_count, 1);
    EXPECT_EQ(inst.loops[0].start, 500u);
    EXPECT_EQ(inst.loops[0].end, 2500u);
    sf_close(f);
}

// Bad input: a clear message, a non-zero exit, the input unchanged and no
// output or temporary file left behind.
TEST_F(Cli, BadInputIsRefusedAndNothingIsLost) {
    fs::path good = MakeWav("good.wav", {"--frames", "1000", "--channels", "2"});
    fs::path three = MakeWav("three.wav", {"--frames", "1000", "--channels", "3"});
    fs::path text = dir / "notes.wav";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a run can read it.
    std::ofstream(text) << "these are not samples\n";
    // An AIFF file cut short (a WAV file's sample data is read to its end).
    fs::path truncated = dir / "truncated.aiff";
    {
        std::string bytes = ReadFile(MakeWav("good.aiff", {"--frames", "1000", "--channels", "2", "--format", "aiff"}));
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    fs::path locked = dir / "locked";
    fs::create_directory(locked);
    // The directory can be listed and entered but not written to, so creating an output in it
    // fails for an ordinary user, while the emptiness check in the loop still works.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    std::vector<Case> cases = {
        {{"apply", "mute", (dir / "missing.wav").string()}, 2, "missing.wav"},
        {{"apply", "mute", text.string()}, 2, "notes.wav"},
        {{"apply", "mute", truncated.string()}, 2, "truncated"},
        {{"apply", "mute", three.string()}, 2, "3 channels"},
        {{"apply", "mute", good.string(), "--select", "1001:1002"}, 2, "outside the document"},
        {{"apply", "mute", good.string(), "--select", "2000:"}, 2, "outside the document"},
        {{"apply", "mute", good.string(), "--channel", "middle"}, 2, "--channel"},
        {{"apply", "mute", good.string(), "--cursor", "5000"}, 2, "cursor"},
        {{"apply", "shout", good.string()}, 2, "unknown operation 'shout'"},
        {{"apply", "mute", good.string(), "-o", "/proc/qwfx-test-out.wav"}, 2, "not writable"},
        {{"apply", "mute", good.string(), "-o", (good / "out.wav").string()}, 2, "not a directory"},
        {{"apply", "mute", good.string(), "-o", dir.string()}, 2, "is a directory"},
        {{"apply", "mute"}, 2, "required"},
        {{"apply", "mute", good.string(), "-o", ""}, 2, "-o needs a file name"},
        {{"apply", "mute", good.string(), "-o", "", ":", "invert-flip"}, 2, "-o needs a file name"},
        {{"frobnicate"}, 2, "frobnicate"},
    };
    if (geteuid() != 0)  // permissions do not hold back root
        cases.push_back({{"apply", "mute", good.string(), "-o", (locked / "out.wav").string()}, 2, "not writable"});
    std::string before = ReadFile(good);
    // Taken after all the inputs exist and before the first run, so a file that a refused run
    // leaves behind shows up as a difference.
    std::vector<std::string> files = Files();
    for (Case& c : cases) {
        bool hasOutput = false;
        for (const std::string& a : c.args) hasOutput |= a == "-o";
        // Cases that name an input but no output get a valid one, so that the fault under test is
        // the reason for the refusal. The cases of one or two words stay as they are: for "apply
        // mute" the missing arguments are the point.
        if (!hasOutput && c.args.size() > 2) {
            c.args.push_back("-o");
            c.args.push_back((dir / "out.wav").string());
        }
        Result r = Qwfx(c.args);
        std::string what = c.args.size() > 2 ? c.args[2] : c.args[0];
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
        // rfind with position 0 can match at the very start and nowhere else, so this demands that
        // the message begins with the prefix.
        EXPECT_EQ(r.err.rfind("qwfx: error: ", 0), 0u) << what << ": " << r.err;
        EXPECT_EQ(Files(), files) << what;
        EXPECT_TRUE(fs::is_empty(locked));
    }
    // The list comparison above would not notice changed contents under the same name, so the
    // bytes of the input are compared too.
    EXPECT_EQ(ReadFile(good), before);
    fs::permissions(locked, fs::perms::owner_all);
}

// Ctrl-C stops the operation through the progress display: nothing is
// written and the work directory goes.
TEST_F(Cli, InterruptedRunWritesNothing) {
    // Ten minutes of sound give the operation enough work to be still running when the signal
    // arrives.
    fs::path in = MakeWav("long.wav", {"--seconds", "600", "--channels", "2"});
    fs::path out = dir / "out.wav";
    pid_t pid = Start({(kBin / "qwfx").string(), "apply", "invert-flip", in.string(), "-o", out.string()});
    // Wait until the document is open (its work directory exists), then interrupt.
    for (int i = 0; i < 5000 && fs::is_empty(scratch / "tmp"); ++i) usleep(1000);
    // The work directory appears before the processing is under way, so a little more time lets
    // the signal land in the operation itself.
    usleep(20000);
    kill(pid, SIGINT);
    Result r = Wait(pid);
    // 130 is 128 + 2, the shell's usual status for a run ended by SIGINT, whose number is 2.
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::is_empty(scratch / "tmp"));
    EXPECT_EQ(Files(), std::vector<std::string>{"long.wav"});
}

TEST_F(Cli, IconsAreWritten) {
    // The directory is not created here, so the command has to make it.
    fs::path out = dir / "icons";
    Result r = Qwfx({"icons", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(out / "strip.bmp"));
    EXPECT_TRUE(fs::exists(out / "strip.png"));
    EXPECT_TRUE(fs::exists(out / "swap-channels.png"));
    EXPECT_TRUE(fs::exists(out / "dither-to-8-bit.png"));
}

}  // namespace
