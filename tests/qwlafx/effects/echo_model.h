// Shared by the engine's tests: a plain computation of the three variants of
// the Delay/Echo engine, written straight from their recursions, and a
// fixture that runs one case through the Delay/Echo handler on a real
// document with a chosen I/O buffer size and checks what the engine leaves
// behind (no delay file, no open file, no work buffer).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "effects/delay.h"
#include "tests/support/param_dialog.h"
#include "qwlkrn/workdir.h"
#include "win16/faults.h"
#include "win16/selector_table.h"

namespace echotest {

enum class Variant { Echo, PreEcho, SinglePreEcho };

inline const char* VariantName(Variant v) {
    switch (v) {
        case Variant::Echo: return "echo";
        case Variant::PreEcho: return "pre-echo";
        case Variant::SinglePreEcho: return "single pre-echo";
    }
    return "?";
}

// The rate of every test document: a delay time in units of 1/100000 s is
// then (nearly) the delay in frames.
constexpr DWORD kRate = 100000;

struct Case {
    Variant variant = Variant::Echo;
    WORD channels = 1;
    WORD chanSel = 0;
    WORD cbIo = 64;
    LONG length = 0;
    LONG selStart = 0, selEnd = 0, cursor = 0;
    LONG D = 1;          // the delay in frames
    LONG delayTime = 1;  // its time, 1/100000 s
    bool multiple = false;
    LONG decayTime = 100000;
    LONG G = 0;          // the feedback factor the time gives
    int out = 50, dry = 50;
    uint32_t seed = 0;   // of the samples

    LONG FB() const { return 2 * channels; }
    std::string Describe() const {
        std::ostringstream s;
        s << VariantName(variant) << ", " << channels << " ch, sel " << chanSel << ", cbIoBuffer " << cbIo
          << ", length " << length << ", selection " << selStart << ".." << selEnd << ", cursor " << cursor
          << ", D " << D << " (time " << delayTime << "), G " << G << " (multiple " << multiple << ", decay "
          << decayTime << "), out " << out << ", dry " << dry << ", sample seed " << seed;
        return s.str();
    }
};

inline int P(int v, int p) { return (int)((int64_t)v * p / 100); }
inline int F(int w, LONG g) { return (int)((int64_t)w * g / 10000); }
inline int Clip(int v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; }

inline bool Processed(const Case& c, WORD ch) {
    if (c.channels == 1) return ch == 0;
    return c.chanSel == 2 || c.chanSel == ch;
}

struct Expected {
    std::vector<int16_t> before;  // the document after any growth, before processing
    std::vector<int16_t> after;   // after the whole pass
    std::vector<LONG> order;      // the frames of the region in the order the pass finishes them
    LONG length = 0, selStart = 0, selEnd = 0, cursor = 0;

