// qwfx info, the output containers, and the cue points, labels and loops
// that every operation keeps (and moves when it inserts frames).
#include <cmath>
#include <span>

#include "app/info.h"
#include "tests/support/cli_support.h"
#include "qwlkrn/document.h"

namespace {

using namespace clitest;

// A labelled 16-bit document written by the host's own writer (makewav
// writes no labels).
fs::path MakeLabelled(const fs::path& path, int channels, int64_t frames, std::vector<qw::Marker> markers,
                      std::vector<qw::Loop> loops) {
    std::vector<int16_t> v((size_t)(frames * channels));
    for (size_t i = 0; i < v.size(); ++i) v[i] = (int16_t)(8000 * std::sin(0.013 * (double)i) + (int)(i % 97) * 20);
    std::string error;
    auto doc = qw::Document::Create(44100, (WORD)channels, 16, v, qw::HostOptions{}, error);
    EXPECT_TRUE(doc) << error;
    doc->SetMarkers(std::move(markers));
    doc->SetLoops(std::move(loops));
    EXPECT_TRUE(doc->Save(path, error)) << error;
    return path;
}

std::unique_ptr<qw::Document> OpenDoc(const fs::path& p) {
    std::string error;
    std::vector<std::string> notices;
    auto doc = qw::Document::Open(p, qw::HostOptions{}, error, notices);
    EXPECT_TRUE(doc) << p << ": " << error;
    return doc;
}

class InfoTest : public CliTest {};

TEST_F(InfoTest, ShowsFormatLengthPeakMarkersAndLoops) {
    fs::path in = MakeWav("tone.wav", {"--frames", "88200", "--cue", "100", "--cue", "44100", "--loop", "200:400"});
    Result r = Qwfx({"info", in.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("format:    WAV"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Signed 16 bit PCM"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("rate:      44100 Hz"), std::string::npos);
    EXPECT_NE(r.out.find("channels:  2 (stereo)"), std::string::npos);
    EXPECT_NE(r.out.find("width:     16 bits"), std::string::npos);
    EXPECT_NE(r.out.find("length:    88200 frames, 00:02.000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("markers:   2"), std::string::npos);
    EXPECT_NE(r.out.find("frame 44100  00:01.000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("loops:     1\n  forward  frames 200 to 400 (end exclusive)"), std::string::npos) << r.out;

    // The peak is the largest value the operations see.
    Audio a = ReadAudio(in);
    int peak = 0;
    for (short s : a.samples) peak = std::max(peak, std::abs((int)s));
    char want[64];
    std::snprintf(want, sizeof want, "%.2f dBFS (%d of 32768)", 20 * std::log10(peak / 32768.0), peak);
    EXPECT_NE(r.out.find(want), std::string::npos) << r.out << "\nwant " << want;
}

TEST_F(InfoTest, ShowsLabelsAndEightBitAiff) {
    fs::path in = MakeLabelled(dir / "l.aif", 1, 3000, {{1, 10, "Intro"}, {2, 2500, "Out"}}, {});
    Result r = Qwfx({"info", in.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("AIFF"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("channels:  1 (mono)"), std::string::npos);
    EXPECT_NE(r.out.find("frame 10  00:00.000  \"Intro\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frame 2500  00:00.057  \"Out\""), std::string::npos) << r.out;

    fs::path eight = MakeWav("e.wav", {"--frames", "10", "--bits", "8", "--channels", "1"});
    r = Qwfx({"info", eight.string()});
    EXPECT_NE(r.out.find("width:     8 bits"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Unsigned 8 bit PCM"), std::string::npos) << r.out;
}

TEST_F(InfoTest, BadFilesAreUsageErrors) {
    std::ofstream(dir / "junk.wav") << "not audio";
    Result r = Qwfx({"info", (dir / "junk.wav").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("qwfx: error: " + (dir / "junk.wav").string() + " is not an audio file"), std::string::npos)
        << r.err;
    r = Qwfx({"info", (dir / "missing.wav").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
}

TEST(FormatTime, MinutesAndHours) {
    EXPECT_EQ(qw::FormatTime(0, 44100), "00:00.000");
    EXPECT_EQ(qw::FormatTime(44100 * 61 + 22050, 44100), "01:01.500");
    EXPECT_EQ(qw::FormatTime(int64_t(8000) * 3725, 8000), "1:02:05.000");
}

// The output's container follows its extension, in the document's final
// sample width.
TEST_F(InfoTest, OutputContainerAndWidthFollowTheExtension) {
    fs::path in = MakeWav("in.wav", {"--frames", "3000"});
    struct Case {
        std::string name, op;
        int major, sub;
    } cases[] = {
        {"n.wav", "normalize", SF_FORMAT_WAV, SF_FORMAT_PCM_16},
        {"n.aif", "normalize", SF_FORMAT_AIFF, SF_FORMAT_PCM_16},
        {"n.aiff", "normalize", SF_FORMAT_AIFF, SF_FORMAT_PCM_16},
        {"n.flac", "normalize", SF_FORMAT_FLAC, SF_FORMAT_PCM_16},
        {"d.wav", "dither-to-8-bit", SF_FORMAT_WAV, SF_FORMAT_PCM_U8},
        {"d.aif", "dither-to-8-bit", SF_FORMAT_AIFF, SF_FORMAT_PCM_S8},
        {"d.flac", "dither-to-8-bit", SF_FORMAT_FLAC, SF_FORMAT_PCM_S8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = Qwfx({"apply", c.op, in.string(), "-o", (dir / c.name).string(), "-q", "--seed", "7"});
        ASSERT_EQ(r.status, 0) << r.err;
        Audio a = ReadAudio(dir / c.name);
        EXPECT_EQ(a.info.format & SF_FORMAT_TYPEMASK, c.major);
        EXPECT_EQ(a.info.format & SF_FORMAT_SUBMASK, c.sub);
        EXPECT_EQ(a.info.frames, 3000);
    }
    // The same samples whatever the container.
    EXPECT_EQ(ReadAudio(dir / "d.wav").samples, ReadAudio(dir / "d.aif").samples);
    EXPECT_EQ(ReadAudio(dir / "d.wav").samples, ReadAudio(dir / "d.flac").samples);
    EXPECT_EQ(ReadAudio(dir / "n.wav").samples, ReadAudio(dir / "n.flac").samples);
}

// Markers and loops through every operation, in WAV and AIFF.
class MarkerTest : public CliTest, public ::testing::WithParamInterface<std::string> {
protected:
    static constexpr int64_t kFrames = 20000;
    // A marker before, one inside and one after the selection 5000:9000, and
    // a loop after it (AIFF keeps loops forward, with no count).
    const std::vector<qw::Marker> markers = {{1, 1000, "Before"}, {2, 6000, "Inside"}, {3, 15000, "After"}};
    const std::vector<qw::Loop> loops = {{qw::kLoopForward, 12000, 14000, 0}};

    fs::path Input() { return MakeLabelled(dir / ("in." + GetParam()), 2, kFrames, markers, loops); }
    fs::path Out(const std::string& base) { return dir / (base + "." + GetParam()); }
};

// An operation that inserts no frames keeps every marker, label and loop.
TEST_P(MarkerTest, SurviveEveryOperationThatInsertsNothing) {
    fs::path in = Input();
    for (const char* op : {"volume", "dc-offset", "distortion", "normalize", "invert-flip", "mute", "reverse",
                           "smooth", "fade-in", "fade-out", "pan-left-to-right", "pan-right-to-left", "swap-channels",
                           "dither-to-8-bit"}) {
        SCOPED_TRACE(op);
        fs::path out = Out(std::string("o-") + op);
        Result r = Qwfx({"apply", op, in.string(), "-o", out.string(), "-q", "--select", "5000:9000"});
        ASSERT_EQ(r.status, 0) << r.err;
        auto doc = OpenDoc(out);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->Length(), kFrames);
        EXPECT_EQ(doc->Markers(), markers);
        EXPECT_EQ(doc->Loops(), loops);
    }
}

// Insert Silence at the cursor: what lies after it moves by the inserted
// frames with its markers and loops, and the audio there is the input's.
TEST_P(MarkerTest, InsertSilenceMovesWhatFollows) {
    fs::path in = Input();
    fs::path out = Out("silence");
    Result r = Qwfx({"apply", "insert-silence", in.string(), "-o", out.string(), "-q", "--cursor", "8000", "--set",
                     "Length=0.1"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto doc = OpenDoc(out);
    ASSERT_TRUE(doc);
    const int64_t n = 4410;
    EXPECT_EQ(doc->Length(), kFrames + n);
    std::vector<qw::Marker> want = markers;
    want[2].position += n;
    EXPECT_EQ(doc->Markers(), want);
    std::vector<qw::Loop> wantLoops = {{qw::kLoopForward, 12000 + n, 14000 + n, 0}};
    EXPECT_EQ(doc->Loops(), wantLoops);

    Audio a = ReadAudio(in), b = ReadAudio(out);
    ASSERT_EQ(b.samples.size(), a.samples.size() + 2 * n);
    EXPECT_TRUE(std::equal(a.samples.begin(), a.samples.begin() + 2 * 8000, b.samples.begin()));
    EXPECT_TRUE(std::all_of(b.samples.begin() + 2 * 8000, b.samples.begin() + 2 * (8000 + n),
                            [](short s) { return s == 0; }));
    EXPECT_TRUE(std::equal(a.samples.begin() + 2 * 8000, a.samples.end(), b.samples.begin() + 2 * (8000 + n)));

    // A loop around the cursor grows by the silence.
    fs::path out2 = Out("silence2");
    r = Qwfx({"apply", "insert-silence", in.string(), "-o", out2.string(), "-q", "--cursor", "13000", "--set",
              "Length=0.1"});
    ASSERT_EQ(r.status, 0) << r.err;
    doc = OpenDoc(out2);
    ASSERT_TRUE(doc);
    wantLoops = {{qw::kLoopForward, 12000, 14000 + n, 0}};
    EXPECT_EQ(doc->Loops(), wantLoops);
}

// Delay/Echo lengthens the document only when its echoes pass an end of it:
// a delay past the end appends frames (nothing moves), a pre-delay before
// the start inserts them at frame 0 (every marker and loop moves with the
// audio). Otherwise the echoes are mixed in and nothing moves.
TEST_P(MarkerTest, DelayEchoMovesMarkersWithTheAudio) {
    fs::path in = Input();
    Audio a = ReadAudio(in);
    const int64_t delay = 4410;  // the default 0.1 s
    struct Case {
        bool pre;
        int64_t start, end;
        int64_t grown;
        bool moves;
    } cases[] = {{true, 2000, 4000, delay - 2000, true},
                 {true, 5000, 9000, 0, false},
                 {false, 5000, 9000, 0, false},
                 {false, 16000, 20000, delay, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pre ? "pre-delay " : "delay ") + std::to_string(c.start));
        fs::path out = Out("delay" + std::to_string(c.pre) + "-" + std::to_string(c.start));
        Result r = Qwfx({"apply", "delay-echo", in.string(), "-o", out.string(), "-q", "--select",
                         std::to_string(c.start) + ":" + std::to_string(c.end), "--set",
                         std::string("Pre-delay/echo=") + (c.pre ? "on" : "off")});
        ASSERT_EQ(r.status, 0) << r.err;
        auto doc = OpenDoc(out);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->Length(), kFrames + c.grown);
        const int64_t shift = c.moves ? c.grown : 0;
        std::vector<qw::Marker> want = markers;
        for (qw::Marker& m : want) m.position += shift;
        EXPECT_EQ(doc->Markers(), want);
        std::vector<qw::Loop> wantLoops = {{qw::kLoopForward, 12000 + shift, 14000 + shift, 0}};
        EXPECT_EQ(doc->Loops(), wantLoops);

        // The audio on the far side of the selection from the echoes is the
        // input's, where the markers say.
        Audio b = ReadAudio(out);
        ASSERT_EQ(b.samples.size(), a.samples.size() + 2 * (size_t)c.grown);
        if (c.pre)
            EXPECT_TRUE(std::equal(a.samples.begin() + 2 * c.end, a.samples.end(),
                                   b.samples.begin() + 2 * (c.end + shift)));
        else
            EXPECT_TRUE(std::equal(a.samples.begin(), a.samples.begin() + 2 * c.start, b.samples.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, MarkerTest, ::testing::Values("wav", "aif"));

}  // namespace
