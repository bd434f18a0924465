// A 16-bit WAV, 8-bit WAV or 8- or 16-bit AIFF input opened for a run that
// finishes its working data as the output has its samples copied in as the
// operation's pass first reads them (qwlkrn/lazyfill.cpp), and the output
// finished where the working data is. Every operation of the plug-in, on
// random inputs and selections, gives the file that the plain way (the
// whole input read in first, the output written by the ordinary save) gives.
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "core/frontend.h"
#include "core/requests.h"
#include "tests/core/core_fixture.h"

namespace {

namespace fs = std::filesystem;
using qwtest::CoreTest;

std::vector<uint8_t> Bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class FoldedCopy : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        dir_ = fs::temp_directory_path() / ("qwfx-folded-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        CoreTest::TearDown();
    }
    // Runs op on path's sound with the options, over [start, end) of
    // channel, and saves it as out (the last save).
    void RunAndSave(const fs::path& path, const qw::HostOptions& options, const qw::Operation& op, int64_t start,
                    int64_t end, int channel, const fs::path& out) {
        std::string error;
        std::vector<std::string> notices;
        auto d = core.Open(path, options, error, notices);
        ASSERT_TRUE(d) << error;
        ASSERT_TRUE(d->Select(start, end, channel, error)) << error;
        qw::FixTickCount(1234);  // the same dither on both ways
        qw::StepRequest step;
        step.op = &op;
        if (op.HasDialog()) step.dialog = qw::DialogRequests{};
        const qw::StepOutcome outcome = d->Run(std::move(step));
        ASSERT_EQ(outcome.kind, qw::StepOutcome::Done) << op.name;
        ASSERT_TRUE(d->Save(out, error, /*last=*/true)) << error;
    }
    fs::path dir_;
};

TEST_F(FoldedCopy, EveryOperationWritesWhatThePlainWayWrites) {
    std::mt19937 rng(8128);
    qw::HostOptions folded, plain;
    folded.undo = plain.undo = qw::UndoPolicy::Skip;
    folded.finishInPlace = true;
    folded.runToOutput = true;
    struct Format {
        const char* ext;
        int sf;
    };
    const Format formats[] = {{".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                              {".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
                              {".aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8},
                              {".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16}};
    int round = 0;
    for (const qw::Operation& op : core.Plugin().Operations()) {
        if (!op.HasHandler()) continue;
        for (int channels : {1, 2, 1, 2}) {
            if (op.facts.needsStereo && channels == 1) continue;
            // Lengths about the sample buffer's blocks of 16384 frames.
            const int64_t frames = 16384 * (1 + rng() % 3) + (int64_t)(rng() % 3) - 1;
            std::vector<int16_t> samples((size_t)(frames * channels));
            for (int16_t& s : samples) s = (int16_t)(rng() % 20000 - 10000);
            const Format& format = formats[round % 4];
            const fs::path in = dir_ / (std::string("in") + format.ext);
            SF_INFO info{};
            info.samplerate = 22050;
            info.channels = channels;
            info.format = format.sf;
            SNDFILE* f = sf_open(in.c_str(), SFM_WRITE, &info);
            ASSERT_TRUE(f) << sf_strerror(nullptr);
            ASSERT_EQ(sf_writef_short(f, samples.data(), frames), frames);
            ASSERT_EQ(sf_close(f), 0);
            const int64_t start = (int64_t)(rng() % (uint64_t)(frames / 2));
            const int64_t end = round % 3 == 0 ? frames : start + 1 + (int64_t)(rng() % (uint64_t)(frames - start));
            const int channel = channels == 1 || op.facts.bothChannels ? 2 : (int)(rng() % 3);
            SCOPED_TRACE(op.name + " on " + format.ext + " " + std::to_string(format.sf) + ", " + std::to_string(channels) + " channel(s), " + std::to_string(frames) +
                         " frames, [" + std::to_string(start) + ", " + std::to_string(end) + ") of channel " +
                         std::to_string(channel));
            const fs::path a = dir_ / (std::string("folded") + format.ext), b = dir_ / (std::string("plain") + format.ext);
            RunAndSave(in, folded, op, start, end, channel, a);
            RunAndSave(in, plain, op, start, end, channel, b);
            ASSERT_EQ(Bytes(a), Bytes(b));
            ++round;
        }
    }
    EXPECT_GT(round, 40);
}

}  // namespace