    // The document when the pass stopped after finishing its first n frames.
    std::vector<int16_t> Partial(size_t n, WORD channels) const {
        std::vector<int16_t> v = before;
        for (size_t k = 0; k < n && k < order.size(); ++k)
            for (WORD ch = 0; ch < channels; ++ch) {
                size_t i = (size_t)order[k] * channels + ch;
                v[i] = after[i];
            }
        return v;
    }
};

// The recursions: for the echo, over the frames S..E + D,
//   w[n] = clip(x[n] + F(w[n - D])), y[n] = clip(P(w[n - D], out) + P(x[n], dry)),
// w = 0 before the region; for the pre-echo the same with n + D over the
// region S - D..E, w = 0 after it; for the single pre-echo
//   y[n] = clip(P(x[n + D], out) + P(x[n], dry)), y = P(x, dry) in the last D frames.
inline Expected Compute(const Case& c, const std::vector<int16_t>& in) {
    Expected r;
    const WORD nc = c.channels;
    std::vector<int> x(in.begin(), in.end());
    LONG S = c.selStart, E = c.selEnd, D = c.D;
    r.cursor = c.cursor;
    LONG first, last;
    if (c.variant == Variant::Echo) {
        first = S;
        last = E + D;
        if (last >= c.length) x.resize((size_t)(last + 1) * nc, 0);
        r.selStart = S;
        r.selEnd = last;
        r.cursor = last + 1;
    } else {
        LONG ins = S < D ? D - S : 0;
        x.insert(x.begin(), (size_t)ins * nc, 0);
        S += ins;
        E += ins;
        first = S - D;
        last = E;
        if (c.variant == Variant::PreEcho) {
            r.selStart = first;
            r.selEnd = last;
            if (ins > 0) r.cursor = last + 1;
        } else {
            r.selStart = S;
            r.selEnd = E;
        }
    }
    r.before.assign(x.begin(), x.end());
    std::vector<int> y = x;
    auto X = [&](LONG f, WORD ch) { return x[(size_t)f * nc + ch]; };
    for (WORD ch = 0; ch < nc; ++ch) {
        if (!Processed(c, ch)) continue;
        std::vector<int> w((size_t)(last + 1), 0);
        if (c.variant == Variant::Echo) {
            for (LONG n = first; n <= last; ++n) {
                int wd = n - D >= first ? w[(size_t)(n - D)] : 0;
                y[(size_t)n * nc + ch] = Clip(P(wd, c.out) + P(X(n, ch), c.dry));
                w[(size_t)n] = Clip(X(n, ch) + F(wd, c.G));
            }
        } else if (c.variant == Variant::PreEcho) {
            for (LONG n = last; n >= first; --n) {
                int wd = n + D <= last ? w[(size_t)(n + D)] : 0;
                y[(size_t)n * nc + ch] = Clip(P(wd, c.out) + P(X(n, ch), c.dry));
                w[(size_t)n] = Clip(X(n, ch) + F(wd, c.G));
            }
        } else {
            for (LONG n = first; n <= last; ++n)
                y[(size_t)n * nc + ch] = n + D <= last ? Clip(P(X(n + D, ch), c.out) + P(X(n, ch), c.dry))
                                                       : P(X(n, ch), c.dry);
        }
    }
    r.after.assign(y.begin(), y.end());
    r.length = (LONG)(y.size() / nc);
    // The order in which the passes finish frames: the echo from its first
    // frame on; the pre-echo with feedback its last D frames first, then the
    // rest from the end backwards; the single pre-echo the frames S - D to
    // E - D forwards, then its dry-only tail.
    if (c.variant == Variant::Echo) {
        for (LONG n = first; n <= last; ++n) r.order.push_back(n);
    } else if (c.variant == Variant::PreEcho) {
        for (LONG n = last; n >= first; --n) r.order.push_back(n);
    } else {
        for (LONG n = first; n <= last; ++n) r.order.push_back(n);
    }
    return r;
}

// A time in units of 1/100000 s typed as seconds, with half a unit more so
// that the dialog's truncation lands on it whatever the rounding of the
// decimal fraction.
inline std::string TypedTime(LONG units) {
    long long micro = (long long)units * 10 + 5;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%06lld", micro / 1000000, micro % 1000000);
    return buf;
}

// Chooses the delay time for a delay of D frames and the feedback factor of
// the decay time, as the handler will compute them.
inline bool SetDelay(Case& c, LONG D) {
    for (LONG t : {D, D + 1, D - 1}) {
        if (t >= 1 && t <= DELAY_TIME_MAX && DelayFrames(t, kRate) == D) {
            c.D = D;
            c.delayTime = t;
            c.G = DecayFactor(c.multiple ? 1 : 0, c.decayTime, D, kRate);
            if (!c.multiple) c.G = 0;
            return true;
        }
    }
    return false;
}

// A random case of a variant: mono or stereo with each channel selection, a
// small I/O buffer, a delay from 1 to well past the buffer (with the sizes
// where the passes change drawn often), a random decay, random levels, and
// selections at the start, at D - 1, at D, near the end with the tail past it
// and with exactly D - 1 frames after them.
inline Case RandomCase(Variant v, std::mt19937& rng) {
    auto pick = [&](LONG lo, LONG hi) { return std::uniform_int_distribution<LONG>(lo, hi)(rng); };
    Case c;
    c.variant = v;
    c.channels = (WORD)pick(1, 2);
    c.chanSel = c.channels == 1 ? 0 : (WORD)pick(0, 2);
    static const WORD kBuffers[] = {8, 16, 24, 64, 100, 128, 256};
    c.cbIo = kBuffers[pick(0, 6)];
    const LONG fb = c.FB();
    const LONG full = std::max<LONG>(1, c.cbIo / fb), half = std::max<LONG>(1, c.cbIo / 2 / fb);
    LONG D;
    switch (pick(0, 7)) {
        case 0: D = full; break;                           // the file pass
        case 1: D = std::max<LONG>(1, full - 1); break;    // the in-memory pass
        case 2: D = half; break;                           // the single pre-echo's block pass
        case 3: D = std::max<LONG>(1, half - 1); break;    // its per-sample pass
        case 4: D = 1; break;
        default: D = pick(1, 3 * full + 3); break;
    }
    c.multiple = v == Variant::PreEcho ? true : v == Variant::SinglePreEcho ? false : pick(0, 1) == 1;
    // The decay against the delay, spread over G = 0 to 9999.
    double ratio = std::exp(std::uniform_real_distribution<double>(std::log(0.05), std::log(50000.0))(rng));
    c.decayTime = (LONG)std::clamp<double>(ratio * D, 1.0, (double)DECAY_TIME_MAX);
    if (!SetDelay(c, D)) SetDelay(c, D + 1);
    D = c.D;
    c.length = pick(D + 2, 3 * D + 2 * full + 40);
    switch (pick(0, 4)) {
        case 0: c.selStart = 0; break;
        case 1: c.selStart = D - 1; break;
        case 2: c.selStart = D; break;
        default: c.selStart = pick(0, c.length - 1); break;
    }
    c.selStart = std::min(c.selStart, c.length - 1);
    switch (pick(0, 3)) {
        case 0: c.selEnd = pick(std::max(c.selStart, c.length - D), c.length - 1); break;  // tail past the end
        case 1: c.selEnd = c.length - D; break;  // exactly D - 1 frames after it
        default: c.selEnd = pick(c.selStart, c.length - 1); break;
    }
    c.selEnd = std::clamp(c.selEnd, c.selStart, c.length - 1);
    c.cursor = pick(0, c.length);
    c.out = (int)pick(0, 100);
    c.dry = (int)pick(0, 100);
    if (pick(0, 9) == 0) c.out = 100, c.dry = 100;  // saturation
    c.seed = (uint32_t)rng();
    return c;
}

// The seed of the randomised tests: QW_ECHO_SEED when set, so that a failing
// run can be replayed, else a fixed one.
inline uint32_t TestSeed() {
    const char* s = std::getenv("QW_ECHO_SEED");
    return s ? (uint32_t)std::strtoul(s, nullptr, 0) : 20261221u;
}

class EngineTest : public qwtest::ParamTest {
protected:
    void SetUp() override {
        ParamTest::SetUp();
    }
    void TearDown() override {
        DisarmWin16Faults();
        qw::testhooks::SetWorkDirCap(0);
        ParamTest::TearDown();
    }

