// Volume through the real host: its dialog worked through the host's preset
// dialog, the bulk scaling of the selection, undo, failures and stops.
#include <random>

#include "tests/support/param_dialog.h"
#include "process/process.h"

namespace {

using qwtest::MakeDoc;
using qwtest::RandomSamples;
using qwtest::Sets;

class VolumeTest : public qwtest::ParamTest {};

// x * scale / 100 truncated toward zero and saturated, on the selected
// channels of the selected frames.
std::vector<int16_t> DirectVolume(std::vector<int16_t> v, WORD channels, LONG first, LONG last, WORD channelSel,
                                  int scale) {
    for (LONG f = first; f <= last; ++f)
        for (WORD c = 0; c < channels; ++c) {
            if (channels == 2 && channelSel != 2 && channelSel != c) continue;
            int16_t& x = v[(size_t)f * channels + c];
            x = (int16_t)std::clamp<int64_t>((int64_t)x * scale / 100, -32768, 32767);
        }
    return v;
}


// Every channel selection on mono and stereo documents, at the default, at
// the limits and in between, against the direct computation; then undo.
TEST_F(VolumeTest, ScalesTheSelectionAsComputedDirectly) {
    const LONG frames = 2500;
    struct Case {
        WORD channels, sel;
        LONG first, last;
        std::optional<std::string> scale;  // none: the dialog's default
        int expected;
    };
    std::vector<Case> cases;
    for (auto [first, last] : {std::pair<LONG, LONG>{0, frames - 1}, {7, 7}, {100, 2100}})
        for (auto [scale, expected] : {std::pair<std::optional<std::string>, int>{std::nullopt, 50},
                                       {"0", 0}, {"137", 137}, {"200", 200}, {"100 %", 100}}) {
            cases.push_back({1, 0, first, last, scale, expected});
            for (WORD sel : {0, 1, 2}) cases.push_back({2, sel, first, last, scale, expected});
        }
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channels " << c.channels << " sel " << c.sel << " " << c.first << ".."
                                        << c.last << " scale " << c.expected);
        std::vector<int16_t> in = RandomSamples((size_t)frames * c.channels, (uint32_t)++n);
        auto doc = MakeDoc(c.channels, in);
        doc->Select(c.first, c.last, c.sel);
        doc->Rec().dwChanges = 0x5A5A5A5A;
        Sets sets;
        if (c.scale) sets.push_back({"Scale factor", *c.scale});
        qw::Trace::Get().Clear();
        qw::Trace::Get().Enable(true);
        ASSERT_EQ(RunDialog("volume", *doc, sets), 0) << outcome.error;
        qw::Trace::Get().Enable(false);
        EXPECT_TRUE(outcome.accepted);
        EXPECT_EQ(+Record<VOLUMEPARAMS>().wScale, c.expected);
        EXPECT_EQ(Shown("Scale factor"), std::to_string(c.expected) + " %");
        EXPECT_EQ(+doc->Rec().dwChanges, 3u);
        EXPECT_TRUE(doc->HostBytesIntact());
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
        ASSERT_EQ(doc->ReadFrames(0, frames), DirectVolume(in, c.channels, c.first, c.last, c.sel, c.expected));

        // The host call: operation 3 with the percentage over 100.
        const auto& ev = qw::Trace::Get().Events();
        size_t modify = qwtest::FindEvent(ev, "SAMPLEMODIFY");
        ASSERT_LT(modify, ev.size());
        std::vector<int64_t> args(ev[modify].args.end() - 6, ev[modify].args.end());
        EXPECT_EQ(args, (std::vector<int64_t>{3, c.first, c.last - c.first + 1, c.sel, c.expected, 100}));
        EXPECT_EQ(qwtest::FindEvent(ev, "FLUSHBUFFER"), ev.size());  // the handler leaves the flush to the host

        EXPECT_EQ(doc->UndoText(), "Volume");
        std::string error;
        ASSERT_TRUE(doc->Undo(error)) << error;
        ASSERT_EQ(doc->ReadFrames(0, frames), in);
    }
}

