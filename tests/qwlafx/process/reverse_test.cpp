// Reverse through the real host: the in-place path through the host's sample
// access, the block exchange in the working data file, undo, progress, stops
// and failures of the platform services.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "tests/support/fixture.h"
#include "qwlkrn/messages.h"
#include "win16/faults.h"
#include "win16/win16.h"

namespace {

using qwtest::MakeDoc;

constexpr DWORD kUntouched = 0x5A5A5A5A;

bool Moves(WORD channels, WORD channelSel, int c) {
    if (channels == 1) return c == 0;
    return channelSel == 2 || channelSel == c;
}

// The first `pairs` frame pairs of the selection, counted from its ends,
// exchanged in the channels that move; everything else as it was. With
// pairs of half the count or more this is the plain reversal.
std::vector<int16_t> Exchanged(std::vector<int16_t> v, WORD channels, LONG first, LONG last, WORD channelSel,
                               LONG pairs) {
    for (LONG i = 0; i < pairs && first + i < last - i; ++i)
        for (int c = 0; c < channels; ++c)
            if (Moves(channels, channelSel, c))
                std::swap(v[(first + i) * channels + c], v[(last - i) * channels + c]);
    return v;
}

std::vector<int16_t> Reversed(const std::vector<int16_t>& v, WORD channels, LONG first, LONG last, WORD sel) {
    return Exchanged(v, channels, first, last, sel, last - first + 1);
}

// The number of outer pairs exchanged when out is such a partial reversal
// of in, or -1 when it is not one (a frame lost, moved wrongly, or a pair
// half exchanged).
LONG PartialPairs(const std::vector<int16_t>& in, const std::vector<int16_t>& out, WORD channels, LONG first,
                  LONG last, WORD sel) {
    LONG pairs = 0;
    while (first + pairs < last - pairs) {
        bool exchanged = true;
        for (int c = 0; c < channels; ++c)
            if (Moves(channels, sel, c)) {
                const size_t a = (size_t)((first + pairs) * channels + c), b = (size_t)((last - pairs) * channels + c);
                if (out[a] != in[b] || out[b] != in[a]) exchanged = false;
            }
        if (!exchanged) break;
        ++pairs;
    }
    return Exchanged(in, channels, first, last, sel, pairs) == out ? pairs : -1;
}

class ReverseTest : public qwtest::PluginTest {
protected:
    // Runs Reverse on a copy with tracing on and answers the events.
    std::vector<qw::TraceEvent> Traced(qw::Document& doc) {
        qw::Trace::Get().Clear();
        qw::Trace::Get().Enable(true);
        plugin->Run(Op("reverse"), doc);
        qw::Trace::Get().Enable(false);
        std::vector<qw::TraceEvent> ev = qw::Trace::Get().Events();
        qw::Trace::Get().Clear();
        return ev;
    }
    // The progress steps that the undo snapshot takes before the operation's own.
    DWORD SnapshotSteps(WORD channels, const std::vector<int16_t>& in, const qw::HostOptions& opt, LONG first,
                        LONG last, WORD sel) {
        auto probe = MakeDoc(channels, in, opt);
        probe->Select(first, last, sel);
        DWORD n = 0;
        for (const auto& e : Traced(*probe)) {
            if (e.call == "QWSETUNDOTEXT") break;
            if (e.call == "PROGRESSUPDATEEX") ++n;
        }
        return n;
    }
};

size_t Count(const std::vector<qw::TraceEvent>& ev, const std::string& call) {
    return (size_t)std::count_if(ev.begin(), ev.end(), [&](const qw::TraceEvent& e) { return e.call == call; });
}

const qw::TraceEvent* Phase(const std::vector<qw::TraceEvent>& ev, const std::string& caption) {
    for (const auto& e : ev)
        if (e.call == "PROGRESSINITEX" && e.text == caption) return &e;
    return nullptr;
}

// The randomised comparison with a plain reversal: document lengths,
// selections (from frame 0 and 1, to the last frame, one block, one block
// plus and minus one frame, odd and even counts), channel selections and
// I/O buffer sizes. Every frame and channel outside what moves must stay.
TEST_F(ReverseTest, MatchesAPlainReversal) {
    uint32_t base = 19930301;
    if (const char* s = std::getenv("QW_REVERSE_SEED")) base = (uint32_t)std::strtoul(s, nullptr, 10);
    int cases = 4000;
    if (const char* s = std::getenv("QW_REVERSE_CASES")) cases = std::atoi(s);
    std::printf("Reverse cases from seed %u (QW_REVERSE_SEED)\n", base);
    const WORD small[] = {4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 60, 64, 100, 128, 252, 256};
    const WORD large[] = {1000, 1024, 4096, 8192, 32768, 65532};
    int filePasses = 0, inPlace = 0;
    for (int n = 0; n < cases; ++n) {
        const uint32_t seed = base + (uint32_t)n;
        SCOPED_TRACE(testing::Message() << "replay: QW_REVERSE_SEED=" << seed << " QW_REVERSE_CASES=1");
        std::mt19937 rng(seed);
        auto pick = [&](LONG lo, LONG hi) { return std::uniform_int_distribution<LONG>(lo, hi)(rng); };
        const WORD channels = (WORD)pick(1, 2);
        const WORD sel = (WORD)pick(0, 2);  // a mono document moves channel 0 whatever it says
        const WORD cb = pick(0, 4) ? small[pick(0, (LONG)std::size(small) - 1)] : large[pick(0, (LONG)std::size(large) - 1)];
        const LONG block = cb / (2 * channels);  // frames in one block
        const LONG frames = std::clamp<LONG>(pick(1, block * pick(1, 40) + 3), 1, 40000);

        LONG first = 0, count = 1;
        switch (pick(0, 11)) {
            case 0: first = 0, count = frames; break;
            case 1: first = 0, count = pick(1, frames); break;
            case 2: first = std::min<LONG>(1, frames - 1), count = pick(1, frames - first); break;
            case 3: first = pick(0, frames - 1), count = frames - first; break;
            case 4: first = pick(0, frames - 1), count = block; break;
            case 5: first = pick(0, frames - 1), count = block + 1; break;
            case 6: first = pick(0, frames - 1), count = block - 1; break;
            case 7: first = 0, count = block * pick(1, 3) + pick(-1, 1); break;
            case 8: first = std::min<LONG>(1, frames - 1), count = block * pick(1, 3) + pick(-1, 1); break;
            case 9: first = pick(0, frames - 1), count = 1; break;
            case 10: first = pick(0, frames - 1), count = block * pick(2, 10) + pick(0, 1); break;
            default: first = pick(0, frames - 1), count = pick(1, frames - first); break;
        }
        count = std::clamp<LONG>(count, 1, frames - first);
        const LONG last = first + count - 1;
        (count * 2 * channels < cb ? inPlace : filePasses)++;

        std::vector<int16_t> in = qwtest::RandomSamples((size_t)frames * channels, seed);
        qw::HostOptions opt;
        opt.cbIoBuffer = cb;
        auto doc = MakeDoc(channels, in, opt);
        doc->Select(first, last, sel);
        doc->Rec().dwChanges = kUntouched;
        ASSERT_EQ(plugin->Run(Op("reverse"), *doc), 0)
            << "frames " << frames << " channels " << channels << " sel " << sel << " cb " << cb << " selection "
            << first << ".." << last;
        ASSERT_EQ(+doc->Rec().lLength, frames);
        ASSERT_EQ(doc->ReadFrames(0, frames), Reversed(in, channels, first, last, sel))
            << "frames " << frames << " channels " << channels << " sel " << sel << " cb " << cb << " selection "
            << first << ".." << last;
        ASSERT_EQ(std::filesystem::file_size(doc->WorkFilePath()), (uintmax_t)frames * 2 * channels);
        EXPECT_EQ(+doc->Rec().dwChanges, 3u);
        EXPECT_EQ(+doc->Rec().lSelStart, first);
        EXPECT_EQ(+doc->Rec().lSelEnd, last);
        EXPECT_EQ(doc->OutOfRangeAccesses(), 0u);
        EXPECT_TRUE(doc->HostBytesIntact());
        ASSERT_EQ(doc->UndoText(), "Reverse");
        std::string error;
        ASSERT_TRUE(doc->Undo(error)) << error;
        ASSERT_EQ(doc->ReadFrames(0, frames), in);
    }
    std::printf("%d file passes, %d in place\n", filePasses, inPlace);
    if (cases >= 1000) {
        EXPECT_GT(filePasses, cases / 3);
        EXPECT_GT(inPlace, cases / 10);
    }
    EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    ExpectNothingLeftOpen();
    EXPECT_TRUE(messages.empty());
}

// Which path a selection takes, and what the host sees of each.
TEST_F(ReverseTest, PathsAsTheHostSeesThem) {
    qw::HostOptions opt;
    opt.cbIoBuffer = 4096;
    std::vector<int16_t> in = qwtest::RandomSamples(2 * 12000, 21);
    struct Case {
        LONG first, last;
        bool file;
        int64_t steps;  // of the "Reverse" phase
    };
    // 1023 stereo frames are 4092 bytes, under one block; 1024 are one block.
    // 10000 frames: ((9999 x 4) / 4096) / 2 = 4 steps.
    for (Case c : {Case{0, 1022, false, 0}, Case{5, 1028, true, 0}, Case{1000, 10999, true, 4}}) {
        SCOPED_TRACE(c.first);
        auto doc = MakeDoc(2, in, opt);
        doc->Select(c.first, c.last, 2);
        auto ev = Traced(*doc);
        EXPECT_EQ(doc->ReadFrames(0, 12000), Reversed(in, 2, c.first, c.last, 2));
        std::vector<std::string> after;  // what follows the undo snapshot
        bool seen = false;
        for (const auto& e : ev) {
            if (seen && e.call != "GETSAMPLEVALUE16" && e.call != "SETSAMPLEVALUE16" && e.call != "PROGRESSUPDATEEX")
                after.push_back(e.call);
            if (e.call == "QWSETUNDOTEXT") seen = true;
        }
        if (c.file) {
            EXPECT_EQ(Count(ev, "SETSAMPLEVALUE16"), 0u);
            const qw::TraceEvent* phase = Phase(ev, "Reverse");
            ASSERT_TRUE(phase);
            EXPECT_EQ(phase->args.back(), c.steps);
            EXPECT_EQ(after, (std::vector<std::string>{"FLUSHBUFFER", "PROGRESSINITEX", "PROGRESSEND",
                                                       "PROGRESSUNPREPARE"}));
            EXPECT_EQ(Count(ev, "PROGRESSUPDATEEX") - SnapshotSteps(2, in, opt, c.first, c.last, 2), (size_t)c.steps);
            // The host's view is brought back in line after the direct writes.
            std::vector<std::vector<int64_t>> rereads;
            for (const auto& e : ev)
                if (e.call == "GETSAMPLEVALUE16" && e.args.back() == 1) rereads.push_back(e.args);
            EXPECT_EQ(rereads, (std::vector<std::vector<int64_t>>{{c.first, 0, 1}, {0, 0, 1}, {c.first, 0, 1}}));
        } else {
            EXPECT_EQ(Count(ev, "SETSAMPLEVALUE16"), 2u * 2 * 512);  // 512 pairs, the middle frame with itself
            EXPECT_FALSE(Phase(ev, "Reverse"));
            EXPECT_EQ(after, (std::vector<std::string>{"FLUSHBUFFER", "PROGRESSUNPREPARE"}));
        }
    }
    EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
}

// One frame exchanged with itself: nothing changes, but the step is
// recorded and flagged. With a 4-byte buffer on a stereo document this is a
// file pass whose start block has nothing to write back; such a write of no
// bytes would cut the working data file off at the selection.
TEST_F(ReverseTest, OneFrameSelections) {
    for (WORD cb : {4, 8, 64}) {
        for (WORD channels : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "cb " << cb << " channels " << channels);
            qw::HostOptions opt;
            opt.cbIoBuffer = cb;
            std::vector<int16_t> in = qwtest::RandomSamples(10u * channels, cb + channels);
            auto doc = MakeDoc(channels, in, opt);
            doc->Select(4, 4, 2);
            doc->Rec().dwChanges = kUntouched;
            ASSERT_EQ(plugin->Run(Op("reverse"), *doc), 0);
            EXPECT_EQ(std::filesystem::file_size(doc->WorkFilePath()), 20u * channels);
            EXPECT_EQ(doc->ReadFrames(0, 10), in);
            EXPECT_EQ(+doc->Rec().dwChanges, 3u);
            EXPECT_EQ(doc->UndoText(), "Reverse");
        }
    }
    ExpectNothingLeftOpen();
}

