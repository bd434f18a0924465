// Distortion through the real host: template 104, the dialog as the preset
// dialog works it (steps of the distorted-out fader, the validator's clamps,
// the label that follows the hard-clip check box), the handler against the
// host's transfer function, the preview, and the failure paths.
#include <algorithm>
#include <cstring>

#include "effects/distort.h"
#include "host/qwlkrn.h"
#include "tests/support/param_dialog.h"
#include "qwlkrn/distortion.h"
#include "qwlusr/controls.h"
#include "win16/selector_table.h"

namespace {

using qwtest::MakeDoc;
using qwtest::RandomSamples;
using qwtest::Sets;

class DistortTest : public qwtest::ParamTest {
protected:
    DISTORTPARAMS CaptureSets(qw::Document& doc, Sets sets, std::optional<std::string> preset = {}) {
        return Capture<DISTORTPARAMS>("distortion", doc, std::move(sets), std::move(preset));
    }
};

// The host's function over the selected channels of the selected frames,
// the record's distorted level given as a percentage.
std::vector<int16_t> DirectDistort(std::vector<int16_t> v, WORD channels, LONG first, LONG last, WORD sel,
                                   const DISTORTPARAMS& p) {
    for (LONG f = first; f <= last; ++f)
        for (WORD c = 0; c < channels; ++c)
            if (channels == 1 || sel == 2 || sel == c) {
                int16_t& x = v[(size_t)f * channels + c];
                x = qw::DistortSample(x, p);
            }
    return v;
}

std::string Fields(const DISTORTPARAMS& p) {
    return std::to_string(p.lThreshold) + " " + std::to_string(p.lShape) + " " + std::to_string(p.lDryOut) + " " +
           std::to_string(p.lDistortedOut) + " " + std::to_string(p.fHardClip);
}


// What the host learns: the record's description, the defaults and the six
// named presets as the dialog shows them, the label of fader 107 following
// the check box.
TEST_F(DistortTest, DialogAndPresetsAsTheHostSeesThem) {
    auto doc = MakeDoc(2, RandomSamples(200, 1));
    qw::DialogDescription d = Describe("distortion", *doc);
    EXPECT_EQ(d.title, "Distortion");
    EXPECT_EQ(d.module, "qwlafx");
    EXPECT_EQ(d.format, "%ld%ld%ld%ld%d");
    std::vector<std::string> names;
    for (const qw::FieldInfo& f : d.fields) names.push_back(f.name + "=" + f.value);
    EXPECT_EQ(names, (std::vector<std::string>{"Dry out=0 %", "Distorted out=10 %", "Threshold level=80 %",
                                               "Curvature=95 %", "Hard clip for maximum speaker thrashing=off"}));
    struct Row {
        const char* name;
        const char* shapeField;
        std::vector<std::string> shown;  // dry, distorted, threshold, shape
        const char* record;
    };
    const Row rows[] = {
        {"", "Curvature", {"0 %", "10 %", "80 %", "95 %"}, "80 95 0 10 0"},
        {"50% limiter", "Curvature", {"0 %", "100 %", "50 %", "50 %"}, "50 50 0 28 0"},
        {"Fuzz", "Clamp level", {"45 %", "500 %", "2 %", "0 %"}, "2 0 45 51 1"},
        {"Grunge", "Clamp level", {"0 %", "30 %", "3 %", "100 %"}, "3 100 0 14 1"},
        {"Hard clip", "Clamp level", {"0 %", "500 %", "5 %", "5 %"}, "5 5 0 51 1"},
        {"Soft clip", "Curvature", {"0 %", "500 %", "5 %", "50 %"}, "5 50 0 51 0"},
        {"Dirty", "Clamp level", {"50 %", "2,000 %", "1 %", "1 %"}, "1 1 50 57 1"},
    };
    ASSERT_EQ(d.builtIn.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const auto& v = d.builtIn[i].values;
        EXPECT_EQ(d.builtIn[i].name, rows[i].name);
        EXPECT_EQ(qwtest::ShownIn(v, "Dry out"), rows[i].shown[0]);
        EXPECT_EQ(qwtest::ShownIn(v, "Distorted out"), rows[i].shown[1]);
        EXPECT_EQ(qwtest::ShownIn(v, "Threshold level"), rows[i].shown[2]);
        EXPECT_EQ(qwtest::ShownIn(v, rows[i].shapeField), rows[i].shown[3]);
        if (i > 0) {
            EXPECT_EQ(Fields(CaptureSets(*doc, {}, rows[i].name)), rows[i].record) << outcome.error;
        }
    }

    // Ticking the box renames fader 107 and keeps its value; clearing it
    // renames it back. The box is set first, whatever the order.
    qw::Trace::Get().Enable(true);
    DISTORTPARAMS p = CaptureSets(*doc, {{"Clamp level", "30"}, {"Hard clip", "on"}});
    qw::Trace::Get().Enable(false);
    EXPECT_EQ(Fields(p), "80 30 0 10 1") << outcome.error;
    EXPECT_EQ(Shown("Clamp level"), "30 %");
    EXPECT_TRUE(qwtest::DialogGrouped("10"));
    EXPECT_EQ(Fields(CaptureSets(*doc, {{"Hard clip", "off"}}, "Fuzz")), "2 0 45 51 0") << outcome.error;
    EXPECT_EQ(Shown("Curvature"), "0 %");
    EXPECT_EQ(Fields(CaptureSets(*doc, {{"Hard clip", "on"}})), "80 95 0 10 1");
    EXPECT_EQ(Shown("Clamp level"), "95 %");
    // Under the other name the field is unknown.
    EXPECT_EQ(RunDialog("distortion", *doc, {{"Clamp level", "30"}}), -1);
    EXPECT_TRUE(outcome.usageError) << outcome.error;
}

// The distorted-out fader's steps as percentages, at the edges of each
// resolution, both ways: the value typed finds its step, the step shows its
// value. Values between the steps are usage errors naming their neighbours.
TEST_F(DistortTest, DistortedOutStepsAndPercentages) {
    auto doc = MakeDoc(1, RandomSamples(100, 2));
    const std::pair<const char*, LONG> steps[] = {
        {"0", 0},     {"1", 1},     {"9", 9},       {"10", 10},     {"15", 11},     {"100", 28},
        {"195", 47},  {"200", 48},  {"300", 49},    {"900", 55},    {"1000", 56},   {"2,000", 57},
        {"9000", 64}, {"10000", 65}, {"10,000 %", 65},
    };
    for (auto [text, step] : steps) {
        SCOPED_TRACE(text);
        EXPECT_EQ(CaptureSets(*doc, {{"Distorted out", text}}).lDistortedOut, step) << outcome.error;
    }
    EXPECT_EQ(Shown("Distorted out"), "10,000 %");
    EXPECT_EQ(CaptureSets(*doc, {{"Distorted out", "9,000"}}).lDistortedOut, 64);
    EXPECT_EQ(Shown("Distorted out"), "9,000 %");
    EXPECT_EQ(CaptureSets(*doc, {{"Distorted out", "195"}}).lDistortedOut, 47);
    EXPECT_EQ(Shown("Distorted out"), "195 %");

    const std::pair<const char*, const char*> bad[] = {
        {"12", "10 % and 15 %"}, {"196", "195 % and 200 %"}, {"950", "900 % and 1,000 %"},
        {"1500", "1,000 % and 2,000 %"}, {"10001", "10,000 %"}, {"-1", "0 %"},
    };
    for (auto [text, nearest] : bad) {
        SCOPED_TRACE(text);
        EXPECT_EQ(RunDialog("distortion", *doc, {{"Distorted out", text}}), -1);
        EXPECT_TRUE(outcome.usageError);
        EXPECT_NE(outcome.error.find(nearest), std::string::npos) << outcome.error;
    }
}

// Stored records outside the ranges are clamped field by field when the
// dialog shows them, and collected clamped.
TEST_F(DistortTest, ValidatorClampsEveryField) {
    auto doc = MakeDoc(1, RandomSamples(100, 3));
    const std::pair<const char*, const char*> cases[] = {
        {"0 -5 -1 -100 -3", "1 0 0 0 0"},
        {"101 101 101 66 2", "100 100 100 65 1"},
        {"80 95 0 100 0", "80 95 0 65 0"},  // a percentage where a step belongs
        {"-2147483648 2147483647 2147483647 -2147483648 32767", "1 100 100 0 1"},
        {"1 0 100 0 1", "1 0 100 0 1"},
    };
    for (auto [stored, want] : cases) {
        SCOPED_TRACE(stored);
        AddUserPreset("Distortion", "Stored", stored);
        EXPECT_EQ(Fields(CaptureSets(*doc, {}, "Stored")), want) << outcome.error;
    }
    EXPECT_EQ(Shown("Distorted out"), "0 %");
    AddUserPreset("Distortion", "Stored", "80 95 0 100 0");
    CaptureSets(*doc, {}, "Stored");
    EXPECT_EQ(Shown("Distorted out"), "10,000 %");
}

// Every preset and some set records on mono and stereo selections: the
// host's function with the step made a percentage, the host call, undo.
TEST_F(DistortTest, HandlerAppliesTheHostsFunction) {
    const LONG frames = 1500;
    struct Case {
        WORD channels, sel;
        LONG first, last;
        std::optional<std::string> preset;
        Sets sets;
        DISTORTPARAMS want;  // lDistortedOut as a percentage
    };
    const Case cases[] = {
        {2, 2, 0, frames - 1, std::nullopt, {}, {80, 95, 0, 10, 0}},
        {2, 0, 10, 900, "50% limiter", {}, {50, 50, 0, 100, 0}},
        {2, 1, 0, frames - 1, "Fuzz", {}, {2, 0, 45, 500, 1}},
        {1, 0, 300, 300, "Grunge", {}, {3, 100, 0, 30, 1}},
        {1, 0, 0, frames - 1, "Hard clip", {}, {5, 5, 0, 500, 1}},
        {2, 2, 100, 1400, "Soft clip", {}, {5, 50, 0, 500, 0}},
        {2, 2, 0, frames - 1, "Dirty", {}, {1, 1, 50, 2000, 1}},
        {2, 2, 0, frames - 1, "Dirty", {{"Distorted out", "10,000"}, {"Dry out", "100"}}, {1, 1, 100, 10000, 1}},
        {1, 0, 0, frames - 1, std::nullopt, {{"Threshold level", "1"}, {"Distorted out", "0"}}, {1, 95, 0, 0, 0}},
    };
    uint32_t seed = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset.value_or("defaults") + " " + std::to_string(c.sets.size()) + " sets");
        std::vector<int16_t> in = RandomSamples((size_t)frames * c.channels, ++seed);
        auto doc = MakeDoc(c.channels, in);
        doc->Select(c.first, c.last, c.sel);
        doc->Rec().dwChanges = 0x5A5A5A5A;
        qw::Trace::Get().Clear();
        qw::Trace::Get().Enable(true);
        ASSERT_EQ(RunDialog("distortion", *doc, c.sets, c.preset), 0) << outcome.error;
        qw::Trace::Get().Enable(false);
        EXPECT_EQ(+doc->Rec().dwChanges, 7u);
        EXPECT_TRUE(doc->HostBytesIntact());
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
        ASSERT_EQ(doc->ReadFrames(0, frames), DirectDistort(in, c.channels, c.first, c.last, c.sel, c.want));

