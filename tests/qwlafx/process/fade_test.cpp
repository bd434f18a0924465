// Fade In and Fade Out through the real host: the host's fade over the
// selection, the undo step, the progress phases, stops and failures.
#include <algorithm>
#include <random>

#include "tests/support/fixture.h"
#include "qwlkrn/messages.h"

namespace {

using qwtest::MakeDoc;
using qwtest::RandomSamples;

class FadeTest : public qwtest::PluginTest {
protected:
};

// The fade written out directly: over n selected frames frame i gets
// x * i / (n - 1) (fade in) or x * (n - 1 - i) / (n - 1) (fade out),
// truncated toward zero; a single frame keeps the start level.
std::vector<int16_t> DirectFade(bool in, std::vector<int16_t> v, WORD channels, LONG first, LONG last,
                                WORD channelSel) {
    const int64_t n = last - first + 1;
    for (LONG f = first; f <= last; ++f) {
        const int64_t i = f - first;
        for (WORD c = 0; c < channels; ++c) {
            if (channels == 2 && channelSel != 2 && channelSel != c) continue;
            int16_t& x = v[(size_t)f * channels + c];
            if (n == 1) x = in ? 0 : x;
            else x = (int16_t)(x * (in ? i : n - 1 - i) / (n - 1));
        }
    }
    return v;
}

size_t Find(const std::vector<qw::TraceEvent>& ev, const std::string& call, size_t from = 0) {
    for (size_t i = from; i < ev.size(); ++i)
        if (ev[i].call == call) return i;
    return ev.size();
}

// Progress steps that the undo snapshot takes before the operation's phase.
DWORD SnapshotSteps() {
    DWORD n = 0;
    for (const auto& e : qw::Trace::Get().Events()) {
        if (e.call == "QWSETUNDOTEXT") break;
        if (e.call == "PROGRESSUPDATEEX") ++n;
    }
    return n;
}

TEST_F(FadeTest, RandomSelectionsMatchTheLinearGain) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 60; ++round) {
        const WORD channels = round % 3 == 0 ? 1 : 2;
        const WORD channelSel = channels == 1 ? 0 : (WORD)(round % 3 == 1 ? rng() % 3 : 2);
        const WORD cb = std::vector<WORD>{4, 64, 1000, 32768}[rng() % 4];
        const LONG length = 1 + (LONG)(rng() % (round < 50 ? 5000 : 150000));
        LONG first = (LONG)(rng() % length), last = (LONG)(rng() % length);
        if (first > last) std::swap(first, last);
        if (round % 10 == 0) last = first;  // one frame
        const bool in = round % 2 == 0;
        const char* name = in ? "fade-in" : "fade-out";
        SCOPED_TRACE(testing::Message() << name << " channels " << channels << " sel " << channelSel << " length "
                                        << length << " " << first << ".." << last << " cb " << cb);

        std::vector<int16_t> samples = RandomSamples((size_t)length * channels, 100 + round);
        qw::HostOptions opt;
        opt.cbIoBuffer = cb;
        auto doc = MakeDoc(channels, samples, opt);
        doc->Select(first, last, channelSel);
        doc->Rec().dwChanges = 0x5A5A5A5A;
        qw::Trace::Get().Clear();
        qw::Trace::Get().Enable(true);
        ASSERT_EQ(plugin->Run(Op(name), *doc), 0);
        qw::Trace::Get().Enable(false);

        EXPECT_EQ(+doc->Rec().dwChanges, 3u);
        EXPECT_TRUE(doc->HostBytesIntact());
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
        ASSERT_EQ(doc->ReadFrames(0, length), DirectFade(in, samples, channels, first, last, channelSel));

        // The operation's phase and the host call as the host sees them.
        const auto& ev = qw::Trace::Get().Events();
        const LONG frames = last - first + 1;
        size_t check = Find(ev, "CHECKUNDOOK");
        ASSERT_LT(check, ev.size());
        EXPECT_EQ(ev[check].args.back(), frames * channels);
        size_t phase = Find(ev, "PROGRESSINITEX", Find(ev, "QWSETUNDOTEXT"));
        ASSERT_LT(phase, ev.size());
        EXPECT_EQ(ev[phase].text, "Fade");
        EXPECT_EQ(ev[phase].args.back(), (int64_t)frames * channels * 2 / cb);
        size_t fade = Find(ev, "QWFADE", phase);
        ASSERT_LT(fade, ev.size());
        EXPECT_EQ(ev[fade].args,
                  (std::vector<int64_t>{first, frames, in ? 0x64 : 0x640000, channelSel, 0}));
        std::vector<std::string> tail;
        for (size_t i = Find(ev, "PROGRESSEND", fade); i < ev.size(); ++i) tail.push_back(ev[i].call);
        EXPECT_EQ(tail, (std::vector<std::string>{"PROGRESSEND", "PROGRESSUNPREPARE", "FLUSHBUFFER"}));

        EXPECT_EQ(doc->UndoText(), "Fade");
        std::string error;
        ASSERT_TRUE(doc->Undo(error)) << error;
        ASSERT_EQ(doc->ReadFrames(0, length), samples);
    }
}