// Changes still in the host's buffer are in the file before the pass reads
// it, and the host's view afterwards is the reversed data.
TEST_F(ReverseTest, SeesTheHostBufferAndLeavesItCurrent) {
    qw::HostOptions opt;
    opt.cbIoBuffer = 16;
    std::vector<int16_t> in = qwtest::RandomSamples(2 * 300, 22);
    auto doc = MakeDoc(2, in, opt);
    ASSERT_EQ(doc->GetSample(10, 0, 0), in[20]);
    ASSERT_EQ(doc->SetSample(10, 0, 1234), 0);
    in[20] = 1234;
    doc->Select(0, 299, 2);
    ASSERT_EQ(plugin->Run(Op("reverse"), *doc), 0);
    std::vector<int16_t> want = Reversed(in, 2, 0, 299, 2);
    for (LONG f : {0, 10, 150, 289, 299})
        for (WORD c : {0, 1}) EXPECT_EQ(doc->GetSample(f, c, 0), want[f * 2 + c]) << f << " " << c;
    EXPECT_EQ(doc->ReadFrames(0, 300), want);
}

// A stop at the k-th progress step (the k-th end block used up) leaves the
// outer k blocks' frame pairs exchanged and the middle in its old order;
// the operation still ends normally.
TEST_F(ReverseTest, StopsLeaveTheOuterPairsExchanged) {
    struct Case {
        WORD channels, sel;
        LONG frames, first, last;
    };
    const WORD cb = 16;
    for (Case c : {Case{2, 2, 103, 0, 102}, Case{2, 1, 120, 1, 110}, Case{1, 0, 90, 3, 89}}) {
        const LONG block = cb / (2 * c.channels);
        const LONG count = c.last - c.first + 1;
        std::vector<int16_t> in = qwtest::RandomSamples((size_t)c.frames * c.channels, 23);
        qw::HostOptions opt;
        opt.cbIoBuffer = cb;
        const DWORD snapshot = SnapshotSteps(c.channels, in, opt, c.first, c.last, c.sel);
        // The end block changes after each block's pairs while pairs remain.
        const LONG changes = (count - 2) / (2 * block);
        for (DWORD k : {1u, 2u, 5u, (DWORD)changes, (DWORD)changes + 1}) {
            SCOPED_TRACE(testing::Message() << "channels " << c.channels << " sel " << c.sel << " stop at " << k);
            auto doc = MakeDoc(c.channels, in, opt);
            doc->Select(c.first, c.last, c.sel);
            qw::ArmStopAtUpdate(snapshot + k);
            ASSERT_EQ(plugin->Run(Op("reverse"), *doc), 0);
            qw::ArmStopAtUpdate(0);
            EXPECT_EQ(+doc->Rec().dwChanges, 3u);
            const LONG pairs = (LONG)k <= changes ? (LONG)k * block : count;
            EXPECT_EQ(doc->ReadFrames(0, c.frames), Exchanged(in, c.channels, c.first, c.last, c.sel, pairs));
            std::string error;
            ASSERT_TRUE(doc->Undo(error)) << error;
            EXPECT_EQ(doc->ReadFrames(0, c.frames), in);
            doc.reset();  // its own blocks go with it
            ExpectNothingLeftOpen();
        }
    }
    EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
}

