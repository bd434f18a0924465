// Normalize through the real host: the level scan over the working data file
// in loads of cbIoBuffer bytes, the host's scaling, undo, progress, stops and
// failures of the file access.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>

#include "tests/support/fixture.h"
#include "host/qwlkrn.h"
#include "qwlkrn/messages.h"
#include "win16/faults.h"
#include "win16/win16.h"

namespace {

using qwtest::MakeDoc;

constexpr DWORD kUntouched = 0x5A5A5A5A;

bool Selected(WORD channels, WORD channelSel, int c) { return channels == 1 || channelSel == 2 || channelSel == c; }

int Magnitude(int16_t v) { return v == -32768 ? 32767 : std::abs((int)v); }

// What Normalize must leave, computed directly: the peak magnitude of the
// selected channels of the selected frames, no change at peak 32766, else
// every selected sample x becomes x * 32767 / (peak + 1), truncated toward
// zero. divisor is 0 when nothing is scaled.
std::vector<int16_t> Direct(std::vector<int16_t> v, WORD channels, LONG first, LONG last, WORD channelSel,
                            int64_t& divisor) {
    int peak = 0;
    for (LONG f = first; f <= last; ++f)
        for (int c = 0; c < channels; ++c)
            if (Selected(channels, channelSel, c)) peak = std::max(peak, Magnitude(v[f * channels + c]));
    divisor = peak + 1;
    if (divisor == 32767) {
        divisor = 0;
        return v;
    }
    for (LONG f = first; f <= last; ++f)
        for (int c = 0; c < channels; ++c)
            if (Selected(channels, channelSel, c)) {
                int16_t& x = v[f * channels + c];
                x = (int16_t)std::clamp<int64_t>((int64_t)x * 32767 / divisor, -32768, 32767);
            }
    return v;
}

class NormalizeTest : public qwtest::PluginTest {
protected:
    // The progress steps that the undo snapshot takes for this document and
    // selection, found on a copy.
    DWORD SnapshotSteps(WORD channels, const std::vector<int16_t>& in, const qw::HostOptions& opt, LONG first,
                        LONG last, WORD sel) {
        auto probe = MakeDoc(channels, in, opt);
        probe->Select(first, last, sel);
        qw::Trace::Get().Clear();
        qw::Trace::Get().Enable(true);
        plugin->Run(Op("normalize"), *probe);
        qw::Trace::Get().Enable(false);
        DWORD n = 0;
        for (const auto& e : qw::Trace::Get().Events()) {
            if (e.call == "QWSETUNDOTEXT") break;
            if (e.call == "PROGRESSUPDATEEX") ++n;
        }
        qw::Trace::Get().Clear();
        return n;
    }
};

// Random documents and selections much larger than the I/O buffer, on mono
// and stereo and every channel selection; loud values lie just outside the
// selection and in the channel left out, so that a scan of the wrong bytes
// shows.
TEST_F(NormalizeTest, MatchesADirectComputation) {
    uint32_t base = 20240601;
    if (const char* s = std::getenv("QW_NORMALIZE_SEED")) base = (uint32_t)std::strtoul(s, nullptr, 10);
    int cases = 300;
    if (const char* s = std::getenv("QW_NORMALIZE_CASES")) cases = std::atoi(s);
    std::printf("Normalize cases from seed %u (QW_NORMALIZE_SEED)\n", base);
    const WORD buffers[] = {4, 8, 12, 16, 36, 64, 100, 256, 1000, 4096, 32768};
    for (int n = 0; n < cases; ++n) {
        const uint32_t seed = base + (uint32_t)n;
        SCOPED_TRACE(testing::Message() << "replay: QW_NORMALIZE_SEED=" << seed << " QW_NORMALIZE_CASES=1");
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const WORD channels = (WORD)pick(1, 2);
        const WORD sel = channels == 2 ? (WORD)pick(0, 2) : 0;
        const WORD cb = buffers[pick(0, (int)std::size(buffers) - 1)];
        const LONG frames = pick(1, std::min(60000, std::max(64, 50 * cb / (2 * channels))));
        const LONG first = pick(0, 3) == 0 ? 0 : pick(0, frames - 1);
        const LONG last = pick(0, 3) == 0 ? frames - 1 : pick(first, frames - 1);
        const int amplitude = std::array<int, 6>{0, 1, 1000, 32766, 32767, 32768}[pick(0, 5)];
        std::vector<int16_t> in((size_t)frames * channels);
        for (auto& x : in) x = (int16_t)std::clamp(pick(-amplitude, amplitude), -32768, 32767);
        // Loud values where the scan must not look.
        if (first > 0) in[(first - 1) * channels] = -32768;
        if (last + 1 < frames) in[(last + 1) * channels + channels - 1] = 32767;
        if (channels == 2 && sel != 2)
            for (LONG f = first; f <= last; f += pick(1, 50)) in[f * 2 + (1 - sel)] = -32768;

        qw::HostOptions opt;
        opt.cbIoBuffer = cb;
        auto doc = MakeDoc(channels, in, opt);
        doc->Select(first, last, sel);
        doc->Rec().dwChanges = kUntouched;
        ASSERT_EQ(plugin->Run(Op("normalize"), *doc), 0);
        int64_t divisor = 0;
        std::vector<int16_t> want = Direct(in, channels, first, last, sel, divisor);
        ASSERT_EQ(doc->ReadFrames(0, frames), want) << "divisor " << divisor;
        EXPECT_EQ(+doc->Rec().dwChanges, divisor ? 3u : kUntouched);
        EXPECT_TRUE(doc->HostBytesIntact());
        EXPECT_EQ(doc->UndoText(), "Normalize");
        std::string error;
        ASSERT_TRUE(doc->Undo(error)) << error;
        ASSERT_EQ(doc->ReadFrames(0, frames), in);
    }
    EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    ExpectNothingLeftOpen();
}

// The peak cases: the divisor that the host is handed, or no scaling pass.
TEST_F(NormalizeTest, PeakCases) {
    struct Case {
        const char* what;
        std::vector<int16_t> values;  // mono, the whole selection
        int64_t divisor;              // 0: no scaling pass
    };
    const Case cases[] = {
        {"silence", {0, 0, 0, 0, 0}, 1},
        {"peak 32766", {32766, -5, 100}, 0},
        {"peak -32766", {-32766, 5, 100}, 0},
        {"peak 32767", {32767, -5, 100}, 32768},
        {"peak -32767", {-32767, 5, 100}, 32768},
        {"-32768 anywhere", {3, -32768, 100}, 32768},
        {"only -32768", {-32768, -32768}, 32768},
        {"only 32767", {32767, 32767}, 32768},
        {"a quiet selection", {-3, 2, 1}, 4},
        {"one value", {-1000}, 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qw::HostOptions opt;
        opt.cbIoBuffer = 4;
        auto doc = MakeDoc(1, c.values, opt);
        doc->Rec().dwChanges = kUntouched;
        qw::Trace::Get().Clear();
        qw::Trace::Get().Enable(true);
        ASSERT_EQ(plugin->Run(Op("normalize"), *doc), 0);
        qw::Trace::Get().Enable(false);
        std::vector<std::vector<int64_t>> modify;
        for (const auto& e : qw::Trace::Get().Events())
            if (e.call == "SAMPLEMODIFY") modify.push_back(std::vector<int64_t>(e.args.end() - 6, e.args.end()));
        const LONG n = (LONG)c.values.size();
        int64_t divisor = 0;
        EXPECT_EQ(doc->ReadFrames(0, n), Direct(c.values, 1, 0, n - 1, 0, divisor));
        EXPECT_EQ(divisor, c.divisor);
        if (c.divisor == 0) {
            EXPECT_TRUE(modify.empty());
            EXPECT_EQ(+doc->Rec().dwChanges, kUntouched);
        } else {
            ASSERT_EQ(modify.size(), 1u);
            EXPECT_EQ(modify[0], (std::vector<int64_t>{SM_SCALE, 0, n, 0, 32767, c.divisor}));
            EXPECT_EQ(+doc->Rec().dwChanges, 3u);
        }
    }
    // The extremes after scaling by 32767 / 32768: one step toward zero.
    auto doc = MakeDoc(1, {32767, -32768, -32767, 1, -1});
    ASSERT_EQ(plugin->Run(Op("normalize"), *doc), 0);
    EXPECT_EQ(doc->ReadFrames(0, 5), (std::vector<int16_t>{32766, -32767, -32766, 0, 0}));
    EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
}

// One channel of a stereo document decides the peak and is the only one
// scaled; on a mono document every value counts.
TEST_F(NormalizeTest, OneChannelOfStereo) {
    // Left peaks at 100, right at 16383.
    std::vector<int16_t> in;
    for (int f = 0; f < 3000; ++f) {
        in.push_back((int16_t)(f % 201 - 100));
        in.push_back((int16_t)(f == 2000 ? -16383 : f % 7));
    }
    qw::HostOptions opt;
    opt.cbIoBuffer = 64;
    for (WORD sel : {0, 1}) {
        SCOPED_TRACE(sel);
        auto doc = MakeDoc(2, in, opt);
        doc->Select(0, 2999, sel);
        ASSERT_EQ(plugin->Run(Op("normalize"), *doc), 0);
        std::vector<int16_t> out = doc->ReadFrames(0, 3000);
        for (int f = 0; f < 3000; ++f) {
            int16_t l = in[2 * f], r = in[2 * f + 1];
            if (sel == 0) {
                ASSERT_EQ(out[2 * f], (int16_t)(l * 32767 / 101));
                ASSERT_EQ(out[2 * f + 1], r);
            } else {
                ASSERT_EQ(out[2 * f], l);
                ASSERT_EQ(out[2 * f + 1], (int16_t)(r * 32767 / 16384));
            }
        }
    }
}

// The phases, captions and step counts as the host sees them, and the
// buffer flushes around the direct file access.
TEST_F(NormalizeTest, AsTheHostSeesIt) {
    struct Case {
        LONG frames;  // stereo, both channels
        WORD cb;
        DWORD loads;  // buffer loads of the scan
    };
    // 450 frames are 1800 bytes: 18 loads of 100 bytes; 20 frames fit in one load.
    for (Case c : {Case{450, 100, 18}, Case{20, 100, 1}, Case{25, 100, 1}, Case{26, 100, 2}}) {
        SCOPED_TRACE(c.frames);
        qw::HostOptions opt;
        opt.cbIoBuffer = c.cb;
        std::vector<int16_t> in((size_t)c.frames * 2, 1000);
        auto doc = MakeDoc(2, in, opt);
        qw::Trace::Get().Clear();
        qw::Trace::Get().Enable(true);
        ASSERT_EQ(plugin->Run(Op("normalize"), *doc), 0);
        qw::Trace::Get().Enable(false);
        const auto& ev = qw::Trace::Get().Events();
        auto find = [&](const std::string& call, size_t from) {
            for (size_t i = from; i < ev.size(); ++i)
                if (ev[i].call == call) return i;
            return ev.size();
        };
        size_t undoText = find("QWSETUNDOTEXT", 0);
        ASSERT_LT(undoText, ev.size());
        EXPECT_EQ(ev[undoText].text, "Normalize");
        size_t flush = find("FLUSHBUFFER", undoText);
        size_t scan = find("PROGRESSINITEX", undoText);
        ASSERT_LT(flush, scan);
        ASSERT_LT(scan, ev.size());
        EXPECT_EQ(ev[scan].text, "Scanning Levels");
        EXPECT_EQ(ev[scan].args.back(), c.frames / c.cb);
        // The scan's own announcement keeps the caption: loads + 1 steps
        // (bytes / cbIoBuffer + 1).
        size_t announce = find("PROGRESSINITEX", scan + 1);
        ASSERT_LT(announce, ev.size());
        EXPECT_EQ(ev[announce].text, "");
        EXPECT_EQ(ev[announce].args.back(), c.frames * 4 / c.cb + 1);
        size_t scanEnd = find("PROGRESSEND", announce);
        std::vector<int64_t> positions;
        for (size_t i = announce; i < scanEnd; ++i)
            if (ev[i].call == "PROGRESSUPDATEEX") positions.push_back(ev[i].args.at(1));
        std::vector<int64_t> want(c.loads);
        for (DWORD i = 0; i < c.loads; ++i) want[i] = i + 1;
        EXPECT_EQ(positions, want);
        size_t scale = find("PROGRESSINITEX", scanEnd);
        ASSERT_LT(scale, ev.size());
        EXPECT_EQ(ev[scale].text, "Normalize");
        EXPECT_EQ(ev[scale].args.back(), c.frames / c.cb);
        size_t modify = find("SAMPLEMODIFY", scale);
        ASSERT_LT(modify, ev.size());
        EXPECT_EQ(std::vector<int64_t>(ev[modify].args.end() - 6, ev[modify].args.end()),
                  (std::vector<int64_t>{SM_SCALE, 0, c.frames, 2, 32767, 1001}));
        std::vector<std::string> tail;
        for (size_t i = find("PROGRESSEND", modify); i < ev.size(); ++i) tail.push_back(ev[i].call);
        EXPECT_EQ(tail, (std::vector<std::string>{"PROGRESSEND", "PROGRESSUNPREPARE", "FLUSHBUFFER"}));
    }
    EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    ExpectNothingLeftOpen();
}

// Changes still in the host's buffer are in the file before the scan reads
// it, and the host's view afterwards shows the scaled data.
TEST_F(NormalizeTest, SeesTheHostBufferAndLeavesItCurrent) {
    qw::HostOptions opt;
    opt.cbIoBuffer = 16;
    std::vector<int16_t> in(2 * 500, 10);
    auto doc = MakeDoc(2, in, opt);
    ASSERT_EQ(doc->GetSample(300, 1, 0), 10);  // the host buffers this part
    ASSERT_EQ(doc->SetSample(300, 1, -20000), 0);
    ASSERT_EQ(plugin->Run(Op("normalize"), *doc), 0);
    EXPECT_EQ(doc->GetSample(300, 1, 0), (int16_t)(-20000 * 32767 / 20001));
    EXPECT_EQ(doc->GetSample(301, 0, 0), (int16_t)(10 * 32767 / 20001));
}

// A stop during the scan ends the operation with -1 and no change; a stop
// during the scaling keeps what the host had scaled and reports success.
TEST_F(NormalizeTest, Stops) {
    const WORD cb = 16;
    const LONG frames = 100;  // stereo: 400 bytes, 25 loads; 7 units of the scaling
    std::vector<int16_t> in = qwtest::RandomSamples(2 * frames, 12);
    for (auto& x : in) x = (int16_t)(x / 4);
    qw::HostOptions opt;
    opt.cbIoBuffer = cb;
    const DWORD snapshot = SnapshotSteps(2, in, opt, 0, frames - 1, 2);
    ASSERT_GT(snapshot, 0u);
    int64_t divisor = 0;
    std::vector<int16_t> scaled = Direct(in, 2, 0, frames - 1, 2, divisor);
    ASSERT_NE(divisor, 0);
    for (DWORD k : {1u, 2u, 13u, 25u}) {
        SCOPED_TRACE(testing::Message() << "scan step " << k);
        auto doc = MakeDoc(2, in, opt);
        doc->Rec().dwChanges = kUntouched;
        qw::ArmStopAtUpdate(snapshot + k);
        EXPECT_EQ(plugin->Run(Op("normalize"), *doc), -1);
        EXPECT_EQ(doc->ReadFrames(0, frames), in);
        EXPECT_EQ(+doc->Rec().dwChanges, kUntouched);
        doc.reset();  // its own blocks go with it
        ExpectNothingLeftOpen();
    }
    for (DWORD k : {1u, 3u, 7u}) {
        SCOPED_TRACE(testing::Message() << "scaling step " << k);
        auto doc = MakeDoc(2, in, opt);
        qw::ArmStopAtUpdate(snapshot + 25 + k);
        EXPECT_EQ(plugin->Run(Op("normalize"), *doc), 0);
        EXPECT_EQ(+doc->Rec().dwChanges, 3u);
        const LONG done = std::min<LONG>(frames, (LONG)k * cb);
        std::vector<int16_t> want = in;
        std::copy(scaled.begin(), scaled.begin() + 2 * done, want.begin());
        EXPECT_EQ(doc->ReadFrames(0, frames), want);
        std::string error;
        ASSERT_TRUE(doc->Undo(error)) << error;
        EXPECT_EQ(doc->ReadFrames(0, frames), in);
        doc.reset();  // its own blocks go with it
        ExpectNothingLeftOpen();
    }
    EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
}

// The working data file does not open, a read fails or comes back short:
// the operation ends with -1, nothing changed, dwChanges untouched and the
// file closed again.
TEST_F(NormalizeTest, FileFailuresChangeNothing) {
    struct Case {
        WIN16FAULT fault;
        DWORD n;
    };
    const Case cases[] = {{FAULT_OPENFILE, 1}, {FAULT_LREAD, 1},       {FAULT_LREAD, 7},
                          {FAULT_LREAD, 25},   {FAULT_LREAD_SHORT, 1}, {FAULT_LREAD_SHORT, 25}};
    std::vector<int16_t> in = qwtest::RandomSamples(2 * 100, 13);
    for (auto& x : in) x = (int16_t)(x / 4);
    qw::HostOptions opt;
    opt.cbIoBuffer = 16;  // 25 loads
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fault " << c.fault << " at call " << c.n);
        auto doc = MakeDoc(2, in, opt);
        doc->Rec().dwChanges = kUntouched;
        ArmWin16Fault(c.fault, c.n);
        EXPECT_EQ(plugin->Run(Op("normalize"), *doc), -1);
        EXPECT_EQ(Win16FaultCalls(c.fault), std::max<DWORD>(c.n, 1));  // it struck, and nothing more was read
        DisarmWin16Faults();
        EXPECT_EQ(doc->ReadFrames(0, 100), in);
        EXPECT_EQ(+doc->Rec().dwChanges, kUntouched);
        EXPECT_TRUE(doc->HostBytesIntact());
        doc.reset();  // its own blocks go with it
        ExpectNothingLeftOpen();
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
}

TEST_F(NormalizeTest, UndoRefusedChangesNothing) {
    qw::HostOptions opt;
    opt.undo = qw::UndoPolicy::Refuse;
    std::vector<int16_t> in = {1, 2, 3, 4};
    auto doc = MakeDoc(1, in, opt);
    doc->Rec().dwChanges = kUntouched;
    qw::Trace::Get().Enable(true);
    EXPECT_EQ(plugin->Run(Op("normalize"), *doc), -1);
    qw::Trace::Get().Enable(false);
    EXPECT_EQ(qw::Trace::Get().Calls(), (std::vector<std::string>{"PROGRESSPREPARE", "CHECKUNDOOK", "PROGRESSUNPREPARE"}));
    EXPECT_EQ(doc->ReadFrames(0, 4), in);
    EXPECT_EQ(+doc->Rec().dwChanges, kUntouched);
}

}  // namespace