        const auto& ev = qw::Trace::Get().Events();
        size_t modify = qwtest::FindEvent(ev, "SAMPLEMODIFY");
        ASSERT_LT(modify, ev.size());
        std::vector<int64_t> args(ev[modify].args.end() - 6, ev[modify].args.end());
        EXPECT_EQ(std::vector<int64_t>(args.begin(), args.begin() + 4),
                  (std::vector<int64_t>{SM_DISTORT, c.first, c.last - c.first + 1, c.sel}));
        EXPECT_EQ(args[5], 0);

        EXPECT_EQ(doc->UndoText(), "Distortion");
        std::string error;
        ASSERT_TRUE(doc->Undo(error)) << error;
        ASSERT_EQ(doc->ReadFrames(0, frames), in);
    }
}

TEST_F(DistortTest, CancelRefusedUndoAndStop) {
    std::vector<int16_t> in = RandomSamples(2 * 400, 4);
    {
        auto doc = MakeDoc(2, in);
        doc->Rec().dwChanges = 0x12345678;
        EXPECT_EQ(RunDialog("distortion", *doc, {}, "Fuzz", true), -1);
        EXPECT_EQ(doc->ReadFrames(0, 400), in);
        EXPECT_EQ(+doc->Rec().dwChanges, 0x12345678u);
        EXPECT_FALSE(doc->CanUndo());
    }
    {
        qw::HostOptions opt;
        opt.undo = qw::UndoPolicy::Refuse;
        auto doc = MakeDoc(2, in, opt);
        doc->Rec().dwChanges = 0x12345678;
        EXPECT_EQ(RunDialog("distortion", *doc, {}, "Fuzz"), -1);
        EXPECT_EQ(doc->ReadFrames(0, 400), in);
        EXPECT_EQ(+doc->Rec().dwChanges, 0x12345678u);
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    }
    {
        // A stop inside operation 9 is not the handler's failure: 0 and 7,
        // the units done before the stop distorted, the rest untouched.
        qw::HostOptions opt;
        opt.cbIoBuffer = 16;
        auto doc = MakeDoc(2, in, opt);
        doc->SetUndoPolicy(qw::UndoPolicy::Skip);
        qw::ArmStopAtUpdate(3);
        EXPECT_EQ(RunDialog("distortion", *doc, {}, "Hard clip"), 0);
        EXPECT_EQ(+doc->Rec().dwChanges, 7u);
        std::vector<int16_t> want = DirectDistort(in, 2, 0, 3 * 16 - 1, 2, {5, 5, 0, 500, 1});
        EXPECT_EQ(doc->ReadFrames(0, 400), want);
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    }
    {
        // A pass that the host refuses is reported, not answered as done.
        auto doc = MakeDoc(2, in);
        doc->SetUndoPolicy(qw::UndoPolicy::Skip);
        doc->Select(300, 500, 2);  // past the end
        EXPECT_EQ(RunDialog("distortion", *doc, {}, "Hard clip"), QW_ERR_REQUEST);
        EXPECT_EQ(+doc->Rec().dwChanges, 7u);
        EXPECT_EQ(doc->ReadFrames(0, 400), in);
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    }
}

