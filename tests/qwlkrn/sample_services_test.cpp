// The sample services against plain direct computations: the bulk
// operations, the fade and the sample buffer.
#include <algorithm>
#include <cmath>

#include "support.h"

using namespace qwtest;

namespace {

// The limits are applied before the cast because converting a floating value outside the int16_t
// range is undefined. The cast itself drops a fraction, so callers truncate first where the
// rounding matters.
int16_t Clip(long double v) { return (int16_t)std::clamp<long double>(v, -32768, 32767); }

// Selection 2 means both channels, 0 and 1 a single one. For mono the answer is true whatever sel
// is; the callers keep 1 away from mono documents, since the services refuse it.
bool Selected(int channels, WORD sel, int c) {
    if (channels == 1) return true;
    return sel == 2 || sel == c;
}

// One random bulk request: op, parameters, range and channels.
struct Request {
    WORD op;
    LONG start, frames;
    WORD sel;
    // SM_SCALE takes p1 as numerator and p2 as denominator, SM_OFFSET adds p1, and the other two
    // operations ignore both. They are signed values carried in unsigned fields, so Direct casts
    // them back to LONG before computing.
    DWORD p1, p2;
};

int16_t Direct(const Request& r, int16_t x) {
    switch (r.op) {
        case SM_SCALE: return Clip(std::trunc((double)x * (double)(LONG)r.p1 / (double)(LONG)r.p2));
        case SM_OFFSET: return Clip((double)x + (double)(LONG)r.p1);
        case SM_SILENCE: return 0;
        case SM_INVERT: return Clip(-(double)x);
    }
    return x;
}

// The model gets the same twelve requests as the document, one after the other, so each result is
// the input of the next request and an early error cannot be hidden by a fresh start. Buffer sizes
// run from 4 to 1200 in multiples of four, which the document takes over unchanged; small ones
// split a range into many units.
TEST(SampleModify, EveryOpMatchesADirectComputationOnRandomRanges) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 40; ++round) {
        const WORD channels = (WORD)(1 + round % 2);
        const LONG length = 1 + (LONG)(rng() % 3000);
        const WORD cb = (WORD)(4 * (1 + rng() % 300));
        std::vector<int16_t> model = RandomSamples(rng, (size_t)length * channels);
        auto doc = MakeDoc(channels, model, cb);
        for (int k = 0; k < 12; ++k) {
            Request r{};
            const WORD ops[] = {SM_SCALE, SM_OFFSET, SM_SILENCE, SM_INVERT};
            r.op = ops[rng() % 4];
            r.start = (LONG)(rng() % length);
            // The added 1 lets the count be zero as well as reach exactly to the end of the
            // document.
            r.frames = (LONG)(rng() % (length - r.start + 1));
            const WORD sels[] = {0, 1, 2};
            // Mono documents are asked only for 0 or 2, the two selections they accept.
            r.sel = channels == 2 ? sels[rng() % 3] : (WORD)(rng() % 2 ? 0 : 2);
            if (r.op == SM_SCALE) {
                const LONG nums[] = {0, 1, 50, 100, 150, 200, 32767, -100, 1000000};
                const LONG dens[] = {1, 100, 32768, 7, -3, 32767};
                r.p1 = (DWORD)nums[rng() % 9];
                r.p2 = (DWORD)dens[rng() % 6];
            } else if (r.op == SM_OFFSET) {
                // Offsets beyond 16 bits, down to the smallest LONG, push every sample to a limit
                // and would show a sum that wraps around.
                const LONG offs[] = {0, 1, -1, 256, -256, 32767, -32768, 70000, -70000, (LONG)0x80000000};
                r.p1 = (DWORD)offs[rng() % 10];
            }
            Progress().Reset();
            ASSERT_EQ(SAMPLEMODIFY(doc->FarDoc(), r.op, r.start, r.frames, r.sel, r.p1, r.p2, Callback()), 0);
            for (LONG f = r.start; f < r.start + r.frames; ++f)
                for (int c = 0; c < channels; ++c)
                    if (Selected(channels, r.sel, c)) {
                        int16_t& x = model[(size_t)f * channels + c];
                        x = Direct(r, x);
                    }
            // Comparing the whole document also catches changes outside the range or on a channel
            // that was not selected.
            ASSERT_EQ(doc->ReadFrames(0, length), model)
                << "op " << r.op << " start " << r.start << " frames " << r.frames << " sel " << r.sel << " p1 "
                << (LONG)r.p1 << " p2 " << (LONG)r.p2;
            // Progress: the units announced, then one call per unit.
            if (r.frames > 0) {
                ASSERT_FALSE(Progress().calls.empty());
                // A unit is cb frames, whatever the number of channels. The announcement rounds
                // down and the count of steps rounds up: 250 frames with cb 100 announce 2 units
                // but report 3, the last of them for the remaining 50 frames.
                EXPECT_EQ(Progress().calls[0], std::make_pair(WORD(0), DWORD(r.frames / cb)));
                EXPECT_EQ(Progress().Steps(), (size_t)((r.frames + cb - 1) / cb));
            }
        }
        EXPECT_TRUE(doc->HostBytesIntact());
    }
}

