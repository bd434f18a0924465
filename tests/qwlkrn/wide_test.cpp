// Wide files (24- and 32-bit PCM, 32- and 64-bit float): the width kept on
// a save, the file's own samples written back where the working data still
// holds the values they were read as; reductions, rates, tags, and what an
// output format holds (qwlkrn/outputplan.h).
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "qwlkrn/formats.h"
#include "qwlkrn/outputplan.h"
#include "qwlkrn/widths.h"
#include "support.h"

namespace fs = std::filesystem;
using qwtest::MessageCatcher;

namespace {

class WideFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qwkrn-wide-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path Path(const std::string& name) const { return dir_ / name; }

    // Interleaved doubles written as the format's samples (exact for every
    // width: the values are made on its steps).
    void Write(const fs::path& p, int format, int channels, const std::vector<double>& v, int rate = 44100,
               const std::vector<qw::Tag>& tags = {}) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
        ASSERT_TRUE(f) << sf_strerror(nullptr);
        for (const qw::Tag& t : tags) sf_set_string(f, t.id, t.value.c_str());
        const sf_count_t frames = (sf_count_t)(v.size() / (size_t)channels);
        if (IsFloat(format)) {
            ASSERT_EQ(sf_writef_double(f, v.data(), frames), frames);
        } else {
            // Integers pass exactly as left-justified 32-bit values (doubles
            // would be scaled by libsndfile's own factor).
            std::vector<int32_t> ints(v.size());
            for (size_t i = 0; i < v.size(); ++i)
                ints[i] = (int32_t)std::clamp(std::round(v[i] * 2147483648.0), -2147483648.0, 2147483647.0);
            ASSERT_EQ(sf_writef_int(f, ints.data(), frames), frames);
        }
        sf_close(f);
    }
    static bool IsFloat(int format) {
        const int sub = format & SF_FORMAT_SUBMASK;
        return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE || sub == SF_FORMAT_VORBIS || sub == SF_FORMAT_OPUS;
    }
    struct Read {
        SF_INFO info{};
        std::vector<double> samples;
        std::vector<qw::Tag> tags;
    };
    Read ReadBack(const fs::path& p) {
        Read r;
        SNDFILE* f = sf_open(p.c_str(), SFM_READ, &r.info);
        EXPECT_TRUE(f) << p << ": " << sf_strerror(nullptr);
        if (!f) return r;
        r.samples.resize((size_t)(r.info.frames * r.info.channels));
        if (IsFloat(r.info.format)) {
            EXPECT_EQ(sf_readf_double(f, r.samples.data(), r.info.frames), r.info.frames);
        } else {
            std::vector<int32_t> ints(r.samples.size());
            EXPECT_EQ(sf_readf_int(f, ints.data(), r.info.frames), r.info.frames);
            for (size_t i = 0; i < ints.size(); ++i) r.samples[i] = ints[i] / 2147483648.0;
        }
        r.tags = qw::ReadTags(f);
        sf_close(f);
        return r;
    }
    std::unique_ptr<qw::Document> Open(const fs::path& p) {
        std::string error;
        std::vector<std::string> notices;
        auto doc = qw::Document::Open(p, qw::HostOptions{}, error, notices);
        EXPECT_TRUE(doc) << error;
        return doc;
    }
    bool Save(qw::Document& doc, const fs::path& p, const qw::OutputRequest& request = {}) {
        doc.SetOutputRequest(request);
        std::string error;
        const bool ok = doc.Save(p, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    fs::path dir_;
    MessageCatcher messages_;
};

// Random values on the steps of the encoding, some at and past full scale
// for the floats.
std::vector<double> RandomWide(std::mt19937& rng, size_t n, int subtype) {
    std::uniform_real_distribution<double> any(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 19);
    std::vector<double> v(n);
    const bool isFloat = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    const double steps = subtype == SF_FORMAT_PCM_24 ? 8388608.0 : 2147483648.0;
    for (double& x : v) {
        x = any(rng);
        if (isFloat) {
            if (pick(rng) == 0) x *= 1.7;  // past full scale
            if (subtype == SF_FORMAT_FLOAT) x = (double)(float)x;
        } else {
            x = std::round(x * steps) / steps;
        }
        if (pick(rng) == 1) x = 0;
    }
    return v;
}

// The file pass against a plain direct computation: random wide files,
// random frames of random channels changed as an operation would change
// them (some to the very value they had, some to the 16-bit value read,
// which counts as left as it was), an insertion that moves the frames after
// it, saved in the same width. Each output sample is the input's own where
// the working value is still the one it was read as (before the insertion),
// else the working value in the output's width.
TEST_F(WideFiles, ASaveWritesTheInputsOwnSamplesWhereverTheWorkingValueIsUnchanged) {
    std::mt19937 rng(24);
    struct Case {
        const char* ext;
        int format;
    } cases[] = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},  {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32},  {"wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24}, {"wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 3; ++round) {
            const int sub = c.format & SF_FORMAT_SUBMASK;
            const int channels = 1 + round % 2;
            const int64_t frames = 20000 + round * 7001;
            SCOPED_TRACE(std::string(c.ext) + " " + qw::EncodingName(sub) + " round " + std::to_string(round));
            const std::vector<double> in = RandomWide(rng, (size_t)(frames * channels), sub);
            const fs::path src = Path(std::string("in.") + c.ext), out = Path(std::string("out.") + c.ext);
            Write(src, c.format, channels, in);
            auto doc = Open(src);
            ASSERT_TRUE(doc);
            std::vector<int16_t> work = doc->ReadFrames(0, (LONG)frames);
            for (size_t i = 0; i < work.size(); ++i) ASSERT_EQ(work[i], qw::WorkFromDouble(in[i])) << i;

            // An operation's changes: a random range of one or both channels.
            std::uniform_int_distribution<int64_t> at(0, frames - 1);
            int64_t first = at(rng), last = at(rng);
            if (first > last) std::swap(first, last);
            const int only = channels == 2 ? (int)(rng() % 3) : 2;  // 0 left, 1 right, 2 both
            std::uniform_int_distribution<int> value(-32768, 32767), kind(0, 3);
            for (int64_t f = first; f <= last; ++f)
                for (int ch = 0; ch < channels; ++ch) {
                    if (only != 2 && ch != only) continue;
                    int16_t& w = work[(size_t)(f * channels + ch)];
                    if (kind(rng) != 0) w = (int16_t)value(rng);  // else left as it was read
                }
            ASSERT_TRUE(doc->WriteFramesDirect(0, work));
            // An insertion moves the frames after it: from there on they are
            // the working values.
            int64_t shiftAt = frames;
            if (round == 2) {
                shiftAt = at(rng);
                ASSERT_EQ(doc->InsertSpace((DWORD)(shiftAt * channels), (DWORD)(100 * channels), nullptr), 0);
                work.insert(work.begin() + shiftAt * channels, (size_t)(100 * channels), 0);
            }
            ASSERT_TRUE(Save(*doc, out));
            const Read back = ReadBack(out);
            ASSERT_EQ(back.info.format & SF_FORMAT_SUBMASK, sub);
            ASSERT_EQ(back.samples.size(), work.size());
            for (size_t i = 0; i < work.size(); ++i) {
                const bool own = (int64_t)(i / (size_t)channels) < shiftAt && qw::WorkFromDouble(in[i]) == work[i];
                const double want = own ? in[i] : work[i] / 32768.0;
                ASSERT_EQ(back.samples[i], want) << "sample " << i << " of frame " << i / (size_t)channels;
            }
        }
    }
}

