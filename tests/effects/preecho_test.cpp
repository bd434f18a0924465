// The Delay/Echo engine's pre-echo variants through the Delay/Echo handler:
// the pre-echo with feedback (its backward file pass) and the single
// pre-echo (per-sample and block passes) against a plain computation of
// their recursions, the room made at the document's start, stops, and the
// failures of allocation, insertion, the delay file and its transfers.
#include "echo_model.h"
#include "qwlkrn/workdir.h"

namespace {

using namespace echotest;

class PreEchoTest : public EngineTest {
protected:
    // A stereo case with both channels whose selection starts before D, so
    // that room is made at the start.
    Case EarlyCase(Variant v, LONG D, WORD cbIo) {
        Case c;
        c.variant = v;
        c.channels = 2;
        c.chanSel = 2;
        c.cbIo = cbIo;
        c.length = 6 * D + 10;
        c.selStart = D / 2;
        c.selEnd = 4 * D;
        c.cursor = 5;
        c.multiple = v == Variant::PreEcho;
        c.decayTime = 4 * D;
        c.out = 60;
        c.dry = 70;
        c.seed = 11;
        EXPECT_TRUE(SetDelay(c, D));
        return c;
    }
};

TEST_F(PreEchoTest, PreEchoWithFeedbackMatchesTheRecursion) {
    CheckRandomCases(Variant::PreEcho, 1200, 0x3333);
}

TEST_F(PreEchoTest, SinglePreEchoMatchesTheRecursion) {
    CheckRandomCases(Variant::SinglePreEcho, 1200, 0x4444);
}

TEST_F(PreEchoTest, EdgeCasesMatchTheRecursion) {
    // cbIoBuffer 64 with stereo frames of 4 bytes: D = 8 is half the buffer
    // (the single pre-echo's block pass), D = 7 one frame less (its
    // per-sample pass), D = 16 a whole buffer, D = 24 blocks that wrap the
    // delay line, D = 32 blocks that start exactly at its position 0.
    struct Edge {
        Variant v;
        WORD chanSel;
        LONG D, length, selStart, selEnd;
    };
    const Edge edges[] = {
        {Variant::SinglePreEcho, 2, 8, 60, 0, 30},    // D frames of silence inserted
        {Variant::SinglePreEcho, 2, 7, 60, 6, 30},    // one frame inserted
        {Variant::SinglePreEcho, 2, 8, 60, 8, 30},    // nothing inserted, the region from frame 0
        {Variant::SinglePreEcho, 0, 8, 60, 20, 20},   // one frame: one echoed, D dry-only
        {Variant::SinglePreEcho, 1, 7, 60, 20, 20},
        {Variant::SinglePreEcho, 2, 16, 90, 40, 89},  // to the end of the document
        {Variant::PreEcho, 2, 8, 60, 0, 30},
        {Variant::PreEcho, 2, 7, 60, 6, 30},
        {Variant::PreEcho, 2, 8, 60, 8, 30},
        {Variant::PreEcho, 0, 8, 60, 20, 20},
        {Variant::PreEcho, 2, 24, 200, 30, 150},
        {Variant::PreEcho, 1, 32, 200, 40, 199},
        {Variant::PreEcho, 2, 1, 20, 0, 19},          // a one-frame delay line
    };
    for (const Edge& g : edges) {
        Case c;
        c.variant = g.v;
        c.channels = 2;
        c.chanSel = g.chanSel;
        c.cbIo = 64;
        c.length = g.length;
        c.selStart = g.selStart;
        c.selEnd = g.selEnd;
        c.cursor = 9;
        c.multiple = g.v == Variant::PreEcho;
        c.decayTime = 3 * g.D + 1;
        c.out = 80;
        c.dry = 40;
        c.seed = 5;
        ASSERT_TRUE(SetDelay(c, g.D));
        SCOPED_TRACE(c.Describe());
        CheckCase(c);
    }
}

// With a decay time under a tenth of the delay the pre-echo with feedback
// writes the single pre-echo's samples, but selects the whole region.
TEST_F(PreEchoTest, WithoutFeedbackBothVariantsWriteTheSameSamples) {
    for (LONG D : {7L, 8L, 20L}) {
        Case a = EarlyCase(Variant::PreEcho, D, 64);
        a.decayTime = 1;
        ASSERT_TRUE(SetDelay(a, D));
        ASSERT_EQ(a.G, 0);
        Case b = a;
        b.variant = Variant::SinglePreEcho;
        b.multiple = false;
        std::vector<int16_t> inA, inB;
        auto docA = MakeCaseDoc(a, inA);
        auto docB = MakeCaseDoc(b, inB);
        ASSERT_TRUE(docA && docB);
        ASSERT_EQ(RunCase(a, *docA), 0);
        ASSERT_EQ(RunCase(b, *docB), 0);
        EXPECT_EQ(docA->ReadFrames(0, (LONG)docA->Length()), docB->ReadFrames(0, (LONG)docB->Length()));
        const LONG ins = D - a.selStart;
        EXPECT_EQ(+docA->Rec().lSelStart, 0);
        EXPECT_EQ(+docA->Rec().lSelEnd, a.selEnd + ins);
        EXPECT_EQ(+docA->Rec().lCursor, a.selEnd + ins + 1);
        EXPECT_EQ(+docB->Rec().lSelStart, D);
        EXPECT_EQ(+docB->Rec().lSelEnd, a.selEnd + ins);
        EXPECT_EQ(+docB->Rec().lCursor, a.cursor);
    }
}

TEST_F(PreEchoTest, StopLeavesTheRegionProcessedUpToTheStep) {
    CheckRandomStops(Variant::PreEcho, 250, 0x5555);
    CheckRandomStops(Variant::SinglePreEcho, 250, 0x6666);
}

// The markers move behind the inserted room, and their bits reach the
// document's change flags; a document that keeps no lists is not asked.
TEST_F(PreEchoTest, InsertedRoomMovesMarkers) {
    for (bool noLists : {false, true}) {
        for (Variant v : {Variant::PreEcho, Variant::SinglePreEcho}) {
            Case c = EarlyCase(v, 16, 64);
            SCOPED_TRACE(testing::Message() << "no lists " << noLists << ": " << c.Describe());
            std::vector<int16_t> in;
            auto doc = MakeCaseDoc(c, in);
            ASSERT_TRUE(doc);
            doc->SetMarkers({{1, 30, "cue"}});
            if (noLists) doc->Rec().bDocFlags |= DOCF_NOLISTS;
            ASSERT_EQ(RunCase(c, *doc), 0);
            const LONG ins = c.D - c.selStart;
            if (noLists) {
                EXPECT_EQ(+doc->Rec().dwChanges, 7u);
            } else {
                EXPECT_EQ(doc->Markers()[0].position, 30 + ins);
                EXPECT_EQ(+doc->Rec().dwChanges, 7u | QW_CHANGED_MARKERS);
            }
        }
    }
}

TEST_F(PreEchoTest, UndoRefusedChangesNothing) {
    for (Variant v : {Variant::PreEcho, Variant::SinglePreEcho}) {
        Case c = EarlyCase(v, 16, 64);
        std::vector<int16_t> in;
        auto doc = MakeCaseDoc(c, in, qw::UndoPolicy::Refuse);
        ASSERT_TRUE(doc);
        EXPECT_EQ(RunCase(c, *doc), -2);
        ExpectDoc(*doc, in, c.length, c.selStart, c.selEnd, c.cursor);
        ExpectCleanedUp(*doc);
    }
}

TEST_F(PreEchoTest, AllocationFailureReportsLowMemoryOnce) {
    for (Variant v : {Variant::PreEcho, Variant::SinglePreEcho})
        for (DWORD n = 1; n <= (v == Variant::PreEcho ? 2u : 1u); ++n)
            ExpectFaultFails(EarlyCase(v, 16, 64), FAULT_GLOBALALLOC, n, -1, kLowMemory, true);
}

// The host cannot insert the room: the full-disk message; the user stops the
// insertion: no message. Either way -1 and nothing changed.
TEST_F(PreEchoTest, InsertionFailureOrStopChangesNothing) {
    for (bool stop : {false, true}) {
        for (Variant v : {Variant::PreEcho, Variant::SinglePreEcho}) {
            Case c = EarlyCase(v, 16, 64);
            SCOPED_TRACE(testing::Message() << (stop ? "stop: " : "full disk: ") << c.Describe());
            std::vector<int16_t> in;
            auto doc = MakeCaseDoc(c, in, qw::UndoPolicy::Skip);
            ASSERT_TRUE(doc);
            if (stop) {
                qw::ArmStopAtUpdate(1);
            } else {
                uint64_t used = 0;
                for (const auto& f : std::filesystem::directory_iterator(doc->WorkDirPath()))
                    if (f.is_regular_file() && f.path().filename() != qw::kWorkDirOwnerFile) used += f.file_size();
                qw::testhooks::SetWorkDirCap(used);
            }
            EXPECT_EQ(RunCase(c, *doc), -1);
            qw::testhooks::SetWorkDirCap(0);
            qw::ArmStopAtUpdate(0);
            EXPECT_EQ(messages.size(), stop ? 0u : 1u);
            EXPECT_EQ(Count(kNoDiskSpace), stop ? 0u : 1u);
            ExpectDoc(*doc, in, c.length, c.selStart, c.selEnd, c.cursor);
            ExpectCleanedUp(*doc);
        }
    }
}

// The delay file cannot be created: the message with its full path, -1, the
// room inserted (silent) and the selection moved, no other sample changed.
TEST_F(PreEchoTest, DelayFileCreationFailureNamesThePath) {
    Case c = EarlyCase(Variant::PreEcho, 16, 64);
    std::vector<int16_t> in;
    auto doc = MakeCaseDoc(c, in);
    ASSERT_TRUE(doc);
    Expected e = Compute(c, in);
    ArmWin16Fault(FAULT_OPENFILE, 1);
    EXPECT_EQ(RunCase(c, *doc), -1);
    EXPECT_EQ(Win16FaultCalls(FAULT_OPENFILE), 1u);
    DisarmWin16Faults();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], CreateFailedText(DelayFilePath(*doc)));
    ExpectDoc(*doc, e.before, e.length, e.selStart, e.selEnd, e.cursor);
    ExpectCleanedUp(*doc);
}

TEST_F(PreEchoTest, FailedTransferIsReported) {
    for (Variant v : {Variant::PreEcho, Variant::SinglePreEcho})
        for (WIN16FAULT f : {FAULT_LREAD, FAULT_LREAD_SHORT, FAULT_LWRITE, FAULT_LWRITE_SHORT})
            for (DWORD n : {1u, 4u}) ExpectFaultFails(EarlyCase(v, 16, 64), f, n, -1, kTransferFailed, false);
}

}  // namespace