// The scale cases also fix the rounding toward zero at the edges: 32767 * 32767 / 32768 is
// slightly above 32766 and gives 32766, while -32768 * 32767 / 32768 is exactly -32767. The empty
// callback shows that progress reports are optional.
TEST(SampleModify, SaturatesAtTheEndsOfTheRange) {
    struct {
        WORD op;
        int16_t in;
        DWORD p1, p2;
        int16_t out;
    } cases[] = {
        {SM_INVERT, -32768, 0, 0, 32767},    {SM_INVERT, 32767, 0, 0, -32767},
        {SM_INVERT, 0, 0, 0, 0},             {SM_SCALE, 20000, 200, 100, 32767},
        {SM_SCALE, -20000, 200, 100, -32768}, {SM_SCALE, -3, 50, 100, -1},
        {SM_SCALE, 32767, 32767, 32768, 32766}, {SM_SCALE, -32768, 32767, 32768, -32767},
        {SM_OFFSET, 32000, 1000, 0, 32767},  {SM_OFFSET, -32000, (DWORD)-1000, 0, -32768},
        {SM_SILENCE, -32768, 0, 0, 0},
    };
    for (auto c : cases) {
        auto doc = MakeDoc(1, {c.in});
        EXPECT_EQ(SAMPLEMODIFY(doc->FarDoc(), c.op, 0, 1, 0, c.p1, c.p2, LPPROGRESSPROC()), 0);
        EXPECT_EQ(doc->ReadFrames(0, 1)[0], c.out) << "op " << c.op << " in " << c.in;
    }
}

TEST(SampleModify, BadRequestsFailAndChangeNothing) {
    std::mt19937 rng(5);
    // The same 200 values are 100 stereo frames or 200 mono frames, so on the stereo document
    // start 95 with 6 frames ends one frame too far.
    std::vector<int16_t> data = RandomSamples(rng, 200);
    auto stereo = MakeDoc(2, data);
    auto mono = MakeDoc(1, data);
    struct {
        qw::Document* doc;
        WORD op;
        LONG start, frames;
        WORD sel;
        DWORD p2;
    } cases[] = {
        {stereo.get(), SM_SCALE, 0, 10, 2, 0},     // divide by zero
        {stereo.get(), SM_INVERT, -1, 10, 2, 0},   // before the start
        {stereo.get(), SM_INVERT, 95, 6, 2, 0},    // past the end
        {stereo.get(), SM_INVERT, 0, -1, 2, 0},    // negative count
        {stereo.get(), SM_INVERT, 0, 10, 3, 0},    // no such channel selection
        {mono.get(), SM_INVERT, 0, 10, 1, 0},      // a right channel on a mono document
        {stereo.get(), 7, 0, 10, 2, 0},            // no such operation
    };
    for (auto c : cases) {
        Progress().Reset();
        EXPECT_EQ(SAMPLEMODIFY(c.doc->FarDoc(), c.op, c.start, c.frames, c.sel, 1, c.p2, Callback()), -1)
            << "op " << c.op << " start " << c.start;
        // A request is judged before any progress is announced, so a refused one never reaches the
        // callback.
        EXPECT_TRUE(Progress().calls.empty());
        // One count serves both documents: mono has 200 frames, and on stereo the read is expected
        // to end with the document after 100 frames, which are the same 200 values.
        EXPECT_EQ(c.doc->ReadFrames(0, 200), data);
    }
    EXPECT_EQ(QWFADE(stereo->FarDoc(), 90, 11, 100, 2, 0, Callback()), -1);
    EXPECT_EQ(QWFADE(mono->FarDoc(), 0, 10, 100, 1, 0, Callback()), -1);
}