// A reduction in width (-b 16 of a 24-bit file, 16-bit of a float file) is
// dithered: each sample within a step and a half of the input's, the mean
// of the errors near zero, and not the plain rounding; --no-dither writes
// the plain rounding, which is the working values. A value on a step
// (silence) stays exact either way.
TEST_F(WideFiles, AReductionInWidthIsDitheredUnlessTurnedOff) {
    std::mt19937 rng(16);
    for (int sub : {SF_FORMAT_PCM_24, SF_FORMAT_FLOAT}) {
        std::vector<double> in = RandomWide(rng, 40000, sub);
        for (double& x : in) x = std::clamp(x, -0.99, 0.99);
        Write(Path("in.wav"), SF_FORMAT_WAV | sub, 2, in);
        auto doc = Open(Path("in.wav"));
        const std::vector<int16_t> work = doc->ReadFrames(0, 20000);
        qw::OutputRequest request;
        request.bits = 16;
        ASSERT_TRUE(Save(*doc, Path("d.wav"), request));
        request.dither = false;
        ASSERT_TRUE(Save(*doc, Path("plain.wav"), request));
        const Read d = ReadBack(Path("d.wav")), plain = ReadBack(Path("plain.wav"));
        ASSERT_EQ(d.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
        size_t differ = 0;
        double sum = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            ASSERT_EQ(plain.samples[i], work[i] / 32768.0) << i;
            const double err = (d.samples[i] - in[i]) * 32768.0;
            ASSERT_LT(std::fabs(err), 1.5) << i;
            if (in[i] == 0) {
                ASSERT_EQ(d.samples[i], 0.0) << i;
            }
            differ += d.samples[i] != plain.samples[i];
            sum += err;
        }
        EXPECT_GT(differ, in.size() / 5);
        EXPECT_LT(std::fabs(sum / (double)in.size()), 0.02);
    }
}

