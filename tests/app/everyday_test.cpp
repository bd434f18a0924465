// What people who work with sound on the command line every day expect:
// pipes, formats named by the extension, the reason of a failure, positions
// from the end, numbers whatever the locale.
#include <locale.h>

#include <cstring>

#include "core/positions.h"
#include "tests/support/cli_support.h"

namespace {

using namespace clitest;

// A 16-bit stereo WAV file whose data chunk says dataSize bytes (a streaming
// writer's 0, 0xFFFFFFFF or largest length) and holds frames frames.
std::string StreamedWav(uint32_t frames, uint32_t dataSize, uint32_t riffSize) {
    std::string w;
    // Writes the lowest byte first by shifting, so the result doesn't depend on the host's byte
    // order: 40000 is 0x9C40 and comes out as 40 9C 00 00.
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) w += (char)(v >> (8 * i));
    };
    auto le16 = [&](uint16_t v) {
        w += (char)v;
        w += (char)(v >> 8);
    };
    w += "RIFF";
    le32(riffSize);
    // The form type and the first chunk's name in one string; the blank after "fmt" belongs to the
    // four-character name.
    w += "WAVEfmt ";
    le32(16);
    // PCM, 2 channels, 8000 Hz, 32000 bytes a second, 4 bytes a frame, 16 bits a sample. The
    // figures must agree with each other: 8000 frames of 4 bytes make 32000. The comma operator
    // keeps the writes in this order.
    le16(1), le16(2), le32(8000), le32(32000), le16(4), le16(16);
    w += "data";
    le32(dataSize);
    // Left rises by 7 a frame from 0 and right falls by 1 from 1000, so the tests can tell
    // channels and frames apart: frame 1 holds 7 and 999. Each frame adds 4 bytes whatever
    // dataSize claims.
    for (uint32_t i = 0; i < frames; ++i) le16((uint16_t)(i * 7)), le16((uint16_t)(1000 - i));
    return w;
}

// Fixture of the command line tests here: adds to CliTest a run fed through a pipe, paths for
// outputs in the test's folder, and a substring check.
class Everyday : public CliTest {
protected:
    // Runs qwfx with bytes on standard input through a real pipe.
    Result QwfxPiped(std::vector<std::string> args, const std::string& input) {
        args.insert(args.begin(), (kBin / "qwfx").string());
        // The function handed to Start has to run in the child process, since it replaces
        // descriptor 0. It forks once more so that one process writes while the program reads;
        // writing everything beforehand would block for good once the input exceeds what the pipe
        // can hold.
        Result r = Wait(Start(args, [input] {
            int p[2];
            if (pipe(p) != 0) _exit(126);
            if (fork() == 0) {
                // Without this the writer would itself count as a reader, and if the program quit
                // early its write would block instead of ending.
                close(p[0]);
                for (size_t at = 0; at < input.size();) {
                    // A write to a pipe may take only part of the bytes, so the loop goes on from
                    // where the last one stopped.
                    ssize_t n = write(p[1], input.data() + at, input.size() - at);
                    if (n <= 0) _exit(1);
                    at += (size_t)n;
                }
                // _exit rather than exit: the fork copied the test program's stdio buffers and
                // exit handlers, which must not run a second time here.
                _exit(0);
            }
            // The reading side has to drop its copy of the write end, or the pipe would stay open
            // after the writer is done and the program would never see the end of its input.
            close(p[1]);
            dup2(p[0], 0);
            close(p[0]);
        }));
        // Checked after the program has ended, on failing runs as well as successful ones.
        EXPECT_TRUE(fs::is_empty(scratch / "tmp")) << "temporary files left";
        return r;
    }
    fs::path Out(const std::string& name) { return dir / name; }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

Audio ParseWav(const std::string& bytes, const fs::path& scratchFile) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before ReadAudio opens it.
    std::ofstream(scratchFile, std::ios::binary) << bytes;
    return ReadAudio(scratchFile);
}

