// Smooth through the real host: the recursive low-pass in double precision,
// its truncation, the channels it touches, undo, progress and stops.
#include <algorithm>
#include <cmath>
#include <random>

#include "tests/support/fixture.h"

namespace {

using qwtest::MakeDoc;
using qwtest::RandomSamples;

class SmoothTest : public qwtest::PluginTest {
protected:
    SHORT Traced(qw::Document& doc) {
        qw::Trace::Get().Clear();
        qw::Trace::Get().Enable(true);
        SHORT r = plugin->Run(Op("smooth"), doc);
        qw::Trace::Get().Enable(false);
        return r;
    }
};

// The filter written out directly: y starts as the first selected sample;
// every later frame's y is the mean of the previous y and the input, and the
// stored value is y with its fraction cut off. Channels: both of a stereo
// document for channel word 2, else the one named; a mono document's only.
std::vector<int16_t> DirectSmooth(std::vector<int16_t> v, WORD channels, LONG first, LONG last, WORD channelSel,
                                  LONG lastFiltered = -1) {
    if (lastFiltered < 0) lastFiltered = last;
    for (WORD c = 0; c < channels; ++c) {
        if (channels == 2 && channelSel != 2 && channelSel != c) continue;
        double y = v[(size_t)first * channels + c];
        for (LONG f = first + 1; f <= lastFiltered; ++f) {
            int16_t& x = v[(size_t)f * channels + c];
            y = (y + x) / 2;
            x = (int16_t)std::trunc(y);
        }
    }
    return v;
}

TEST_F(SmoothTest, RandomSelectionsMatchTheDirectFilter) {
    std::mt19937 rng(31337);
    for (int round = 0; round < 70; ++round) {
        const WORD channels = round % 4 == 0 ? 1 : 2;
        // A mono document is filtered on channel 0 whatever the word says.
        const WORD channelSel = (WORD)(rng() % 3);
        const WORD cb = std::vector<WORD>{4, 64, 1000, 32768}[rng() % 4];
        const LONG length = 1 + (LONG)(rng() % (round < 60 ? 6000 : 120000));
        LONG first = (LONG)(rng() % length), last = (LONG)(rng() % length);
        if (first > last) std::swap(first, last);
        if (round % 9 == 0) last = first;
        SCOPED_TRACE(testing::Message() << "channels " << channels << " sel " << channelSel << " length " << length
                                        << " " << first << ".." << last << " cb " << cb);
        std::vector<int16_t> in = RandomSamples((size_t)length * channels, 900 + round);
        // Long runs of the extremes as well as noise.
        if (round % 5 == 1)
            for (size_t i = 0; i < in.size(); ++i) in[i] = (i / 7) % 2 ? 32767 : -32768;
        qw::HostOptions opt;
        opt.cbIoBuffer = cb;
        auto doc = MakeDoc(channels, in, opt);
        doc->Select(first, last, channelSel);
        doc->Rec().dwChanges = 0x5A5A5A5A;
        ASSERT_EQ(plugin->Run(Op("smooth"), *doc), 0);
        EXPECT_EQ(+doc->Rec().dwChanges, 3u);
        EXPECT_TRUE(doc->HostBytesIntact());
        EXPECT_EQ(doc->OutOfRangeAccesses(), 0u);
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
        ASSERT_EQ(doc->ReadFrames(0, length), DirectSmooth(in, channels, first, last, channelSel));
        EXPECT_EQ(doc->UndoText(), "Smooth");
        std::string error;
        ASSERT_TRUE(doc->Undo(error)) << error;
        ASSERT_EQ(doc->ReadFrames(0, length), in);
    }
}

TEST_F(SmoothTest, KnownSequences) {
    struct Case {
        std::vector<int16_t> in, out;
    };
    const Case cases[] = {
        {{0, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000},
         {0, 500, 750, 875, 937, 968, 984, 992, 996, 998, 999, 999, 999}},
        {{0, -1000, -1000, -1000, -1000, -1000, -1000}, {0, -500, -750, -875, -937, -968, -984}},
        {{-32768, 32767, 32767, 32767, 32767, 32767}, {-32768, 0, 16383, 24575, 28671, 30719}},
        {{1234, 1234, 1234, 1234, 1234}, {1234, 1234, 1234, 1234, 1234}},            // constant stays constant
        {{-32768, -32768, -32768, -32768}, {-32768, -32768, -32768, -32768}},
    };
    for (const Case& c : cases) {
        auto doc = MakeDoc(1, c.in);
        ASSERT_EQ(plugin->Run(Op("smooth"), *doc), 0);
        EXPECT_EQ(doc->ReadFrames(0, (LONG)c.in.size()), c.out);
    }
}

// With one channel of a stereo document selected, the filter is seeded from
// that channel and the other keeps its data; the undo snapshot still takes
// whole frames.
TEST_F(SmoothTest, OneChannelOfAStereoDocument) {
    for (WORD sel : {0, 1}) {
        SCOPED_TRACE(sel);
        std::vector<int16_t> in = {5, 6, 0, 0, 1000, -1000, 1000, -1000, 1000, -1000, 7, 8};
        in[2 + sel] = 2000;  // the seed of the selected channel
        auto doc = MakeDoc(2, in);
        doc->Select(1, 4, sel);
        ASSERT_EQ(Traced(*doc), 0);
        std::vector<int16_t> want = in;
        const int16_t seq[2][3] = {{1500, 1250, 1125}, {500, -250, -625}};
        for (int i = 0; i < 3; ++i) want[2 * (2 + i) + sel] = seq[sel][i];
        EXPECT_EQ(doc->ReadFrames(0, 6), want);
        const auto& ev = qw::Trace::Get().Events();
        for (const auto& e : ev) {
            if (e.call == "CHECKUNDOOK") {
                EXPECT_EQ(e.args.back(), 8);
            }
            // Nothing outside the selection and no other channel is read or written.
            if (e.call == "GETSAMPLEVALUE16" || e.call == "SETSAMPLEVALUE16") {
                EXPECT_EQ(e.args[1], sel) << e.call;
                EXPECT_GE(e.args[0], 1) << e.call;
                EXPECT_LE(e.args[0], 4) << e.call;
            }
            // The first selected frame seeds the filter and is never written.
            if (e.call == "SETSAMPLEVALUE16") {
                EXPECT_NE(e.args[0], 1);
            }
        }
    }
}

TEST_F(SmoothTest, OneFrameChangesNothingButRunsTheWholeFrame) {
    std::vector<int16_t> in = RandomSamples(2 * 10, 17);
    auto doc = MakeDoc(2, in);
    doc->Select(4, 4, 2);
    doc->Rec().dwChanges = 0;
    ASSERT_EQ(Traced(*doc), 0);
    EXPECT_EQ(doc->ReadFrames(0, 10), in);
    EXPECT_EQ(+doc->Rec().dwChanges, 3u);
    auto calls = qw::Trace::Get().Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SETSAMPLEVALUE16"), 0);
    EXPECT_EQ(calls.back(), "FLUSHBUFFER");
    EXPECT_EQ(doc->UndoText(), "Smooth");
}

TEST_F(SmoothTest, UndoRefusedChangesNothing) {
    std::vector<int16_t> in = RandomSamples(2 * 300, 8);
    qw::HostOptions opt;
    opt.undo = qw::UndoPolicy::Refuse;
    auto doc = MakeDoc(2, in, opt);
    doc->Rec().dwChanges = 0x12345678;
    EXPECT_EQ(Traced(*doc), -1);
    EXPECT_EQ(qw::Trace::Get().Calls(),
              (std::vector<std::string>{"PROGRESSPREPARE", "CHECKUNDOOK", "PROGRESSUNPREPARE"}));
    EXPECT_EQ(doc->ReadFrames(0, 300), in);
    EXPECT_EQ(+doc->Rec().dwChanges, 0x12345678u);
}

// The operation's phase: caption "Smooth", count / cbIoBuffer steps, of which
// the pass takes one every cbIoBuffer filtered frames (the seed frame is not
// counted), then the ending with the flush.
TEST_F(SmoothTest, ProgressPhase) {
    struct Case {
        LONG frames;
        WORD cb;
        int64_t total, steps;
    };
    const Case cases[] = {{400, 100, 4, 3}, {401, 100, 4, 4}, {450, 100, 4, 4}, {99, 100, 0, 0}, {3001, 4, 750, 750}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, cb " << c.cb);
        qw::HostOptions opt;
        opt.cbIoBuffer = c.cb;
        auto doc = MakeDoc(1, RandomSamples(c.frames + 5, 2), opt);
        doc->Select(5, 5 + c.frames - 1, 0);
        ASSERT_EQ(Traced(*doc), 0);
        const auto& ev = qw::Trace::Get().Events();
        size_t text = 0;
        while (text < ev.size() && ev[text].call != "QWSETUNDOTEXT") ++text;
        ASSERT_LT(text, ev.size());
        size_t phase = text;
        while (phase < ev.size() && ev[phase].call != "PROGRESSINITEX") ++phase;
        ASSERT_LT(phase, ev.size());
        EXPECT_EQ(ev[phase].text, "Smooth");
        EXPECT_EQ(ev[phase].args.back(), c.total);
        std::vector<std::string> tail;
        int64_t steps = 0;
        for (size_t i = phase; i < ev.size(); ++i) {
            if (ev[i].call == "PROGRESSUPDATEEX") {
                EXPECT_EQ(ev[i].args.at(1), ++steps);
            }
            if (ev[i].call.rfind("PROGRESS", 0) == 0 || ev[i].call == "FLUSHBUFFER") tail.push_back(ev[i].call);
        }
        EXPECT_EQ(steps, c.steps);
        tail.erase(tail.begin(), tail.end() - 3);
        EXPECT_EQ(tail, (std::vector<std::string>{"PROGRESSEND", "PROGRESSUNPREPARE", "FLUSHBUFFER"}));
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    }
}

// A stop at the k-th step: it comes after frame first + k x cbIoBuffer has
// been written, so the frames up to it are filtered and the rest keep their
// data; the handler ends normally and undo restores everything.
TEST_F(SmoothTest, StopAtTheKthStepKeepsTheCurrentFrame) {
    const WORD cb = 16;
    const LONG length = 300, first = 7, last = 270;
    std::vector<int16_t> in = RandomSamples(2 * length, 19);
    qw::HostOptions opt;
    opt.cbIoBuffer = cb;
    for (WORD sel : {1, 2})
        for (DWORD k : {1u, 3u, 8u, 16u}) {
            SCOPED_TRACE(testing::Message() << "sel " << sel << " k " << k);
            DWORD snapshotSteps = 0;
            {
                auto probe = MakeDoc(2, in, opt);
                probe->Select(first, last, sel);
                Traced(*probe);
                for (const auto& e : qw::Trace::Get().Events()) {
                    if (e.call == "QWSETUNDOTEXT") break;
                    if (e.call == "PROGRESSUPDATEEX") ++snapshotSteps;
                }
            }
            auto doc = MakeDoc(2, in, opt);
            doc->Select(first, last, sel);
            doc->Rec().dwChanges = 0;
            qw::ArmStopAtUpdate(snapshotSteps + k);
            EXPECT_EQ(Traced(*doc), 0);
            EXPECT_EQ(+doc->Rec().dwChanges, 3u);
            EXPECT_EQ(qw::Trace::Get().Calls().back(), "FLUSHBUFFER");
            EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
            EXPECT_EQ(doc->ReadFrames(0, length), DirectSmooth(in, 2, first, last, sel, first + (LONG)k * cb));
            std::string error;
            ASSERT_TRUE(doc->Undo(error)) << error;
            EXPECT_EQ(doc->ReadFrames(0, length), in);
        }
}

}  // namespace