// What an output's format makes of the document and the request, before any
// work: the width kept where the format holds it, the widest PCM it holds
// with a warning where not, a rate it does not hold resampled to the nearest
// one it holds or refused with --no-resample, requests it cannot hold refused.
TEST(OutputPlans, EachFormatTakesTheWidthEncodingAndRateItHolds) {
    auto fmt = [](const char* ext) {
        std::string error;
        const qw::OutputFormat* f = qw::ChooseOutputFormat(std::string("x.") + ext, "", error);
        EXPECT_TRUE(f) << error;
        return f;
    };
    const int wav24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24, wavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    struct Case {
        const char* ext;
        int source;  // the file read: its format
        int docBits;
        uint32_t rate;
        qw::OutputRequest request;
        int subtype;  // 0: refused
        int bits;
        uint32_t outRate;
        const char* says;  // in the warning or the error
    };
    auto request = [](int bits, qw::SampleEncoding e = qw::SampleEncoding::Default, uint32_t rate = 0,
                   bool noResample = false) {
        qw::OutputRequest s;
        s.bits = bits;
        s.encoding = e;
        s.rate = rate;
        s.noResample = noResample;
        return s;
    };
    using E = qw::SampleEncoding;
    const Case cases[] = {
        {"wav", wav24, 16, 44100, {}, SF_FORMAT_PCM_24, 24, 44100, ""},
        {"flac", wav24, 16, 44100, {}, SF_FORMAT_PCM_24, 24, 44100, ""},
        {"wav", wavFloat, 16, 44100, {}, SF_FORMAT_FLOAT, 0, 44100, ""},
        {"flac", wavFloat, 16, 44100, {}, SF_FORMAT_PCM_24, 24, 44100, "do not hold 32-bit float samples: written as 24-bit PCM"},
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, 44100, {}, SF_FORMAT_PCM_16, 16, 44100, ""},
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8, 44100, {}, SF_FORMAT_PCM_U8, 8, 44100, ""},
        {"wav", wav24, 16, 44100, request(16), SF_FORMAT_PCM_16, 16, 44100, ""},
        {"wav", 0, 16, 44100, request(8), SF_FORMAT_PCM_U8, 8, 44100, ""},
        {"aiff", 0, 16, 44100, request(8), SF_FORMAT_PCM_S8, 8, 44100, ""},
        {"wav", 0, 16, 44100, request(64, E::Float), SF_FORMAT_DOUBLE, 0, 44100, ""},
        {"wav", 0, 16, 44100, request(0, E::Float), SF_FORMAT_FLOAT, 0, 44100, ""},
        {"wav", wavFloat, 16, 44100, request(0, E::SignedInt), SF_FORMAT_PCM_32, 32, 44100, ""},
        {"wav", 0, 16, 44100, request(16, E::UnsignedInt), 0, 0, 0, "-e unsigned-integer takes only -b 8"},
        {"wav", 0, 16, 44100, request(12), 0, 0, 0, "-b takes 8, 16, 24 or 32"},
        {"flac", 0, 16, 44100, request(32, E::Float), 0, 0, 0, "FLAC files do not hold 32-bit float samples"},
        {"wav", 0, 16, 44100, request(8, E::SignedInt), 0, 0, 0, "their 8-bit samples are unsigned"},
        {"ogg", wav24, 16, 44100, request(24), SF_FORMAT_VORBIS, 0, 44100, "-b and -e do not apply"},
        {"opus", 0, 16, 44100, {}, SF_FORMAT_OPUS, 0, 48000, "do not hold 44100 Hz (they hold 8000, 12000, 16000, 24000, 48000 Hz): the output is resampled to 48000 Hz"},
        {"opus", 0, 16, 44100, request(0, E::Default, 0, true), 0, 0, 0, "--no-resample refuses to resample to 48000 Hz"},
        {"opus", 0, 16, 22050, {}, SF_FORMAT_OPUS, 0, 24000, "resampled to 24000 Hz"},
        {"mp3", 0, 16, 96000, {}, SF_FORMAT_MPEG_LAYER_III, 0, 48000, "resampled to 48000 Hz"},
        {"wav", 0, 16, 44100, request(0, E::Default, 48000), SF_FORMAT_PCM_16, 16, 48000, ""},
        {"wav", 0, 16, 44100, request(0, E::Default, 48000, true), 0, 0, 0, "which --no-resample refuses"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " " + c.says);
        const qw::OutputFormat* f = fmt(c.ext);
        if (!f) continue;
        qw::OutputPlanInput in{c.docBits, c.source, qw::WideKindOf(c.source & SF_FORMAT_SUBMASK) != qw::WideKind::None,
                               c.rate, 2};
        qw::OutputPlan plan;
        std::string error;
        const bool ok = qw::PlanOutput(*f, in, c.request, plan, error);
        ASSERT_EQ(ok, c.subtype != 0) << error;
        std::string said = error;
        for (const std::string& w : plan.warnings) said += w;
        if (*c.says) EXPECT_NE(said.find(c.says), std::string::npos) << said;
        else EXPECT_EQ(said, "");
        if (!ok) continue;
        EXPECT_EQ(plan.sfFormat & SF_FORMAT_SUBMASK, c.subtype);
        EXPECT_EQ(plan.bits, c.bits);
        EXPECT_EQ(plan.rate, c.outRate);
    }
    // -C within each format's range, refused outside it and where there is
    // no compression.
    double level = 0;
    std::string error;
    EXPECT_TRUE(qw::CompressionLevel(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8, level, error));
    EXPECT_EQ(level, 1.0);
    EXPECT_TRUE(qw::CompressionLevel(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 10, level, error));
    EXPECT_EQ(level, 0.0);
    EXPECT_FALSE(qw::CompressionLevel(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 9, level, error));
    EXPECT_FALSE(qw::CompressionLevel(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 5, level, error));
    EXPECT_NE(error.find("has no compression"), std::string::npos) << error;
}

