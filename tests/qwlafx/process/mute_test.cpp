// Mute and Invert/Flip through the real host: working data file, undo store,
// progress display and trace.
#include <algorithm>

#include "tests/support/fixture.h"

namespace {

using qwtest::MakeDoc;
using qwtest::PluginTest;
using qwtest::RandomSamples;

int16_t Expected(const std::string& op, int16_t x) {
    if (op == "mute") return 0;
    return x == -32768 ? 32767 : (int16_t)-x;
}

// The samples that the operation must leave: the selected channels of the
// selected frames changed, everything else as it was.
std::vector<int16_t> Direct(const std::string& op, std::vector<int16_t> v, WORD channels, LONG first,
                            LONG last, WORD channelSel) {
    for (LONG f = first; f <= last; ++f)
        for (WORD c = 0; c < channels; ++c)
            if (channels == 1 || channelSel == 2 || channelSel == c)
                v[f * channels + c] = Expected(op, v[f * channels + c]);
    return v;
}

struct Case {
    WORD channels;
    WORD channelSel;
    LONG first, last;
    WORD cbIoBuffer;
};

TEST_F(PluginTest, MuteAndInvertOnEveryChannelSelection) {
    const LONG frames = 3001;
    std::vector<Case> cases;
    for (WORD cb : {4, 64, 32768})
        for (auto [first, last] : {std::pair<LONG, LONG>{0, frames - 1}, {0, 0}, {1, 1}, {frames - 1, frames - 1},
                                   {17, 2048}, {1000, frames - 1}}) {
            cases.push_back({1, 0, first, last, cb});
            for (WORD sel : {0, 1, 2}) cases.push_back({2, sel, first, last, cb});
        }
    for (const char* name : {"mute", "invert-flip"})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << name << " channels " << c.channels << " sel " << c.channelSel << " "
                                            << c.first << ".." << c.last << " cb " << c.cbIoBuffer);
            std::vector<int16_t> in = RandomSamples((size_t)frames * c.channels, c.first * 7 + c.channelSel);
            qw::HostOptions opt;
            opt.cbIoBuffer = c.cbIoBuffer;
            auto doc = MakeDoc(c.channels, in, opt);
            doc->Select(c.first, c.last, c.channelSel);
            doc->Rec().dwChanges = 0x5A5A5A5A;
            ASSERT_EQ(plugin->Run(Op(name), *doc), 0);
            EXPECT_EQ(+doc->Rec().dwChanges, 3u);
            EXPECT_TRUE(doc->HostBytesIntact());
            EXPECT_EQ(+doc->Rec().lSelStart, c.first);
            EXPECT_EQ(+doc->Rec().lSelEnd, c.last);
            EXPECT_EQ(+doc->Rec().lLength, frames);
            ASSERT_EQ(doc->ReadFrames(0, frames), Direct(name, in, c.channels, c.first, c.last, c.channelSel));
            EXPECT_EQ(doc->UndoText(), name == std::string("mute") ? "Mute" : "Invert/Flip");
            std::string error;
            ASSERT_TRUE(doc->Undo(error)) << error;
            ASSERT_EQ(doc->ReadFrames(0, frames), in);
        }
}

TEST_F(PluginTest, EightBitDocumentsKeepTheirFormat) {
    std::vector<int16_t> in = {-32768, -256, 0, 256, 32512, 512};
    auto doc = MakeDoc(1, in, {}, 8);
    ASSERT_EQ(plugin->Run(Op("invert-flip"), *doc), 0);
    EXPECT_EQ(+doc->Rec().wBitsPerSample, 8);
    EXPECT_EQ(doc->ReadFrames(0, 6), (std::vector<int16_t>{32767, 256, 0, -256, -32512, -512}));
}

