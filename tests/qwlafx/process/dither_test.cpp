// Dither to 8 Bit through the real host: the depth from the dialog, the
// triangular noise for a given tick count, the 8-bit grid, the document
// becoming 8-bit, undo and stops.
#include <algorithm>
#include <random>

#include "tests/support/param_dialog.h"
#include "process/process.h"

namespace {

using qwtest::MakeDoc;
using qwtest::RandomSamples;
using qwtest::FixedTicks;
using qwtest::Sets;

class DitherTest : public qwtest::ParamTest {};

// The generator and the pass written out plainly: per sample two draws of
// (state >> 16 & 0x7FFF) * A >> 15, the noise first - A plus second, the sum
// clipped and brought to the nearest multiple of 256 (halves up), never
// above 32512.
struct Generator {
    uint32_t state;
    uint32_t Draw(uint32_t n) {
        state = state * 214013u + 2531011u;
        return ((state >> 16) & 0x7FFF) * n >> 15;
    }
};

int Amplitude(int depth) { return (depth <= 100 ? depth : 3 * depth - 200) * 256 / 100; }

int16_t Nearest8Bit(int v) {
    int q = (int)std::floor((v + 128) / 256.0) * 256;
    return (int16_t)std::min(q, 32512);
}

std::vector<int16_t> DirectDither(std::vector<int16_t> v, WORD channels, LONG first, LONG last, WORD channelSel,
                                  int depth, uint32_t seed) {
    Generator g{seed};
    const int a = Amplitude(depth);
    for (LONG f = first; f <= last; ++f)
        for (WORD c = 0; c < channels; ++c) {
            if (channels == 2 && channelSel != 2 && channelSel != c) continue;
            int16_t& x = v[(size_t)f * channels + c];
            int t1 = (int)g.Draw((uint32_t)a) - a;
            int t2 = (int)g.Draw((uint32_t)a);
            x = Nearest8Bit(std::clamp(x + t1 + t2, -32768, 32767));
        }
    return v;
}


// Random documents, selections, channel choices, depths, tick counts and
// buffer sizes against the plain computation; the document ends 8-bit and
// undo brings back both the samples and the width.
TEST_F(DitherTest, DithersAsComputedDirectly) {
    std::mt19937 rng(77);
    const std::vector<std::pair<std::optional<std::string>, int>> depths = {
        {std::nullopt, 150}, {"1", 100}, {"0.01", 1}, {"2", 200}, {"1.01", 101}, {"0.5", 50}};
    for (int round = 0; round < 48; ++round) {
        const WORD channels = round % 4 == 0 ? 1 : 2;
        const WORD sel = channels == 1 ? 0 : (WORD)(round % 3);
        const WORD cb = std::vector<WORD>{4, 100, 32768}[rng() % 3];
        const LONG length = 1 + (LONG)(rng() % 4000);
        LONG first = (LONG)(rng() % length), last = (LONG)(rng() % length);
        if (first > last) std::swap(first, last);
        if (round % 8 == 1) last = first;
        const auto& [typed, depth] = depths[(size_t)round % depths.size()];
        FixedTicks() = (DWORD)rng();
        SCOPED_TRACE(testing::Message() << "channels " << channels << " sel " << sel << " cb " << cb << " length "
                                        << length << " " << first << ".." << last << " depth " << depth << " ticks "
                                        << FixedTicks());

        std::vector<int16_t> in = RandomSamples((size_t)length * channels, (uint32_t)round);
        qw::HostOptions opt;
        opt.cbIoBuffer = cb;
        auto doc = MakeDoc(channels, in, opt);
        doc->Select(first, last, sel);
        doc->Rec().dwChanges = 0x5A5A5A5A;
        Sets sets;
        if (typed) sets.push_back({"Dither depth", *typed});
        qw::Trace::Get().Clear();
        qw::Trace::Get().Enable(true);
        ASSERT_EQ(RunDialog("dither-to-8-bit", *doc, sets), 0) << outcome.error;
        qw::Trace::Get().Enable(false);
        EXPECT_EQ(+Record<DITHERPARAMS>().wDepth, depth);
        EXPECT_EQ(+doc->Rec().wBitsPerSample, 8);
        EXPECT_EQ(+doc->Rec().dwChanges, 7u);
        EXPECT_TRUE(doc->HostBytesIntact());
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
        std::vector<int16_t> want = DirectDither(in, channels, first, last, sel, depth, FixedTicks());
        ASSERT_EQ(doc->ReadFrames(0, length), want);

        // The pass's phase counts frames and moves every cbIoBuffer frames.
        const auto& ev = qw::Trace::Get().Events();
        size_t phase = qwtest::FindEvent(ev, "PROGRESSINITEX", qwtest::FindEvent(ev, "QWSETUNDOTEXT"));
        ASSERT_LT(phase, ev.size());
        EXPECT_EQ(ev[phase].text, "Dither to 8 Bit");
        EXPECT_EQ(ev[phase].args.back(), last - first);
        std::vector<int64_t> positions, expected;
        for (size_t i = phase; i < ev.size(); ++i)
            if (ev[i].call == "PROGRESSUPDATEEX") positions.push_back(ev[i].args.at(ev[i].args.size() - 2));
        for (LONG p = cb; p <= last - first + 1; p += cb) expected.push_back(p);
        EXPECT_EQ(positions, expected);

        EXPECT_EQ(doc->UndoText(), "Dither to 8 Bit");
        std::string error;
        ASSERT_TRUE(doc->Undo(error)) << error;
        EXPECT_EQ(+doc->Rec().wBitsPerSample, 16);
        ASSERT_EQ(doc->ReadFrames(0, length), in);
    }
}

// The grid and the noise's reach over every input value at the extreme
// depths: each output a multiple of 256, within A + 128 of the input below
// the top, and 32512 at most.
TEST_F(DitherTest, EveryValueLandsOnTheGrid) {
    std::vector<int16_t> in(65536);
    for (int i = 0; i < 65536; ++i) in[(size_t)i] = (int16_t)(i - 32768);
    for (auto [typed, depth] : {std::pair<const char*, int>{"0.01", 1}, {"2", 200}}) {
        SCOPED_TRACE(depth);
        auto doc = MakeDoc(1, in);
        ASSERT_EQ(RunDialog("dither-to-8-bit", *doc, {{"Dither depth", typed}}), 0);
        std::vector<int16_t> out = doc->ReadFrames(0, 65536);
        ASSERT_EQ(out, DirectDither(in, 1, 0, 65535, 0, depth, FixedTicks()));
        const int a = Amplitude(depth);
        for (int i = 0; i < 65536; ++i) {
            ASSERT_EQ(out[(size_t)i] % 256, 0) << in[(size_t)i];
            ASSERT_LE(out[(size_t)i], 32512);
            if (in[(size_t)i] < 32512 - a) {
                ASSERT_LE(std::abs(out[(size_t)i] - in[(size_t)i]), a + 128) << in[(size_t)i];
            }
        }
    }
    // With depth 0.01 the noise is -2..0: a value in the middle of the grid
    // goes up or down as the quantiser says.
    std::vector<int16_t> edges = {127, 128, 130, -128, -126, -129, 32767, 32640, -32768, -32640};
    auto doc = MakeDoc(1, edges);
    ASSERT_EQ(RunDialog("dither-to-8-bit", *doc, {{"Dither depth", "0.01"}}), 0);
    EXPECT_EQ(doc->ReadFrames(0, 10), DirectDither(edges, 1, 0, 9, 0, 1, FixedTicks()));
    std::vector<int16_t> out = doc->ReadFrames(0, 10);
    EXPECT_EQ(out[0], 0);       // 125..127
    EXPECT_EQ(out[2], 256);     // 128..130
    EXPECT_EQ(out[6], 32512);   // the top stays at 32512
    EXPECT_EQ(out[7], 32512);
    EXPECT_EQ(out[8], -32768);  // -32770..-32768 clipped
    EXPECT_EQ(out[5], -256);    // -131..-129
}

// The seed is the tick count at the start: the same count repeats a run,
// another one does not.
TEST_F(DitherTest, TheTickCountSeedsTheNoise) {
    std::vector<int16_t> in = RandomSamples(2 * 2000, 5);
    auto run = [&](DWORD ticks) {
        FixedTicks() = ticks;
        auto doc = MakeDoc(2, in);
        EXPECT_EQ(RunDialog("dither-to-8-bit", *doc), 0);
        return doc->ReadFrames(0, 2000);
    };
    std::vector<int16_t> a = run(1000), b = run(1000), c = run(1001);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a, DirectDither(in, 2, 0, 1999, 2, 150, 1000));
}

