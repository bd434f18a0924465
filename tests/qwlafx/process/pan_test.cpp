// Pan Left to Right, Pan Right to Left and Swap Channels through the real
// host: the integer gain ramp, the stereo-only checks, undo, progress and
// stops.
#include <algorithm>
#include <random>

#include "tests/support/fixture.h"
#include "qwlkrn/messages.h"

namespace {

using qwtest::MakeDoc;
using qwtest::RandomSamples;

class PanTest : public qwtest::PluginTest {
protected:
    // Runs the operation with the trace on; the trace stays for inspection.
    SHORT Traced(const char* name, qw::Document& doc) {
        qw::Trace::Get().Clear();
        qw::Trace::Get().Enable(true);
        SHORT r = plugin->Run(Op(name), doc);
        qw::Trace::Get().Enable(false);
        return r;
    }
};

int16_t Clip(int64_t v) { return (int16_t)std::clamp<int64_t>(v, -32768, 32767); }

// The pan written out in closed form: over n frames with gain scale S
// (n above 1023: 1024; 512 to 1023: 512; else n) the gains move one unit
// every n / S frames, so at frame i the falling gain is max(S - i / (n / S), 0)
// and the rising one min(i / (n / S), S). Both channels get the frame's mono
// mix (s0 + s1) / 2 times their gain over S, truncated toward zero.
std::vector<int16_t> DirectPan(bool leftToRight, std::vector<int16_t> v, LONG first, LONG last) {
    const int64_t n = last - first + 1;
    const int64_t scale = n >= 1024 ? 1024 : n >= 512 ? 512 : n;
    const int64_t stepLen = n / scale;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t falling = std::max<int64_t>(scale - i / stepLen, 0);
        const int64_t rising = std::min<int64_t>(i / stepLen, scale);
        int16_t* fr = &v[(size_t)(first + i) * 2];
        const int64_t mid = ((int64_t)fr[0] + fr[1]) / 2;
        const int64_t g0 = leftToRight ? falling : rising, g1 = leftToRight ? rising : falling;
        fr[0] = Clip(mid * g0 / scale);
        fr[1] = Clip(mid * g1 / scale);
    }
    return v;
}

std::vector<int16_t> DirectSwap(std::vector<int16_t> v, LONG first, LONG last) {
    for (LONG f = first; f <= last; ++f) std::swap(v[2 * (size_t)f], v[2 * (size_t)f + 1]);
    return v;
}

std::vector<int16_t> Direct(const std::string& name, const std::vector<int16_t>& v, LONG first, LONG last) {
    if (name == "swap-channels") return DirectSwap(v, first, last);
    return DirectPan(name == "pan-left-to-right", v, first, last);
}

const char* UndoName(const std::string& name) { return name == "swap-channels" ? "Swap Channels" : "Pan"; }

size_t Find(const std::vector<qw::TraceEvent>& ev, const std::string& call, size_t from = 0) {
    for (size_t i = from; i < ev.size(); ++i)
        if (ev[i].call == call) return i;
    return ev.size();
}

const char* const kOps[] = {"pan-left-to-right", "pan-right-to-left", "swap-channels"};

// Random lengths, selections, channel words and buffer sizes: both channels
// of every selected frame are rewritten whatever wChannelSel says, nothing
// outside the selection is touched, and undo gives the data back.
TEST_F(PanTest, RandomSelectionsMatchTheDirectComputation) {
    std::mt19937 rng(77);
    for (int round = 0; round < 90; ++round) {
        const char* name = kOps[round % 3];
        const WORD channelSel = (WORD)(rng() % 3);
        const WORD cb = std::vector<WORD>{4, 64, 1000, 32768}[rng() % 4];
        const LONG length = 1 + (LONG)(rng() % (round < 75 ? 6000 : 120000));
        LONG first = (LONG)(rng() % length), last = (LONG)(rng() % length);
        if (first > last) std::swap(first, last);
        if (round % 12 == 0) last = first;
        SCOPED_TRACE(testing::Message() << name << " sel " << channelSel << " length " << length << " " << first
                                        << ".." << last << " cb " << cb);
        std::vector<int16_t> in = RandomSamples((size_t)length * 2, 500 + round);
        qw::HostOptions opt;
        opt.cbIoBuffer = cb;
        auto doc = MakeDoc(2, in, opt);
        doc->Select(first, last, channelSel);
        doc->Rec().dwChanges = 0x5A5A5A5A;
        ASSERT_EQ(plugin->Run(Op(name), *doc), 0);
        EXPECT_EQ(+doc->Rec().dwChanges, 3u);
        EXPECT_TRUE(doc->HostBytesIntact());
        EXPECT_EQ(doc->OutOfRangeAccesses(), 0u);
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
        ASSERT_EQ(doc->ReadFrames(0, length), Direct(name, in, first, last));
        EXPECT_EQ(doc->UndoText(), UndoName(name));
        std::string error;
        ASSERT_TRUE(doc->Undo(error)) << error;
        ASSERT_EQ(doc->ReadFrames(0, length), in);
    }
}