// The plug-in's dialog procedure for template 104, found among the plug-in's
// procedure instances as the one whose seventh built-in row is "Dirty".
class DistortDialog {
public:
    DistortDialog(HINSTANCE hInst, LPSOUNDDOC lpDoc) {
        info_.cbSize = sizeof info_;
        info_.lpDoc = lpDoc;
        lpInfo_ = MapLS(&info_);
        lpRecord_ = MapLS(&record_);
        struct Ctx {
            HINSTANCE hInst;
            std::vector<DWORD> procs;
        } ctx{hInst, {}};
        win16::ForEachSelector(
            [](WORD sel, win16::SelectorEntry& e, void* p) {
                auto* c = static_cast<Ctx*>(p);
                if (e.kind != win16::SelectorKind::Proc || e.hOwner != c->hInst) return;
                for (size_t i = 0; i < e.procs.size(); ++i)
                    if (std::strcmp(e.procs[i].pszSignature, ProcSignature<DLGPROC>()) == 0)
                        c->procs.push_back(MAKELONG((WORD)(i + 1), sel));
            },
            &ctx);
        for (DWORD raw : ctx.procs) {
            HWND h = CreateDialogFromTemplate(hInst, LPCSTR(MAKELONG(104, 0)), 0, FarProc<DLGPROC>(raw), 0, false);
            if (!h) continue;
            SetWindowLong(h, DWL_USER, (LONG)lpInfo_.raw);
            std::memset(info_.szPresetName, 0, sizeof info_.szPresetName);
            if (SendMessage(h, PDM_GETPARAMS, 6, (LONG)lpRecord_.raw) == 1 &&
                std::strcmp(info_.szPresetName, "Dirty") == 0) {
                SendMessage(h, WM_INITDIALOG, 0, 0);
                hDlg_ = h;
                break;
            }
            DestroyWindow(h);
        }
    }
    ~DistortDialog() {
        if (hDlg_) DestroyWindow(hDlg_);
        UnMapLS(lpRecord_);
        UnMapLS(lpInfo_);
    }
    HWND get() const { return hDlg_; }
    PRESETDLGINFO& info() { return info_; }
    DISTORTPARAMS& record() { return record_; }
    LONG far_record() const { return (LONG)lpRecord_.raw; }

private:
    PRESETDLGINFO info_{};
    DISTORTPARAMS record_{};
    FarPtr<PRESETDLGINFO> lpInfo_;
    FarPtr<DISTORTPARAMS> lpRecord_;
    HWND hDlg_ = 0;
};