TEST(SampleModify, AStopKeepsTheUnitsAlreadyDone) {
    std::vector<int16_t> data(1000, 100);
    auto doc = MakeDoc(1, data, 100);
    // Calls: 0 announces, 1.. report units; answering 0 to the third unit
    // stops after 300 frames.
    Progress().Reset(3);
    EXPECT_EQ(SAMPLEMODIFY(doc->FarDoc(), SM_INVERT, 0, 1000, 0, 0, 0, Callback()), QW_STOPPED);
    auto out = doc->ReadFrames(0, 1000);
    // A unit is written before it is reported, so the one whose report is answered with 0 stays
    // changed: frames 200 to 299 are inverted too.
    EXPECT_EQ(std::count(out.begin(), out.begin() + 300, -100), 300);
    EXPECT_EQ(std::count(out.begin() + 300, out.end(), 100), 700);
    Progress().Reset(0);  // a stop at the announcement changes nothing
    EXPECT_EQ(QWFADE(doc->FarDoc(), 0, 1000, 0, 0, 0, Callback()), QW_STOPPED);
    EXPECT_EQ(doc->ReadFrames(0, 1000), out);
}

// The gain runs in a straight line from s percent at the first frame to e percent at the last, so
// n frames have n - 1 steps between them. The levels travel in one DWORD, the end level in the low
// word and the start level in the high word.
TEST(Fade, MatchesTheLinearGainOnRandomRanges) {
    std::mt19937 rng(99);
    for (int round = 0; round < 60; ++round) {
        const WORD channels = (WORD)(1 + round % 2);
        const LONG length = 1 + (LONG)(rng() % 5000);
        const WORD cb = (WORD)(4 * (1 + rng() % 500));
        std::vector<int16_t> model = RandomSamples(rng, (size_t)length * channels);
        auto doc = MakeDoc(channels, model, cb);
        const WORD levelsList[] = {0, 100, 50, 200, 1, 65535};
        const WORD s = levelsList[rng() % 6], e = levelsList[rng() % 6];
        const LONG start = (LONG)(rng() % length);
        // The first five rounds force a single frame, which has no steps and needs the special
        // case below.
        const LONG n = round < 5 ? 1 : (LONG)(1 + rng() % (length - start));
        const WORD sel = channels == 2 ? (WORD)(rng() % 3) : 0;
        Progress().Reset();
        ASSERT_EQ(QWFADE(doc->FarDoc(), start, n, MAKELONG(e, s), sel, 0, Callback()), 0);
        for (LONG i = 0; i < n; ++i) {
            for (int c = 0; c < channels; ++c) {
                if (!Selected(channels, sel, c)) continue;
                int16_t& x = model[(size_t)(start + i) * channels + c];
                // Both levels are weighted in the numerator and divided only once, so a sample is
                // truncated a single time. With 11 frames from 100 to 0, frame 3 of value 10000
                // gives 10000 * (100 * 7 + 0 * 3) / (100 * 10) = 7000. For n == 1 the usual
                // denominator would be zero.
                long double num = (long double)x * (n == 1 ? s : ((long double)s * (n - 1 - i) + (long double)e * i));
                long double den = n == 1 ? 100.0L : 100.0L * (n - 1);
                x = Clip(std::trunc(num / den));
            }
        }
        ASSERT_EQ(doc->ReadFrames(0, length), model) << "levels " << s << "->" << e << " n " << n;
        EXPECT_EQ(Progress().calls[0].second, (DWORD)(n / cb));
        EXPECT_EQ(Progress().Steps(), (size_t)((n + cb - 1) / cb));
    }
}

TEST(Fade, EndsExactlyAtTheEndLevel) {
    std::vector<int16_t> data(11, 10000);
    auto doc = MakeDoc(1, data);
    // Eleven frames make ten steps of 1000, and the last frame reaches 0 exactly, not one step
    // short of it.
    ASSERT_EQ(QWFADE(doc->FarDoc(), 0, 11, MAKELONG(0, 100), 0, 0, LPPROGRESSPROC()), 0);
    EXPECT_EQ(doc->ReadFrames(0, 11),
              (std::vector<int16_t>{10000, 9000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000, 0}));
    auto one = MakeDoc(1, {-30000});
    ASSERT_EQ(QWFADE(one->FarDoc(), 0, 1, MAKELONG(0, 50), 0, 0, LPPROGRESSPROC()), 0);
    EXPECT_EQ(one->ReadFrames(0, 1)[0], -15000);  // one frame gets the start level
}