// A file pass that cannot start (no memory for the end buffer, or the
// working data file does not open) changes nothing and does not report
// success: -1, dwChanges untouched. Only the memory failure has a message,
// the host's own.
TEST_F(ReverseTest, AFilePassThatCannotStart) {
    std::vector<int16_t> in = qwtest::RandomSamples(2 * 200, 24);
    qw::HostOptions opt;
    opt.cbIoBuffer = 16;
    for (WIN16FAULT fault : {FAULT_GLOBALALLOC, FAULT_OPENFILE}) {
        SCOPED_TRACE(fault);
        auto doc = MakeDoc(2, in, opt);
        doc->Rec().dwChanges = kUntouched;
        ArmWin16Fault(fault, 1);
        auto ev = Traced(*doc);
        DisarmWin16Faults();
        EXPECT_EQ(doc->ReadFrames(0, 200), in);
        EXPECT_EQ(+doc->Rec().dwChanges, kUntouched);
        EXPECT_EQ(Count(ev, "SHOWLOWMEMORY"), fault == FAULT_GLOBALALLOC ? 1u : 0u);
        EXPECT_EQ(Count(ev, "_QWMSGBOX"), 0u);
        EXPECT_FALSE(Phase(ev, "Reverse"));
        EXPECT_EQ(ev.back().call, "PROGRESSUNPREPARE");
        EXPECT_TRUE(doc->HostBytesIntact());
        doc.reset();  // its own blocks go with it
        ExpectNothingLeftOpen();
    }
    // And the handler's result itself.
    for (WIN16FAULT fault : {FAULT_GLOBALALLOC, FAULT_OPENFILE}) {
        auto doc = MakeDoc(2, in, opt);
        ArmWin16Fault(fault, 1);
        EXPECT_EQ(plugin->Run(Op("reverse"), *doc), -1);
        DisarmWin16Faults();
    }
    EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
}