    std::unique_ptr<qw::Document> MakeCaseDoc(const Case& c, std::vector<int16_t>& in,
                                              qw::UndoPolicy undo = qw::UndoPolicy::Record) {
        in = qwtest::RandomSamples((size_t)c.length * c.channels, c.seed);
        qw::HostOptions opt;
        opt.cbIoBuffer = c.cbIo;
        opt.undo = undo;
        std::string error;
        auto doc = qw::Document::Create(kRate, c.channels, 16, in, opt, error);
        EXPECT_TRUE(doc) << error;
        if (!doc) return doc;
        EXPECT_EQ(+doc->Rec().cbIoBuffer, c.cbIo);
        doc->Select(c.selStart, c.selEnd, c.chanSel);
        doc->SetCursor(c.cursor);
        return doc;
    }

    qwtest::Sets SetsOf(const Case& c) {
        qwtest::Sets s = {{"Pre-delay/echo", c.variant == Variant::Echo ? "off" : "on"},
                          {"Multiple delays/echoes", c.multiple ? "on" : "off"},
                          {"Delay time", TypedTime(c.delayTime)},
                          {"Delay out", std::to_string(c.out)},
                          {"Dry out", std::to_string(c.dry)}};
        if (c.multiple) s.push_back({"Decay time", TypedTime(c.decayTime)});
        return s;
    }