// What the host sees of one Mute: the undo protocol, the progress phases and
// the progress callback standing in for the host's units.
TEST_F(PluginTest, MuteAsTheHostSeesIt) {
    qw::HostOptions opt;
    opt.cbIoBuffer = 100;
    auto doc = MakeDoc(2, RandomSamples(2 * 1000, 3), opt);
    doc->Select(10, 459, 2);  // 450 frames: 4 steps of 100 frames, 5 units
    qw::Trace::Get().Enable(true);
    ASSERT_EQ(plugin->Run(Op("mute"), *doc), 0);
    qw::Trace::Get().Enable(false);

    std::vector<std::string> want = {
        "PROGRESSPREPARE", "CHECKUNDOOK", "ADDUNDOOPERATION", "ADDUNDOOPERATION", "PROGRESSINITEX",
        "ADDUNDOOPERATION"};
    std::vector<std::string> calls = qw::Trace::Get().Calls();
    ASSERT_GE(calls.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + want.size()), want);

    const auto& ev = qw::Trace::Get().Events();
    auto find = [&](const std::string& call, size_t from = 0) {
        for (size_t i = from; i < ev.size(); ++i)
            if (ev[i].call == call) return i;
        return ev.size();
    };
    size_t check = find("CHECKUNDOOK");
    ASSERT_LT(check, ev.size());
    EXPECT_EQ(ev[check].args.back(), 900);  // samples
    size_t undoText = find("QWSETUNDOTEXT");
    ASSERT_LT(undoText, ev.size());
    EXPECT_EQ(ev[undoText].text, "Mute");
    size_t creating = find("PROGRESSINITEX");
    EXPECT_EQ(ev[creating].text, "Creating Undo");

    // The operation's own phase: caption "Mute", 450 / 100 = 4 steps.
    size_t phase = find("PROGRESSINITEX", undoText);
    ASSERT_LT(phase, ev.size());
    EXPECT_EQ(ev[phase].text, "Mute");
    EXPECT_EQ(ev[phase].args.back(), 4);
    size_t modify = find("SAMPLEMODIFY", phase);
    ASSERT_LT(modify, ev.size());
    // doc, op, start, frames, channels, p1, p2 (the far pointers are not compared)
    std::vector<int64_t> margs(ev[modify].args.end() - 6, ev[modify].args.end());
    EXPECT_EQ(margs, (std::vector<int64_t>{6, 10, 450, 2, 0, 0}));
    // The callback's mode 0 announces the host's 4 + 1 units, keeping the caption,
    // and each mode 1 advances one step from the host's position.
    size_t announce = find("PROGRESSINITEX", modify);
    ASSERT_LT(announce, ev.size());
    EXPECT_EQ(ev[announce].args.back(), 5);
    std::vector<int64_t> positions;
    size_t end = find("PROGRESSEND", announce);
    for (size_t i = announce; i < end; ++i)
        if (ev[i].call == "PROGRESSUPDATEEX") positions.push_back(ev[i].args.at(ev[i].args.size() - 2));
    EXPECT_EQ(positions, (std::vector<int64_t>{1, 2, 3, 4, 5}));
    ASSERT_LT(end, ev.size());
    ASSERT_LT(end + 1, ev.size());
    EXPECT_EQ(ev[end + 1].call, "PROGRESSUNPREPARE");
    EXPECT_EQ(ev.size(), end + 2);
    EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
}

TEST_F(PluginTest, UndoPolicies) {
    std::vector<int16_t> in = RandomSamples(2 * 500, 9);
    {
        // CHECKUNDOOK 1: runs without undo, no undo record, no undo text.
        qw::HostOptions opt;
        opt.undo = qw::UndoPolicy::Skip;
        auto doc = MakeDoc(2, in, opt);
        qw::Trace::Get().Enable(true);
        ASSERT_EQ(plugin->Run(Op("mute"), *doc), 0);
        qw::Trace::Get().Enable(false);
        auto calls = qw::Trace::Get().Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "ADDUNDOOPERATION"), 0);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "QWSETUNDOTEXT"), 0);
        EXPECT_EQ(doc->ReadFrames(0, 500), std::vector<int16_t>(1000, 0));
        EXPECT_EQ(+doc->Rec().dwChanges, 3u);
        EXPECT_FALSE(doc->CanUndo());
        qw::Trace::Get().Clear();
    }
    {
        // CHECKUNDOOK 2: abandoned, nothing changed, progress display taken down.
        qw::HostOptions opt;
        opt.undo = qw::UndoPolicy::Refuse;
        auto doc = MakeDoc(2, in, opt);
        doc->Rec().dwChanges = 0x12345678;
        qw::Trace::Get().Enable(true);
        EXPECT_EQ(plugin->Run(Op("invert-flip"), *doc), -1);
        qw::Trace::Get().Enable(false);
        auto calls = qw::Trace::Get().Calls();
        EXPECT_EQ(calls, (std::vector<std::string>{"PROGRESSPREPARE", "CHECKUNDOOK", "PROGRESSUNPREPARE"}));
        EXPECT_EQ(doc->ReadFrames(0, 500), in);
        EXPECT_EQ(+doc->Rec().dwChanges, 0x12345678u);
        EXPECT_TRUE(doc->HostBytesIntact());
    }
}