// The preview distorts the preview document's selection with the step made
// a percentage, flushes it, records no undo, leaves dwChanges alone, and
// gives the host its record back in steps (clamped).
TEST_F(DistortTest, PreviewGivesTheRecordBackInSteps) {
    qw::RegisterHostControls();
    std::vector<int16_t> in = RandomSamples(2 * 600, 5);
    auto doc = MakeDoc(2, in);
    DistortDialog dlg(plugin->Instance(), doc->FarDoc());
    ASSERT_TRUE(dlg.get());
    doc->Select(50, 500, 1);
    doc->Rec().dwChanges = 0x12345678;
    dlg.info().lpPreviewDoc = doc->FarDoc();
    dlg.record() = DISTORTPARAMS{0, 40, 30, 57, 1};  // threshold 0 is clamped to 1
    qw::Trace::Get().Clear();
    qw::Trace::Get().Enable(true);
    EXPECT_EQ(SendMessage(dlg.get(), PDM_PREVIEW, 0, dlg.far_record()), 1);
    qw::Trace::Get().Enable(false);
    EXPECT_EQ(Fields(dlg.record()), "1 40 30 57 1");
    EXPECT_EQ(doc->ReadFrames(0, 600), DirectDistort(in, 2, 50, 500, 1, {1, 40, 30, 2000, 1}));
    EXPECT_FALSE(doc->CanUndo());
    EXPECT_EQ(+doc->Rec().dwChanges, 0x12345678u);
    const std::vector<std::string> calls = qw::Trace::Get().Calls();
    auto at = [&](const char* call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    EXPECT_LT(at("SAMPLEMODIFY"), at("FLUSHBUFFER"));
    EXPECT_LT(at("FLUSHBUFFER"), (long)calls.size());
    for (const char* undo : {"CHECKUNDOOK", "ADDUNDOOPERATION", "QWSETUNDOTEXT"})
        EXPECT_EQ(at(undo), (long)calls.size()) << undo;
    EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);

    // A selection the host refuses: answer 0, the record still in steps.
    doc->Select(550, 700, 2);
    dlg.record() = DISTORTPARAMS{50, 50, 0, 65, 0};
    EXPECT_EQ(SendMessage(dlg.get(), PDM_PREVIEW, 0, dlg.far_record()), 0);
    EXPECT_EQ(+dlg.record().lDistortedOut, 65);
}

}  // namespace
