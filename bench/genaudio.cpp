// genaudio: writes the benchmark's input, a 16-bit PCM WAV file of varied
// content, streamed in blocks so that any length takes little memory.
//
//   genaudio OUT MINUTES [--rate R] [--channels C] [--seed N]
//
// The sound changes every few seconds among chords, sweeps, noise bursts,
// near silence, loud clipped passages, passages with a DC offset and
// passages whose channels differ, so that no operation meets only one kind
// of signal (and normalize, dither and the echo see quiet and loud parts).
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: genaudio OUT MINUTES [--rate R] [--channels C] [--seed N]\n");
    return 2;
}

int16_t Clip(double v) {
    if (v > 32767.0) return 32767;
    if (v < -32768.0) return -32768;
    return (int16_t)std::lround(v);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const char* out = argv[1];
    const double minutes = std::atof(argv[2]);
    int rate = 44100, channels = 2;
    unsigned seed = 1;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rate")) rate = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--channels")) channels = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed")) seed = (unsigned)std::atoi(argv[i + 1]);
        else return Usage();
    }
    if (minutes <= 0 || rate <= 0 || (channels != 1 && channels != 2)) return Usage();

    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(out, SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "genaudio: %s: %s\n", out, sf_strerror(nullptr));
        return 1;
    }
    const int64_t frames = (int64_t)std::llround(minutes * 60.0 * rate);
    const int64_t section = (int64_t)rate * 4;  // a new kind of sound every 4 s
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<int16_t> block(4096 * (size_t)channels);
    double phase[2] = {0, 0}, pink[2] = {0, 0};
    int kind = 0;
    double f0 = 220, level = 0.5;
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min<int64_t>(4096, frames - done);
        for (int64_t i = 0; i < n; ++i) {
            const int64_t t = done + i;
            if (t % section == 0) {
                kind = (int)(rng() % 7);
                f0 = 110.0 * std::pow(2.0, (double)(rng() % 36) / 12.0);
                level = 0.1 + 0.8 * (double)(rng() % 100) / 100.0;
            }
            const double s = (double)(t % section) / (double)section;  // 0..1 in the section
            for (int c = 0; c < channels; ++c) {
                double v = 0;
                switch (kind) {
                    case 0:  // a chord
                        for (double r : {1.0, 1.25, 1.5}) v += std::sin(phase[c] * r) / 3;
                        break;
                    case 1:  // a sweep
                        v = std::sin(phase[c] * (1.0 + 8.0 * s));
                        break;
                    case 2:  // noise, low-passed now and then
                        pink[c] = 0.9 * pink[c] + 0.1 * uni(rng);
                        v = (t / 2000) % 2 ? uni(rng) : 4 * pink[c];
                        break;
                    case 3:  // near silence with a little hiss
                        v = 0.002 * uni(rng);
                        break;
                    case 4:  // loud and clipped
                        v = 1.6 * std::sin(phase[c]);
                        break;
                    case 5:  // a tone on a DC offset
                        v = 0.2 + 0.5 * std::sin(phase[c]);
                        break;
                    default:  // the channels differ: a tone on one, noise on the other
                        v = c == 0 ? std::sin(phase[c]) : 0.3 * uni(rng);
                        break;
                }
                phase[c] += 2 * M_PI * f0 * (1.0 + 0.003 * c) / rate;
                if (phase[c] > 2 * M_PI * 1000) phase[c] -= 2 * M_PI * 1000;
                block[(size_t)(i * channels + c)] = Clip(v * level * 32767.0);
            }
        }
        if (sf_writef_short(f, block.data(), n) != n) {
            std::fprintf(stderr, "genaudio: %s: %s\n", out, sf_strerror(f));
            sf_close(f);
            return 1;
        }
        done += n;
    }
    if (sf_close(f) != 0) {
        std::fprintf(stderr, "genaudio: %s: could not be completed\n", out);
        return 1;
    }
    return 0;
}
