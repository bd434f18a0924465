/*
 * Streams interleaved doubles from one sample rate to another with libsoxr, whose functions are
 * looked up by name at run time. Create makes the converter and sets the channel count and ratio
 * by which Process sizes its output. A stream goes in through any number of Process calls and is
 * closed by one without input, which drains what the library still holds.
 */
#include "qwlkrn/resample.h"

#include <soxr.h>

#include <cmath>

#include "base/on_demand.h"

namespace qw {

namespace {

// libsoxr, loaded by the first resampler.
struct Soxr {
    // Stays the first member: members are initialised in declaration order, and the pointers below
    // are looked up through it.
    OnDemandLibrary lib{QW_SOXR_SONAME};
    decltype(&soxr_io_spec) ioSpec = lib.Function<decltype(soxr_io_spec)>("soxr_io_spec");
    decltype(&soxr_quality_spec) qualitySpec = lib.Function<decltype(soxr_quality_spec)>("soxr_quality_spec");
    decltype(&soxr_create) create = lib.Function<decltype(soxr_create)>("soxr_create");
    decltype(&soxr_process) process = lib.Function<decltype(soxr_process)>("soxr_process");
    decltype(&soxr_delete) destroy = lib.Function<decltype(soxr_delete)>("soxr_delete");
};

Soxr& TheSoxr() {
    static Soxr soxr;
    return soxr;
}

}  // namespace

std::unique_ptr<Resampler> Resampler::Create(uint32_t fromRate, uint32_t toRate, int channels, std::string& error) {
    Soxr& soxr = TheSoxr();
    if (!soxr.lib.Error().empty()) {
        error = "the resampler cannot be made: " + soxr.lib.Error();
        return nullptr;
    }
    std::unique_ptr<Resampler> r(new Resampler);
    const soxr_io_spec_t io = soxr.ioSpec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr.qualitySpec(SOXR_HQ, 0);
    soxr_error_t e = nullptr;
    r->soxr_ = soxr.create((double)fromRate, (double)toRate, (unsigned)channels, &e, &io, &quality, nullptr);
    if (e || !r->soxr_) {
        error = std::string("the resampler cannot be made: ") + (e ? e : "no reason given");
        return nullptr;
    }
    r->channels_ = channels;
    r->ratio_ = (double)toRate / (double)fromRate;
    return r;
}

Resampler::~Resampler() {
    if (soxr_) TheSoxr().destroy(static_cast<soxr_t>(soxr_));
}

bool Resampler::Process(const double* in, size_t frames, std::vector<double>& out, std::string& error) {
    auto* s = static_cast<soxr_t>(soxr_);
    const bool end = in == nullptr || frames == 0;
    // Room for this chunk's output; at the end, calls until nothing comes.
    const size_t room = (size_t)std::ceil((double)(end ? 4096 : frames) * ratio_) + 64;
    for (;;) {
        // From 44100 to 48000 Hz a chunk of 1000 frames gets room for 1089 + 64 = 1153. out grows
        // by that much behind what it already holds, then is cut back to the frames made.
        const size_t at = out.size();
        out.resize(at + room * (size_t)channels_);
        size_t used = 0, made = 0;
        soxr_error_t e = TheSoxr().process(s, end ? nullptr : in, end ? 0 : frames, &used, out.data() + at, room, &made);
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
        // The library may take only part of a chunk, so the rest is offered again with fresh room.
        frames -= used;
        if (frames == 0) return true;
    }
}

int64_t ResampledFrames(int64_t frames, uint32_t fromRate, uint32_t toRate) {
    // 1000 frames from 44100 to 48000 Hz come to 1088.4, so 1088.
    return (int64_t)std::llround((double)frames * toRate / fromRate);
}

}  // namespace qw