// With both inputs equal to the gain scale, the outputs are the gains
// themselves. The table gives the scale, the gain of the first and last frame
// of the falling channel and the frame at which it first reaches 0 (-1:
// never).
TEST_F(PanTest, GainScaleBoundaries) {
    struct Case {
        LONG frames;
        int16_t scale;
        int16_t lastGain;
        LONG zeroAt;
    };
    const Case cases[] = {
        {1, 1, 1, -1},          // one frame keeps full gain on the falling side
        {2, 2, 1, -1},
        {511, 511, 1, -1},      // falls by one every frame, never reaches 0
        {512, 512, 1, -1},
        {1000, 512, 0, 512},    // step 1: 0 at the 513th frame
        {1023, 512, 0, 512},
        {1024, 1024, 1, -1},
        {3000, 1024, 0, 2048},  // step 2: 0 at the 2049th frame
    };
    for (const Case& c : cases)
        for (bool leftToRight : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.frames << (leftToRight ? " left to right" : " right to left"));
            std::vector<int16_t> in((size_t)c.frames * 2, c.scale);
            auto doc = MakeDoc(2, in);
            ASSERT_EQ(plugin->Run(Op(leftToRight ? "pan-left-to-right" : "pan-right-to-left"), *doc), 0);
            std::vector<int16_t> out = doc->ReadFrames(0, c.frames);
            const int fall = leftToRight ? 0 : 1, rise = 1 - fall;
            EXPECT_EQ(out[fall], c.scale);
            EXPECT_EQ(out[rise], 0);
            EXPECT_EQ(out[2 * (c.frames - 1) + fall], c.lastGain);
            EXPECT_EQ(out[2 * (c.frames - 1) + rise], c.scale - c.lastGain);
            LONG zeroAt = -1;
            for (LONG f = 0; f < c.frames && zeroAt < 0; ++f)
                if (out[2 * f + fall] == 0) zeroAt = f;
            EXPECT_EQ(zeroAt, c.zeroAt);
            for (LONG f = 0; f < c.frames; ++f) {
                ASSERT_EQ(out[2 * f] + out[2 * f + 1], c.scale) << "frame " << f;  // the gains add up to full
                if (f > 0) {
                    ASSERT_LE(out[2 * f + fall], out[2 * (f - 1) + fall]) << "frame " << f;
                }
            }
        }
}

TEST_F(PanTest, OneFrameMixes) {
    struct Case {
        int16_t s0, s1, mid;
    };
    const Case cases[] = {{3, 0, 1}, {-3, 0, -1}, {-32768, -32768, -32768}, {32767, 32767, 32767},
                          {32767, -32768, 0}, {1000, 3001, 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s0 << ", " << c.s1);
        auto l = MakeDoc(2, {7, 8, c.s0, c.s1, 9, 10});
        l->Select(1, 1, 2);
        ASSERT_EQ(plugin->Run(Op("pan-left-to-right"), *l), 0);
        EXPECT_EQ(l->ReadFrames(0, 3), (std::vector<int16_t>{7, 8, c.mid, 0, 9, 10}));
        auto r = MakeDoc(2, {7, 8, c.s0, c.s1, 9, 10});
        r->Select(1, 1, 2);
        ASSERT_EQ(plugin->Run(Op("pan-right-to-left"), *r), 0);
        EXPECT_EQ(r->ReadFrames(0, 3), (std::vector<int16_t>{7, 8, 0, c.mid, 9, 10}));
    }
}

