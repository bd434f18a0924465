// The host's distortion transfer function (SAMPLEMODIFY operation 9) against
// its documented definition: characteristic points worked out by hand, every
// sample at the corners of the field ranges and random records against a
// plain computation in floating point, its symmetry and monotony, and the
// bulk operation against the per-sample function.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "qwlkrn/distortion.h"
#include "support.h"

using namespace qwtest;

namespace {

DISTORTPARAMS Params(LONG threshold, LONG shape, LONG dry, LONG distorted, SHORT hard) {
    return DISTORTPARAMS{threshold, shape, dry, distorted, hard};
}

// The definition written out plainly, in floating point (every value here is
// an integer below 2^53, so the arithmetic is exact up to the floor of each
// quotient).
int16_t Documented(int16_t x, DISTORTPARAMS p) {
    auto clamp = [](double v, double lo, double hi) { return std::min(std::max(v, lo), hi); };
    const double T = clamp(p.lThreshold, 1, 100), K = clamp(p.lShape, 0, 100), D = clamp(p.lDryOut, 0, 100),
                 G = clamp(p.lDistortedOut, 0, 10000);
    const double F = 32768;
    const double t = std::floor(T * F / 100);
    const double a = std::fabs((double)x);
    double d;
    if (a <= t)
        d = a;
    else if (p.fHardClip != 0)
        d = std::max(std::floor(K * F / 100), t);
    else {
        const double e = a - t, r = F - t;
        d = t + std::floor(e * r * (100 - K) / (r * (100 - K) + 10 * K * e));
    }
    const double m = std::floor((a * D + d * G) / 100);
    return (int16_t)clamp(x < 0 ? -m : m, -32768, 32767);
}

TEST(Distortion, CharacteristicPoints) {
    struct Case {
        int16_t x;
        DISTORTPARAMS p;
        int16_t want;
        const char* what;
    };
    const Case cases[] = {
        {16384, Params(50, 0, 0, 100, 1), 16384, "at the threshold: unchanged"},
        {16385, Params(50, 0, 0, 100, 1), 16384, "clamp level below the threshold: clipped at the threshold"},
        {32767, Params(50, 0, 0, 100, 1), 16384, "full scale, clipped"},
        {-32768, Params(50, 0, 0, 100, 1), -16384, "negative full scale, clipped"},
        {16385, Params(50, 75, 0, 100, 1), 24576, "above the threshold: the clamp level"},
        {32767, Params(50, 100, 0, 100, 1), 32767, "clamp level 100 % at full scale, saturated"},
        {-32768, Params(50, 100, 0, 100, 1), -32768, "clamp level 100 % at negative full scale"},
        {20000, Params(50, 0, 0, 100, 0), 20000, "curvature 0: the identity"},
        {20000, Params(50, 100, 0, 100, 0), 16384, "curvature 100: flat at the threshold"},
        {20000, Params(50, 50, 0, 100, 0), 17511, "curvature 50 in the knee"},
        {32767, Params(50, 50, 0, 100, 0), 17873, "curvature 50 at full scale"},
        {-32768, Params(50, 50, 0, 100, 0), -17873, "curvature 50 at negative full scale"},
        {1, Params(1, 0, 100, 10000, 1), 101, "below the threshold: dry plus 100 x distorted"},
        {-1, Params(1, 0, 100, 10000, 1), -101, "the same, negative"},
        {-101, Params(100, 0, 37, 0, 0), -37, "dry alone, truncated toward zero"},
        {32767, Params(100, 0, 100, 10000, 0), 32767, "every level at its top: saturated"},
        {-32768, Params(100, 0, 100, 10000, 0), -32768, "the same, negative"},
        {12345, Params(30, 40, 0, 0, 1), 0, "both levels 0: silence"},
        {1000, Params(0, 100, 0, 100, 1), 32767, "threshold 0 taken as 1 %"},
        {-30000, Params(1000, 100, 0, 100, 1), -30000, "threshold 1000 taken as 100 %: nothing above it"},
        {100, Params(50, 50, 50, 20000, 0), 10050, "distorted level 20000 taken as 10000 %"},
        {1000, Params(50, -5, -5, 100, 0), 1000, "negative shape and dry taken as 0"},
        {200, Params(5, 5, 0, 500, 7), 1000, "any nonzero flag is hard clip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(qw::DistortSample(c.x, c.p), c.want);
        EXPECT_EQ(Documented(c.x, c.p), c.want);
    }
}

// Every sample value, with every field at either end of its range (and
// beyond), both kinds of shaping: no overflow shows as a departure from the
// floating-point computation.
TEST(Distortion, EverySampleAtTheCornersOfTheRanges) {
    const LONG thresholds[] = {-7, 1, 100, 5000};
    const LONG shapes[] = {0, 100};
    const LONG drys[] = {0, 100};
    const LONG levels[] = {0, 10000, 0x7FFFFFFF};
    for (LONG t : thresholds)
        for (LONG s : shapes)
            for (LONG d : drys)
                for (LONG g : levels)
                    for (SHORT h : {0, 1}) {
                        const DISTORTPARAMS p = Params(t, s, d, g, h);
                        const qw::DistortionCurve curve(p);
                        int bad = 0;
                        for (int x = -32768; x <= 32767 && bad < 3; ++x)
                            if (curve.Apply((int16_t)x) != Documented((int16_t)x, p)) {
                                ++bad;
                                ADD_FAILURE() << "x " << x << " T " << t << " K " << s << " D " << d << " G " << g
                                              << " hard " << h;
                            }
                    }
}

// Random records over the fields' ranges: the documented values, odd
// symmetry (apart from the saturation's extra negative value) and an output
// that never falls as the input rises.
TEST(Distortion, RandomRecordsAreSymmetricAndMonotonic) {
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        const DISTORTPARAMS p = Params((LONG)(1 + rng() % 100), (LONG)(rng() % 101), (LONG)(rng() % 101),
                                       (LONG)(rng() % 10001), (SHORT)(rng() % 2));
        SCOPED_TRACE(testing::Message() << "T " << p.lThreshold << " K " << p.lShape << " D " << p.lDryOut << " G "
                                        << p.lDistortedOut << " hard " << p.fHardClip);
        const qw::DistortionCurve curve(p);
        int16_t previous = curve.Apply(-32768);
        int failures = 0;
        for (int x = -32767; x <= 32767 && failures < 3; ++x) {
            const int16_t y = curve.Apply((int16_t)x), mirrored = curve.Apply((int16_t)-x);
            bool ok = y == Documented((int16_t)x, p) && y >= previous &&
                      (mirrored == -y || (y == 32767 && mirrored == -32768) || (y == -32768 && mirrored == 32767));
            if (!ok) {
                ++failures;
                ADD_FAILURE() << "x " << x << ": " << y << " after " << previous << ", mirrored " << mirrored;
            }
            previous = y;
        }
    }
}

// The bulk operation: the per-sample function on the selected channels of
// the selected frames, through a far record that it leaves unchanged.
TEST(Distortion, SampleModifyAppliesTheFunction) {
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        const WORD channels = (WORD)(1 + round % 2);
        const LONG length = 1 + (LONG)(rng() % 2000);
        std::vector<int16_t> model = RandomSamples(rng, (size_t)length * channels);
        auto doc = MakeDoc(channels, model, (WORD)(4 * (1 + rng() % 200)));
        DISTORTPARAMS p = Params((LONG)(1 + rng() % 100), (LONG)(rng() % 101), (LONG)(rng() % 101),
                                 (LONG)(rng() % 10001), (SHORT)(rng() % 2));
        const DISTORTPARAMS before = p;
        const LONG start = (LONG)(rng() % length);
        const LONG frames = (LONG)(rng() % (length - start + 1));
        const WORD sel = channels == 2 ? (WORD)(rng() % 3) : 0;
        FarPtr<DISTORTPARAMS> lp = MapLS(&p);
        Progress().Reset();
        ASSERT_EQ(SAMPLEMODIFY(doc->FarDoc(), SM_DISTORT, start, frames, sel, lp.raw, 0, Callback()), 0);
        UnMapLS(lp);
        EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
        for (LONG f = start; f < start + frames; ++f)
            for (WORD c = 0; c < channels; ++c)
                if (channels == 1 || sel == 2 || sel == c) {
                    int16_t& x = model[(size_t)f * channels + c];
                    x = qw::DistortSample(x, p);
                }
        ASSERT_EQ(doc->ReadFrames(0, length), model) << "round " << round;
    }
}

// A request that the host refuses fails before the record is looked at and
// changes nothing.
TEST(Distortion, SampleModifyRefusesBadRanges) {
    std::mt19937 rng(6);
    std::vector<int16_t> data = RandomSamples(rng, 200);
    auto doc = MakeDoc(2, data);
    DISTORTPARAMS p = Params(1, 100, 0, 10000, 1);
    FarPtr<DISTORTPARAMS> lp = MapLS(&p);
    const struct {
        LONG start, frames;
        WORD sel;
    } cases[] = {{-1, 10, 2}, {95, 6, 2}, {0, -1, 2}, {0, 10, 3}};
    for (auto c : cases) {
        Progress().Reset();
        EXPECT_EQ(SAMPLEMODIFY(doc->FarDoc(), SM_DISTORT, c.start, c.frames, c.sel, lp.raw, 0, Callback()), -1);
        EXPECT_TRUE(Progress().calls.empty());
        EXPECT_EQ(doc->ReadFrames(0, 100), data);
    }
    UnMapLS(lp);
}

}  // namespace
