// A reduction in width (qwlkrn/dither.h) and a change of rate
// (qwlkrn/resample.h), on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qwlkrn/dither.h"
#include "qwlkrn/resample.h"

namespace {

TEST(ReduceToBits, WholeStepsStayRoundingIsNearestAndTheRangeSaturates) {
    struct Case {
        double steps;
        int bits;
        int32_t want;  // left-justified
    } cases[] = {
        {5, 16, 5 << 16},          {-32768, 16, INT32_MIN}, {32767, 16, 32767 << 16},
        {32767.6, 16, 32767 << 16}, {40000, 16, 32767 << 16}, {-40000, 16, INT32_MIN},
        {2.5, 16, 3 << 16},        {-2.5, 16, -3 << 16},    {2.49, 16, 2 << 16},
        {127, 8, 127 << 24},       {128, 8, 127 << 24},     {-129, 8, INT32_MIN},
        {8388607, 24, 8388607 << 8}, {1.5, 24, 2 << 8},     {2147483647.0, 32, INT32_MAX},
        {NAN, 16, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(qw::ReduceToBits(c.steps, c.bits, nullptr), c.want) << c.steps;
    // Dither leaves a whole step as it is: silence stays silent.
    qw::Tpdf tpdf;
    for (double whole : {0.0, 7.0, -32768.0}) EXPECT_EQ(qw::ReduceToBits(whole, 16, &tpdf), (int32_t)whole * 65536);
}

// TPDF dither: every output is within a step and a half of the value, and
// their mean is the value itself, which rounding alone cannot give (a
// level under half a step would vanish); the noise's variance is a sixth of
// a step squared plus what rounding adds, about a quarter in all.
TEST(ReduceToBits, TpdfDitherKeepsTheMeanOfAValueBetweenSteps) {
    qw::Tpdf tpdf;
    for (double v : {0.3, -0.3, 100.75, -7.5}) {
        double sum = 0, squares = 0;
        const int n = 200000;
        for (int i = 0; i < n; ++i) {
            const double out = qw::ReduceToBits(v, 16, &tpdf) / 65536.0;
            ASSERT_LT(std::fabs(out - v), 1.5 + 1e-9) << v;
            sum += out;
            squares += (out - v) * (out - v);
        }
        EXPECT_NEAR(sum / n, v, 0.01) << v;
        EXPECT_NEAR(squares / n, 0.25, 0.02) << v;
    }
    // Two generators of the same seed make the same noise: a run repeated
    // writes the same file.
    qw::Tpdf a, b;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(a.Next(), b.Next());
}

// A 1 kHz sine through 44.1 to 48 kHz and back: the length at the new rate,
// the tone's level and phase kept (within the filter's ripple), in chunks of
// any size.
TEST(Resampler, KeepsATonesLevelAndTheLengthAtTheNewRate) {
    const uint32_t from = 44100, to = 48000;
    const int64_t frames = 44100;
    std::vector<double> in((size_t)frames * 2);
    for (int64_t i = 0; i < frames; ++i) {
        in[(size_t)i * 2] = 0.5 * std::sin(2 * M_PI * 1000.0 * (double)i / from);
        in[(size_t)i * 2 + 1] = -in[(size_t)i * 2];
    }
    std::string error;
    auto r = qw::Resampler::Create(from, to, 2, error);
    ASSERT_TRUE(r) << error;
    std::vector<double> out;
    for (size_t at = 0, chunk = 1; at < (size_t)frames; at += chunk, chunk = chunk * 3 + 1) {
        chunk = std::min(chunk, (size_t)frames - at);
        ASSERT_TRUE(r->Process(in.data() + at * 2, chunk, out, error)) << error;
    }
    ASSERT_TRUE(r->Process(nullptr, 0, out, error)) << error;
    const int64_t got = (int64_t)(out.size() / 2);
    EXPECT_LE(std::llabs(got - qw::ResampledFrames(frames, from, to)), 2);
    EXPECT_EQ(qw::ResampledFrames(frames, from, to), 48000);
    // Away from the ends, each frame is the tone at its time at 48 kHz.
    double worst = 0;
    for (int64_t i = 1000; i < 47000; ++i) {
        const double want = 0.5 * std::sin(2 * M_PI * 1000.0 * (double)i / to);
        worst = std::max(worst, std::fabs(out[(size_t)i * 2] - want));
        ASSERT_DOUBLE_EQ(out[(size_t)i * 2 + 1], -out[(size_t)i * 2]);
    }
    EXPECT_LT(worst, 1e-3);
}

}  // namespace