// The sample buffer against a plain array: reads, writes, flushes, the
// plug-in's direct writes (after a flush, made visible by a flush or a
// re-reading read) and accesses outside the document, in random order with
// enough spread to push blocks out of the buffer.
TEST(SampleCache, RandomAccessMatchesAPlainModel) {
    std::mt19937 rng(42);
    for (WORD channels : {WORD(1), WORD(2)}) {
        const LONG length = 40000;
        std::vector<int16_t> model = RandomSamples(rng, (size_t)length * channels);
        auto doc = MakeDoc(channels, model);
        LPSOUNDDOC fp = doc->FarDoc();
        uint64_t outside = 0;
        // Three accesses in four fall within 1000 frames of this position, which moves about once
        // in 500 rounds; the others go anywhere. That mixes repeated use of buffered blocks with
        // jumps that force blocks out.
        LONG hot = 0;
        for (int i = 0; i < 200000; ++i) {
            if (rng() % 500 == 0) hot = (LONG)(rng() % length);
            LONG f = rng() % 4 == 0 ? (LONG)(rng() % length)
                                    : std::clamp<LONG>(hot + (LONG)(rng() % 2001) - 1000, 0, length - 1);
            WORD c = (WORD)(rng() % channels);
            // Flushes, direct writes, accesses outside and re-reading reads get about one round in
            // a hundred each; the rest are ordinary reads and writes, so many writes can be
            // pending when a rare case comes.
            switch (rng() % 100) {
                case 0:
                    ASSERT_EQ(FLUSHBUFFER(fp), 0);
                    break;
                case 1: {
                    // A direct write of a run of frames, as the block passes make.
                    ASSERT_EQ(FLUSHBUFFER(fp), 0);
                    LONG n = std::min<LONG>(1 + (LONG)(rng() % 5000), length - f);
                    std::vector<int16_t> block = RandomSamples(rng, (size_t)n * channels);
                    ASSERT_TRUE(doc->WriteFramesDirect(f, block));
                    std::copy(block.begin(), block.end(), model.begin() + (size_t)f * channels);
                    // Either way must drop what the buffer held of the overwritten frames. The
                    // re-reading read names only frame f, but the run can be 5000 frames long, and
                    // later ordinary reads anywhere in it are checked against the model too.
                    if (rng() % 2) ASSERT_EQ(FLUSHBUFFER(fp), 0);
                    else ASSERT_EQ(GETSAMPLEVALUE16(fp, f, c, 1), model[(size_t)f * channels + c]);
                    break;
                }
                case 2: {
                    // Gives -1 to -10 before the document or one of the ten frames from length on,
                    // so both first invalid positions, -1 and length, can occur.
                    LONG bad = rng() % 2 ? -1 - (LONG)(rng() % 10) : length + (LONG)(rng() % 10);
                    ASSERT_EQ(GETSAMPLEVALUE16(fp, bad, c, 0), 0);
                    SETSAMPLEVALUE16(fp, bad, c, 123);
                    // The read and the write count separately. The read answers 0, and the write
                    // must leave the samples alone, which the final comparison shows.
                    outside += 2;
                    break;
                }
                case 3:
                    // No flush comes first here, so re-reading must not lose writes that are still
                    // in the buffer.
                    ASSERT_EQ(GETSAMPLEVALUE16(fp, f, c, 1), model[(size_t)f * channels + c]);
                    break;
                default:
                    if (rng() % 2) {
                        int16_t v = (int16_t)(rng() & 0xFFFF);
                        ASSERT_EQ(SETSAMPLEVALUE16(fp, f, c, v), 0);
                        model[(size_t)f * channels + c] = v;
                    } else {
                        ASSERT_EQ(GETSAMPLEVALUE16(fp, f, c, 0), model[(size_t)f * channels + c]) << i;
                    }
            }
        }
        if (channels == 1) {
            // A second channel does not exist on a mono document.
            EXPECT_EQ(GETSAMPLEVALUE16(fp, 0, 1, 0), 0);
            outside += 1;
        }
        EXPECT_EQ(doc->OutOfRangeAccesses(), outside);
        // Writes may still be buffered when the loop ends, and ReadFrames has to return them
        // without a flush from the test.
        EXPECT_EQ(doc->ReadFrames(0, length), model);
    }
}

TEST(SampleCache, BulkServicesSeeAndKeepBufferedWrites) {
    auto doc = MakeDoc(2, std::vector<int16_t>(20000, 1000));
    LPSOUNDDOC fp = doc->FarDoc();
    // Nothing flushes these writes before the bulk call. If it missed them, frames 0, 3, 6 and so
    // on would read -1000 on the second channel; if the buffer kept its old blocks afterwards,
    // they would still read 2000. Only -2000 shows that both directions work.
    for (LONG f = 0; f < 10000; f += 3) SETSAMPLEVALUE16(fp, f, 1, 2000);
    ASSERT_EQ(SAMPLEMODIFY(fp, SM_INVERT, 0, 10000, 2, 0, 0, LPPROGRESSPROC()), 0);
    for (LONG f = 0; f < 10000; ++f) {
        ASSERT_EQ(GETSAMPLEVALUE16(fp, f, 0, 0), -1000);
        ASSERT_EQ(GETSAMPLEVALUE16(fp, f, 1, 0), f % 3 == 0 ? -2000 : -1000);
    }
}

}  // namespace
