// Insert Silence through the real host: the duration and place from the
// dialog, the frames inserted, the markers moved, the undo step of the
// insertion, failures and stops.
#include "tests/support/param_dialog.h"
#include "process/process.h"

namespace {

using qwtest::MakeDoc;
using qwtest::RandomSamples;
using qwtest::Sets;

class SilenceTest : public qwtest::ParamTest {};

// The frames of the duration typed, as the dialog and the handler count
// them: seconds x 100000 truncated, then x 0.00001 x rate truncated.
LONG FramesOf(LONG time, DWORD rate) { return (LONG)((double)time * 0.00001 * (double)rate); }

std::vector<int16_t> DirectInsert(std::vector<int16_t> v, WORD channels, LONG at, LONG frames) {
    v.insert(v.begin() + (ptrdiff_t)at * channels, (size_t)frames * channels, 0);
    return v;
}

// The last total that the dialog put through the host's digit grouping.
std::string LastTotal() {
    std::string total;
    for (const auto& e : qw::Trace::Get().Events()) {
        if (e.call == "PROGRESSPREPARE") break;
        if (e.call == "PRETTYNUMBER") total = e.text;
    }
    return total;
}


// Start, end and cursor on mono and stereo documents: the silence goes in
// whole, the data behind it moves, markers and loops behind the place move
// with it, and undo takes the frames out again.
TEST_F(SilenceTest, InsertsAtTheChosenPlace) {
    const LONG frames = 3000;
    struct Case {
        std::string at;  // the choice, as typed
        LONG cursor;
        LONG expectedAt;  // -1: the end
    };
    const std::vector<Case> places = {
        {"Start of sample", 500, 0}, {"End of sample", 500, -1}, {"Cursor", 1234, 1234},
        {"cursor", -40, 0},          {"Cursor", 0, 0},          {"Cursor", frames, -1},
    };
    const std::vector<std::pair<std::string, LONG>> lengths = {{"1", 44100}, {"0.001", 44}, {"0.02", 882}};
    int n = 0;
    for (WORD channels : {1, 2})
        for (const Case& c : places)
            for (const auto& [typed, count] : lengths) {
                SCOPED_TRACE(testing::Message() << "channels " << channels << " at " << c.at << " cursor " << c.cursor
                                                << " length " << typed);
                std::vector<int16_t> in = RandomSamples((size_t)frames * channels, (uint32_t)++n);
                qw::HostOptions opt;
                opt.cbIoBuffer = 256;
                auto doc = MakeDoc(channels, in, opt);
                doc->Select(100, 199, channels == 2 ? 1 : 0);  // the selection does not matter
                doc->SetCursor(c.cursor);
                doc->SetMarkers({{1, 0, "first"}, {2, 1234, "mid"}, {3, 2999, "last"}});
                doc->SetLoops({{qw::kLoopForward, 1000, 2000, 0}});
                const LONG at = c.expectedAt < 0 ? frames : c.expectedAt;

                qw::Trace::Get().Clear();
                qw::Trace::Get().Enable(true);
                ASSERT_EQ(RunDialog("insert-silence", *doc, {{"Length", typed}, {"Insert at", c.at}}), 0)
                    << outcome.error;
                qw::Trace::Get().Enable(false);
                EXPECT_EQ(LastTotal(), std::to_string(count));
                EXPECT_EQ(+doc->Rec().lLength, frames + count);
                ASSERT_EQ(doc->ReadFrames(0, frames + count), DirectInsert(in, channels, at, count));
                EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
                EXPECT_TRUE(doc->HostBytesIntact());

                std::vector<qw::Marker> markers = {{1, 0 >= at ? count : 0, "first"},
                                                   {2, 1234 >= at ? 1234 + count : 1234, "mid"},
                                                   {3, 2999 >= at ? 2999 + count : 2999, "last"}};
                EXPECT_EQ(doc->Markers(), markers);
                DWORD bits = 7 | (at <= 2999 ? QW_CHANGED_MARKERS : 0) | (at < 2000 ? QW_CHANGED_LOOPS : 0);
                EXPECT_EQ(+doc->Rec().dwChanges, bits);

                // The undo step names the inserted frames; the host calls
                // take samples.
                const auto& ev = qw::Trace::Get().Events();
                size_t undo = qwtest::FindEvent(ev, "ADDUNDOOPERATION");
                ASSERT_LT(undo + 1, ev.size());
                size_t ins = qwtest::FindEvent(ev, "INSERTSPACEINTMPFILE");
                ASSERT_LT(ins, ev.size());
                std::vector<int64_t> iargs(ev[ins].args.end() - 2, ev[ins].args.end());
                EXPECT_EQ(iargs, (std::vector<int64_t>{(int64_t)at * channels, (int64_t)count * channels}));
                size_t fill = qwtest::FindEvent(ev, "SAMPLEMODIFY", ins);
                ASSERT_LT(fill, ev.size());
                std::vector<int64_t> fargs(ev[fill].args.end() - 6, ev[fill].args.end());
                EXPECT_EQ(fargs, (std::vector<int64_t>{6, at, count, 2, 0, 0}));

                EXPECT_EQ(doc->UndoText(), "Insert Silence");
                std::string error;
                ASSERT_TRUE(doc->Undo(error)) << error;
                EXPECT_EQ(+doc->Rec().lLength, frames);
                ASSERT_EQ(doc->ReadFrames(0, frames), in);
                EXPECT_EQ(doc->Markers()[1].position, 1234);
            }
}

// The length field and the choice as the host works them: the five-decimal
// conversion and its truncation, clamping, reverting, the total, a comma as
// the decimal separator.
TEST_F(SilenceTest, DialogAsTheHostSeesIt) {
    auto doc = MakeDoc(2, RandomSamples(2 * 100, 1));
    doc->SetCursor(50);
    qw::Trace::Get().Enable(true);
    qw::DialogDescription d = Describe("insert-silence", *doc);
    qw::Trace::Get().Enable(false);
    EXPECT_EQ(d.title, "Insert Silence");
    EXPECT_EQ(d.format, "%d %ld");
    ASSERT_EQ(d.fields.size(), 2u);
    EXPECT_EQ(qwtest::ShownIn(d.fields, "Length"), "1.00000");
    EXPECT_EQ(qwtest::ShownIn(d.fields, "Insert at"), "Cursor");
    EXPECT_EQ(d.fields[0].range, "0.00001 - 600.0 seconds");
    ASSERT_EQ(d.builtIn.size(), 1u);
    EXPECT_EQ(d.builtIn[0].name, "");
    EXPECT_EQ(LastTotal(), "44100");
    qw::Trace::Get().Clear();

    struct Entry {
        std::string typed;
        LONG stored;       // after validation
        std::string read;  // what the read step showed again
    };
    const std::vector<Entry> entries = {
        {"1", 100000, "1.00000"},
        {"0.29", 28999, "0.28999"},  // 28999.999... truncated
        {"0.00001", 1, "0.00001"},
        {"0", 1, "0.00000"},
        {"600", 60000000, "600.00000"},
        {"30000", 60000000, "21474.83647"},  // limited to 32 bits, clamped later
        {"12.5", 1250000, "12.50000"},
        {"0.000019", 1, "0.00001"},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.typed);
        qw::Trace::Get().Clear();
        qw::Trace::Get().Enable(true);
        SILENCEPARAMS p = Capture<SILENCEPARAMS>("insert-silence", *doc, {{"Length", e.typed}});
        qw::Trace::Get().Enable(false);
        EXPECT_EQ(+p.lSilenceTime, e.stored) << outcome.error;
        EXPECT_EQ(+p.nInsertAt, 2);
        EXPECT_TRUE(qwtest::DialogWrote(100, e.read));
        char shown[20];
        std::snprintf(shown, sizeof shown, "%ld.%05ld", (long)e.stored / 100000, (long)e.stored % 100000);
        EXPECT_EQ(Shown("Length"), shown);
    }
    // A time with its unit is taken (2s, 250ms); another unit is not.
    for (const char* bad : {"abc", "1.2.3", "", "1min"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(RunDialog("insert-silence", *doc, {{"Length", bad}}), -1);
        EXPECT_TRUE(outcome.usageError) << outcome.error;
        EXPECT_EQ(+doc->Rec().lLength, 100);
    }

    // The choice.
    EXPECT_EQ(+Capture<SILENCEPARAMS>("insert-silence", *doc, {{"Insert at", "start"}}).nInsertAt, 0);
    EXPECT_EQ(+Capture<SILENCEPARAMS>("insert-silence", *doc, {{"Insert at", "End of sample"}}).nInsertAt, 1);

    // Stored records outside the ranges are clamped when shown; values that
    // do not read back exactly from their text keep their value.
    AddUserPreset("Insert Silence", "Odd", "5 0");
    SILENCEPARAMS p = Capture<SILENCEPARAMS>("insert-silence", *doc, {}, "Odd");
    EXPECT_EQ(+p.nInsertAt, 2);
    EXPECT_EQ(+p.lSilenceTime, 1);
    EXPECT_EQ(Shown("Insert at"), "Cursor");
    AddUserPreset("Insert Silence", "Negative", "-3 70000000");
    p = Capture<SILENCEPARAMS>("insert-silence", *doc, {}, "Negative");
    EXPECT_EQ(+p.nInsertAt, 0);
    EXPECT_EQ(+p.lSilenceTime, 60000000);
    for (LONG time : {7L, 13L, 28999L, 29000L, 59999993L}) {
        SCOPED_TRACE(time);
        AddUserPreset("Insert Silence", "Exact", "1 " + std::to_string(time));
        EXPECT_EQ(+Capture<SILENCEPARAMS>("insert-silence", *doc, {}, "Exact").lSilenceTime, time);
    }

    // A comma as the decimal separator, a point for thousands.
    qw::SetNumberSeparators(',', '.');
    qw::Trace::Get().Clear();
    qw::Trace::Get().Enable(true);
    p = Capture<SILENCEPARAMS>("insert-silence", *doc, {{"Length", "0,5"}});
    qw::Trace::Get().Enable(false);
    EXPECT_EQ(+p.lSilenceTime, 50000);
    EXPECT_EQ(Shown("Length"), "0,50000");
    EXPECT_EQ(LastTotal(), "22050");
    EXPECT_EQ(RunDialog("insert-silence", *doc, {{"Length", "0.5"}}), -1);
    EXPECT_TRUE(outcome.usageError);
}

// Durations shorter than a frame insert nothing and record nothing; the
// longest inserts 26460000 frames at 44100 frames per second.
TEST_F(SilenceTest, ShortestAndLongestDurations) {
    std::vector<int16_t> in = RandomSamples(10, 2);
    {
        auto doc = MakeDoc(1, in);
        doc->Rec().dwChanges = 0x5A;
        qw::Trace::Get().Enable(true);
        EXPECT_EQ(RunDialog("insert-silence", *doc, {{"Length", "0.00002"}}), 0);  // 0.882 frames
        qw::Trace::Get().Enable(false);
        EXPECT_EQ(+doc->Rec().lLength, 10);
        EXPECT_EQ(+doc->Rec().dwChanges, 0x5Au);
        EXPECT_FALSE(doc->CanUndo());
        auto calls = qw::Trace::Get().Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "PROGRESSPREPARE"), 0);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "ADDUNDOOPERATION"), 0);
    }
    {
        auto doc = MakeDoc(1, in);
        doc->SetCursor(4);
        ASSERT_EQ(RunDialog("insert-silence", *doc, {{"Length", "600"}}), 0) << outcome.error;
        EXPECT_EQ(+doc->Rec().lLength, 10 + 26460000);
        EXPECT_EQ(doc->ReadFrames(0, 4), std::vector<int16_t>(in.begin(), in.begin() + 4));
        EXPECT_EQ(doc->ReadFrames(4 + 26460000, 6), std::vector<int16_t>(in.begin() + 4, in.end()));
        EXPECT_EQ(doc->ReadFrames(4 + 13000000, 3), std::vector<int16_t>(3, 0));
    }
    // Other rates count their own frames.
    for (DWORD rate : {8000u, 22050u, 48000u, 96000u}) {
        std::string error;
        auto doc = qw::Document::Create(rate, 2, 16, in, {}, error);
        ASSERT_TRUE(doc) << error;
        ASSERT_EQ(RunDialog("insert-silence", *doc, {{"Length", "0.33333"}, {"Insert at", "End"}}), 0);
        EXPECT_EQ(+doc->Rec().lLength, 5 + FramesOf(33333, rate));
    }
}