TEST_F(DitherTest, DialogAsTheHostSeesIt) {
    auto doc = MakeDoc(2, RandomSamples(2 * 50, 6));
    qw::DialogDescription d = Describe("dither-to-8-bit", *doc);
    EXPECT_EQ(d.title, "Dither to 8 Bit");
    EXPECT_EQ(d.format, "%u");
    ASSERT_EQ(d.fields.size(), 1u);
    EXPECT_EQ(d.fields[0].name, "Dither depth");
    EXPECT_EQ(d.fields[0].range, "0.01 - 2.00 bits");
    EXPECT_EQ(d.fields[0].value, "1.50");
    ASSERT_EQ(d.builtIn.size(), 1u);
    EXPECT_EQ(d.builtIn[0].name, "");

    struct Entry {
        std::string typed;
        WORD stored;       // after validation
        std::string read;  // what the read step showed again
    };
    const std::vector<Entry> entries = {
        {"1.5", 150, "1.50"},    {"0.004", 1, "0.00"}, {"2.5", 200, "2.50"},
        {"-1", 200, "654.36"},   // -100 held as 65436
        {"0.29", 28, "0.28"},    // 28.999... truncated
        {"0.05", 5, "0.05"},     {"2", 200, "2.00"},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.typed);
        qw::Trace::Get().Clear();
        qw::Trace::Get().Enable(true);
        EXPECT_EQ(+Capture<DITHERPARAMS>("dither-to-8-bit", *doc, {{"Dither depth", e.typed}}).wDepth, e.stored)
            << outcome.error;
        qw::Trace::Get().Enable(false);
        EXPECT_TRUE(qwtest::DialogWrote(100, e.read));
        char shown[20];
        std::snprintf(shown, sizeof shown, "%d.%02d", e.stored / 100, e.stored % 100);
        EXPECT_EQ(Shown("Dither depth"), shown);
    }
    for (const char* bad : {"abc", "", "1,5"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(RunDialog("dither-to-8-bit", *doc, {{"Dither depth", bad}}), -1);
        EXPECT_TRUE(outcome.usageError) << outcome.error;
        EXPECT_EQ(+doc->Rec().wBitsPerSample, 16);
    }

    // Stored depths: clamped when shown, and kept exactly when their text
    // would not parse back to them.
    for (auto [values, depth, shown] : {std::tuple<const char*, WORD, const char*>{"0", 1, "0.01"},
                                        {"65535", 200, "2.00"}, {"5", 5, "0.05"}, {"29", 29, "0.29"},
                                        {"113", 113, "1.13"}, {"116", 116, "1.16"}}) {
        SCOPED_TRACE(values);
        AddUserPreset("Dither to 8 Bit", "Mine", values);
        EXPECT_EQ(+Capture<DITHERPARAMS>("dither-to-8-bit", *doc, {}, "Mine").wDepth, depth);
        EXPECT_EQ(Shown("Dither depth"), shown);
    }

    qw::SetNumberSeparators(',', '.');
    EXPECT_EQ(+Capture<DITHERPARAMS>("dither-to-8-bit", *doc, {{"Dither depth", "1,25"}}).wDepth, 125);
    EXPECT_EQ(Shown("Dither depth"), "1,25");
}