TEST_F(Everyday, StandardInputAndOutputAreDash) {
    fs::path in = MakeWav("in.wav", {"--frames", "500", "--channels", "2", "--seed", "5"});
    Audio original = ReadAudio(in);
    Result r = QwfxPiped({"apply", "invert-flip", "-", "-o", "-", "-q"}, ReadFile(in));
    ASSERT_EQ(r.status, 0) << r.err;
    // Catches a "-" taken as the name of an output file.
    EXPECT_FALSE(fs::exists(dir / "-"));
    Audio got = ParseWav(r.out, Out("got.wav"));
    EXPECT_EQ((got.info.format & SF_FORMAT_TYPEMASK), SF_FORMAT_WAV);
    ASSERT_EQ(got.samples.size(), original.samples.size());
    // Inverting negates each sample, except that -32768 has no positive counterpart in 16 bits and
    // is expected as 32767.
    for (size_t i = 0; i < got.samples.size(); ++i)
        ASSERT_EQ(got.samples[i], original.samples[i] == -32768 ? 32767 : -original.samples[i]) << i;

    // --type names the container of a stream (and of a file, whatever its name).
    r = QwfxPiped({"apply", "invert-flip", "-", "-o", "-", "--type", "flac"}, ReadFile(in));
    ASSERT_EQ(r.status, 0) << r.err;
    // A FLAC stream begins with these four characters, so the container is checked without
    // decoding.
    EXPECT_EQ(r.out.substr(0, 4), "fLaC");
    // The name says WAV and --type says AIFF: the option has to win.
    r = Qwfx({"apply", "invert-flip", in.string(), "-o", Out("named.wav").string(), "--type", "aiff"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ((ReadAudio(Out("named.wav")).info.format & SF_FORMAT_TYPEMASK), SF_FORMAT_AIFF);

    // A failure writes nothing to standard output and says why.
    fs::path mono = MakeWav("mono.wav", {"--frames", "100", "--channels", "1"});
    // Swapping needs two channels, so a mono input makes the step itself fail, with status 1
    // rather than the 2 of a usage error.
    r = QwfxPiped({"apply", "swap-channels", "-", "-o", "-"}, ReadFile(mono));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(Has(r.err, "Stereo")) << r.err;
}

TEST_F(Everyday, StreamsWithoutAKnownLengthAreReadToTheirEnd) {
    // The last two riffSize values are dataSize plus 36: 4 bytes for "WAVE", 24 for the format
    // chunk and 8 for the data chunk's header, as in 40000 + 36 = 40036. None of the data sizes is
    // the true one, 700 * 4 = 2800.
    struct Case {
        uint32_t dataSize, riffSize;
    } cases[] = {{0, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {0x7FFFF000u, 0x7FFFF024u}, {40000, 40036}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataSize);
        Result r = QwfxPiped({"apply", "invert-flip", "-", "-o", Out("s.wav").string()}, StreamedWav(700, c.dataSize, c.riffSize));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Has(r.err, "read to its end")) << r.err;
        Audio got = ReadAudio(Out("s.wav"));
        EXPECT_EQ(got.info.frames, 700);
        // Index 2 is the left sample of frame 1, written as 7 and inverted to -7. It shows that
        // the sample data was taken from the right byte on.
        EXPECT_EQ(got.samples[2], -7);
    }
    // A stream whose header is right says nothing about it.
    const std::string exact = StreamedWav(700, 2800, 2836);
    Result r = QwfxPiped({"apply", "invert-flip", "-", "-o", Out("s.wav").string()}, exact);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Has(r.err, "read to its end")) << r.err;
    // The same bytes as a regular file with too large a length (a recorder
    // that stopped): read to its end too, with a warning of both lengths,
    // the file left as it was.
    const std::string cut = StreamedWav(700, 40000, 40036);
    std::ofstream(Out("cut.wav"), std::ios::binary) << cut;
    r = Qwfx({"apply", "invert-flip", Out("cut.wav").string(), "-o", Out("o.wav").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "warning")) << r.err;
    EXPECT_TRUE(Has(r.err, "a length of 40000 bytes for the sample data, but 2800 bytes follow it")) << r.err;
    EXPECT_EQ(ReadAudio(Out("o.wav")).info.frames, 700);
    // Compares the whole file, so a header corrected in place would fail too.
    EXPECT_EQ(ReadFile(Out("cut.wav")), cut);
}

