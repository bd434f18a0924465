// Files as people have them, through the command line: 24-bit and float
// files keep their width and their samples outside what an operation
// changed, a step that clips says how much against qwfx info --stats, tags
// are kept and listed, and lossy outputs take a rate they hold.
#include <cmath>

#include "qwlkrn/tags.h"
#include "tests/support/cli_support.h"

namespace {

using namespace clitest;

struct Wide {
    SF_INFO info{};
    std::vector<int32_t> ints;      // integer PCM, left-justified
    std::vector<double> doubles;    // floats
    std::vector<qw::Tag> tags;
};

Wide ReadWide(const fs::path& p) {
    Wide w;
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &w.info);
    EXPECT_NE(f, nullptr) << p;
    if (!f) return w;
    const size_t n = (size_t)(w.info.frames * w.info.channels);
    if ((w.info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
        w.doubles.resize(n);
        sf_readf_double(f, w.doubles.data(), w.info.frames);
    } else {
        w.ints.resize(n);
        sf_readf_int(f, w.ints.data(), w.info.frames);
    }
    w.tags = qw::ReadTags(f);
    sf_close(f);
    return w;
}

struct Formats : CliTest {
    // The figures of qwfx info --stats: the CLIPPED column's sum.
    uint64_t ClippedOf(const fs::path& file) {
        Result r = Qwfx({"info", "--stats", file.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        uint64_t sum = 0;
        for (const char* name : {"           left ", "           right ", "           mono "}) {
            const size_t at = r.out.find(name);
            if (at == std::string::npos) continue;
            const size_t end = r.out.find('\n', at);
            const size_t last = r.out.rfind(' ', end);
            sum += std::stoull(r.out.substr(last + 1, end - last - 1));
        }
        return sum;
    }
};

// A 24-bit WAV and FLAC file and a float WAV file through Volume on a part
// of the left channel: the output has the input's encoding, every sample
// outside the part is the input's own, bit for bit, and inside it the
// operation's 16-bit results as the top bits.
TEST_F(Formats, WideFilesKeepTheirWidthAndTheSamplesAnOperationLeaves) {
    struct Case {
        const char* name;
        std::vector<std::string> make;
        int subtype;
    } cases[] = {
        {"w24.wav", {"--bits", "24"}, SF_FORMAT_PCM_24},
        {"f24.flac", {"--bits", "24", "--format", "flac"}, SF_FORMAT_PCM_24},
        {"float.wav", {"--bits", "float"}, SF_FORMAT_FLOAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> make = {"--frames", "6000", "--channels", "2", "--seed", "9"};
        make.insert(make.end(), c.make.begin(), c.make.end());
        const fs::path in = MakeWav(c.name, make), out = dir / (std::string("out-") + c.name);
        Result r = Qwfx({"apply", "volume", in.string(), "--select", "1000:3000", "--channel", "left", "--set",
                         "Scale=70", "-o", out.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const Wide a = ReadWide(in), b = ReadWide(out);
        ASSERT_EQ(b.info.format & SF_FORMAT_SUBMASK, c.subtype);
        ASSERT_EQ(b.info.frames, a.info.frames);
        size_t changed = 0;
        for (size_t i = 0; i < (size_t)(a.info.frames * 2); ++i) {
            const bool inside = i / 2 >= 1000 && i / 2 < 3000 && i % 2 == 0;
            const bool same = c.subtype == SF_FORMAT_FLOAT ? a.doubles[i] == b.doubles[i] : a.ints[i] == b.ints[i];
            if (!inside) {
                ASSERT_TRUE(same) << "sample " << i;
            }
            if (!inside || same) continue;
            ++changed;
            // The operation's 16-bit value, widened: nothing below its step.
            if (c.subtype == SF_FORMAT_FLOAT) {
                ASSERT_EQ(b.doubles[i] * 32768, std::round(b.doubles[i] * 32768)) << i;
            } else {
                ASSERT_EQ(b.ints[i] & 0xFFFF, 0) << i;
            }
        }
        EXPECT_GT(changed, 1900u);
    }
}

// Volume past full scale says how many samples clipped, the count that
// qwfx info --stats gives for the output, and the gain that would not have
// clipped, its headroom figure for the input; the status stays 0. --quiet
// says nothing.
TEST_F(Formats, AStepThatClipsSaysHowManySamplesAndTheGainThatWouldNotHave) {
    const fs::path in = MakeWav("loud.wav", {"--frames", "20000", "--channels", "2", "--seed", "3"});
    ASSERT_EQ(ClippedOf(in), 0u);
    Result info = Qwfx({"info", "--stats", in.string()});
    const size_t at = info.out.find("Scale factor up to ");
    ASSERT_NE(at, std::string::npos) << info.out;
    const std::string percent = info.out.substr(at + 19, info.out.find('%', at) - at - 19);

    const fs::path out = dir / "out.wav";
    Result r = Qwfx({"apply", "volume", in.string(), "--set", "Scale=200", "-o", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const uint64_t clipped = ClippedOf(out);
    ASSERT_GT(clipped, 0u);
    EXPECT_NE(r.err.find("volume: " + std::to_string(clipped) + " samples clipped"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("a gain of up to " + percent + "%"), std::string::npos) << r.err;

    r = Qwfx({"apply", "volume", in.string(), "--set", "Scale=200", "-o", out.string(), "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // A step that does not clip says nothing of it.
    r = Qwfx({"apply", "volume", in.string(), "--set", "Scale=50", "-o", out.string()});
    EXPECT_EQ(r.err.find("clipped"), std::string::npos) << r.err;
}

// A tagged FLAC and Ogg file: qwfx info lists the tags, an output keeps
// them, and an output format that keeps fewer says which, before the run.
TEST_F(Formats, TagsAreListedKeptAndWarnedAboutWhenTheOutputDropsThem) {
    for (const char* name : {"t.flac", "t.ogg"}) {
        SCOPED_TRACE(name);
        const fs::path in = dir / name;
        {
            SF_INFO info{};
            info.samplerate = 44100;
            info.channels = 2;
            info.format = std::string(name) == "t.flac" ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_OGG | SF_FORMAT_VORBIS;
            SNDFILE* f = sf_open(in.c_str(), SFM_WRITE, &info);
            ASSERT_NE(f, nullptr);
            sf_set_string(f, SF_STR_TITLE, "Night Take");
            sf_set_string(f, SF_STR_ARTIST, "The Band");
            sf_set_string(f, SF_STR_ALBUM, "Live");
            sf_set_string(f, SF_STR_DATE, "2001");
            std::vector<short> tone(2 * 8000);
            for (size_t i = 0; i < tone.size(); ++i) tone[i] = (short)(6000 * std::sin((double)i / 7));
            sf_writef_short(f, tone.data(), 8000);
            sf_close(f);
        }
        Result r = Qwfx({"info", in.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("tags:      4\n  title: Night Take\n  artist: The Band\n  album: Live\n  date: 2001\n"),
                  std::string::npos) << r.out;

        const fs::path out = dir / (std::string("o-") + name);
        r = Qwfx({"apply", "invert-flip", in.string(), "-o", out.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const Wide back = ReadWide(out);
        ASSERT_EQ(back.tags.size(), 4u);
        EXPECT_EQ(back.tags[0].value, "Night Take");

        r = Qwfx({"apply", "invert-flip", in.string(), "-o", (dir / "o.aiff").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("warning: " + (dir / "o.aiff").string() + ": aiff files do not keep these tags of the input: album, date"),
                  std::string::npos) << r.err;
    }
}

// Opus holds 8, 12, 16, 24 and 48 kHz, MP3 up to 48 kHz: an output of
// another rate is resampled to the nearest they hold, with a warning, and
// its length kept in time.
TEST_F(Formats, LossyOutputsAreResampledToARateTheyHold) {
    struct Case {
        const char* out;
        const char* rate;
        int want;
    } cases[] = {{"o.opus", "44100", 48000}, {"o.mp3", "96000", 48000}, {"o.ogg", "44100", 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const fs::path in = MakeWav(std::string("in-") + c.rate + ".wav", {"--seconds", "1", "--rate", c.rate});
        const fs::path out = dir / c.out;
        Result r = Qwfx({"apply", "invert-flip", in.string(), "-o", out.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const Wide back = ReadWide(out);
        EXPECT_EQ(back.info.samplerate, c.want);
        EXPECT_NEAR((double)back.info.frames, (double)c.want, c.want * 0.1);
        if (std::to_string(c.want) != c.rate) {
            EXPECT_NE(r.err.find("do not hold " + std::string(c.rate) + " Hz"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("resampled"), std::string::npos) << r.err;
        }
    }
}

}  // namespace