TEST_F(FadeTest, FixedPoints) {
    // Both ends of the ramp are exact; the middle truncates toward zero.
    std::vector<int16_t> in = {-32768, 32767, -32768, 32767, 1001, -1001, 7, -7, 32767};
    auto doc = MakeDoc(1, in);
    doc->Select(0, 8, 0);
    ASSERT_EQ(plugin->Run(Op("fade-in"), *doc), 0);
    EXPECT_EQ(doc->ReadFrames(0, 9), (std::vector<int16_t>{0, 4095, -8192, 12287, 500, -625, 5, -6, 32767}));

    auto doc2 = MakeDoc(1, in);
    doc2->Select(0, 8, 0);
    ASSERT_EQ(plugin->Run(Op("fade-out"), *doc2), 0);
    EXPECT_EQ(doc2->ReadFrames(0, 9), (std::vector<int16_t>{-32768, 28671, -24576, 20479, 500, -375, 1, 0, 0}));

    // One frame: the host is given 1 frame; a fade in silences it, a fade
    // out keeps it.
    for (const char* name : {"fade-in", "fade-out"}) {
        auto d = MakeDoc(2, {100, -200, 300, -400, 500, -600});
        d->Select(1, 1, 2);
        qw::Trace::Get().Clear();
        qw::Trace::Get().Enable(true);
        ASSERT_EQ(plugin->Run(Op(name), *d), 0);
        qw::Trace::Get().Enable(false);
        const auto& ev = qw::Trace::Get().Events();
        size_t fade = Find(ev, "QWFADE");
        ASSERT_LT(fade, ev.size());
        EXPECT_EQ(ev[fade].args[1], 1);
        int16_t a = name == std::string("fade-in") ? 0 : 300, b = name == std::string("fade-in") ? 0 : -400;
        EXPECT_EQ(d->ReadFrames(0, 3), (std::vector<int16_t>{100, -200, a, b, 500, -600}));
    }
}

TEST_F(FadeTest, UndoRefusedChangesNothing) {
    std::vector<int16_t> in = RandomSamples(2 * 300, 7);
    qw::HostOptions opt;
    opt.undo = qw::UndoPolicy::Refuse;
    for (const char* name : {"fade-in", "fade-out"}) {
        auto doc = MakeDoc(2, in, opt);
        doc->Rec().dwChanges = 0x12345678;
        qw::Trace::Get().Clear();
        qw::Trace::Get().Enable(true);
        EXPECT_EQ(plugin->Run(Op(name), *doc), -1);
        qw::Trace::Get().Enable(false);
        EXPECT_EQ(qw::Trace::Get().Calls(),
                  (std::vector<std::string>{"PROGRESSPREPARE", "CHECKUNDOOK", "PROGRESSUNPREPARE"}));
        EXPECT_EQ(doc->ReadFrames(0, 300), in);
        EXPECT_EQ(+doc->Rec().dwChanges, 0x12345678u);
        EXPECT_TRUE(doc->HostBytesIntact());
    }
}

// A stop at the k-th step of the host's fade: the host keeps the units that
// it finished, the handler ends its phases, reports the change and returns
// -1 because the fade call came back negative; undo restores everything.
TEST_F(FadeTest, StopAtTheKthStepKeepsTheFinishedUnits) {
    const WORD cb = 32;
    const LONG frames = 200;  // 7 units of 32 frames
    std::vector<int16_t> in = RandomSamples(2 * frames, 11);
    qw::HostOptions opt;
    opt.cbIoBuffer = cb;
    for (const char* name : {"fade-in", "fade-out"})
        for (DWORD k : {1u, 2u, 4u, 7u}) {
            SCOPED_TRACE(testing::Message() << name << " k " << k);
            DWORD snapshotSteps;
            {
                auto probe = MakeDoc(2, in, opt);
                qw::Trace::Get().Clear();
                qw::Trace::Get().Enable(true);
                plugin->Run(Op(name), *probe);
                qw::Trace::Get().Enable(false);
                snapshotSteps = SnapshotSteps();
            }
            auto doc = MakeDoc(2, in, opt);
            doc->Rec().dwChanges = 0;
            qw::Trace::Get().Clear();
            qw::Trace::Get().Enable(true);
            qw::ArmStopAtUpdate(snapshotSteps + k);
            EXPECT_EQ(plugin->Run(Op(name), *doc), -1);
            qw::Trace::Get().Enable(false);
            EXPECT_EQ(+doc->Rec().dwChanges, 3u);
            EXPECT_EQ(qw::Trace::Get().Calls().back(), "FLUSHBUFFER");
            EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
            EXPECT_TRUE(doc->HostBytesIntact());

            const LONG done = std::min<LONG>(frames, (LONG)k * cb);
            std::vector<int16_t> full = DirectFade(name == std::string("fade-in"), in, 2, 0, frames - 1, 2);
            std::vector<int16_t> want = in;
            std::copy(full.begin(), full.begin() + 2 * done, want.begin());
            EXPECT_EQ(doc->ReadFrames(0, frames), want);
            std::string error;
            ASSERT_TRUE(doc->Undo(error)) << error;
            EXPECT_EQ(doc->ReadFrames(0, frames), in);
        }
}

TEST_F(FadeTest, HostFailureIsReportedAsMinusOne) {
    // A selection that runs past the end of the document: the host refuses
    // the fade. The undo snapshot fails first and the host lets it go on.
    std::vector<int16_t> in = RandomSamples(100, 3);
    auto doc = MakeDoc(1, in);
    doc->Select(50, 150, 0);
    doc->Rec().dwChanges = 0;
    EXPECT_EQ(plugin->Run(Op("fade-out"), *doc), -1);
    EXPECT_EQ(messages.size(), 1u);  // the host's report of the failed snapshot
    EXPECT_EQ(+doc->Rec().dwChanges, 3u);
    EXPECT_EQ(doc->ReadFrames(0, 100), in);
    EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
}

}  // namespace
