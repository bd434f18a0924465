// The Delay/Echo engine's three variants through the Delay/Echo handler: the
// echo (its file and in-memory passes), the pre-echo with feedback (its
// backward file pass) and the single pre-echo (per-sample and block passes)
// against a plain computation of their recursions; the room made at the
// document's start and the tail past its end; stops; and the failures of
// allocation, growth, the delay file and its transfers. The cases that all
// variants share are tables with a row for each variant.
#include <cstring>

#include "echo_model.h"
#include "effects/echo.h"
#include "qwlkrn/workdir.h"

namespace {

using namespace echotest;

// A stereo echo with both channels and the tail past the document's end.
Case TailCase(LONG D, WORD cbIo) {
    Case c;
    c.channels = 2;
    c.chanSel = 2;
    c.cbIo = cbIo;
    c.length = 6 * D + 10;
    c.selStart = D + 3;
    c.selEnd = c.length - 2;
    c.cursor = 5;
    c.multiple = true;
    c.decayTime = 4 * D;
    c.out = 60;
    c.dry = 70;
    c.seed = 7;
    EXPECT_TRUE(SetDelay(c, D));
    return c;
}

// A stereo pre-echo with both channels whose selection starts before D, so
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

// The base case of each variant for the failure tests.
Case BaseCase(Variant v) { return v == Variant::Echo ? TailCase(16, 64) : EarlyCase(v, 16, 64); }

class EngineVariants : public EngineTest {};

// ---------------------------------------------------------------------------
// Random cases and random stops, against the plain computation.

struct RandomRun {
    const char* name;
    Variant variant;
    int count;
    uint32_t salt;
};

class RandomCases : public EngineTest, public ::testing::WithParamInterface<RandomRun> {};
class RandomStops : public EngineTest, public ::testing::WithParamInterface<RandomRun> {};

std::string RunName(const ::testing::TestParamInfo<RandomRun>& i) { return i.param.name; }

TEST_P(RandomCases, MatchTheRecursion) {
    CheckRandomCases(GetParam().variant, GetParam().count, GetParam().salt);
}

// A stop leaves the document processed up to the step.
TEST_P(RandomStops, LeaveTheDocumentProcessedUpToTheStep) {
    CheckRandomStops(GetParam().variant, GetParam().count, GetParam().salt);
}

INSTANTIATE_TEST_SUITE_P(Engine, RandomCases,
                         ::testing::Values(RandomRun{"Echo", Variant::Echo, 1500, 0x1111},
                                           RandomRun{"PreEchoWithFeedback", Variant::PreEcho, 1200, 0x3333},
                                           RandomRun{"SinglePreEcho", Variant::SinglePreEcho, 1200, 0x4444}),
                         RunName);
INSTANTIATE_TEST_SUITE_P(Engine, RandomStops,
                         ::testing::Values(RandomRun{"Echo", Variant::Echo, 300, 0x2222},
                                           RandomRun{"PreEchoWithFeedback", Variant::PreEcho, 250, 0x5555},
                                           RandomRun{"SinglePreEcho", Variant::SinglePreEcho, 250, 0x6666}),
                         RunName);

// ---------------------------------------------------------------------------
// Edge cases, against the plain computation. cbIoBuffer 64 throughout:
// stereo frames of 4 bytes, mono of 2.
//   echo: stereo D = 16 takes the file pass and D = 15 the in-memory pass;
//         mono D = 32 and 31 likewise.
//   single pre-echo: D = 8 is half the buffer (the block pass), D = 7 one
//         frame less (the per-sample pass).
//   pre-echo: D = 16 a whole buffer, D = 24 blocks that wrap the delay line,
//         D = 32 blocks that start exactly at its position 0.

struct Edge {
    Variant v;
    WORD channels, chanSel;
    LONG D, length, selStart, selEnd;
    int out, dry;
    bool multiple;
    LONG decay;  // 0: three delays and a frame
    LONG cursor;
    uint32_t seed;
    const char* what;
};

constexpr Variant kEcho = Variant::Echo, kPre = Variant::PreEcho, kSingle = Variant::SinglePreEcho;

const Edge kEdges[] = {
    {kEcho, 2, 2, 16, 100, 10, 50, 50, 50, true, 400, 3, 99, "file pass, D x 4 = cbIoBuffer"},
    {kEcho, 2, 2, 15, 100, 10, 50, 50, 50, true, 400, 3, 99, "in-memory pass, one frame less"},
    {kEcho, 1, 0, 32, 200, 0, 199, 70, 30, true, 1000, 3, 99, "file pass to the end of a mono document"},
    {kEcho, 1, 0, 31, 200, 0, 199, 70, 30, true, 1000, 3, 99, "in-memory pass to the end of a mono document"},
    {kEcho, 2, 0, 16, 80, 0, 64, 100, 0, false, 1, 3, 99, "a delayed copy of the left channel, exactly D - 1 after"},
    {kEcho, 2, 1, 15, 80, 0, 65, 100, 0, false, 1, 3, 99, "of the right one, D - 2 after"},
    {kEcho, 2, 2, 1, 20, 3, 9, 50, 50, true, 50000, 3, 99, "a one-entry delay line, G near 9999"},
    {kEcho, 1, 0, 1, 20, 19, 19, 100, 100, true, 1, 3, 99, "one frame at the very end"},
    {kEcho, 1, 0, 48, 200, 5, 100, 100, 100, true, 100000, 3, 99, "blocks that end at the end of the delay line"},
    {kSingle, 2, 2, 8, 60, 0, 30, 80, 40, false, 0, 9, 5, "D frames of silence inserted"},
    {kSingle, 2, 2, 7, 60, 6, 30, 80, 40, false, 0, 9, 5, "one frame inserted"},
    {kSingle, 2, 2, 8, 60, 8, 30, 80, 40, false, 0, 9, 5, "nothing inserted, the region from frame 0"},
    {kSingle, 2, 0, 8, 60, 20, 20, 80, 40, false, 0, 9, 5, "one frame: one echoed, D dry-only"},
    {kSingle, 2, 1, 7, 60, 20, 20, 80, 40, false, 0, 9, 5, "one frame of the right channel"},
    {kSingle, 2, 2, 16, 90, 40, 89, 80, 40, false, 0, 9, 5, "to the end of the document"},
    {kPre, 2, 2, 8, 60, 0, 30, 80, 40, true, 0, 9, 5, "D frames of silence inserted"},
    {kPre, 2, 2, 7, 60, 6, 30, 80, 40, true, 0, 9, 5, "one frame inserted"},
    {kPre, 2, 2, 8, 60, 8, 30, 80, 40, true, 0, 9, 5, "nothing inserted, the region from frame 0"},
    {kPre, 2, 0, 8, 60, 20, 20, 80, 40, true, 0, 9, 5, "one frame of the left channel"},
    {kPre, 2, 2, 24, 200, 30, 150, 80, 40, true, 0, 9, 5, "blocks that wrap the delay line"},
    {kPre, 2, 1, 32, 200, 40, 199, 80, 40, true, 0, 9, 5, "blocks that start at the delay line's position 0"},
    {kPre, 2, 2, 1, 20, 0, 19, 80, 40, true, 0, 9, 5, "a one-frame delay line"},
};

TEST_F(EngineVariants, EdgeCasesMatchTheRecursion) {
    for (const Edge& g : kEdges) {
        SCOPED_TRACE(g.what);
        Case c;
        c.variant = g.v;
        c.channels = g.channels;
        c.chanSel = g.chanSel;
        c.cbIo = 64;
        c.length = g.length;
        c.selStart = g.selStart;
        c.selEnd = g.selEnd;
        c.cursor = g.cursor;
        c.out = g.out;
        c.dry = g.dry;
        c.multiple = g.multiple;
        c.decayTime = g.decay ? g.decay : 3 * g.D + 1;
        c.seed = g.seed;
        ASSERT_TRUE(SetDelay(c, g.D));
        SCOPED_TRACE(c.Describe());
        CheckCase(c);
    }
}

// With a decay time under a tenth of the delay the pre-echo with feedback
// writes the single pre-echo's samples, but selects the whole region.
TEST_F(EngineVariants, WithoutFeedbackBothVariantsWriteTheSameSamples) {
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

// The markers move behind the inserted room, and their bits reach the
// document's change flags; a document that keeps no lists is not asked.
TEST_F(EngineVariants, InsertedRoomMovesMarkers) {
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

// ---------------------------------------------------------------------------
// Failures, with a row for each variant.

TEST_F(EngineVariants, UndoRefusedChangesNothing) {
    for (Variant v : {Variant::Echo, Variant::PreEcho, Variant::SinglePreEcho}) {
        Case c = BaseCase(v);
        SCOPED_TRACE(c.Describe());
        std::vector<int16_t> in;
        auto doc = MakeCaseDoc(c, in, qw::UndoPolicy::Refuse);
        ASSERT_TRUE(doc);
        EXPECT_EQ(RunCase(c, *doc), -2);
        ExpectDoc(*doc, in, c.length, c.selStart, c.selEnd, c.cursor);
        ExpectCleanedUp(*doc);
    }
}

// Each work buffer of the passes failing in turn: the low-memory report
// once, -1, the document as it was (and, for the echo, every block freed).
TEST_F(EngineVariants, AllocationFailureReportsLowMemoryOnce) {
    struct Row {
        Case c;
        DWORD buffers;
        bool countBlocks;
    };
    const Row rows[] = {
        {TailCase(16, 64), 2, true},   // the echo's file pass: two blocks
        {TailCase(15, 64), 3, true},   // its in-memory pass: block and two lines
        {EarlyCase(Variant::PreEcho, 16, 64), 2, false},
        {EarlyCase(Variant::SinglePreEcho, 16, 64), 1, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.c.Describe());
        for (DWORD n = 1; n <= r.buffers; ++n) {
            const DWORD blocks = win16::CountGlobalBlocks();
            ExpectFaultFails(r.c, FAULT_GLOBALALLOC, n, -1, kLowMemory, true);
            if (r.countBlocks) {
                EXPECT_EQ(win16::CountGlobalBlocks(), blocks);
            }
        }
    }
}

// The host cannot append the tail: the full-disk message, -1, and the
// document, its selection and its cursor as they were.
TEST_F(EngineVariants, AppendFailureReportsNoDiskSpace) {
    for (LONG D : {16L, 15L}) {
        Case c = TailCase(D, 64);
        SCOPED_TRACE(c.Describe());
        std::vector<int16_t> in;
        auto doc = MakeCaseDoc(c, in, qw::UndoPolicy::Skip);
        ASSERT_TRUE(doc);
        uint64_t used = 0;
        for (const auto& f : std::filesystem::directory_iterator(doc->WorkDirPath()))
            if (f.is_regular_file() && f.path().filename() != qw::kWorkDirOwnerFile) used += f.file_size();
        qw::testhooks::SetWorkDirCap(used);
        EXPECT_EQ(RunCase(c, *doc), -1);
        qw::testhooks::SetWorkDirCap(0);
        EXPECT_EQ(Count(kNoDiskSpace), 1u);
        EXPECT_EQ(messages.size(), 1u);
        ExpectDoc(*doc, in, c.length, c.selStart, c.selEnd, c.cursor);
        ExpectCleanedUp(*doc);
    }
}

// The host cannot insert the room: the full-disk message; the user stops the
// insertion: no message. Either way -1 and nothing changed.
TEST_F(EngineVariants, InsertionFailureOrStopChangesNothing) {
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

// The delay file cannot be created: the message with its full path, -1,
// the tail appended or the room inserted (silent) and the selection moved,
// no other sample changed.
TEST_F(EngineVariants, DelayFileCreationFailureNamesThePath) {
    for (Variant v : {Variant::Echo, Variant::PreEcho}) {
        Case c = BaseCase(v);
        SCOPED_TRACE(c.Describe());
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
}

// A work directory so deep that the delay file's path does not fit the
// open-file record: the same message, with the path as it was made. The
// host refuses such a directory before anything runs (WorkDir::Make), so the
// record is given a deeper working data path than the host would make: the
// plug-in makes the delay file's path from it, and still reaches the
// working data through its open-file record.
TEST_F(EngineVariants, DelayFilePathTooLongForTheRecord) {
    Case c = TailCase(16, 64);
    std::vector<int16_t> in;
    auto doc = MakeCaseDoc(c, in);
    ASSERT_TRUE(doc);
    // A working data path of 126 bytes: the delay file's has 130.
    const std::string dir = doc->WorkDirPath().string() + "/";
    const long n = 126 - (long)dir.size() - 1 - (long)std::strlen("work.dat");
    if (n < 1) GTEST_SKIP() << "temporary directory too deep already";
    const std::filesystem::path deep = dir + std::string((size_t)n, 'q');
    const std::string work = (deep / "work.dat").string();
    ASSERT_EQ(work.size(), 126u);
    SOUNDDOC& rec = doc->Rec();
    std::vector<char> saved(rec.szWorkPath, rec.szWorkPath + sizeof rec.szWorkPath);
    std::memcpy(rec.szWorkPath, work.c_str(), work.size() + 1);
    Expected e = Compute(c, in);
    EXPECT_EQ(RunCase(c, *doc), -1);
    std::memcpy(rec.szWorkPath, saved.data(), saved.size());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], CreateFailedText(deep / "QUILLWRK.TMP"));
    ExpectDoc(*doc, e.before, e.length, e.selStart, e.selEnd, e.cursor);
    ExpectCleanedUp(*doc);
    EXPECT_TRUE(doc->HostBytesIntact());
}

// The host's longest work file name is the plug-in's delay file's.
static_assert(sizeof(DELAY_FILE_NAME) - 1 == qw::kLongestWorkFileName);

// A failed transfer of the data file or of the delay file is reported and
// ends the pass with -1 rather than leaving damaged data as a success.
TEST_F(EngineVariants, FailedTransferIsReported) {
    struct Row {
        Variant v;
        std::vector<WIN16FAULT> faults;
        std::vector<DWORD> calls;
    };
    const Row rows[] = {
        {Variant::Echo, {FAULT_LREAD, FAULT_LREAD_SHORT, FAULT_LWRITE, FAULT_LWRITE_SHORT, FAULT_OPENFILE}, {2, 5}},
        {Variant::PreEcho, {FAULT_LREAD, FAULT_LREAD_SHORT, FAULT_LWRITE, FAULT_LWRITE_SHORT}, {1, 4}},
        {Variant::SinglePreEcho, {FAULT_LREAD, FAULT_LREAD_SHORT, FAULT_LWRITE, FAULT_LWRITE_SHORT}, {1, 4}},
    };
    for (const Row& r : rows)
        for (WIN16FAULT f : r.faults)
            for (DWORD n : r.calls) ExpectFaultFails(BaseCase(r.v), f, n, -1, kTransferFailed, false);
}

}  // namespace
