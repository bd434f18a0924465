#include "qwlkrn/resample.h"

#include <soxr.h>

#include <cmath>

namespace qw {

std::unique_ptr<Resampler> Resampler::Create(uint32_t fromRate, uint32_t toRate, int channels, std::string& error) {
    std::unique_ptr<Resampler> r(new Resampler);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t e = nullptr;
    r->soxr_ = soxr_create((double)fromRate, (double)toRate, (unsigned)channels, &e, &io, &quality, nullptr);
    if (e || !r->soxr_) {
        error = std::string("the resampler cannot be made: ") + (e ? e : "no reason given");
        return nullptr;
    }
    r->channels_ = channels;
    r->ratio_ = (double)toRate / (double)fromRate;
    return r;
}

Resampler::~Resampler() {
    if (soxr_) soxr_delete(static_cast<soxr_t>(soxr_));
}

bool Resampler::Process(const double* in, size_t frames, std::vector<double>& out, std::string& error) {
    auto* s = static_cast<soxr_t>(soxr_);
    const bool end = in == nullptr || frames == 0;
    // Room for this chunk's output; at the end, calls until nothing comes.
    const size_t room = (size_t)std::ceil((double)(end ? 4096 : frames) * ratio_) + 64;
    for (;;) {
        const size_t at = out.size();
        out.resize(at + room * (size_t)channels_);
        size_t used = 0, made = 0;
        soxr_error_t e = soxr_process(s, end ? nullptr : in, end ? 0 : frames, &used, out.data() + at, room, &made);
        out.resize(at + made * (size_t)channels_);
        if (e) {
            error = std::string("resampling failed: ") + e;
            return false;
        }
        if (end) {
            if (made == 0) return true;
            continue;
        }
        in += used * (size_t)channels_;
        frames -= used;
        if (frames == 0) return true;
    }
}

int64_t ResampledFrames(int64_t frames, uint32_t fromRate, uint32_t toRate) {
    return (int64_t)std::llround((double)frames * toRate / fromRate);
}

}  // namespace qw
