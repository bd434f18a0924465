/*
 * Writes a save's samples chunk by chunk. For each chunk WriteWidePass reads the working values
 * and the input's own samples, lets ChooseValues pick between them, and passes the result to the
 * Sink, by way of the resampler when the rates differ. The Sink turns doubles into the output's
 * steps and adds to the counts in the caller's WideResult. A failure at any stage ends the pass
 * with the reason in why, and what was written by then stays in the output.
 */
#include "qwlkrn/widewriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "qwlkrn/cleanup.h"
#include "qwlkrn/dither.h"
#include "qwlkrn/resample.h"
#include "qwlkrn/widesamples.h"
#include "qwlkrn/widths.h"

namespace qw {

namespace {

// Bounds the buffers, and also how much is processed between two checks for a stop.
constexpr int64_t kChunkFrames = 16384;

// The output end of the pass: integer steps or floats to libsndfile.
class Sink {
public:
    // Dither is on for integer outputs of 1 to 16 bits, so a 24-bit or float output takes none.
    // The pass and the result are held by reference and must outlive the sink.
    Sink(const WidePass& pass, WideResult& result)
        : pass_(pass), result_(result), ditherOn_(pass.dither && pass.bits > 0 && pass.bits <= 16) {}

    bool Put(const double* v, size_t frames, std::string& why) {
        const size_t n = frames * (size_t)pass_.channels;
        sf_count_t wrote = 0;
        if (pass_.bits == 0) {
            wrote = sf_writef_double(pass_.out, v, (sf_count_t)frames);
        } else {
            ints_.resize(n);
            // At 16 bits scale is 32768 and top 32767: a value of 1.0 gives 32768 and counts as
            // saturated, while -1.0 gives -32768, which still fits.
            const double scale = std::ldexp(1.0, pass_.bits - 1), top = scale - 1;
            for (size_t i = 0; i < n; ++i) {
                const double x = v[i] * scale;
                // A value already on a step, such as 0.5 at 16 bits (16384), is not counted as
                // dithered.
                const bool whole = x == std::floor(x);
                result_.saturated += x > top || x < -scale;
                result_.dithered += ditherOn_ && !whole;
                ints_[i] = ReduceToBits(x, pass_.bits, ditherOn_ ? &tpdf_ : nullptr);
            }
            wrote = sf_writef_int(pass_.out, ints_.data(), (sf_count_t)frames);
        }
        if (wrote != (sf_count_t)frames) {
            why = sf_strerror(pass_.out);
            return false;
        }
        return true;
    }

private:
    const WidePass& pass_;
    WideResult& result_;
    bool ditherOn_;
    Tpdf tpdf_;
    std::vector<int32_t> ints_;
};

}  // namespace

// An own sample of 0.50001 rounds to 16384. Where work still holds 16384 the output is 0.50001;
// where an operation made it 8192 the output is 0.25. The index is tested before own is touched,
// so own may be empty when ownCount is 0.
void ChooseValues(const int16_t* work, const double* own, size_t ownCount, size_t n, double* out) {
    for (size_t i = 0; i < n; ++i)
        out[i] = i < ownCount && WorkFromDouble(own[i]) == work[i] ? own[i] : work[i] / 32768.0;
}

bool WriteWidePass(const WidePass& pass, WideResult& result, std::string& why) {
    const int ch = pass.channels;
    Sink sink(pass, result);
    std::unique_ptr<Resampler> resampler;
    if (pass.outRate != pass.rate) {
        resampler = Resampler::Create(pass.rate, pass.outRate, ch, why);
        if (!resampler) return false;
    }
    const int64_t expected = resampler ? ResampledFrames(pass.frames, pass.rate, pass.outRate) : pass.frames;
    int64_t given = 0;  // frames given to the sink
    std::vector<double> resampled;
    // Gives the resampler's output to the sink, no more than the expected
    // frames (the filter's tail past the end is not the sound's).
    auto drain = [&] {
        // With 1000 frames expected and 990 given, a block of 16 is cut to 10, so given never
        // passes expected.
        const int64_t frames = std::min<int64_t>((int64_t)(resampled.size() / (size_t)ch), expected - given);
        if (frames > 0 && !sink.Put(resampled.data(), (size_t)frames, why)) return false;
        given += std::max<int64_t>(frames, 0);
        resampled.clear();
        return true;
    };

    std::vector<int16_t> work((size_t)(kChunkFrames * ch));
    std::vector<double> own(pass.own ? work.size() : 0), values(work.size());
    const int64_t ownFrames = pass.own ? std::min(pass.own->ValidFrames(), pass.frames) : 0;
    for (int64_t pos = 0; pos < pass.frames;) {
        if (StopChecked()) {
            why = "stopped while it was being written";
            return false;
        }
        const int64_t n = std::min(kChunkFrames, pass.frames - pos);
        if (!pass.readWork(pos, n, work.data())) {
            why = std::string("reading the working data: ") + std::strerror(errno);
            return false;
        }
        // With 20000 own frames the chunks get 16384, then 3616, then 0; the clamp turns the
        // negative rest of later chunks into 0, and no read is made.
        const int64_t withOwn = std::clamp<int64_t>(ownFrames - pos, 0, n);
        if (withOwn > 0 && !pass.own->Read(pos, withOwn, own.data())) {
            why = std::string("reading the input's own samples: ") + std::strerror(errno);
            return false;
        }
        // The counts here are samples, not frames, hence the factor ch.
        ChooseValues(work.data(), own.data(), (size_t)(withOwn * ch), (size_t)(n * ch), values.data());
        if (resampler) {
            if (!resampler->Process(values.data(), (size_t)n, resampled, why) || !drain()) return false;
        } else if (!sink.Put(values.data(), (size_t)n, why)) {
            return false;
        }
        pos += n;
    }
    if (resampler) {
        // Null input with no frames, after the last chunk, collects what the resampler still
        // holds; it must come before the silence, or the sound's end would follow it.
        if (!resampler->Process(nullptr, 0, resampled, why) || !drain()) return false;
        // A resampler that gave fewer frames than the length at the new
        // rate: the last ones are silence.
        std::vector<double> zeros((size_t)(kChunkFrames * ch), 0.0);
        while (given < expected) {
            const int64_t n = std::min(kChunkFrames, expected - given);
            if (!sink.Put(zeros.data(), (size_t)n, why)) return false;
            given += n;
        }
    }
    return true;
}

}  // namespace qw
