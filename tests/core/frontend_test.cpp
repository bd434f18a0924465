// The front-end core on real documents with the real plug-in: where a step
// works, what its outcome says, and that a roll-back gives the document back.
#include "core/frontend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qwlusr/progress_display.h"
#include "tests/core/core_fixture.h"

namespace {

using qwtest::CoreTest;

// A selection text, a channel word and a cursor text go through Place into the document's record,
// which is then read back. The flag is true for a first step, which starts from the whole
// document, and false for a later one, which starts from what the record already holds.
TEST_F(CoreTest, PlacesAStepAsWrittenOrWhereTheStepBeforeLeftIt) {
    auto d = Make(2, 44100, qw::UndoPolicy::Record);
    d->Doc().SetMarkers({{1, 22050, "verse"}});
    qw::PlaceFailure failure;
    std::string error;
    ASSERT_TRUE(d->Place({"0.25s:verse", "left", "100"}, true, failure, error)) << error;
    // This reference has to see the live record: the checks after each later Place read through it
    // without fetching it again.
    const SOUNDDOC& r = d->Doc().Rec();
    // At 44100 frames a second, 0.25s is frame 11025. The marker at 22050 is the exclusive end,
    // while lSelEnd holds the last selected frame, hence 22049; for the whole document it is
    // 44099.
    EXPECT_EQ(r.lSelStart, 11025);
    EXPECT_EQ(r.lSelEnd, 22049);
    EXPECT_EQ(r.wChannelSel, 0);
    EXPECT_EQ(r.lCursor, 100);
    // A later step with nothing of its own keeps all of it; the first one
    // starts from the whole document, both channels.
    ASSERT_TRUE(d->Place({}, false, failure, error));
    EXPECT_EQ(r.lSelStart, 11025);
    EXPECT_EQ(r.wChannelSel, 0);
    ASSERT_TRUE(d->Place({}, true, failure, error));
    EXPECT_EQ(r.lSelStart, 0);
    EXPECT_EQ(r.lSelEnd, 44099);
    // Channel 2 means both; 0 is the left one and 1 the right.
    EXPECT_EQ(r.wChannelSel, 2);

    // Each row spoils one part of the place, and the failure must name that part. In one second of
    // sound, "2s:" starts at frame 88200, beyond the end; "chorus" is no marker here; "right" is a
    // valid word that a mono document can't satisfy; and 44101 is one more than the length.
    struct Case {
        qw::StepPlace place;
        WORD channels;
        qw::PlaceFailure failure;
    } cases[] = {
        {{"2s:", "", ""}, 2, qw::PlaceFailure::Selection},
        {{"chorus..", "", ""}, 2, qw::PlaceFailure::Selection},
        {{"", "middle", ""}, 2, qw::PlaceFailure::Channel},
        {{"", "right", ""}, 1, qw::PlaceFailure::NeedsStereo},
        {{"", "both", "x1"}, 1, qw::PlaceFailure::Cursor},
        {{"", "", "44101"}, 2, qw::PlaceFailure::CursorOutside},
    };
    for (const Case& c : cases) {
        // A new document for each row keeps an earlier placement from influencing the next.
        auto doc = Make(c.channels, 44100, qw::UndoPolicy::Record);
        EXPECT_FALSE(doc->Place(c.place, true, failure, error)) << c.place.select << c.place.channel << c.place.cursor;
        EXPECT_EQ(failure, c.failure) << c.place.select << c.place.channel << c.place.cursor;
    }
}

TEST_F(CoreTest, ARecordedStepRollsBackAndRedoes) {
    auto d = Make(2, 20000, qw::UndoPolicy::Record);
    const std::vector<int16_t> before = All(*d);
    std::string error;
    // The range is half-open, so this takes frames 100 to 299 of the right channel only.
    ASSERT_TRUE(d->Select(100, 300, 1, error)) << error;
    qw::StepRequest step;
    step.op = &Op("mute");
    std::vector<qw::ProgressEvent> events;
    // The observer holds a reference to the local events, so the previous one must be put back
    // before this test returns. No assertion that could leave early may stand between the two
    // calls.
    qw::ProgressObserver observerBefore = qw::SetProgressObserver(
        [&](qw::ProgressEvent e, std::string_view, DWORD, DWORD) { events.push_back(e); });
    const qw::StepOutcome out = d->Run(std::move(step));
    qw::SetProgressObserver(std::move(observerBefore));
    ASSERT_EQ(out.kind, qw::StepOutcome::Done);
    EXPECT_EQ(out.undoMark, 0u);
    EXPECT_FALSE(events.empty());
    const std::vector<int16_t> muted = All(*d);
    // Samples are interleaved: frame f has its left sample at 2f and its right one at 2f + 1. The
    // right sample of frame 100, at index 201, must be 0, while that of frame 300, at index 601,
    // is just outside and keeps its value.
    for (size_t f = 0; f < 20000; ++f) {
        const bool inside = f >= 100 && f < 300;
        EXPECT_EQ(muted[2 * f], before[2 * f]) << f;
        EXPECT_EQ(muted[2 * f + 1], inside ? 0 : before[2 * f + 1]) << f;
    }
    // keepRedo leaves the step that was taken back available to Redo, which must then give the
    // muted samples again.
    ASSERT_TRUE(d->RollBack(out.undoMark, /*keepRedo=*/true, error)) << error;
    EXPECT_EQ(All(*d), before);
    ASSERT_TRUE(d->Redo(error)) << error;
    EXPECT_EQ(All(*d), muted);
}

// Both rounds must end as Stopped, but by different routes: with own set, a stop is armed for the
// first update; without it nothing is armed, and the request made before the step is what ends it.
TEST_F(CoreTest, AStopIsTheStepsOwnOrTheProcesssAsAsked) {
    for (bool own : {true, false}) {
        auto d = Make(1, 200000, qw::UndoPolicy::Record);
        const std::vector<int16_t> before = All(*d);
        qw::RequestStop();  // a stop that came before the step
        qw::StepRequest step;
        step.op = &Op("invert-flip");
        step.ownStopRequest = own;
        if (own) qw::ArmStopRequestAtUpdate(1);
        const qw::StepOutcome out = d->Run(std::move(step));
        EXPECT_EQ(out.kind, qw::StepOutcome::Stopped) << own;
        // The step's own request is cleared once read; the process's stays.
        EXPECT_EQ(qw::StopRequested(), !own);
        // The request belongs to the process and is still set after the round without own, so it
        // would leak into later steps and tests if left.
        qw::ClearStopRequest();
        std::string error;
        // Whatever the stopped step had already changed is taken back through the same mark that a
        // finished step gives.
        ASSERT_TRUE(d->RollBack(out.undoMark, false, error)) << error;
        EXPECT_EQ(All(*d), before) << own;
    }
}

// Asking for a preset of an operation that has no dialog gives NoDialog, yet the same operation
// with empty requests simply runs. An unknown field in a dialog that does exist gives DialogFailed
// instead.
TEST_F(CoreTest, TellsADialogThatFailedFromOneThatWasNotShown) {
    auto d = Make(2, 4410, qw::UndoPolicy::Skip);
    struct Case {
        const char* op;
        const char* preset;
        std::vector<std::pair<std::string, std::string>> sets;
        qw::StepOutcome::Kind kind;
    } cases[] = {
        {"mute", "Anything", {}, qw::StepOutcome::NoDialog},
        {"volume", "", {{"No such field", "1"}}, qw::StepOutcome::DialogFailed},
        {"volume", "", {{"Scale factor", "50"}}, qw::StepOutcome::Done},
        {"mute", "", {}, qw::StepOutcome::Done},
    };
    for (const Case& c : cases) {
        qw::DialogRequests requests;
        // An empty string in the table means that no preset is asked for, so the field stays
        // unset.
        if (*c.preset) requests.preset = c.preset;
        requests.sets = c.sets;
        requests.strictRanges = true;
        qw::StepRequest step;
        step.op = &Op(c.op);
        step.dialog = requests;
        const qw::StepOutcome out = d->Run(std::move(step));
        EXPECT_EQ(out.kind, c.kind) << c.op << " " << out.dialog.error;
        // An unknown field name is the caller's mistake, which usageError tells apart from other
        // dialog failures.
        if (c.kind == qw::StepOutcome::DialogFailed) {
            EXPECT_TRUE(out.dialog.usageError);
        }
    }
}

// Each operation's undo step, and its redo step, is named as its menu item
// is, not by the plug-in's own word ("Fade" for both fades).
TEST_F(CoreTest, AStepIsNamedAsTheMenuNamesItsOperation) {
    const std::pair<const char*, const char*> cases[] = {
        {"volume", "Volume"},
        {"insert-silence", "Insert Silence"},
        {"dc-offset", "DC Offset"},
        {"delay-echo", "Delay/Echo"},
        {"distortion", "Distortion"},
        {"normalize", "Normalize"},
        {"invert-flip", "Invert/Flip"},
        {"mute", "Mute"},
        {"reverse", "Reverse"},
        {"smooth", "Smooth"},
        {"fade-in", "Fade In"},
        {"fade-out", "Fade Out"},
        {"pan-left-to-right", "Pan Left to Right"},
        {"pan-right-to-left", "Pan Right to Left"},
        {"swap-channels", "Swap Channels"},
        {"dither-to-8-bit", "Dither to 8 Bit"},
    };
    // The count ties the table to the plug-in: an operation added without a row here fails at
    // once.
    ASSERT_EQ(std::size(cases), core.Plugin().Operations().size());
    for (const auto& [name, step] : cases) {
        // Two channels let the pans and the channel swap run too, and a new document each time
        // means that the undo list must hold exactly one text.
        auto d = Make(2, 20000, qw::UndoPolicy::Record);
        std::string error;
        ASSERT_TRUE(d->Select(1000, 9000, 2, error)) << error;
        qw::StepRequest request;
        request.op = &Op(name);
        request.dialog = qw::DialogRequests{};
        ASSERT_EQ(d->Run(std::move(request)).kind, qw::StepOutcome::Done) << name;
        EXPECT_EQ(d->Doc().UndoTexts(), std::vector<std::string>{step}) << name;
        // Undo moves the step to the redo list, where it must keep the same name.
        ASSERT_TRUE(d->Undo(error)) << name << ": " << error;
        EXPECT_EQ(d->Doc().RedoTexts(), std::vector<std::string>{step}) << name;
    }
    // A menu text's '&' marks its key and is no part of the name; "&&" is one '&'.
    qw::Operation op;
    // The trailing dots are dropped as well, and the sub text follows after one space.
    op.menuText = "Save && &Load...";
    op.subText = "&Both";
    EXPECT_EQ(op.StepName(), "Save & Load Both");
}

}  // namespace
