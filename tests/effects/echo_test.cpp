// The Delay/Echo engine's echo variant through the Delay/Echo handler: both
// passes against a plain computation of the recursion, stops, and the
// failures of allocation, growth, the delay file and its transfers.
#include <cstring>

#include "echo_model.h"
#include "effects/echo.h"
#include "qwlkrn/workdir.h"

namespace {

using namespace echotest;

class EchoTest : public EngineTest {
protected:
    // A stereo case with both channels and the tail past the document's end.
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
};

TEST_F(EchoTest, BothPassesMatchTheRecursion) {
    CheckRandomCases(Variant::Echo, 1500, 0x1111);
}

TEST_F(EchoTest, EdgeCasesMatchTheRecursion) {
    // cbIoBuffer 64: stereo frames of 4 bytes, so D = 16 takes the file pass
    // and D = 15 the in-memory pass; mono D = 32 and 31 likewise.
    struct Edge {
        WORD channels, chanSel;
        LONG D, length, selStart, selEnd;
        int out, dry;
        bool multiple;
        LONG decay;
    };
    const Edge edges[] = {
        {2, 2, 16, 100, 10, 50, 50, 50, true, 400},   // file pass, D x 4 = cbIoBuffer
        {2, 2, 15, 100, 10, 50, 50, 50, true, 400},   // in-memory pass, one frame less
        {1, 0, 32, 200, 0, 199, 70, 30, true, 1000},  // file pass to the end of a mono document
        {1, 0, 31, 200, 0, 199, 70, 30, true, 1000},
        {2, 0, 16, 80, 0, 64, 100, 0, false, 1},      // a delayed copy of the left channel, exactly D - 1 after
        {2, 1, 15, 80, 0, 65, 100, 0, false, 1},      // of the right one, D - 2 after
        {2, 2, 1, 20, 3, 9, 50, 50, true, 50000},     // a one-entry delay line, G near 9999
        {1, 0, 1, 20, 19, 19, 100, 100, true, 1},     // one frame at the very end
        {1, 0, 48, 200, 5, 100, 100, 100, true, 100000},  // blocks that end at the end of the delay line
    };
    for (const Edge& g : edges) {
        Case c;
        c.channels = g.channels;
        c.chanSel = g.chanSel;
        c.cbIo = 64;
        c.length = g.length;
        c.selStart = g.selStart;
        c.selEnd = g.selEnd;
        c.cursor = 3;
        c.out = g.out;
        c.dry = g.dry;
        c.multiple = g.multiple;
        c.decayTime = g.decay;
        c.seed = 99;
        ASSERT_TRUE(SetDelay(c, g.D));
        SCOPED_TRACE(c.Describe());
        CheckCase(c);
    }
}

TEST_F(EchoTest, StopLeavesTheDocumentProcessedUpToTheStep) {
    CheckRandomStops(Variant::Echo, 300, 0x2222);
}

TEST_F(EchoTest, UndoRefusedChangesNothing) {
    Case c = TailCase(16, 64);
    std::vector<int16_t> in;
    auto doc = MakeCaseDoc(c, in, qw::UndoPolicy::Refuse);
    ASSERT_TRUE(doc);
    EXPECT_EQ(RunCase(c, *doc), -2);
    ExpectDoc(*doc, in, c.length, c.selStart, c.selEnd, c.cursor);
    ExpectCleanedUp(*doc);
}

// Each work buffer of both passes failing in turn: the low-memory report
// once, -1, the document as it was.
TEST_F(EchoTest, AllocationFailureReportsLowMemoryOnce) {
    for (LONG D : {16L, 15L}) {  // the file pass: two blocks; in-memory: block and two lines
        for (DWORD n = 1; n <= (D == 16 ? 2u : 3u); ++n) {
            const DWORD blocks = win16::CountGlobalBlocks();
            ExpectFaultFails(TailCase(D, 64), FAULT_GLOBALALLOC, n, -1, kLowMemory, true);
            EXPECT_EQ(win16::CountGlobalBlocks(), blocks);
        }
    }
}

// The host cannot append the tail: the full-disk message, -1, and the
// document, its selection and its cursor as they were.
TEST_F(EchoTest, AppendFailureReportsNoDiskSpace) {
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

// The delay file cannot be created: the message with its full path, -1,
// the tail already appended and the selection grown, no sample changed.
TEST_F(EchoTest, DelayFileCreationFailureNamesThePath) {
    Case c = TailCase(16, 64);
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

// A work directory so deep that the delay file's path does not fit the
// open-file record: the same message, with the path as it was made. The
// host refuses such a directory before anything runs (WorkDir::Make), so the
// record is given a deeper working data path than the host would make: the
// plug-in makes the delay file's path from it, and still reaches the
// working data through its open-file record.
TEST_F(EchoTest, DelayFilePathTooLongForTheRecord) {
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
TEST_F(EchoTest, FailedTransferIsReported) {
    for (WIN16FAULT f : {FAULT_LREAD, FAULT_LREAD_SHORT, FAULT_LWRITE, FAULT_LWRITE_SHORT, FAULT_OPENFILE})
        for (DWORD n : {2u, 5u}) ExpectFaultFails(TailCase(16, 64), f, n, -1, kTransferFailed, false);
}

}  // namespace
