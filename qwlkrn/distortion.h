// The host's distortion transfer function (SAMPLEMODIFY operation 9): a pure
// function of one signed 16-bit sample and a DISTORTPARAMS whose
// lDistortedOut is a percentage. docs/distortion.md describes it for users.
//
// Magnitudes are measured against full scale F = 32768, so that -32768 is
// exactly full scale. With a = |x| and the threshold t = T x F / 100:
//   below and at the threshold (a <= t) the distorted magnitude is a;
//   above it, with hard clip, it is max(C x F / 100, t) (the clamp level,
//     never below the threshold);
//   above it, with curvature K, it is t + e R (100 - K) / (R (100 - K) + 10 K e)
//     with e = a - t and R = F - t: the identity at K = 0, a knee that
//     tends to R / (1 + 10 K / (100 - K)) above t, a flat limit at t for
//     K = 100.
// The distorted sample carries x's sign; the output is
//   (x D + d G) / 100, truncated toward zero and saturated to -32768..32767,
// D the dry level (0..100 %), G the distorted level (0..10000 %). Fields
// outside their ranges are taken at the nearest limit.
#pragma once
#include <cstdint>

#include "host/distortparams.h"

namespace qw {

inline constexpr int64_t kDistortFullScale = 32768;

// The record's fields clamped into their ranges and the levels derived from
// them, ready for many samples.
struct DistortionCurve {
    int64_t threshold = 0;  // t, magnitude
    int64_t clamp = 0;      // hard clip: the output magnitude above t (never below t)
    int64_t shape = 0;      // percent, 0..100
    int64_t dry = 0;        // percent, 0..100
    int64_t distorted = 0;  // percent, 0..10000
    bool hard = false;

    explicit DistortionCurve(const DISTORTPARAMS& p);

    // The distorted stage alone: the magnitude a (0..32768) shaped.
    int64_t Shape(int64_t a) const;
    // One sample through the whole operation: shaped, mixed, saturated.
    int16_t Apply(int16_t x) const;
};

inline int16_t DistortSample(int16_t x, const DISTORTPARAMS& p) { return DistortionCurve(p).Apply(x); }

}  // namespace qw