    SHORT RunCase(const Case& c, qw::Document& doc) {
        messages.clear();
        blocks0_ = win16::CountGlobalBlocks();
        files0_ = win16::CountOpenFiles();
        temps0_ = win16::CountTempSelectors();
        protocol0_ = qw::ProgressProtocolErrors();
        return RunDialog("delay-echo", doc, SetsOf(c));
    }

    std::filesystem::path DelayFilePath(qw::Document& doc) {
        return doc.WorkFilePath().parent_path() / "QUILLWRK.TMP";
    }

    // Nothing of the pass is left: no delay file, no open file, no work
    // buffer, no temporary far pointer.
    void ExpectCleanedUp(qw::Document& doc) {
        EXPECT_FALSE(std::filesystem::exists(DelayFilePath(doc)));
        EXPECT_EQ(win16::CountGlobalBlocks(), blocks0_);
        EXPECT_EQ(win16::CountOpenFiles(), files0_);
        EXPECT_EQ(win16::CountTempSelectors(), temps0_);
        EXPECT_EQ(qw::ProgressProtocolErrors(), protocol0_);
    }

    void ExpectDoc(qw::Document& doc, const std::vector<int16_t>& samples, LONG length, LONG selStart, LONG selEnd,
                   LONG cursor) {
        const SOUNDDOC& r = doc.Rec();
        EXPECT_EQ(+r.lLength, length);
        EXPECT_EQ(doc.Length(), length);
        EXPECT_EQ(+r.lSelStart, selStart);
        EXPECT_EQ(+r.lSelEnd, selEnd);
        EXPECT_EQ(+r.lCursor, cursor);
        std::vector<int16_t> got = doc.ReadFrames(0, (LONG)doc.Length());
        ASSERT_EQ(got.size(), samples.size());
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != samples[i]) {
                ADD_FAILURE() << "sample " << i << " (frame " << i / doc.Channels() << ", channel "
                              << i % doc.Channels() << "): " << got[i] << ", want " << samples[i];
                return;
            }
    }

    // Runs a case and checks the whole outcome against the plain
    // computation, then that undo brings the document back.
    void CheckCase(const Case& c) {
        std::vector<int16_t> in;
        auto doc = MakeCaseDoc(c, in);
        ASSERT_TRUE(doc);
        Expected e = Compute(c, in);
        ASSERT_EQ(RunCase(c, *doc), 0) << outcome.error;
        ExpectDoc(*doc, e.after, e.length, e.selStart, e.selEnd, e.cursor);
        EXPECT_EQ(+doc->Rec().dwChanges, 7u);
        EXPECT_EQ(doc->UndoText(), c.variant == Variant::Echo ? "Delay/Echo" : "Pre-Delay/Echo");
        EXPECT_TRUE(messages.empty()) << messages.front();
        ExpectCleanedUp(*doc);
        std::string error;
        ASSERT_TRUE(doc->Undo(error)) << error;
        EXPECT_EQ(doc->Length(), c.length);
        EXPECT_EQ(doc->ReadFrames(0, c.length), in);
    }

