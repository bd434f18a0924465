// A reduction in width: a sample in the steps of a narrower output rounded
// to one of them, with TPDF dither (the sum of two uniform noises of one
// step each, triangular over two steps) unless it is turned off.
#pragma once
#include <cstdint>

namespace qw {

// The dither's noise, from a generator of its own with a fixed seed: the
// same run writes the same file.
class Tpdf {
public:
    explicit Tpdf(uint64_t seed = 0x2545F4914F6CDD1Dull) : state_(seed ? seed : 1) {}
    // Triangular noise in (-1, 1) steps.
    double Next() { return Uniform() + Uniform() - 1.0; }

private:
    double Uniform() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return (double)((state_ * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53;
    }
    uint64_t state_;
};

// v: a sample in steps of a bits-wide integer output (full scale is
// 2^(bits-1) steps). A whole step is kept as it is; any other value gets
// the dither's noise when dither is given, is rounded to the nearest step
// (halves away from zero) and saturated. Returned left-justified in 32 bits,
// as libsndfile's int calls take it. bits: 8 to 32.
int32_t ReduceToBits(double v, int bits, Tpdf* dither);

}  // namespace qw
