// The waveform overview read in steps against the overview read in one
// pass: random lengths and steps, with changes made between the steps (as
// an edit while the file is still being read would), give the same answers
// and the same file; before it is read a bucket shows nothing or a part of
// what it will show.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/whole_file.h"
#include "qwlkrn/peaks.h"
#include "tests/qwlkrn/support.h"

namespace {

using qw::PeakFile;

std::vector<int16_t> Query(const PeakFile& p, int64_t start, int64_t end, int64_t n, PeakFile::Answer& answer) {
    std::vector<int16_t> out;
    int64_t length = 0;
    answer = p.Query(start, end, n, out, length);
    return out;
}

// A range and a bucket count, some of them coarse enough for each level.
struct Ask {
    int64_t start, end, n;
};
Ask RandomAsk(std::mt19937& rng, int64_t length) {
    const int64_t a = std::uniform_int_distribution<int64_t>(0, length - 1)(rng);
    const int64_t e = std::uniform_int_distribution<int64_t>(a + 1, length)(rng);
    const int64_t widest = std::max<int64_t>(1, (e - a) / 256);
    return {a, e, std::uniform_int_distribution<int64_t>(1, std::min<int64_t>(widest, 2000))(rng)};
}

TEST(PeakFileSteps, ReadInStepsMatchesOnePassAndShowsOnlyWhatIsRead) {
    std::mt19937 rng(20261231);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const WORD channels = (WORD)(1 + round % 2);
        const int64_t frames = std::uniform_int_distribution<int64_t>(1, 600000)(rng);
        auto doc = qwtest::MakeDoc(channels, qwtest::RandomSamples(rng, (size_t)(frames * channels)));
        ASSERT_TRUE(doc);
        const std::filesystem::path dir = doc->WorkDirPath();
        std::string error;
        auto steps = PeakFile::Start(*doc, dir / "steps.dat", error);
        ASSERT_TRUE(steps) << error;
        bool changed = false;
        while (steps->Ready() < steps->Length()) {
            const int64_t before = steps->Ready();
            ASSERT_TRUE(steps->Advance(*doc, std::uniform_int_distribution<int64_t>(1, 200000)(rng), error)) << error;
            ASSERT_GT(steps->Ready(), before);
            if (round % 3 == 2 && !changed && steps->Ready() < steps->Length()) {
                // A change while it is read: frames on both sides of what is read so far.
                const int64_t first = std::uniform_int_distribution<int64_t>(0, doc->Length() - 1)(rng);
                const int64_t count = std::min<int64_t>(doc->Length() - first, 70000);
                ASSERT_TRUE(doc->WriteFramesDirect((LONG)first, qwtest::RandomSamples(rng, (size_t)(count * channels))));
                ASSERT_TRUE(steps->Update(*doc, first, first + count, error)) << error;
                changed = true;
            }
            // What is read so far answers as the whole pass does; the rest
            // is empty, or a part of it.
            auto whole = PeakFile::Build(*doc, dir / "whole.dat", error);
            ASSERT_TRUE(whole) << error;
            const int64_t ready = steps->Ready();
            for (int k = 0; k < 6; ++k) {
                const Ask q = RandomAsk(rng, doc->Length());
                PeakFile::Answer a1, a2;
                const auto got = Query(*steps, q.start, q.end, q.n, a1);
                const auto want = Query(*whole, q.start, q.end, q.n, a2);
                ASSERT_EQ(a1, a2);
                if (a1 != PeakFile::Answer::Ok) continue;
                for (size_t i = 0; i < got.size(); i += 2) {
                    const bool empty = got[i] > got[i + 1];
                    if (q.end <= ready) {
                        ASSERT_EQ(got[i], want[i]) << q.start << ".." << q.end << "/" << q.n;
                        ASSERT_EQ(got[i + 1], want[i + 1]);
                    }
                    if (q.start >= ready) {
                        ASSERT_TRUE(empty) << q.start << ".." << q.end << "/" << q.n << " read " << ready;
                    }
                    if (!empty) {
                        ASSERT_TRUE(got[i] >= want[i] && got[i + 1] <= want[i + 1]);
                    }
                }
            }
        }
        // Read to the end: the same answers and the same file as one pass.
        auto whole = PeakFile::Build(*doc, dir / "whole.dat", error);
        ASSERT_TRUE(whole) << error;
        for (int k = 0; k < 20; ++k) {
            const Ask q = RandomAsk(rng, doc->Length());
            PeakFile::Answer a1, a2;
            ASSERT_EQ(Query(*steps, q.start, q.end, q.n, a1), Query(*whole, q.start, q.end, q.n, a2));
            ASSERT_EQ(a1, a2);
        }
        std::string a, b;
        ASSERT_TRUE(qw::ReadWholeFile(dir / "steps.dat", a));
        ASSERT_TRUE(qw::ReadWholeFile(dir / "whole.dat", b));
        EXPECT_TRUE(a == b) << "the files differ";
    }
}

}  // namespace