// 8-bit WAV and 8- and 16-bit AIFF, whose samples the host converts itself:
// from a pipe, the output is the same file as from the file itself.
TEST_F(Everyday, EightBitAndAiffStreamsGiveWhatTheirFilesGive) {
    struct Case {
        const char* name;
        const char* bits;
        const char* format;
    } cases[] = {{"u8.wav", "8", "wav"}, {"s8.aif", "8", "aiff"}, {"be16.aif", "16", "aiff"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At 16 bits this makes 20000 * 2 * 2 = 80000 bytes of samples, more than the 65536 that a
        // Linux pipe holds by default, so the program can't find the whole input waiting at once.
        const fs::path in = MakeWav(c.name, {"--frames", "20000", "--channels", "2", "--bits", c.bits, "--format",
                                             c.format, "--seed", "9"});
        // Both outputs take the input's extension, so they get the same container and can be
        // compared byte for byte.
        const std::string ext = in.extension().string();
        Result r = Qwfx({"apply", "swap-channels", in.string(), "-o", Out("file" + ext).string(), "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
        r = QwfxPiped({"apply", "swap-channels", "-", "-o", Out("pipe" + ext).string(), "-q"}, ReadFile(in));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(Out("pipe" + ext)), ReadFile(Out("file" + ext)));
        // and the samples are the input's, channels swapped
        Audio before = ReadAudio(in), after = ReadAudio(Out("pipe" + ext));
        EXPECT_EQ(after.info.format, before.info.format);
        ASSERT_EQ(after.samples.size(), before.samples.size());
        for (size_t i = 0; i + 1 < before.samples.size(); i += 2) {
            ASSERT_EQ(after.samples[i], before.samples[i + 1]) << i;
            ASSERT_EQ(after.samples[i + 1], before.samples[i]) << i;
        }
    }
}

TEST_F(Everyday, TheExtensionNamesTheFormat) {
    fs::path in = MakeWav("in.wav", {"--frames", "4800", "--channels", "2", "--rate", "48000", "--seed", "2"});
    struct Case {
        const char* name;
        int major, subtype;  // subtype 0: any
        bool lossy;
    } cases[] = {{"o.flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_16, false}, {"o.aif", SF_FORMAT_AIFF, SF_FORMAT_PCM_16, false},
                 {"o.caf", SF_FORMAT_CAF, SF_FORMAT_PCM_16, false},   {"o.au", SF_FORMAT_AU, SF_FORMAT_PCM_16, false},
                 {"o.w64", SF_FORMAT_W64, SF_FORMAT_PCM_16, false},   {"o.rf64", SF_FORMAT_RF64, SF_FORMAT_PCM_16, false},
                 {"o.ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS, true},    {"o.opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = Qwfx({"apply", "invert-flip", in.string(), "-o", Out(c.name).string()});
        ASSERT_EQ(r.status, 0) << r.err;
        Audio got = ReadAudio(Out(c.name));
        // The container and the encoding are compared apart: o.ogg and o.opus share the Ogg
        // container, and only the subtype tells Vorbis from Opus.
        EXPECT_EQ(got.info.format & SF_FORMAT_TYPEMASK, c.major);
        EXPECT_EQ(got.info.format & SF_FORMAT_SUBMASK, c.subtype);
        // Compared both ways: a lossy output must be announced, and a lossless one must not be
        // called lossy.
        EXPECT_EQ(Has(r.err, "lossy"), c.lossy) << r.err;
    }
    // What cannot be written is a usage error that lists what can; nothing runs.
    for (const char* bad : {"o.xyz", "noextension"}) {
        Result r = Qwfx({"apply", "invert-flip", in.string(), "-o", Out(bad).string()});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_TRUE(Has(r.err, "flac")) << r.err;
        EXPECT_FALSE(fs::exists(Out(bad)));
    }
    Result r = Qwfx({"info", "--formats"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r.out, "ogg") && Has(r.out, "caf") && Has(r.out, "lossy")) << r.out;
}

TEST_F(Everyday, DcOffsetPresetsHoldAValueForOneWidth) {
    fs::path wide = MakeWav("wide.wav", {"--frames", "200", "--channels", "1"});
    fs::path narrow = MakeWav("narrow.wav", {"--frames", "200", "--channels", "1", "--bits", "8"});
    // The value is saved against a 16-bit file, and the preset outlives this run: the two apply
    // runs below are separate processes that find it by name.
    Result r = Qwfx({"presets", "save", "dc-offset", "Lift", wide.string(), "--set", "DC Offset=1000"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "16-bit documents (1000)")) << r.out;
    r = Qwfx({"apply", "dc-offset", narrow.string(), "-o", Out("n.wav").string(), "--preset", "Lift"});
    // The 8-bit file is refused as a usage error; the 16-bit value is neither scaled nor applied
    // as it stands.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Has(r.err, "no offset for 8-bit documents")) << r.err;
    EXPECT_FALSE(fs::exists(Out("n.wav")));
    r = Qwfx({"apply", "dc-offset", wide.string(), "-o", Out("w.wav").string(), "--preset", "Lift"});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Everyday, TheReasonOfAFailureIsSaidEvenWhenQuiet) {
    fs::path mono = MakeWav("mono.wav", {"--frames", "100", "--channels", "1"});
    fs::path stereo = MakeWav("stereo.wav", {"--frames", "100", "--channels", "2"});
    Result r = Qwfx({"apply", "swap-channels", mono.string(), "-o", Out("o.wav").string(), "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "Only Stereo files can have their channels swapped")) << r.err;
    EXPECT_TRUE(Has(r.err, "nothing was written")) << r.err;
    // The same failure as the first of two steps, this time without -q: the chain must give the
    // reason as well.
    r = Qwfx({"apply", "swap-channels", mono.string(), "-o", Out("o.wav").string(), ":", "mute"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "Only Stereo files")) << r.err;
    // The batch's summary names each failed file with its reason.
    r = Qwfx({"apply", "swap-channels", mono.string(), stereo.string(), "--output-dir", Out("b").string(), "-q"});
    EXPECT_EQ(r.status, 1);
    // In a batch the summary is read from standard output, and it is there even with -q.
    std::istringstream lines(r.out);
    // If no line matches, failed stays empty and the check after the loop fails, so a missing
    // summary line is caught too.
    std::string line, failed;
    while (std::getline(lines, line))
        if (Has(line, "failed") && Has(line, "mono.wav")) failed = line;
    EXPECT_TRUE(Has(failed, "Only Stereo files")) << r.out;
}

// A leading minus counts back from the end and a leading plus makes END a length from START. With
// 10000 frames, "-3s:" starts at 10000 - 3000 = 7000, "-4410:" takes a bare number as frames and
// starts at 5590, and "1s:+0.5s" ends at 1000 + 500 = 1500. An END past the document is held at
// 10000: "9999:+5" would reach 10004.
TEST(EverydayPositions, FromTheEndAndLengths) {
    // 10 s at 1000 Hz.
    struct Case {
        const char* text;
        int64_t start, end;
        bool held;  // END lay beyond the document
    } ok[] = {{"-3s:", 7000, 10000, false},     {"-4410:", 5590, 10000, false}, {"-0:01.5..", 8500, 10000, false},
              {"1s:+0.5s", 1000, 1500, false},  {"-2s:+1s", 8000, 9000, false}, {"5s:20s", 5000, 10000, true},
              {"2000:-1000", 2000, 9000, false}, {"9999:+5", 9999, 10000, true}};
    for (const Case& c : ok) {
        std::string error;
        std::vector<std::string> notes;
        auto r = qw::ParseSelection(c.text, 1000, 10000, {}, error, &notes);
        // ASSERT, not EXPECT, because the lines below dereference the result.
        ASSERT_TRUE(r) << c.text << ": " << error;
        EXPECT_EQ(r->start, c.start) << c.text;
        EXPECT_EQ(r->end, c.end) << c.text;
        // A note is expected exactly when END was held, so shortening a selection is never silent
        // and an exact fit adds no noise.
        EXPECT_EQ(notes.size(), c.held ? 1u : 0u) << c.text;
    }
    // Nothing given, a START past the end (20000), one before the beginning (10000 - 11000), one
    // right at the end that leaves no frames, an END before its START (4000 against 5000), and a
    // word that is no position. Only an END beyond the document is forgiven, not a START.
    for (const char* bad : {"", "20s:", "-11s:", "10000:", "5s:-6s", "x:+1s"}) {
        std::string error;
        EXPECT_FALSE(qw::ParseSelection(bad, 1000, 10000, {}, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    std::string error;
    EXPECT_EQ(qw::ParsePosition("-3s", 1000, 10000, {}, error), 7000);
    EXPECT_EQ(qw::ParsePosition("-0:01.5", 1000, 10000, {}, error), 8500);
    EXPECT_FALSE(qw::ParsePosition("", 1000, 10000, {}, error));
    EXPECT_FALSE(qw::ParsePosition("-11s", 1000, 10000, {}, error));
}

TEST_F(Everyday, PositionsOnTheCommandLine) {
    // The same 10000 frames at 1000 Hz as in the parser's test, so "-3s:" is again frame 7000;
    // with one channel a sample's index is its frame.
    fs::path in = MakeWav("in.wav", {"--frames", "10000", "--channels", "1", "--rate", "1000", "--seed", "4"});
    Audio original = ReadAudio(in);
    Result r = Qwfx({"apply", "mute", in.string(), "-o", Out("a.wav").string(), "--select", "-3s:"});
    ASSERT_EQ(r.status, 0) << r.err;
    Audio a = ReadAudio(Out("a.wav"));
    // The last frame before the selection must be untouched, which catches a start that is one
    // frame early.
    EXPECT_EQ(a.samples[6999], original.samples[6999]);
    for (size_t i = 7000; i < 10000; ++i) ASSERT_EQ(a.samples[i], 0) << i;
    // The README's batch example on a file shorter than its START..END: held at the end, with a notice.
    r = Qwfx({"apply", "mute", in.string(), "-o", Out("b.wav").string(), "--select", "5s:20s"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "ends beyond the document")) << r.err;
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--select", ""}, {"--cursor", ""}, {"--select", "20s:"}}) {
        // An empty value must be refused rather than treated as an option not given, which would
        // mute the whole file.
        r = Qwfx({"apply", "mute", in.string(), "-o", Out("c.wav").string(), bad[0], bad[1]});
        EXPECT_EQ(r.status, 2) << bad[0] << " '" << bad[1] << "': " << r.err;
        EXPECT_FALSE(fs::exists(Out("c.wav")));
    }
}

TEST_F(Everyday, NumbersDoNotFollowTheLocale) {
    const char* german = nullptr;
    // newlocale only probes whether the locale is installed; this process keeps its own. The two
    // spellings are tried because systems list the name differently.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"})
        if (locale_t l = newlocale(LC_NUMERIC_MASK, name, (locale_t)0)) {
            freelocale(l);
            german = name;
            break;
        }
    if (!german) GTEST_SKIP() << "no German locale (scripts/setup.sh makes de_DE.UTF-8)";
    fs::path in = MakeWav("in.wav", {"--frames", "1000", "--channels", "1", "--rate", "1000"});
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), (kBin / "qwfx").string());
        // Set through Start's function so that only the program runs in German. LC_ALL overrides
        // the other locale variables, and the final 1 replaces a value already there.
        return Wait(Start(args, [german] {
            setenv("LC_ALL", german, 1);
            setenv("LANG", german, 1);
        }));
    };
    // Both spellings mean 1.5 s: 1500 frames at 1000 Hz on top of the 1000 in the file give 2500.
    // A reader that followed the German locale would stop at the point in "1.5", take 1 s and give
    // 2000.
    for (const char* length : {"1.5", "1,5"}) {
        Result r = run({"apply", "insert-silence", in.string(), "-o", Out("o.wav").string(), "--set",
                        std::string("Length=") + length});
        ASSERT_EQ(r.status, 0) << length << ": " << r.err;
        EXPECT_EQ(ReadAudio(Out("o.wav")).info.frames, 2500) << length;
    }
    // What params prints, --set takes back.
    Result r = run({"params", "insert-silence"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The printed number must keep its decimal point under the German locale; the next check rules
    // out the comma form anywhere in the output.
    EXPECT_TRUE(Has(r.out, "600.0")) << r.out;
    EXPECT_FALSE(Has(r.out, "600,0")) << r.out;
}

}  // namespace
