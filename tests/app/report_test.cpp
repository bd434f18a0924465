// What qwfx tells about a file and a run: info --stats against a direct
// computation, files it cannot process, marker names that several markers
// have, -V's counts against the files themselves, and the small rules of
// apply's command line.
#include <cmath>
#include <random>
#include <regex>

#include "tests/support/cli_support.h"
#include "qwlkrn/document.h"

namespace {

using namespace clitest;

// Saves v as an audio file at path and returns path, so that a call can stand where a file name is
// wanted. The samples are interleaved: v holds channels values for each frame. They are given on
// the 16-bit scale even when bits is 8. The rate is always 44100, and the frame counts that tests
// work out from seconds rest on it.
fs::path Write(const fs::path& path, int channels, WORD bits, const std::vector<int16_t>& v,
               std::vector<qw::Marker> markers = {}) {
    std::string error;
    auto doc = qw::Document::Create(44100, (WORD)channels, bits, v, qw::HostOptions{}, error);
    EXPECT_TRUE(doc) << error;
    doc->SetMarkers(std::move(markers));
    EXPECT_TRUE(doc->Save(path, error)) << error;
    return path;
}

// Adds nothing to CliTest; it gives these tests a suite name of their own.
class ReportTest : public CliTest {};

// The level as info prints it, against a full scale of 32768. So 16384 gives "-6.02 dBFS", -32768
// taken as a magnitude gives "0.00 dBFS", and 32767 gives "-0.00 dBFS", sign included. Zero is
// answered first because it has no finite logarithm.
std::string Dbfs(double v) {
    if (v <= 0) return "-inf dBFS";
    char b[32];
    std::snprintf(b, sizeof b, "%.2f dBFS", 20 * std::log10(v / 32768.0));
    return b;
}

TEST_F(ReportTest, StatsMatchADirectComputationOfTheSamples) {
    // A fixed seed: each run of the test makes the same files, so a failure can be repeated.
    std::mt19937 rng(20240517);
    struct Shape {
        int channels;
        WORD bits;
    } shapes[] = {{2, 16}, {1, 16}, {2, 8}, {1, 8}};
    for (const Shape& sh : shapes) {
        for (int round = 0; round < 3; ++round) {
            const int frames = 1 + (int)(rng() % 150000);  // across the 65536-frame blocks
            // The offset, -2000 to 2000, gives the mean something to show. The amplitude goes up
            // to 39999, beyond what 16 bits hold, so that some rounds reach the clamp below.
            const int dc = (int)(rng() % 4001) - 2000, amp = (int)(rng() % 40000);
            std::vector<int16_t> v((size_t)frames * sh.channels);
            for (size_t i = 0; i < v.size(); ++i) {
                int x = dc + (int)((double)amp * std::sin(0.01 * (double)i)) + (int)(rng() % 201) - 100;
                x = std::clamp(x, -32768, 32767);  // loud rounds clip
                // Brings the sample to a multiple of 256, a value that 8 bits can hold, so that v
                // is what the file will contain: 1000 becomes 1128 / 256 * 256 = 1024. Near the
                // top 32767 would become 32768, hence the second clamp, to 127 * 256 = 32512.
                if (sh.bits == 8) x = std::clamp((x + 128) / 256 * 256, -32768, 127 * 256);
                v[i] = (int16_t)x;
            }
            fs::path f = Write(dir / "s.wav", sh.channels, sh.bits, v);
            // What the operations see, read back as they do.
            Result info = Qwfx({"info", "--stats", f.string()});
            ASSERT_EQ(info.status, 0) << info.err;
            // high is the largest sample the format can hold, and scale turns the 16-bit scale
            // into the file's own units. Both ends of the range count as clipped below, and for 8
            // bits the upper end is 32512, not 32767.
            const int high = sh.bits == 8 ? 127 * 256 : 32767, scale = sh.bits == 8 ? 256 : 1;
            for (int c = 0; c < sh.channels; ++c) {
                int peak = 0;
                // 64 bits are needed: 150000 samples near 32768 add up to about 4.9 thousand
                // million, too much for an int.
                int64_t sum = 0, clipped = 0;
                double squares = 0;
                for (int i = 0; i < frames; ++i) {
                    const int x = v[(size_t)i * sh.channels + c];
                    peak = std::max(peak, std::abs(x));
                    sum += x;
                    squares += (double)x * x;
                    clipped += x == -32768 || x == high;
                }
                const double mean = (double)sum / frames;
                char want[200];
                // The level is worked out on the 16-bit scale but the number beside it is in the
                // file's units: an 8-bit peak of 32512 reads "-0.07 dBFS (127)".
                std::snprintf(want, sizeof want, "%s (%d)", Dbfs(peak).c_str(), peak / scale);
                std::string row = std::string(sh.channels == 1 ? "mono" : c == 0 ? "left" : "right");
                std::smatch m;
                // The row is found by its label at the start of an indented line. The dot doesn't
                // match a newline, so the capture is the rest of that one line.
                ASSERT_TRUE(std::regex_search(info.out, m, std::regex("\\n +" + row + " +(.*)\\n"))) << info.out;
                const std::string line = m[1];
                SCOPED_TRACE(line);
                // The peak must come first in the row; the values checked after it may stand
                // anywhere, except the clipped count, which must end it.
                EXPECT_EQ(line.find(want), 0u);
                // RMS about zero, not about the mean, so the offset is part of it.
                EXPECT_NE(line.find(Dbfs(std::sqrt(squares / frames))), std::string::npos);
                // The mean is signed, rounded to the file's units, and also given as a percentage
                // of 32768. A mean of 1024 reads "+1024 (+3.125%)" for 16 bits and "+4 (+3.125%)"
                // for 8.
                std::snprintf(want, sizeof want, "%+ld (%+.3f%%)", std::lround(mean / scale), 100 * mean / 32768);
                EXPECT_NE(line.find(want), std::string::npos) << want;
                // The two spaces make the whole number match: a count of 5 is not satisfied by a
                // row ending in 15.
                EXPECT_TRUE(line.ends_with("  " + std::to_string(clipped))) << clipped;
            }
        }
    }
}

TEST_F(ReportTest, InfoDescribesWhatItCannotProcess) {
    fs::path six = MakeWav("six.wav", {"--frames", "1000", "--channels", "6"});
    fs::path whole = MakeWav("t.aiff", {"--frames", "10000", "--format", "aiff"});
    std::string bytes = ReadFile(whole);
    const size_t data = bytes.find("SSND") + 16;  // after the chunk's header, offset and block size
    // A frame is 4 bytes here, so 2500 of the 10000 frames are left. The chunk's sizes take in the
    // 8 bytes of offset and block size: 10000 + 8 there, of 40000 + 8.
    std::ofstream(dir / "cut.aiff", std::ios::binary) << bytes.substr(0, data + 4 * 2500);
    struct Case {
        fs::path file;
        std::vector<std::string> said;
    } cases[] = {
        {six, {"channels:  6 (", "length:    1000 frames", "only mono and stereo"}},
        {dir / "cut.aiff", {"length:    2500 frames there (00:00.057), of 10000 (00:00.227)", "10008 of the 40008 bytes",
                           "truncated"}},
    };
    for (const Case& c : cases) {
        // Among other files: each is told, the good one in full.
        Result r = Qwfx({"info", c.file.string(), whole.string()});
        EXPECT_EQ(r.status, 2);
        // Both streams are searched together, so the test doesn't settle which of them carries
        // each message.
        for (const std::string& s : c.said) EXPECT_NE((r.out + r.err).find(s), std::string::npos) << s << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("length:    10000 frames"), std::string::npos) << r.out;
    }
}

