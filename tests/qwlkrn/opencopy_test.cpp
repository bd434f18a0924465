// A 16-bit WAV input opened with only its first frames copied in, the rest
// copied in random steps: at each step the frames copied are the file's,
// the working data ends as a whole open's, and the document as well.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "qwlkrn/document.h"
#include "tests/qwlkrn/support.h"

namespace fs = std::filesystem;

namespace {

void Le(std::string& v, uint32_t x, int n) {
    for (int i = 0; i < n; ++i) v.push_back((char)(uint8_t)(x >> (8 * i)));
}

// A WAV file whose data starts at an odd place (a 3-byte chunk before it).
fs::path WriteWav(const fs::path& p, int channels, const std::vector<int16_t>& samples) {
    std::string body = "WAVEfmt ";
    Le(body, 16, 4);
    Le(body, 1, 2);
    Le(body, (uint32_t)channels, 2);
    Le(body, 44100, 4);
    Le(body, 44100u * 2 * (uint32_t)channels, 4);
    Le(body, 2u * (uint32_t)channels, 2);
    Le(body, 16, 2);
    body += "junk";
    Le(body, 3, 4);
    body += std::string("\1\2\3\0", 4);
    body += "data";
    Le(body, (uint32_t)(samples.size() * 2), 4);
    for (int16_t s : samples) Le(body, (uint16_t)s, 2);
    std::string file = "RIFF";
    Le(file, (uint32_t)body.size(), 4);
    std::ofstream(p, std::ios::binary) << file << body;
    return p;
}

TEST(OpenCopy, TheRestCopiedInStepsIsTheFile) {
    std::mt19937 rng(31);
    const fs::path dir = fs::path(::testing::TempDir()) / ("opencopy-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int channels = 1 + round % 2;
        const int64_t frames = std::uniform_int_distribution<int64_t>(1, 400000)(rng);
        const std::vector<int16_t> samples = qwtest::RandomSamples(rng, (size_t)(frames * channels));
        const fs::path wav = WriteWav(dir / "in.wav", channels, samples);
        qw::HostOptions options;
        options.openCopyFrames = std::uniform_int_distribution<int64_t>(0, frames + 10)(rng);
        std::string error;
        std::vector<std::string> notices;
        auto doc = qw::Document::Open(wav, options, error, notices);
        ASSERT_TRUE(doc) << error;
        ASSERT_EQ(doc->Length(), frames);
        while (true) {
            const int64_t copied = doc->Copied();
            ASSERT_GE(copied, std::min(frames, options.openCopyFrames));
            ASSERT_LE(copied, frames);
            const std::vector<int16_t> got = doc->ReadFrames(0, (LONG)copied);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), samples.begin())) << copied << " of " << frames;
            if (copied == frames) break;
            ASSERT_TRUE(doc->CopyMore(std::uniform_int_distribution<int64_t>(1, 150000)(rng), error)) << error;
            ASSERT_GT(doc->Copied(), copied);
        }
        EXPECT_TRUE(doc->CopyMore(1000, error));  // nothing left: nothing to do
        EXPECT_EQ(doc->ReadFrames(0, (LONG)frames), samples);
    }
    fs::remove_all(dir);
}

}  // namespace