TEST_F(PluginTest, StoppedDuringTheSnapshotIsAbandoned) {
    qw::HostOptions opt;
    opt.cbIoBuffer = 8;
    std::vector<int16_t> in = RandomSamples(2 * 400, 4);
    auto doc = MakeDoc(2, in, opt);
    doc->Rec().dwChanges = 77;
    qw::ArmStopAtUpdate(1);  // the snapshot's first unit
    EXPECT_EQ(plugin->Run(Op("mute"), *doc), -1);
    EXPECT_EQ(doc->ReadFrames(0, 400), in);
    EXPECT_EQ(+doc->Rec().dwChanges, 77u);
    EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
}

TEST_F(PluginTest, SnapshotFailureGoesOnOrAbandonsAsTheHostAnswers) {
    for (auto answer : {qw::UndoErrorPolicy::Continue, qw::UndoErrorPolicy::Abandon}) {
        qw::HostOptions opt;
        opt.undoError = answer;
        std::vector<int16_t> in = RandomSamples(2 * 300, 5);
        auto doc = MakeDoc(2, in, opt);
        doc->FailNextSnapshot();  // the undo store cannot write its snapshot
        SHORT r = plugin->Run(Op("invert-flip"), *doc);
        if (answer == qw::UndoErrorPolicy::Continue) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(doc->ReadFrames(0, 300), Direct("invert-flip", in, 2, 0, 299, 2));
            EXPECT_EQ(doc->UndoText(), "");
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(doc->ReadFrames(0, 300), in);
        }
    }
}

// A stop through the progress display at the k-th step of the host call:
// the handler ends normally, the units before the stop are processed and the
// rest is untouched; the undo step covers the whole range.
TEST_F(PluginTest, StopPartWayKeepsWhatWasDone) {
    const WORD cb = 16;
    const LONG frames = 100;  // 7 units of 16 frames
    std::vector<int16_t> in = RandomSamples(2 * frames, 6);
    for (DWORD k = 1; k <= 7; ++k) {
        SCOPED_TRACE(k);
        qw::HostOptions opt;
        opt.cbIoBuffer = cb;
        auto doc = MakeDoc(2, in, opt);
        // The snapshot of 200 samples takes its own steps first; count them.
        DWORD snapshotSteps = 0;
        {
            auto probe = MakeDoc(2, in, opt);
            qw::Trace::Get().Enable(true);
            plugin->Run(Op("mute"), *probe);
            qw::Trace::Get().Enable(false);
            const auto& ev = qw::Trace::Get().Events();
            for (const auto& e : ev) {
                if (e.call == "QWSETUNDOTEXT") break;
                if (e.call == "PROGRESSUPDATEEX") ++snapshotSteps;
            }
            qw::Trace::Get().Clear();
        }
        qw::ArmStopAtUpdate(snapshotSteps + k);
        ASSERT_EQ(plugin->Run(Op("mute"), *doc), 0);
        EXPECT_EQ(+doc->Rec().dwChanges, 3u);
        LONG done = std::min<LONG>(frames, (LONG)k * cb);
        std::vector<int16_t> want = in;
        std::fill(want.begin(), want.begin() + 2 * done, 0);
        EXPECT_EQ(doc->ReadFrames(0, frames), want);
        std::string error;
        ASSERT_TRUE(doc->Undo(error)) << error;
        EXPECT_EQ(doc->ReadFrames(0, frames), in);
        EXPECT_EQ(qw::ProgressProtocolErrors(), 0u);
    }
}

TEST_F(PluginTest, AForgedDocumentPointerIsAFault) {
    SOUNDDOC fake{};
    LPSOUNDDOC lp = MapLS(&fake);
    // A record the host did not make: the plug-in reads it, the host refuses it.
    EXPECT_DEATH(ResolveProc(Op("mute").lpfnHandler)(lp), "protection fault");
    UnMapLS(lp);
    EXPECT_DEATH(ResolveProc(Op("mute").lpfnHandler)(LPSOUNDDOC(0x12345678)), "not allocated");
}

}  // namespace