// Tags come through a save in every format that keeps them, read back by
// libsndfile; a format that keeps fewer says which it dropped, before the
// samples are written.
TEST_F(WideFiles, TagsAreKeptWhereTheFormatHoldsThemAndTheRestAreWarned) {
    const std::vector<qw::Tag> tags = {{SF_STR_TITLE, "Take 3"},   {SF_STR_ARTIST, "Quartet"},
                                       {SF_STR_ALBUM, "Sessions"}, {SF_STR_DATE, "1994"},
                                       {SF_STR_COMMENT, "room mic"}};
    std::vector<double> tone(2 * 4800);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = std::round(8000 * std::sin((double)i / 10)) / 32768.0;
    for (const char* in : {"flac", "ogg", "wav"}) {
        const int format = std::string(in) == "flac" ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16
                           : std::string(in) == "ogg" ? SF_FORMAT_OGG | SF_FORMAT_VORBIS
                                                      : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        Write(Path(std::string("t.") + in), format, 2, tone, 48000, tags);
        auto doc = Open(Path(std::string("t.") + in));
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc->Tags().size(), tags.size()) << in;
        for (const char* out : {"flac", "ogg", "wav", "aiff"}) {
            SCOPED_TRACE(std::string(in) + " to " + out);
            messages_.messages.clear();
            ASSERT_TRUE(Save(*doc, Path(std::string("o.") + out)));
            const Read back = ReadBack(Path(std::string("o.") + out));
            std::string dropped;
            for (const qw::Tag& t : tags) {
                bool found = false;
                for (const qw::Tag& b : back.tags) found = found || (b.id == t.id && b.value == t.value);
                if (!found) dropped += (dropped.empty() ? "" : ", ") + std::string(qw::TagName(t.id));
            }
            if (std::string(out) != "aiff") {
                EXPECT_EQ(dropped, "");
            }
            bool warned = dropped.empty();
            for (auto& [kind, text] : messages_.messages)
                if (kind == qw::MessageKind::Warning && text.find("do not keep these tags of the input: " + dropped) != std::string::npos)
                    warned = true;
            EXPECT_TRUE(warned) << dropped;
        }
    }
}

// --rate resamples through libsoxr: the length and the markers at the new
// rate, a tone kept at its pitch and level.
TEST_F(WideFiles, ARateChangeResamplesTheSoundAndMovesTheMarkers) {
    std::vector<double> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = std::round(16000 * std::sin(2 * M_PI * 440 * (double)i / 44100)) / 32768.0;
    Write(Path("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, tone);
    auto doc = Open(Path("a.wav"));
    doc->SetMarkers({qw::Marker{1, 22050, "middle"}});
    qw::OutputRequest request;
    request.rate = 48000;
    ASSERT_TRUE(Save(*doc, Path("b.wav"), request));
    const Read back = ReadBack(Path("b.wav"));
    EXPECT_EQ(back.info.samplerate, 48000);
    EXPECT_EQ(back.info.frames, 48000);
    double worst = 0;
    for (size_t i = 2000; i < 46000; ++i)
        worst = std::max(worst, std::fabs(back.samples[i] - 16000 * std::sin(2 * M_PI * 440 * (double)i / 48000) / 32768.0));
    EXPECT_LT(worst, 3.0 / 32768);  // the rounding and dither of 16 bits
    auto again = Open(Path("b.wav"));
    ASSERT_EQ(again->Markers().size(), 1u);
    EXPECT_EQ(again->Markers()[0].position, 24000);
}

}  // namespace
