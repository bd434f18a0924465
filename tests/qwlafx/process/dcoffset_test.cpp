// DC Offset through the real host: the dialog's range and label by sample
// width, the two offsets of the record, the bulk offset of the selection.
#include "tests/support/param_dialog.h"
#include "process/process.h"

namespace {

using qwtest::MakeDoc;
using qwtest::RandomSamples;
using qwtest::Sets;

class DCOffsetTest : public qwtest::ParamTest {};

std::vector<int16_t> DirectOffset(std::vector<int16_t> v, WORD channels, LONG first, LONG last, WORD channelSel,
                                  int offset) {
    for (LONG f = first; f <= last; ++f)
        for (WORD c = 0; c < channels; ++c) {
            if (channels == 2 && channelSel != 2 && channelSel != c) continue;
            int16_t& x = v[(size_t)f * channels + c];
            x = (int16_t)std::clamp(x + offset, -32768, 32767);
        }
    return v;
}

// The offset argument of the host's operation 5.
int64_t OffsetPassed() {
    const auto& ev = qw::Trace::Get().Events();
    size_t i = qwtest::FindEvent(ev, "SAMPLEMODIFY");
    if (i == ev.size()) return 0x7FFFFFFF;
    EXPECT_EQ(ev[i].args.at(ev[i].args.size() - 6), 5);
    return (LONG)(DWORD)ev[i].args.at(ev[i].args.size() - 2);
}


// 16-bit documents: the typed offset, limited to 16 bits, added and
// saturated on every channel selection; undo brings the data back.
TEST_F(DCOffsetTest, SixteenBitOffsetsAsComputedDirectly) {
    const LONG frames = 1500;
    struct Value {
        std::optional<std::string> typed;
        int offset;
        std::string shown;
    };
    const std::vector<Value> values = {
        {std::nullopt, 0, "0"}, {"1000", 1000, "1,000"}, {"-1,000", -1000, "-1,000"},
        {"32767", 32767, "32,767"}, {"40000", 32767, "32,767"}, {"-40000", -32768, "-32,768"},
    };
    int n = 0;
    for (const Value& v : values)
        for (WORD channels : {1, 2})
            for (WORD sel : {0, 1, 2}) {
                if (channels == 1 && sel != 0) continue;
                SCOPED_TRACE(testing::Message() << "offset " << v.offset << " channels " << channels << " sel " << sel);
                std::vector<int16_t> in = RandomSamples((size_t)frames * channels, (uint32_t)++n);
                auto doc = MakeDoc(channels, in);
                LONG first = n % 2 ? 0 : 33, last = n % 3 ? frames - 1 : 1200;
                doc->Select(first, last, sel);
                doc->Rec().dwChanges = 0x5A5A5A5A;
                Sets sets;
                if (v.typed) sets.push_back({"DC Offset", *v.typed});
                qw::Trace::Get().Clear();
                qw::Trace::Get().Enable(true);
                ASSERT_EQ(RunDialog("dc-offset", *doc, sets), 0) << outcome.error;
                qw::Trace::Get().Enable(false);
                EXPECT_EQ(+Record<DCOFFSETPARAMS>().nOffset16, v.offset);
                EXPECT_EQ(+Record<DCOFFSETPARAMS>().nOffset8, 0);
                EXPECT_EQ(Shown("DC Offset"), v.shown);
                EXPECT_EQ(OffsetPassed(), v.offset);
                EXPECT_EQ(+doc->Rec().dwChanges, 3u);
                EXPECT_TRUE(doc->HostBytesIntact());
                EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
                ASSERT_EQ(doc->ReadFrames(0, frames), DirectOffset(in, channels, first, last, sel, v.offset));
                EXPECT_EQ(doc->UndoText(), "DC Offset");
                std::string error;
                ASSERT_TRUE(doc->Undo(error)) << error;
                ASSERT_EQ(doc->ReadFrames(0, frames), in);
            }
}

// 8-bit documents: the label and range of 8 bits, the 8-bit offset clamped
// on validation and scaled by 256 for data held at 16 bits.
TEST_F(DCOffsetTest, EightBitDocumentsUseTheEightBitOffset) {
    std::vector<int16_t> in;
    for (int i = 0; i < 256; ++i) in.push_back((int16_t)((i - 128) * 256));
    {
        auto doc = MakeDoc(1, in, {}, 8);
        qw::DialogDescription d = Describe("dc-offset", *doc);
        ASSERT_EQ(d.fields.size(), 1u);
        EXPECT_EQ(d.fields[0].label, "&DC Offset (-128 - 127):");
        EXPECT_EQ(d.fields[0].name, "DC Offset");
        EXPECT_EQ(d.fields[0].range, "-128 - 127");
        auto doc16 = MakeDoc(1, in);
        EXPECT_EQ(Describe("dc-offset", *doc16).fields.at(0).label, "&DC Offset (-32,768 - 32,767):");
    }
    // A number beyond the 8-bit range is read and shown again as typed
    // (within 16 bits); the validation after it clamps the record.
    struct Case {
        std::string typed;
        std::string read;  // what the read step showed again, before grouping
        int stored;        // nOffset8 after the dialog
        WORD dataBits;
        int passed;        // to the host
    };
    for (const Case& c : std::vector<Case>{{"-1", "-1", -1, 16, -256}, {"-1", "-1", -1, 8, -1},
                                           {"127", "127", 127, 16, 32512}, {"300", "300", 127, 16, 32512},
                                           {"-128", "-128", -128, 16, -32768},
                                           {"-20000", "-20000", -128, 16, -32768},
                                           {"-99999", "-32768", -128, 16, -32768}}) {
        SCOPED_TRACE(c.typed + " data bits " + std::to_string(c.dataBits));
        auto doc = MakeDoc(1, in, {}, 8);
        doc->Rec().wDataBits = c.dataBits;
        qw::Trace::Get().Clear();
        qw::Trace::Get().Enable(true);
        ASSERT_EQ(RunDialog("dc-offset", *doc, {{"DC Offset", c.typed}}), 0) << outcome.error;
        qw::Trace::Get().Enable(false);
        EXPECT_EQ(+Record<DCOFFSETPARAMS>().nOffset8, c.stored);
        EXPECT_EQ(+Record<DCOFFSETPARAMS>().nOffset16, 0);
        EXPECT_TRUE(qwtest::DialogGrouped(c.read));
        EXPECT_EQ(Shown("DC Offset"), std::to_string(c.stored));
        EXPECT_EQ(OffsetPassed(), c.passed);
        doc->Rec().wDataBits = 16;
        EXPECT_EQ(doc->ReadFrames(0, 256), DirectOffset(in, 1, 0, 255, 0, c.passed));
        EXPECT_EQ(+doc->Rec().wBitsPerSample, 8);
    }
}

// The dialog protocol through the host: one unnamed built-in row, the
// hidden offset kept, clamping when a record is shown, and entries the
// dialog cannot read.
TEST_F(DCOffsetTest, DialogAsTheHostSeesIt) {
    auto doc8 = MakeDoc(1, RandomSamples(100, 1), {}, 8);
    auto doc16 = MakeDoc(2, RandomSamples(200, 2));
    qw::DialogDescription d = Describe("dc-offset", *doc16);
    EXPECT_EQ(d.title, "DC Offset");
    EXPECT_EQ(d.format, "%d %d");
    ASSERT_EQ(d.builtIn.size(), 1u);
    EXPECT_EQ(d.builtIn[0].name, "");
    EXPECT_EQ(qwtest::ShownIn(d.builtIn[0].values, "DC Offset"), "0");

    // The two offsets are independent: each dialog edits its own.
    AddUserPreset("DC Offset", "Both", "5 -1000");
    DCOFFSETPARAMS p = Capture<DCOFFSETPARAMS>("dc-offset", *doc8, {}, "Both");
    EXPECT_EQ(Shown("DC Offset"), "5");
    EXPECT_EQ(+p.nOffset8, 5);
    EXPECT_EQ(+p.nOffset16, -1000);
    p = Capture<DCOFFSETPARAMS>("dc-offset", *doc16, {}, "Both");
    EXPECT_EQ(Shown("DC Offset"), "-1,000");
    EXPECT_EQ(+p.nOffset8, 5);
    EXPECT_EQ(+p.nOffset16, -1000);
    p = Capture<DCOFFSETPARAMS>("dc-offset", *doc16, {{"DC Offset", "77"}}, "Both");
    EXPECT_EQ(+p.nOffset8, 5);
    EXPECT_EQ(+p.nOffset16, 77);

    // A stored 8-bit offset beyond its range is clamped when shown; the
    // 16-bit one needs nothing.
    AddUserPreset("DC Offset", "Far", "-300 -32768");
    p = Capture<DCOFFSETPARAMS>("dc-offset", *doc8, {}, "Far");
    EXPECT_EQ(+p.nOffset8, -128);
    EXPECT_EQ(+p.nOffset16, -32768);
    EXPECT_EQ(Shown("DC Offset"), "-128");

    // Entries that are no whole number are refused; nothing runs.
    for (const char* bad : {"abc", "", "12x", "99999999999"}) {
        SCOPED_TRACE(bad);
        doc16->Rec().dwChanges = 99;
        std::vector<int16_t> in = doc16->ReadFrames(0, 100);
        EXPECT_EQ(RunDialog("dc-offset", *doc16, {{"DC Offset", bad}}), -1);
        EXPECT_TRUE(outcome.usageError) << outcome.error;
        EXPECT_EQ(doc16->ReadFrames(0, 100), in);
        EXPECT_EQ(+doc16->Rec().dwChanges, 99u);
    }
}

TEST_F(DCOffsetTest, CancelAndRefusedUndoChangeNothing) {
    std::vector<int16_t> in = RandomSamples(2 * 300, 3);
    for (bool cancel : {true, false}) {
        qw::HostOptions opt;
        if (!cancel) opt.undo = qw::UndoPolicy::Refuse;
        auto doc = MakeDoc(2, in, opt);
        doc->Rec().dwChanges = 0x12345678;
        EXPECT_EQ(RunDialog("dc-offset", *doc, {{"DC Offset", "500"}}, {}, cancel), -1);
        EXPECT_EQ(doc->ReadFrames(0, 300), in);
        EXPECT_EQ(+doc->Rec().dwChanges, 0x12345678u);
        EXPECT_FALSE(doc->CanUndo());
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    }
}

// A stop part way through the host's offset: the handler still ends
// normally, with what was done kept and the rest untouched.
TEST_F(DCOffsetTest, StopPartWayEndsNormally) {
    qw::HostOptions opt;
    opt.cbIoBuffer = 16;
    opt.undo = qw::UndoPolicy::Skip;
    std::vector<int16_t> in(2 * 200, 100);
    auto doc = MakeDoc(2, in, opt);
    qw::ArmStopAtUpdate(2);
    EXPECT_EQ(RunDialog("dc-offset", *doc, {{"DC Offset", "-100"}}), 0);
    EXPECT_EQ(+doc->Rec().dwChanges, 3u);
    std::vector<int16_t> want = in;
    std::fill(want.begin(), want.begin() + 2 * 2 * 16, 0);
    EXPECT_EQ(doc->ReadFrames(0, 200), want);
    EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
}

}  // namespace