TEST_F(PanTest, SwappingTwiceRestores) {
    std::vector<int16_t> in = RandomSamples(2 * 5000, 21);
    qw::HostOptions opt;
    opt.cbIoBuffer = 64;
    auto doc = MakeDoc(2, in, opt);
    doc->Select(100, 4321, 1);
    ASSERT_EQ(plugin->Run(Op("swap-channels"), *doc), 0);
    ASSERT_EQ(plugin->Run(Op("swap-channels"), *doc), 0);
    EXPECT_EQ(doc->ReadFrames(0, 5000), in);
}

// The host's view: the mono document is refused with the message alone.
TEST_F(PanTest, MonoDocumentsAreRefusedWithTheMessage) {
    std::vector<int16_t> in = RandomSamples(400, 5);
    for (const char* name : kOps) {
        SCOPED_TRACE(name);
        messages.clear();
        auto doc = MakeDoc(1, in);
        doc->Rec().dwChanges = 0x12345678;
        EXPECT_EQ(Traced(name, *doc), -1);
        const char* text = name == std::string("swap-channels")
                               ? "Only Stereo files can have their channels swapped."
                               : "Only Stereo files can be panned.";
        EXPECT_EQ(messages, std::vector<std::string>{text});
        const auto& ev = qw::Trace::Get().Events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].call, "_QWMSGBOX");
        EXPECT_EQ(ev[0].args, (std::vector<int64_t>{0, 0x40}));
        EXPECT_EQ(ev[0].text, text);
        EXPECT_EQ(doc->ReadFrames(0, 400), in);
        EXPECT_EQ(+doc->Rec().dwChanges, 0x12345678u);
        EXPECT_FALSE(doc->CanUndo());
        EXPECT_TRUE(doc->HostBytesIntact());
    }
}

TEST_F(PanTest, PanWithANegativeFirstFrameDoesNothing) {
    std::vector<int16_t> in = RandomSamples(2 * 100, 6);
    for (const char* name : {"pan-left-to-right", "pan-right-to-left"}) {
        auto doc = MakeDoc(2, in);
        doc->Select(-1, 50, 2);
        doc->Rec().dwChanges = 99;
        EXPECT_EQ(Traced(name, *doc), -1);
        EXPECT_TRUE(qw::Trace::Get().Events().empty());
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(doc->ReadFrames(0, 100), in);
        EXPECT_EQ(+doc->Rec().dwChanges, 99u);
    }
}

// An empty selection (last frame one before the first) gives a frame count
// of 0: the ramp must not work out its step length from it.
TEST_F(PanTest, EmptySelectionIsHarmless) {
    std::vector<int16_t> in = RandomSamples(2 * 50, 13);
    for (const char* name : kOps) {
        SCOPED_TRACE(name);
        auto doc = MakeDoc(2, in);
        doc->Select(20, 19, 2);
        EXPECT_EQ(plugin->Run(Op(name), *doc), 0);
        EXPECT_EQ(doc->ReadFrames(0, 50), in);
        EXPECT_EQ(doc->OutOfRangeAccesses(), 0u);
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    }
}

TEST_F(PanTest, UndoRefusedChangesNothing) {
    std::vector<int16_t> in = RandomSamples(2 * 300, 8);
    qw::HostOptions opt;
    opt.undo = qw::UndoPolicy::Refuse;
    for (const char* name : kOps) {
        auto doc = MakeDoc(2, in, opt);
        doc->Rec().dwChanges = 0x12345678;
        EXPECT_EQ(Traced(name, *doc), -1);
        EXPECT_EQ(qw::Trace::Get().Calls(),
                  (std::vector<std::string>{"PROGRESSPREPARE", "CHECKUNDOOK", "PROGRESSUNPREPARE"}));
        EXPECT_EQ(doc->ReadFrames(0, 300), in);
        EXPECT_EQ(+doc->Rec().dwChanges, 0x12345678u);
    }
}