// A read or write of the working data file that fails or comes back short,
// at every read and write of a pass: the operation reports failure with a
// warning, closes and frees everything, and the undo step restores the
// selection exactly. A failure before the final write-back still leaves a
// partial reversal in which nothing is lost.
TEST_F(ReverseTest, ReadAndWriteFailures) {
    struct Case {
        WORD channels, sel;
        LONG frames, first, last;
    };
    qw::HostOptions opt;
    opt.cbIoBuffer = 16;
    for (Case c : {Case{2, 2, 50, 0, 49}, Case{2, 0, 60, 3, 52}, Case{1, 0, 41, 1, 40}}) {
        std::vector<int16_t> in = qwtest::RandomSamples((size_t)c.frames * c.channels, 25);
        // How many reads and writes a clean pass makes.
        DWORD reads = 0, writes = 0;
        {
            auto probe = MakeDoc(c.channels, in, opt);
            probe->Select(c.first, c.last, c.sel);
            ArmWin16Fault(FAULT_LREAD, 100000);
            ArmWin16Fault(FAULT_LWRITE, 100000);
            ASSERT_EQ(plugin->Run(Op("reverse"), *probe), 0);
            reads = Win16FaultCalls(FAULT_LREAD);
            writes = Win16FaultCalls(FAULT_LWRITE);
            DisarmWin16Faults();
            ASSERT_EQ(probe->ReadFrames(0, c.frames), Reversed(in, c.channels, c.first, c.last, c.sel));
        }
        ASSERT_GE(reads, 4u);
        ASSERT_GE(writes, 4u);
        for (WIN16FAULT fault : {FAULT_LREAD, FAULT_LREAD_SHORT, FAULT_LWRITE, FAULT_LWRITE_SHORT}) {
            const bool isRead = fault == FAULT_LREAD || fault == FAULT_LREAD_SHORT;
            for (DWORD n = 1; n <= (isRead ? reads : writes); ++n) {
                SCOPED_TRACE(testing::Message() << "channels " << c.channels << " sel " << c.sel << " fault " << fault
                                                << " at call " << n);
                auto doc = MakeDoc(c.channels, in, opt);
                doc->Select(c.first, c.last, c.sel);
                doc->Rec().dwChanges = kUntouched;
                messages.clear();
                ArmWin16Fault(fault, n);
                SHORT r = plugin->Run(Op("reverse"), *doc);
                DisarmWin16Faults();
                std::vector<int16_t> out = doc->ReadFrames(0, c.frames);
                ASSERT_EQ(std::filesystem::file_size(doc->WorkFilePath()), (uintmax_t)c.frames * 2 * c.channels);
                ASSERT_EQ(r, -1);
                EXPECT_EQ(+doc->Rec().dwChanges, kUntouched);
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_NE(messages[0].find("working data file"), std::string::npos) << messages[0];
                LONG pairs = PartialPairs(in, out, c.channels, c.first, c.last, c.sel);
                if (isRead || n + 2 <= writes) {
                    EXPECT_GE(pairs, 0) << "frames lost or misplaced";
                }
                if (isRead && n <= 2) {
                    EXPECT_EQ(out, in);  // the first two reads: nothing had moved yet
                }
                EXPECT_EQ(doc->UndoText(), "Reverse");
                std::string error;
                ASSERT_TRUE(doc->Undo(error)) << error;
                EXPECT_EQ(doc->ReadFrames(0, c.frames), in);
                EXPECT_TRUE(doc->HostBytesIntact());
                doc.reset();  // its own blocks go with it
                ExpectNothingLeftOpen();
            }
        }
    }
    EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
}