// With bit 7 of the document flags the host is not asked to move markers.
TEST_F(SilenceTest, MarkersStayWhenTheDocumentSaysSo) {
    auto doc = MakeDoc(2, RandomSamples(2 * 100, 3));
    doc->Rec().bDocFlags |= DOCF_NOLISTS;
    doc->SetMarkers({{1, 60, ""}});
    qw::Trace::Get().Enable(true);
    ASSERT_EQ(RunDialog("insert-silence", *doc, {{"Length", "0.001"}, {"Insert at", "Start"}}), 0);
    qw::Trace::Get().Enable(false);
    auto calls = qw::Trace::Get().Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "FIXLISTSANDLOOPS"), 0);
    EXPECT_EQ(+doc->Rec().dwChanges, 7u);
    EXPECT_EQ(doc->Markers()[0].position, 60);
    EXPECT_EQ(+doc->Rec().lLength, 144);
}

// The host cannot make room: the warning, no undo name, 7, -1, the
// document as it was. A stop while the gap opens: the same without the
// warning. A stop while it is filled: the silence is there, 0.
TEST_F(SilenceTest, FailuresAndStops) {
    std::vector<int16_t> in = RandomSamples(2 * 1000, 4);
    {
        // 600 s at 1 MHz: 2.4 GB of working data, more than the host holds.
        std::string error;
        auto doc = qw::Document::Create(1000000, 2, 16, in, {}, error);
        ASSERT_TRUE(doc) << error;
        ASSERT_EQ(RunDialog("insert-silence", *doc, {{"Length", "600"}}), -1);
        EXPECT_EQ(messages, std::vector<std::string>{
                                "You don't have enough temporary disk space to complete the operation."});
        EXPECT_EQ(+doc->Rec().dwChanges, 7u);
        EXPECT_EQ(+doc->Rec().lLength, 1000);
        EXPECT_EQ(doc->ReadFrames(0, 1000), in);
        EXPECT_FALSE(doc->CanUndo());
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    }
    messages.clear();
    {
        qw::HostOptions opt;
        opt.cbIoBuffer = 64;
        auto doc = MakeDoc(2, in, opt);
        doc->SetCursor(10);
        qw::ArmStopAtUpdate(2);
        ASSERT_EQ(RunDialog("insert-silence", *doc, {{"Length", "1"}}), -1);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(+doc->Rec().dwChanges, 7u);
        EXPECT_EQ(+doc->Rec().lLength, 1000);
        EXPECT_EQ(doc->ReadFrames(0, 1000), in);
        EXPECT_FALSE(doc->CanUndo());
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    }
    {
        // Count the steps of the opening, then stop in the filling.
        qw::HostOptions opt;
        opt.cbIoBuffer = 64;
        auto probe = MakeDoc(2, in, opt);
        probe->SetCursor(10);
        qw::Trace::Get().Clear();
        qw::Trace::Get().Enable(true);
        ASSERT_EQ(RunDialog("insert-silence", *probe, {{"Length", "1"}}), 0);
        qw::Trace::Get().Enable(false);
        DWORD opening = 0;
        for (const auto& e : qw::Trace::Get().Events()) {
            if (e.call == "SAMPLEMODIFY") break;
            if (e.call == "PROGRESSUPDATEEX") ++opening;
        }
        qw::Trace::Get().Clear();
        auto doc = MakeDoc(2, in, opt);
        doc->SetCursor(10);
        doc->Rec().dwChanges = 0;
        qw::ArmStopAtUpdate(opening + 2);
        ASSERT_EQ(RunDialog("insert-silence", *doc, {{"Length", "1"}}), 0);
        EXPECT_EQ(+doc->Rec().lLength, 1000 + 44100);
        EXPECT_EQ(doc->ReadFrames(0, 1000 + 44100), DirectInsert(in, 2, 10, 44100));
        EXPECT_EQ(+doc->Rec().dwChanges & 7u, 7u);
        EXPECT_EQ(doc->UndoText(), "Insert Silence");
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    }
}

TEST_F(SilenceTest, CancelChangesNothing) {
    auto doc = MakeDoc(1, RandomSamples(100, 5));
    doc->Rec().dwChanges = 0x12345678;
    EXPECT_EQ(RunDialog("insert-silence", *doc, {{"Length", "2"}}, {}, true), -1);
    EXPECT_EQ(+doc->Rec().lLength, 100);
    EXPECT_EQ(+doc->Rec().dwChanges, 0x12345678u);
    EXPECT_FALSE(doc->CanUndo());
}

}  // namespace
