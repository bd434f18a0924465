// The bulk sample services SAMPLEMODIFY and QWFADE. Both work on the working
// data file in units of cbIoBuffer frames, after the sample buffer has been
// written back and emptied. The arithmetic is documented for users in
// docs/host-arithmetic.md.
#include <algorithm>
#include <vector>

#include "host/qwlkrn.h"
#include "qwlkrn/distortion.h"
#include "qwlkrn/document.h"
#include "qwlkrn/faults.h"
#include "qwlkrn/progress.h"

namespace qw {

namespace {

int16_t Saturate(int64_t v) { return (int16_t)std::clamp<int64_t>(v, -32768, 32767); }

}  // namespace

// Runs perFrame(index, frame) over frames [start, start + frames) of the
// working data, index counting from 0 at start: a unit of cbIoBuffer frames
// read, changed and written back at a time, with a progress step after each.
template <class PerFrame>
SHORT Document::ForEachUnit(LONG start, LONG frames, LPPROGRESSPROC cb, PerFrame&& perFrame) {
    if (frames == 0) return 0;
    if (!FlushAndDrop()) return QW_ERR_IO;
    HostProgress progress(cb);
    const int64_t unit = UnitFrames();
    if (!progress.Announce((DWORD)(frames / unit))) return QW_STOPPED;
    testhooks::HostAllocation();
    std::vector<int16_t> buf((size_t)(std::min<int64_t>(unit, frames) * Channels()));
    NoteMutation();
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min<int64_t>(unit, frames - done);
        const int64_t first = start + done;
        if (!data_.Read(first, n, buf.data())) {
            IoFailure("reading samples");
            return QW_ERR_IO;
        }
        for (int64_t i = 0; i < n; ++i) perFrame(done + i, buf.data() + i * Channels());
        if (!data_.Write(first, n, buf.data())) {
            IoFailure("writing samples");
            return QW_ERR_IO;
        }
        cache_.WrittenAround(data_.At(first), (off_t)(n * FrameBytes()));
        done += n;
        if (!progress.Step()) return QW_STOPPED;
    }
    return 0;
}

SHORT Document::Modify(WORD op, LONG start, LONG frames, WORD channels, DWORD p1, DWORD p2, LPPROGRESSPROC cb) {
    bool left = false, right = false;
    if (!ChannelMask(channels, left, right) || !RangeOk(start, frames)) return QW_ERR_REQUEST;
    switch (op) {
        case SM_SCALE:
            if (p2 == 0) return QW_ERR_REQUEST;
            break;
        case SM_OFFSET:
        case SM_SILENCE:
        case SM_INVERT:
            break;
        case SM_DISTORT: {
            // p1 is a far DISTORTPARAMS (lDistortedOut a percentage), copied
            // once before the pass; a pointer that does not reach its 18
            // bytes is a protection fault, as for every far argument.
            const DistortionCurve curve(*MapSL(FarPtr<const DISTORTPARAMS>(p1), 1, "DISTORTPARAMS"));
            return MapSamples(start, frames, left, right, cb, [&](int16_t x) { return curve.Apply(x); });
        }
        default:
            return QW_ERR_REQUEST;
    }

    const int64_t num = (LONG)p1, den = (LONG)p2;
    auto apply = [&](int16_t x) -> int16_t {
        switch (op) {
            case SM_SCALE: return Saturate((int64_t)x * num / den);
            case SM_OFFSET: return Saturate((int64_t)x + num);
            case SM_SILENCE: return 0;
            default: return Saturate(-(int64_t)x);
        }
    };
    return MapSamples(start, frames, left, right, cb, apply);
}

// A pass that puts every selected sample x through f(x). On a long
// selection f is worked out once for each of the 65536 values first: the
// scale's 64-bit division or the distortion curve then costs a table look-up
// per sample, and the results are f's own.
template <class F>
SHORT Document::MapSamples(LONG start, LONG frames, bool left, bool right, LPPROGRESSPROC cb, F&& f) {
    const int64_t samples = (int64_t)frames * ((left ? 1 : 0) + (right ? 1 : 0));
    if (samples < 4 * 65536)
        return ForEachUnit(start, frames, cb, [&](int64_t, int16_t* s) {
            if (left) s[0] = f(s[0]);
            if (right) s[1] = f(s[1]);
        });
    testhooks::HostAllocation();
    std::vector<int16_t> table(65536);
    for (int x = -32768; x <= 32767; ++x) table[(size_t)(x + 32768)] = f((int16_t)x);
    const int16_t* t = table.data() + 32768;
    return ForEachUnit(start, frames, cb, [&](int64_t, int16_t* s) {
        if (left) s[0] = t[s[0]];
        if (right) s[1] = t[s[1]];
    });
}

SHORT Document::Fade(LONG start, LONG frames, DWORD levels, WORD channels, LPPROGRESSPROC cb) {
    bool left = false, right = false;
    if (!ChannelMask(channels, left, right) || !RangeOk(start, frames)) return QW_ERR_REQUEST;

    // The gain at frame i of n is (s (n-1-i) + e i) / (100 (n-1)); one frame
    // gets the start level. Every product fits in 64 bits: |x| <= 2^15,
    // levels < 2^16, n < 2^31.
    const int64_t s = HIWORD(levels), e = LOWORD(levels);
    const int64_t n = frames;
    const int64_t den = n == 1 ? 100 : 100 * (n - 1);
    return ForEachUnit(start, frames, cb, [&](int64_t i, int16_t* f) {
        const int64_t g = n == 1 ? s : s * (n - 1 - i) + e * i;
        if (left) f[0] = Saturate(f[0] * g / den);
        if (right) f[1] = Saturate(f[1] * g / den);
    });
}

}  // namespace qw
