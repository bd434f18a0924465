// The samples of a save that is not a plain 16-bit (or 8-bit) copy of the
// working data: a wide input's own samples written back, another width or
// encoding (-b, -e), a lossy encoder fed with full precision, a new rate.
//
// Each sample's value, with full scale at 1, is the input's own sample
// where the working data still holds the 16-bit value it was read as (the
// operation left it as it was), else the working value / 32768. Then, when
// the rate changes, libsoxr resamples; then an integer output takes the
// nearest of its steps, with TPDF dither when it has 16 bits or fewer and
// the value is not already one of them (qwlkrn/dither.h), and a float or
// lossy output takes the value as it is.
#pragma once
#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qw {

class WideSamples;

// The values of n interleaved samples (full scale 1): own[i] where its
// 16-bit value is work[i] (for i < ownCount: the frames that the input's own
// samples still stand for), else work[i] / 32768.
void ChooseValues(const int16_t* work, const double* own, size_t ownCount, size_t n, double* out);

struct WidePass {
    SNDFILE* out = nullptr;
    int channels = 1;
    int64_t frames = 0;                 // of the working data
    const WideSamples* own = nullptr;   // none: every value from the working data
    int bits = 0;                       // of an integer output; 0: written as floats
    bool dither = true;
    uint32_t rate = 0, outRate = 0;     // the document's, the output's
    // Reads working values [first, first + count); false with errno.
    std::function<bool(int64_t first, int64_t count, int16_t* work)> readWork;
};

struct WideResult {
    uint64_t saturated = 0;  // integer samples that the output's range clipped
    uint64_t dithered = 0;   // samples that took dither's noise
};

// Writes the pass's samples; false with the reason in why.
bool WriteWidePass(const WidePass& pass, WideResult& result, std::string& why);

}  // namespace qw