// The phases: the undo snapshot of 2 x count samples, then the operation's
// own phase of count / cbIoBuffer steps, one step every cbIoBuffer frames,
// then the ending with the flush.
TEST_F(PanTest, ProgressPhases) {
    struct Case {
        LONG frames;
        WORD cb;
    };
    for (const char* name : kOps)
        for (Case c : {Case{450, 100}, Case{400, 100}, Case{99, 100}, Case{3000, 4}}) {
            SCOPED_TRACE(testing::Message() << name << " " << c.frames << " frames, cb " << c.cb);
            qw::HostOptions opt;
            opt.cbIoBuffer = c.cb;
            auto doc = MakeDoc(2, RandomSamples(2 * (c.frames + 20), 4), opt);
            doc->Select(10, 10 + c.frames - 1, 0);
            ASSERT_EQ(Traced(name, *doc), 0);
            const auto& ev = qw::Trace::Get().Events();
            size_t check = Find(ev, "CHECKUNDOOK");
            ASSERT_LT(check, ev.size());
            EXPECT_EQ(ev[check].args.back(), 2 * c.frames);
            size_t text = Find(ev, "QWSETUNDOTEXT");
            ASSERT_LT(text, ev.size());
            EXPECT_EQ(ev[text].text, UndoName(name));
            size_t phase = Find(ev, "PROGRESSINITEX", text);
            ASSERT_LT(phase, ev.size());
            EXPECT_EQ(ev[phase].text, UndoName(name));
            EXPECT_EQ(ev[phase].args.back(), c.frames / c.cb);
            std::vector<int64_t> positions;
            size_t end = Find(ev, "PROGRESSEND", phase);
            for (size_t i = phase; i < end; ++i)
                if (ev[i].call == "PROGRESSUPDATEEX") positions.push_back(ev[i].args.at(1));
            std::vector<int64_t> want(c.frames / c.cb);
            for (size_t i = 0; i < want.size(); ++i) want[i] = (int64_t)i + 1;
            EXPECT_EQ(positions, want);
            std::vector<std::string> tail;
            for (size_t i = end; i < ev.size(); ++i) tail.push_back(ev[i].call);
            EXPECT_EQ(tail, (std::vector<std::string>{"PROGRESSEND", "PROGRESSUNPREPARE", "FLUSHBUFFER"}));
            EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
        }
}

// A stop at the k-th step of the operation's own phase: the step is taken
// before frame first + k x cbIoBuffer - 1 is read, so that frame and the rest
// keep their data; the handler ends normally and undo restores everything.
TEST_F(PanTest, StopAtTheKthStepLeavesTheRestUntouched) {
    const WORD cb = 16;
    const LONG length = 300, first = 20, last = 259;  // 240 frames: 15 steps
    std::vector<int16_t> in = RandomSamples(2 * length, 12);
    qw::HostOptions opt;
    opt.cbIoBuffer = cb;
    for (const char* name : kOps)
        for (DWORD k : {1u, 2u, 9u, 15u}) {
            SCOPED_TRACE(testing::Message() << name << " k " << k);
            DWORD snapshotSteps = 0;
            {
                auto probe = MakeDoc(2, in, opt);
                probe->Select(first, last, 2);
                Traced(name, *probe);
                for (const auto& e : qw::Trace::Get().Events()) {
                    if (e.call == "QWSETUNDOTEXT") break;
                    if (e.call == "PROGRESSUPDATEEX") ++snapshotSteps;
                }
            }
            auto doc = MakeDoc(2, in, opt);
            doc->Select(first, last, 2);
            doc->Rec().dwChanges = 0;
            qw::ArmStopAtUpdate(snapshotSteps + k);
            EXPECT_EQ(Traced(name, *doc), 0);
            EXPECT_EQ(+doc->Rec().dwChanges, 3u);
            EXPECT_EQ(qw::Trace::Get().Calls().back(), "FLUSHBUFFER");
            EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);

            const LONG done = (LONG)k * cb - 1;  // frames rewritten
            std::vector<int16_t> full = Direct(name, in, first, last);
            std::vector<int16_t> want = in;
            std::copy(full.begin() + 2 * first, full.begin() + 2 * (first + done), want.begin() + 2 * first);
            EXPECT_EQ(doc->ReadFrames(0, length), want);
            std::string error;
            ASSERT_TRUE(doc->Undo(error)) << error;
            EXPECT_EQ(doc->ReadFrames(0, length), in);
        }
}

}  // namespace
