/*
 * Turns a sample into an integer of fewer bits: optional noise, rounding, saturation, then a shift
 * to the top of 32 bits.
 */
#include "qwlkrn/dither.h"

#include <cmath>

namespace qw {

int32_t ReduceToBits(double v, int bits, Tpdf* dither) {
    if (std::isnan(v)) return 0;
    if (dither && v != std::floor(v)) v += dither->Next();
    const double top = std::ldexp(1.0, bits - 1);
    double r = std::round(v);
    // At 8 bits top is 128, so 127.6 rounds to 128 and is held at 127.
    if (r > top - 1) r = top - 1;
    if (r < -top) r = -top;
    return (int32_t)((int64_t)r * ((int64_t)1 << (32 - bits)));
}

}  // namespace qw
