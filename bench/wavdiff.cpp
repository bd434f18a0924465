// The benchmark's equivalence check: the difference of two sound files
// mixed with one of them inverted, sample by sample, in 16-bit units.
//
//   wavdiff A B   ->   frames A, frames B, largest |a - b|, RMS of a - b
//
// Frames that only the longer file has count against silence. Both files are
// read as 16-bit values (an 8-bit file's samples scaled by 256).
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wavdiff A B\n");
        return 2;
    }
    SF_INFO ia{}, ib{};
    SNDFILE* a = sf_open(argv[1], SFM_READ, &ia);
    SNDFILE* b = sf_open(argv[2], SFM_READ, &ib);
    if (!a || !b) {
        std::fprintf(stderr, "wavdiff: %s\n", sf_strerror(nullptr));
        return 1;
    }
    if (ia.channels != ib.channels) {
        std::fprintf(stderr, "wavdiff: %d against %d channels\n", ia.channels, ib.channels);
        return 1;
    }
    const int ch = ia.channels;
    const sf_count_t chunk = 65536;
    std::vector<short> x((size_t)(chunk * ch)), y((size_t)(chunk * ch));
    long long peak = 0;
    double sum = 0;
    sf_count_t n = 0;
    for (;;) {
        sf_count_t ga = sf_readf_short(a, x.data(), chunk);
        sf_count_t gb = sf_readf_short(b, y.data(), chunk);
        if (ga <= 0 && gb <= 0) break;
        sf_count_t g = ga > gb ? ga : gb;
        for (sf_count_t i = 0; i < g * ch; ++i) {
            long long va = i < ga * ch ? x[(size_t)i] : 0, vb = i < gb * ch ? y[(size_t)i] : 0;
            long long d = std::llabs(va - vb);
            if (d > peak) peak = d;
            sum += (double)d * (double)d;
        }
        n += g * ch;
    }
    std::printf("%lld %lld %lld %.3f\n", (long long)ia.frames, (long long)ib.frames, peak,
                n ? std::sqrt(sum / (double)n) : 0.0);
    sf_close(a);
    sf_close(b);
    return 0;
}