TEST_F(ReverseTest, UndoPolicies) {
    std::vector<int16_t> in = qwtest::RandomSamples(2 * 100, 26);
    qw::HostOptions opt;
    opt.cbIoBuffer = 16;
    {
        opt.undo = qw::UndoPolicy::Refuse;
        auto doc = MakeDoc(2, in, opt);
        doc->Rec().dwChanges = kUntouched;
        auto ev = Traced(*doc);
        std::vector<std::string> calls;
        for (const auto& e : ev) calls.push_back(e.call);
        EXPECT_EQ(calls, (std::vector<std::string>{"PROGRESSPREPARE", "CHECKUNDOOK", "PROGRESSUNPREPARE"}));
        EXPECT_EQ(doc->ReadFrames(0, 100), in);
        EXPECT_EQ(+doc->Rec().dwChanges, kUntouched);
    }
    {
        // Without undo the operation still runs.
        opt.undo = qw::UndoPolicy::Skip;
        auto doc = MakeDoc(2, in, opt);
        EXPECT_EQ(plugin->Run(Op("reverse"), *doc), 0);
        EXPECT_EQ(doc->ReadFrames(0, 100), Reversed(in, 2, 0, 99, 2));
        EXPECT_FALSE(doc->CanUndo());
    }
}

// Working data of another width than 16 bits does not fit the file pass;
// such a document is reversed through the host's sample access at any size.
TEST_F(ReverseTest, OtherDataWidthsGoThroughTheHost) {
    qw::HostOptions opt;
    opt.cbIoBuffer = 16;
    std::vector<int16_t> in = qwtest::RandomSamples(2 * 100, 27);
    auto doc = MakeDoc(2, in, opt);
    doc->Rec().wDataBits = 8;
    auto ev = Traced(*doc);
    EXPECT_FALSE(Phase(ev, "Reverse"));
    EXPECT_EQ(Count(ev, "SETSAMPLEVALUE16"), 200u);
    EXPECT_EQ(doc->ReadFrames(0, 100), Reversed(in, 2, 0, 99, 2));
}

}  // namespace