// The preset dialog's record: what the host learns from the dialog, built-in
// presets, user presets out of range, values the fader cannot take.
TEST_F(VolumeTest, DialogAsTheHostSeesIt) {
    auto doc = MakeDoc(2, RandomSamples(200, 1));
    qw::DialogDescription d = Describe("volume", *doc);
    EXPECT_EQ(d.title, "Volume");
    EXPECT_EQ(d.module, "qwlafx");
    EXPECT_EQ(d.format, "%u");
    ASSERT_EQ(d.fields.size(), 1u);
    EXPECT_EQ(d.fields[0].name, "Scale factor");
    EXPECT_EQ(d.fields[0].value, "50 %");
    // One built-in row, without a name: PDM_GETPARAMS 0 answers, 1 does not.
    ASSERT_EQ(d.builtIn.size(), 1u);
    EXPECT_EQ(d.builtIn[0].name, "");
    EXPECT_EQ(qwtest::ShownIn(d.builtIn[0].values, "Scale factor"), "50 %");

    // A stored record beyond the range is clamped when shown, and collected
    // clamped; 65535 too (an unsigned compare).
    for (const char* values : {"300", "65535", "201"}) {
        SCOPED_TRACE(values);
        AddUserPreset("Volume", "Loud", values);
        VOLUMEPARAMS p = Capture<VOLUMEPARAMS>("volume", *doc, {}, "Loud");
        EXPECT_EQ(+p.wScale, 200) << outcome.error;
        EXPECT_EQ(Shown("Scale factor"), "200 %");
    }
    AddUserPreset("Volume", "Quiet", "0");
    EXPECT_EQ(+Capture<VOLUMEPARAMS>("volume", *doc, {}, "quiet").wScale, 0);
    // The preset first, then the field.
    EXPECT_EQ(+Capture<VOLUMEPARAMS>("volume", *doc, {{"scale", "75"}}, "Quiet").wScale, 75);

    // Values a fader of 0 to 200 cannot show are usage errors; nothing runs.
    for (const char* bad : {"201", "-1", "loud"}) {
        SCOPED_TRACE(bad);
        std::vector<int16_t> in = doc->ReadFrames(0, 100);
        doc->Rec().dwChanges = 99;
        EXPECT_EQ(RunDialog("volume", *doc, {{"Scale factor", bad}}), -1);
        EXPECT_TRUE(outcome.usageError) << outcome.error;
        EXPECT_EQ(doc->ReadFrames(0, 100), in);
        EXPECT_EQ(+doc->Rec().dwChanges, 99u);
    }
}

TEST_F(VolumeTest, CancelAndRefusedUndoChangeNothing) {
    std::vector<int16_t> in = RandomSamples(2 * 300, 2);
    {
        auto doc = MakeDoc(2, in);
        doc->Rec().dwChanges = 0x12345678;
        DWORD beeps = GetBeepCount();
        qw::Trace::Get().Enable(true);
        EXPECT_EQ(RunDialog("volume", *doc, {{"Scale factor", "10"}}, {}, true), -1);
        qw::Trace::Get().Enable(false);
        // Nothing but the dialog's own calls.
        for (const std::string& call : qw::Trace::Get().Calls())
            EXPECT_TRUE(call == "PRESETDIALOGBOX" || call == "_QWSETDLGITEMTEXT" || call == "FADER_DEFSCROLLPROC")
                << call;
        EXPECT_EQ(doc->ReadFrames(0, 300), in);
        EXPECT_EQ(+doc->Rec().dwChanges, 0x12345678u);
        EXPECT_FALSE(doc->CanUndo());
        EXPECT_EQ(GetBeepCount(), beeps);
    }
    {
        qw::HostOptions opt;
        opt.undo = qw::UndoPolicy::Refuse;
        auto doc = MakeDoc(2, in, opt);
        doc->Rec().dwChanges = 0x12345678;
        EXPECT_EQ(RunDialog("volume", *doc, {{"Scale factor", "10"}}), -1);
        EXPECT_EQ(doc->ReadFrames(0, 300), in);
        EXPECT_EQ(+doc->Rec().dwChanges, 0x12345678u);
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    }
}

// The handler answers what the host's bulk call answered, and writes 3
// either way: a stop part way (-20) and a request the host refuses (-1).
TEST_F(VolumeTest, TheHostsAnswerIsTheResult) {
    qw::HostOptions opt;
    opt.cbIoBuffer = 16;
    std::vector<int16_t> in = RandomSamples(2 * 400, 3);
    {
        auto doc = MakeDoc(2, in, opt);
        doc->SetUndoPolicy(qw::UndoPolicy::Skip);  // no snapshot steps before the operation's own
        qw::ArmStopAtUpdate(3);
        EXPECT_EQ(RunDialog("volume", *doc, {{"Scale factor", "0"}}), QW_STOPPED);
        EXPECT_EQ(+doc->Rec().dwChanges, 3u);
        std::vector<int16_t> want = in;
        std::fill(want.begin(), want.begin() + 2 * 3 * 16, 0);
        EXPECT_EQ(doc->ReadFrames(0, 400), want);
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    }
    {
        auto doc = MakeDoc(2, in, opt);
        doc->SetUndoPolicy(qw::UndoPolicy::Skip);
        doc->Select(300, 500, 2);  // past the end: the host refuses it
        EXPECT_EQ(RunDialog("volume", *doc, {{"Scale factor", "0"}}), QW_ERR_REQUEST);
        EXPECT_EQ(+doc->Rec().dwChanges, 3u);
        EXPECT_EQ(doc->ReadFrames(0, 400), in);
    }
}

}  // namespace