// A stop part way: the frames before it dithered, the rest untouched, the
// width still 16, the result 1; the host is told that samples changed.
TEST_F(DitherTest, StopPartWay) {
    const WORD cb = 32;
    const LONG frames = 300;
    std::vector<int16_t> in = RandomSamples(2 * frames, 7);
    for (DWORD k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        qw::HostOptions opt;
        opt.cbIoBuffer = cb;
        opt.undo = qw::UndoPolicy::Skip;  // the pass's updates are the only ones
        auto doc = MakeDoc(2, in, opt);
        doc->Rec().dwChanges = 0;
        qw::ArmStopAtUpdate(k);
        ASSERT_EQ(RunDialog("dither-to-8-bit", *doc), 1);
        EXPECT_EQ(+doc->Rec().wBitsPerSample, 16);
        EXPECT_EQ(+doc->Rec().dwChanges, 3u);
        std::vector<int16_t> want = DirectDither(in, 2, 0, (LONG)(k * cb) - 1, 2, 150, FixedTicks());
        EXPECT_EQ(doc->ReadFrames(0, frames), want);
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    }
}

TEST_F(DitherTest, CancelAndRefusedUndoChangeNothing) {
    std::vector<int16_t> in = RandomSamples(2 * 100, 8);
    for (bool cancel : {true, false}) {
        qw::HostOptions opt;
        if (!cancel) opt.undo = qw::UndoPolicy::Refuse;
        auto doc = MakeDoc(2, in, opt);
        doc->Rec().dwChanges = 0x12345678;
        EXPECT_EQ(RunDialog("dither-to-8-bit", *doc, {}, {}, cancel), -1);
        EXPECT_EQ(doc->ReadFrames(0, 100), in);
        EXPECT_EQ(+doc->Rec().wBitsPerSample, 16);
        EXPECT_EQ(+doc->Rec().dwChanges, 0x12345678u);
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    }
}

}  // namespace