    void CheckRandomCases(Variant v, int count, uint32_t salt) {
        const uint32_t seed = TestSeed() ^ salt;
        std::mt19937 rng(seed);
        for (int i = 0; i < count; ++i) {
            Case c = RandomCase(v, rng);
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", case " << i << ": " << c.Describe());
            CheckCase(c);
            if (HasFailure()) return;
        }
    }

    // The frames a pass has finished when the user stops it at its k-th
    // progress step, and how many steps it makes in all.
    static void StopPoint(const Case& c, LONG k, LONG& finished, LONG& steps) {
        const LONG fb = c.FB(), D = c.D, DB = c.D * fb, H = c.cbIo / 2;
        const LONG n0 = c.selEnd - c.selStart + 1;  // the selection
        auto ceilDiv = [](LONG a, LONG b) { return (a + b - 1) / b; };
        switch (c.variant) {
            case Variant::Echo:
                if (DB < c.cbIo) {
                    finished = k * H;
                    steps = (n0 + D) / H;
                } else {
                    finished = D + (k - 1) * (c.cbIo / fb);
                    steps = ceilDiv(n0 * fb, c.cbIo);
                }
                break;
            case Variant::PreEcho: {
                LONG bsz = std::min<LONG>(DB, c.cbIo);
                finished = D + (k - 1) * (bsz / fb);
                steps = ceilDiv(n0 * fb, bsz);
                break;
            }
            case Variant::SinglePreEcho:
                if (DB < H) {
                    finished = k * H;
                    steps = n0 / H;
                } else {
                    LONG bsz = std::min<LONG>(DB, c.cbIo);
                    finished = (k - 1) * (bsz / fb);
                    steps = ceilDiv(n0 * fb, bsz);
                }
                break;
        }
    }

    // Random cases that neither grow the document nor take an undo
    // snapshot, so that every progress step is the pass's own, stopped at a
    // random step: the frames finished before it are processed, the others
    // not, the selection is already changed, and nothing is left behind.
    void CheckRandomStops(Variant v, int count, uint32_t salt) {
        const uint32_t seed = TestSeed() ^ salt;
        std::mt19937 rng(seed);
        for (int i = 0; i < count;) {
            Case c = RandomCase(v, rng);
            if (v == Variant::Echo ? c.selEnd + c.D >= c.length : c.selStart < c.D) continue;
            LONG finished = 0, steps = 0;
            StopPoint(c, 1, finished, steps);
            if (steps < 1) continue;
            const LONG k = std::uniform_int_distribution<LONG>(1, steps)(rng);
            StopPoint(c, k, finished, steps);
            ++i;
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", stop at step " << k << ": " << c.Describe());
            std::vector<int16_t> in;
            auto doc = MakeCaseDoc(c, in, qw::UndoPolicy::Skip);
            ASSERT_TRUE(doc);
            Expected e = Compute(c, in);
            qw::ArmStopAtUpdate((DWORD)k);
            ASSERT_EQ(RunCase(c, *doc), QW_STOPPED) << outcome.error;
            qw::ArmStopAtUpdate(0);
            ExpectDoc(*doc, e.Partial((size_t)finished, c.channels), e.length, e.selStart, e.selEnd, e.cursor);
            EXPECT_TRUE(messages.empty());
            ExpectCleanedUp(*doc);
            if (HasFailure()) return;
        }
    }

    // Runs the case with the platform fault f armed at call n and checks a
    // clean failure: the result, exactly one message (text), the samples as
    // they were (when fUnchanged) and nothing left behind.
    void ExpectFaultFails(const Case& c, WIN16FAULT f, DWORD n, SHORT result, const std::string& text,
                          bool fUnchanged) {
        SCOPED_TRACE(testing::Message() << "fault " << (int)f << " at call " << n << ": " << c.Describe());
        messages.clear();
        std::vector<int16_t> in;
        auto doc = MakeCaseDoc(c, in);
        ASSERT_TRUE(doc);
        ArmWin16Fault(f, n);
        EXPECT_EQ(RunCase(c, *doc), result);
        DisarmWin16Faults();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], text);
        if (fUnchanged) ExpectDoc(*doc, in, c.length, c.selStart, c.selEnd, c.cursor);
        ExpectCleanedUp(*doc);
    }

    size_t Count(const std::string& text) const {
        size_t n = 0;
        for (const std::string& m : messages) n += m == text;
        return n;
    }

    DWORD blocks0_ = 0, files0_ = 0, temps0_ = 0, protocol0_ = 0;
};

inline const char* kLowMemory = "There is not enough memory to complete this operation.";
inline const char* kNoDiskSpace = "You don't have enough temporary disk space to complete the operation.";
inline const char* kTransferFailed =
    "A read or write of a work file failed. The selected data may be only partly processed.";

inline std::string CreateFailedText(const std::filesystem::path& path) {
    return "An error occurred trying to create the temporary file " + path.string() +
           " which is required to process the selected data.";
}

}  // namespace echotest
