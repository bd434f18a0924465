// The distortion transfer function; see distortion.h for its definition.
#include "qwlkrn/distortion.h"

#include <algorithm>

namespace qw {

namespace {

int64_t Clamp(LONG v, int64_t lo, int64_t hi) { return std::clamp<int64_t>(v, lo, hi); }

}  // namespace

DistortionCurve::DistortionCurve(const DISTORTPARAMS& p) {
    const int64_t level = Clamp(p.lThreshold, 1, 100);
    shape = Clamp(p.lShape, 0, 100);
    dry = Clamp(p.lDryOut, 0, 100);
    distorted = Clamp(p.lDistortedOut, 0, 10000);
    hard = p.fHardClip != 0;
    threshold = level * kDistortFullScale / 100;
    clamp = std::max(shape * kDistortFullScale / 100, threshold);
}

int64_t DistortionCurve::Shape(int64_t a) const {
    if (a <= threshold) return a;
    if (hard) return clamp;
    // a > t implies R > 0; the denominator is then positive for every K.
    // Largest product: 32768 x 32768 x 100, far inside 64 bits.
    const int64_t e = a - threshold;
    const int64_t r = kDistortFullScale - threshold;
    const int64_t num = e * r * (100 - shape);
    const int64_t den = r * (100 - shape) + 10 * shape * e;
    return threshold + num / den;
}

int16_t DistortionCurve::Apply(int16_t x) const {
    const int64_t a = x < 0 ? -(int64_t)x : (int64_t)x;
    const int64_t d = Shape(a);
    // Both terms are magnitudes of the same sign: at most 32768 x 100 +
    // 32768 x 10000.
    const int64_t m = (a * dry + d * distorted) / 100;
    const int64_t out = x < 0 ? -m : m;
    return (int16_t)std::clamp<int64_t>(out, -32768, 32767);
}

}  // namespace qw
