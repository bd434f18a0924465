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

// -b, -e, --no-dither, --rate, --no-resample and -C from the command line:
// what cannot be written is refused before the run (exit 2, nothing
// written), and -V says the output's width, rate and dither.
TEST_F(Formats, OutputOptionsAreCheckedBeforeTheRunAndVerboseSaysWhatWasWritten) {
    const fs::path in = MakeWav("in.wav", {"--frames", "4410", "--bits", "24", "--seed", "2"});
    struct Case {
        std::vector<std::string> options;
        const char* out;
        int status;
        const char* says;  // on standard error
        int subtype, rate;  // of the output written
    } cases[] = {
        {{"-b", "16", "-V"}, "a.wav", 0, "16-bit PCM at 44100 Hz, the input's own samples wherever an operation left them as they were, reduced to 16 bits with TPDF dither", SF_FORMAT_PCM_16, 44100},
        {{"-b", "16", "--no-dither", "-V"}, "a.wav", 0, "reduced to 16 bits without dither (--no-dither)", SF_FORMAT_PCM_16, 44100},
        {{"-e", "floating-point", "-V"}, "a.wav", 0, "32-bit float at 44100 Hz", SF_FORMAT_FLOAT, 44100},
        {{"--rate", "48000", "-V"}, "a.flac", 0, "24-bit PCM at 48000 Hz (resampled from 44100 Hz by libsoxr)", SF_FORMAT_PCM_24, 48000},
        {{"-r", "22050", "-C", "8"}, "a.flac", 0, "", SF_FORMAT_PCM_24, 22050},
        {{"-C", "3"}, "a.ogg", 0, "", SF_FORMAT_VORBIS, 44100},
        {{"--no-resample"}, "a.opus", 2, "OPUS files do not hold 44100 Hz (they hold 8000, 12000, 16000, 24000, 48000 Hz); --no-resample refuses", 0, 0},
        {{"-C", "9"}, "a.flac", 2, "-C takes a FLAC compression level from 0 to 8, not 9", 0, 0},
        {{"-C", "5"}, "a.wav", 2, "has no compression to set", 0, 0},
        {{"-e", "floating-point", "-b", "16"}, "a.wav", 2, "-e floating-point takes -b 32 or 64, not 16", 0, 0},
        {{"-e", "floating-point"}, "a.flac", 2, "FLAC files do not hold 32-bit float samples", 0, 0},
        {{"-b", "12"}, "a.wav", 2, "", 0, 0},
    };
    for (const Case& c : cases) {
        std::string trace = c.out;
        for (const std::string& o : c.options) trace += " " + o;
        SCOPED_TRACE(trace);
        const fs::path out = dir / c.out;
        fs::remove(out);
        std::vector<std::string> args = {"apply", "invert-flip", in.string(), "-o", out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Result r = Qwfx(args);
        ASSERT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (c.status != 0) {
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        const Wide back = ReadWide(out);
        EXPECT_EQ(back.info.format & SF_FORMAT_SUBMASK, c.subtype);
        EXPECT_EQ(back.info.samplerate, c.rate);
    }
}

// A closed pipe on standard output (| head -c 100) ends the run quietly with
// the status of SIGPIPE.
TEST_F(Formats, AReaderThatGoesAwayEndsTheRunQuietly) {
    const fs::path in = MakeWav("in.wav", {"--seconds", "3", "--channels", "2"});
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = Start({(kBin / "qwfx").string(), "apply", "invert-flip", in.string(), "-o", "-"},
                            [&] {
                                dup2(fds[1], 1);
                                close(fds[0]);
                                close(fds[1]);
                            });
    close(fds[1]);
    char some[100];
    ASSERT_EQ(read(fds[0], some, sizeof some), (ssize_t)sizeof some);
    close(fds[0]);
    Result r = Wait(pid);
    EXPECT_EQ(r.status, 141) << r.err;
    EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
}

// What a SoX user would misread: an output without -o is shown in the
// right form with the user's names, a bare END under a second's frames
// says how short it is, and "(defaults)" is not a preset's name.
TEST_F(Formats, HabitsOfOtherToolsAreAnsweredInTheirOwnTerms) {
    const fs::path in = MakeWav("in.wav", {"--frames", "44100"});
    const std::string out = (dir / "out.wav").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"apply", "mute", in.string(), out}, 2, "the output is given with -o: qwfx apply mute " + in.string() + " -o " + out},
        {{"apply", "mute", in.string(), "--select", "0:30", "-o", out}, 0,
         "selection 0:30 ends at frame 30, 0.68 ms at 44100 Hz (a plain number is frames; write 30s for seconds)"},
        {{"apply", "mute", in.string(), "--select", "0:30s", "-o", out}, 0, ""},
        {{"presets", "save", "volume", "(defaults)", "--set", "Scale=20"}, 2, "'(defaults)' names the dialog's own settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 1]);
        Result r = Qwfx(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.says.empty()) {
            EXPECT_EQ(r.err.find("plain number"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        }
    }
}

// The sample data of a WAV file, as a raw file holds it.
fs::path RawOf(const fs::path& wav, const fs::path& raw) {
    const std::string bytes = ReadFile(wav);
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = (uint8_t)bytes[at + 4] | (uint8_t)bytes[at + 5] << 8 | (uint8_t)bytes[at + 6] << 16 |
                              (uint32_t)(uint8_t)bytes[at + 7] << 24;
        if (bytes.compare(at, 4, "data") == 0) {
            std::ofstream(raw, std::ios::binary) << bytes.substr(at + 8, size);
            return raw;
        }
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << wav << " has no data chunk";
    return raw;
}

// A float WAV file's bytes with the time of its PEAK chunk (the second it
// was written, which two runs need not share) set to 0.
std::string WithoutPeakTime(std::string bytes) {
    const size_t peak = bytes.find("PEAK");
    if (peak != std::string::npos && peak + 16 <= bytes.size()) bytes.replace(peak + 12, 4, 4, '\0');
    return bytes;
}

// A raw file made from a WAV file's samples, described by -r, -e, -b and
// -c before its name, runs to the same output as the WAV file does; the
// same options after it describe the output.
TEST_F(Formats, ARawInputIsWhatTheOptionsBeforeItSay) {
    struct Case {
        std::string bits;  // makewav's
        int channels;
        std::vector<std::string> describe;
    } cases[] = {
        {"16", 2, {"-r", "22050", "-e", "signed-integer", "-b", "16", "-c", "2"}},
        {"24", 1, {"--rate=22050", "-esigned-integer", "--bits", "24", "--channels=1"}},
        {"8", 2, {"-c", "2", "-b", "8", "-e", "unsigned-integer", "-r", "22050"}},
        {"float", 2, {"-r22050", "-e", "floating-point", "-b", "32", "-c", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const fs::path wav = MakeWav("in" + c.bits + ".wav", {"--frames", "5000", "--channels", std::to_string(c.channels),
                                                             "--rate", "22050", "--bits", c.bits, "--seed", "5"});
        const fs::path raw = RawOf(wav, dir / ("in" + c.bits + ".raw"));
        const std::vector<std::string> step = {"--select", "1000:3000", "--set", "Scale=70"};
        std::vector<std::string> fromRaw = {"apply", "volume"};
        fromRaw.insert(fromRaw.end(), c.describe.begin(), c.describe.end());
        fromRaw.insert(fromRaw.end(), {raw.string(), "-o", (dir / "raw.wav").string()});
        fromRaw.insert(fromRaw.end(), step.begin(), step.end());
        std::vector<std::string> fromWav = {"apply", "volume", wav.string(), "-o", (dir / "wav.wav").string()};
        fromWav.insert(fromWav.end(), step.begin(), step.end());
        Result r = Qwfx(fromRaw), w = Qwfx(fromWav);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(w.status, 0) << w.err;
        EXPECT_EQ(WithoutPeakTime(ReadFile(dir / "raw.wav")), WithoutPeakTime(ReadFile(dir / "wav.wav")));
    }
    // After the input's name, -r and -b are the output's.
    const fs::path raw = dir / "in16.raw";
    Result r = Qwfx({"apply", "reverse", "-r", "22050", "-e", "signed-integer", "-b", "16", "-c", "2", raw.string(),
                     "-o", (dir / "out.wav").string(), "-r", "44100", "-b", "24"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Wide out = ReadWide(dir / "out.wav");
    EXPECT_EQ(out.info.samplerate, 44100);
    EXPECT_EQ(out.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
    EXPECT_NEAR((double)out.info.frames, 10000.0, 2.0);
}

TEST_F(Formats, ARawInputThatIsNotDescribedIsAUsageError) {
    const fs::path raw = RawOf(MakeWav("in.wav", {"--frames", "100"}), dir / "in.PCM");
    const fs::path wav = dir / "in.wav";
    using Words = std::vector<std::string>;
    const std::vector<std::pair<Words, std::string>> cases = {
        {{raw.string()}, "in.PCM is raw sample data without a header: give its -r RATE, -e ENCODING, -b BITS and -c CHANNELS before it"},
        {{"-r", "44100", "-b", "16", raw.string()}, "give its -e ENCODING and -c CHANNELS before it"},
        // After the input they are the output's: the input still wants them.
        {{raw.string(), "-r", "44100", "-e", "signed-integer", "-b", "16"}, "give its -r RATE, -e ENCODING, -b BITS and -c CHANNELS"},
        {{"-r", "44100", "-e", "floating-point", "-b", "16", "-c", "1", raw.string()}, "floating-point 32 or 64"},
        {{"-r", "fast", "-e", "signed-integer", "-b", "16", "-c", "1", raw.string()}, "-r fast before a raw input: expected its rate in Hz"},
        {{"-r", "44100", "-e", "signed-integer", "-b", "16", "-c", "6", raw.string()}, "expected 1 or 2 channels"},
        {{"-r", "44100", "-e", "signed-integer", "-b", "16", raw.string(), "-c", "1"}, "-c CHANNELS says how many channels a raw input (.raw, .pcm) holds"},
        {{"-c", "2", wav.string()}, "-c CHANNELS says how many channels a raw input"},
    };
    for (const auto& [words, says] : cases) {
        Words args = {"apply", "reverse"};
        args.insert(args.end(), words.begin(), words.end());
        args.insert(args.end(), {"-o", (dir / "o.wav").string()});
        Result r = Qwfx(args);
        EXPECT_EQ(r.status, 2) << says;
        EXPECT_TRUE(r.err.find(says) != std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "o.wav"));
    // A run on several files cannot describe one of them.
    Result b = Qwfx({"apply", "reverse", raw.string(), wav.string(), "--output-dir", (dir / "out").string()});
    EXPECT_EQ(b.status, 2);
    EXPECT_TRUE(b.err.find("in.PCM is raw sample data: it is read on a run of its own") != std::string::npos) << b.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
}

}  // namespace
