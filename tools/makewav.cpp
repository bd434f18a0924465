// makewav: writes a test or example audio file with libsndfile alone (so that
// the host's own writer is not what makes the inputs of its tests).
//
//   makewav OUT [--seconds S | --frames N] [--channels C] [--rate R]
//               [--bits 8|16|24|float] [--format wav|aiff|flac] [--cue FRAME]...
//               [--loop START:END] [--seed N]
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Turns command-line options into one audio file: they are gathered into local variables, from
// which the stream description is built and the file opened. Cue points and the loop go to
// libsndfile before the first audio frame. The tone is then generated and written block by block,
// and closing the file completes it. Failures found along the way go through one reporting
// function, so bad options, a file that cannot be opened and a failed close end alike with exit
// status 2.
int Usage(const char* msg) {
    std::fprintf(stderr, "makewav: %s\n", msg);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("usage: makewav OUT [--seconds S | --frames N] [--channels C] ...");
    std::string out = argv[1];
    long frames = -1;
    double seconds = 1.0;
    int channels = 2, rate = 44100, seed = 1;
    std::string bits = "16", format = "wav";
    std::vector<long> cues;
    long loopStart = -1, loopEnd = -1;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Advances i past the value it returns. Each option takes exactly one value, so the value
        // is fetched before the option's name is checked.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = next();
        if (!v) return Usage(("missing value for " + a).c_str());
        if (a == "--seconds") seconds = std::atof(v);
        else if (a == "--frames") frames = std::atol(v);
        else if (a == "--channels") channels = std::atoi(v);
        else if (a == "--rate") rate = std::atoi(v);
        else if (a == "--bits") bits = v;
        else if (a == "--format") format = v;
        else if (a == "--cue") cues.push_back(std::atol(v));
        else if (a == "--seed") seed = std::atoi(v);
        else if (a == "--loop") {
            if (std::sscanf(v, "%ld:%ld", &loopStart, &loopEnd) != 2) return Usage("--loop START:END");
        } else return Usage(("unknown option " + a).c_str());
    }
    // Waits until the options are all read because --rate may follow --seconds. A frame count of 0
    // or more wins over the duration; 0.5 s at 44100 gives 22050 frames.
    if (frames < 0) frames = std::lround(seconds * rate);

    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    // An unrecognised format falls back to WAV, and an unrecognised width to 16 bits.
    int major = format == "aiff" ? SF_FORMAT_AIFF : format == "flac" ? SF_FORMAT_FLAC : SF_FORMAT_WAV;
    // 8-bit samples are unsigned in WAV but signed in AIFF and FLAC.
    int sub = bits == "8" ? (major == SF_FORMAT_WAV ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8)
              : bits == "24" ? SF_FORMAT_PCM_24
              : bits == "float" ? SF_FORMAT_FLOAT
                                : SF_FORMAT_PCM_16;
    info.format = major | sub;
    SNDFILE* f = sf_open(out.c_str(), SFM_WRITE, &info);
    if (!f) return Usage(sf_strerror(nullptr));

    if (!cues.empty()) {
        auto c = std::make_unique<SF_CUES>();
        // SF_CUES has room for 100 points, so later ones are dropped.
        c->cue_count = (uint32_t)std::min<size_t>(cues.size(), 100);
        for (uint32_t k = 0; k < c->cue_count; ++k) {
            SF_CUE_POINT& p = c->cue_points[k];
            std::memset(&p, 0, sizeof p);
            p.indx = (int32_t)k + 1;
            p.position = (uint32_t)cues[k];
            p.fcc_chunk = 0x61746164;  // "data"
            p.sample_offset = (uint32_t)cues[k];
            std::snprintf(p.name, sizeof p.name, "cue %u", k + 1);
        }
        sf_command(f, SFC_SET_CUE, c.get(), sizeof(SF_CUES));
    }
    // -1 marks "no loop", so a loop may start at frame 0.
    if (loopStart >= 0) {
        SF_INSTRUMENT inst = {};
        inst.basenote = 60;
        inst.velocity_hi = 127;
        inst.key_hi = 127;
        inst.loop_count = 1;
        inst.loops[0].mode = SF_LOOP_FORWARD;
        inst.loops[0].start = (uint32_t)loopStart;
        inst.loops[0].end = (uint32_t)loopEnd;
        inst.loops[0].count = 0;
        sf_command(f, SFC_SET_INSTRUMENT, &inst, sizeof inst);
    }

    // A tone per channel with a slow swell and a little noise: varied enough
    // that every operation changes something.
    std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
    std::uniform_real_distribution<double> noise(-0.02, 0.02);
    std::vector<double> block(static_cast<size_t>(4096 * channels));
    long done = 0;
    while (done < frames) {
        // The last block may be short: 10000 frames go out as 4096, 4096 and 1808.
        long n = std::min<long>(4096, frames - done);
        for (long i = 0; i < n; ++i) {
            // Time counts from the start of the file, not of the block, so the tones run on
            // smoothly across blocks.
            double t = double(done + i) / rate;
            // Swings between 0.10 and 0.80 every two seconds; with the noise added, peaks stay
            // below full scale.
            double swell = 0.45 + 0.35 * std::sin(2 * M_PI * 0.5 * t);
            // Channel 0 sounds at 440 Hz, channel 1 at 660 Hz and so on, which tells channels
            // apart.
            for (int c = 0; c < channels; ++c)
                block[static_cast<size_t>(i * channels + c)] = swell * std::sin(2 * M_PI * (440.0 + 220.0 * c) * t) + noise(rng);
        }
        sf_writef_double(f, block.data(), n);
        done += n;
    }
    if (sf_close(f) != 0) return Usage("write failed");
    return 0;
}