TEST_F(ReportTest, MarkersByPositionAndNamesThatSeveralHave) {
    std::vector<int16_t> v(2 * 8000, 1000);
    // The markers are listed out of order of position, so that info has to sort them to pass.
    fs::path f = Write(dir / "m.wav", 2, 16, v, {{1, 6000, "verse"}, {2, 100, "intro"}, {3, 3000, "verse"}});
    Result r = Qwfx({"info", f.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The space after each number keeps "frame 100 " from matching a longer number. As npos is the
    // largest value, a < b < c with c found means that all three were found.
    const size_t a = r.out.find("frame 100 "), b = r.out.find("frame 3000 "), c = r.out.find("frame 6000 ");
    EXPECT_TRUE(a < b && b < c && c != std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 markers are named \"verse\" (frames 3000 and 6000)"), std::string::npos) << r.out;

    // A name that two markers share can't say where a selection starts, so the run is refused and
    // no output appears.
    r = Qwfx({"apply", "mute", f.string(), "-o", (dir / "o.wav").string(), "--select", "verse:"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("'verse' is the name of 2 markers, at frames 3000 and 6000"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "o.wav"));
    r = Qwfx({"apply", "mute", f.string(), "-o", (dir / "o.wav").string(), "--select", "intro:verse"});
    EXPECT_EQ(r.status, 2) << "the end too";
    // Giving the frame itself in place of the shared name is the way round it.
    EXPECT_EQ(Qwfx({"apply", "mute", f.string(), "-o", (dir / "o.wav").string(), "--select", "intro:3000"}).status, 0);
}

TEST_F(ReportTest, VerboseCountsWhatEachStepChanged) {
    std::mt19937 rng(7);
    std::vector<int16_t> v(2 * 50000);
    for (auto& x : v) x = (int16_t)((int)(rng() % 2001) - 1000);
    // Zero is its own negative, so these samples stay equal. The step of 7 runs over interleaved
    // samples, so zeros fall on left (0, 14) and right (7, 21) by turns, and a run on one channel
    // changes fewer frames than it selects.
    for (size_t i = 0; i < v.size(); i += 7) v[i] = 0;  // frames that Invert leaves as they are, left only
    fs::path in = Write(dir / "in.wav", 2, 16, v);
    fs::path out = dir / "out.wav";
    for (int round = 0; round < 3; ++round) {
        // end is exclusive, at least one frame after first and at most 49999, so the selection
        // stays inside the 50000 frames.
        const int first = (int)(rng() % 40000), end = first + 1 + (int)(rng() % 10000);
        const std::string channel = round == 0 ? "both" : round == 1 ? "left" : "right";
        Result r = Qwfx({"apply", "invert-flip", in.string(), "-o", out.string(), "-V", "--select",
                         std::to_string(first) + ":" + std::to_string(end), "--channel", channel});
        ASSERT_EQ(r.status, 0) << r.err;
        Audio a = ReadAudio(in), b = ReadAudio(out);
        int changed = 0;
        // Counts over the whole file, not just the selection, so a change outside it would upset
        // the count too. A frame counts once, whether one or both of its samples differ.
        for (size_t i = 0; i < a.samples.size(); i += 2)
            changed += a.samples[i] != b.samples[i] || a.samples[i + 1] != b.samples[i + 1];
        const std::string want = "changed " + std::to_string(changed) + " of the " + std::to_string(end - first) +
                                 " selected frames";
        EXPECT_NE(r.err.find(want), std::string::npos) << want << "\n" << r.err;
        EXPECT_NE(r.err.find("frames " + std::to_string(first) + " to " + std::to_string(end)), std::string::npos);
        EXPECT_NE(r.err.find("input: " + in.string() + ": WAV"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("output: " + out.string() + ": WAV"), std::string::npos) << r.err;
    }
    // Half a second at 44100 is 22050 frames, and 50000 + 22050 = 72050. The lone ":" parts the
    // two steps.
    Result r = Qwfx({"apply", "insert-silence", in.string(), "-o", out.string(), "-V", "--set", "Length=0.5", ":",
                     "distortion", "--preset", "Fuzz"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("step 1 of 2, insert-silence"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("inserted 22050 frames (00:00.500): 50000 frames before, 72050 after"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Length=0.5"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("step 2 of 2, distortion: frames"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("preset \"Fuzz\""), std::string::npos) << r.err;
}

TEST_F(ReportTest, ApplysCommandLineRules) {
    fs::path in = MakeWav("in.wav", {"--frames", "4410"});
    const std::string out = (dir / "o.wav").string();
    // The runs with status 0 show that channel names are taken in any case, that a later step has
    // options of its own, and that a length rounding to nothing is only remarked on: 0.00001 s is
    // 0.441 of a frame.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    } cases[] = {
        {{"apply", "mute", in.string(), "-o", out, "--bogus=1"}, 2, "unknown option '--bogus' of apply"},
        {{"apply", "mute", in.string(), in.string(), "-o", out}, 2, "several inputs need --output-dir DIR"},
        {{"apply", "mute", in.string(), "-o", out, "-j", "2"}, 2, "needs --output-dir"},
        {{"apply", "mute", in.string()}, 2, "Run 'qwfx apply --help' for usage."},
        {{"apply", "mute", in.string(), "-o", out, "--channel", "Left"}, 0, ""},
        {{"apply", "mute", in.string(), "-o", out, ":", "reverse", "--channel", "RIGHT"}, 0, ""},
        {{"apply", "insert-silence", in.string(), "-o", out, "--set", "Length=0.00001"}, 0, "rounds to 0 frames"},
    };
    for (const Case& c : cases) {
        Result r = Qwfx(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    Result help = Qwfx({"apply", "--help"});
    for (const char* o : {"--output-dir", "-j,--jobs", "--type"}) EXPECT_NE(help.out.find(o), std::string::npos) << o;
}

TEST_F(ReportTest, OutputIntoAMissingDirectoryMakesItOnlyWhenWritten) {
    fs::path in = MakeWav("in.wav", {"--frames", "4410"});
    fs::path out = dir / "new" / "deeper" / "o.wav";
    Result r = Qwfx({"apply", "swap-channels", in.string(), "-o", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAudio(out).info.frames, 4410);
    // A run that fails makes nothing.
    fs::path mono = MakeWav("mono.wav", {"--frames", "10", "--channels", "1"});
    // The operation refuses a mono file, which is status 1, and the missing folder must not be
    // left behind.
    r = Qwfx({"apply", "swap-channels", mono.string(), "-o", (dir / "other" / "o.wav").string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(fs::exists(dir / "other"));
    // A plain file where the output's folder should be: no folder can be made there, and the
    // status is 2.
    std::ofstream(dir / "file") << "x";
    r = Qwfx({"apply", "mute", in.string(), "-o", (dir / "file" / "o.wav").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is not a directory"), std::string::npos) << r.err;
}

TEST_F(ReportTest, InsertSilenceOnAnEmptyFile) {
    fs::path empty = MakeWav("e.wav", {"--frames", "0"});
    // The second step works on what the first inserted, so an empty input is accepted when silence
    // comes first. Fading silence leaves it silent.
    Result r = Qwfx({"apply", "insert-silence", empty.string(), "-o", (dir / "o.wav").string(), "--set", "Length=0.5",
                     ":", "fade-in"});
    ASSERT_EQ(r.status, 0) << r.err;
    Audio a = ReadAudio(dir / "o.wav");
    EXPECT_EQ(a.info.frames, 22050);
    EXPECT_TRUE(std::all_of(a.samples.begin(), a.samples.end(), [](short s) { return s == 0; }));
    // Without an inserting step there is nothing to work on, and the run is refused with status 2.
    r = Qwfx({"apply", "reverse", empty.string(), "-o", (dir / "p.wav").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("only insert-silence"), std::string::npos) << r.err;
}

}  // namespace
