// The operations' front-end facts held against the real plug-in: each fact
// that the table states is what the operation does when it runs, and the
// core refuses what the facts say does not run.
#include "core/operation_facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qwlkrn/messages.h"
#include "tests/core/core_fixture.h"

namespace {

class FactsTest : public qwtest::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // The plug-in's message boxes (a mono document refused) are expected.
        previous = qw::SetMessageSink([this](qw::MessageKind, const std::string& text) { messages.push_back(text); });
    }
    void TearDown() override {
        qw::SetMessageSink(std::move(previous));
        CoreTest::TearDown();
    }
    std::unique_ptr<qw::CoreDocument> Make(WORD channels, int64_t frames, WORD bits = 16) {
        return CoreTest::Make(channels, frames, qw::UndoPolicy::Record, bits);
    }
    // With its dialog's defaults; DC Offset's are no change, so it is given
    // an offset.
    static qw::StepOutcome Run(qw::CoreDocument& d, const qw::Operation& op) {
        qw::StepRequest step;
        step.op = &op;
        if (op.name == "dc-offset") {
            step.dialog.emplace();
            step.dialog->sets = {{"DC Offset", "500"}};
        }
        return d.Run(std::move(step));
    }

    qw::MessageSink previous;
    std::vector<std::string> messages;
};

TEST_F(FactsTest, EveryOperationDoesWhatItsFactsSay) {
    for (const qw::Operation& op : core.Plugin().Operations()) {
        SCOPED_TRACE(op.MenuLabel());
        const qw::OperationFacts& f = op.facts;
        EXPECT_EQ(f.inserts, (op.wFlags & PLUGINFLAG_INSERTS) != 0);

        // Mono: the plug-in refuses it exactly when the facts say so.
        auto mono = Make(1, 2000);
        messages.clear();
        const qw::StepOutcome m = Run(*mono, op);
        EXPECT_EQ(m.kind == qw::StepOutcome::Failed, f.needsStereo) << m.kind;
        EXPECT_EQ(!messages.empty(), f.needsStereo);

        // Stereo, the left channel against both: an operation that works on
        // both channels whatever the selection's channel gives the same.
        auto left = Make(2, 2000), both = Make(2, 2000);
        const std::vector<int16_t> before = All(*left);
        std::string error;
        ASSERT_TRUE(left->Select(0, 2000, 0, error)) << error;
        ASSERT_EQ(Run(*left, op).kind, qw::StepOutcome::Done);
        ASSERT_EQ(Run(*both, op).kind, qw::StepOutcome::Done);
        EXPECT_EQ(All(*left) == All(*both), f.bothChannels);
        // The defaults of those that may grow make the document longer here
        // (a second of silence, an echo's tail); no other one changes it.
        EXPECT_EQ(both->Doc().Length() > 2000, f.grows);
        EXPECT_NE(All(*both), before);

        // An empty document runs only what runs empty, and that makes frames.
        auto empty = Make(2, 0);
        const qw::StepOutcome e = Run(*empty, op);
        EXPECT_EQ(e.kind, f.inserts ? qw::StepOutcome::Done : qw::StepOutcome::Refused);
        EXPECT_EQ(e.refusal, f.inserts ? qw::RunRefusal::None : qw::RunRefusal::NoFrames);
        EXPECT_EQ(empty->Doc().Length() > 0, f.inserts);
    }
}

// An operation the table says cannot clip never puts a sample at full scale
// that was not there, on loud random documents and random selections (the
// command line counts clipping only for the others).
TEST_F(FactsTest, AnOperationThatCannotClipNeverAddsAFullScaleSample) {
    std::mt19937 rng(20261231);
    const int16_t loud[] = {-32768, -32767, -32766, 32765, 32766, 32767};
    auto fullScale = [](const std::vector<int16_t>& v) {
        return std::count_if(v.begin(), v.end(), [](int16_t x) { return x == -32768 || x == 32767; });
    };
    int checked = 0;
    for (const qw::Operation& op : core.Plugin().Operations()) {
        if (op.facts.clips) continue;
        SCOPED_TRACE(op.MenuLabel());
        ++checked;
        for (int round = 0; round < 8; ++round) {
            const int64_t frames = std::uniform_int_distribution<int64_t>(1, 5000)(rng);
            std::vector<int16_t> samples((size_t)frames * 2);
            for (int16_t& x : samples)
                x = rng() % 3 ? loud[rng() % 6] : (int16_t)std::uniform_int_distribution<int>(-32768, 32767)(rng);
            qw::HostOptions options;
            std::string error;
            auto sound = qw::Document::Create(44100, 2, 16, samples, options, error);
            ASSERT_TRUE(sound) << error;
            qw::CoreDocument d(core.Plugin(), std::move(sound));
            const int64_t first = std::uniform_int_distribution<int64_t>(0, frames - 1)(rng);
            const int64_t last = std::uniform_int_distribution<int64_t>(first, frames - 1)(rng);
            ASSERT_TRUE(d.Select(first, last + 1, (int)(rng() % 3), error)) << error;
            ASSERT_EQ(Run(d, op).kind, qw::StepOutcome::Done);
            EXPECT_LE(fullScale(All(d)), fullScale(samples)) << "frames " << first << " to " << last;
        }
    }
    EXPECT_GT(checked, 0);
}

// The levels are faders with a percentage, and a level in decibels lands on
// them; the fields of other operations take none.
TEST_F(FactsTest, TheLevelsAreTheFadersThatTakeDecibels) {
    auto d = Make(2, 4410);
    for (const qw::Operation& op : core.Plugin().Operations()) {
        if (!op.HasDialog()) {
            EXPECT_TRUE(op.facts.levels.empty()) << op.MenuLabel();
            continue;
        }
        const qw::DialogOutcome described = core.RunDialogOnly(op, *d, {}, qw::DialogMode::Describe);
        ASSERT_TRUE(described.description) << op.MenuLabel();
        for (const qw::FieldInfo& field : described.description->fields) {
            SCOPED_TRACE(op.MenuLabel() + ": " + field.name);
            const bool level = std::find(op.facts.levels.begin(), op.facts.levels.end(), field.name) !=
                               op.facts.levels.end();
            if (level) {
                EXPECT_EQ(field.kind, qw::FieldKind::Fader);
                EXPECT_NE(field.range.find('%'), std::string::npos) << field.range;
            }
            qw::DialogRequests requests;
            requests.sets = {{field.name, "-6dB"}};
            const qw::DialogOutcome out = core.RunDialogOnly(op, *d, requests, qw::DialogMode::Capture);
            EXPECT_EQ(out.error.empty(), level) << out.error;
        }
        // Each level is a field, or one that a switch shows.
        for (const std::string& name : op.facts.levels) {
            const auto& fields = described.description->fields;
            const auto& switched = described.description->switched;
            EXPECT_TRUE(std::any_of(fields.begin(), fields.end(), [&](const qw::FieldInfo& f) { return f.name == name; }) ||
                        std::any_of(switched.begin(), switched.end(),
                                    [&](const qw::SwitchedField& f) { return f.field.name == name; }))
                << op.MenuLabel() << " has no field " << name;
        }
    }
}

// A record of one value per width holds the value a dialog set in the slot
// of its document's width; the others have no such values.
TEST_F(FactsTest, ARecordPerWidthHoldsTheValueOfItsDocumentsWidth) {
    for (const qw::Operation& op : core.Plugin().Operations()) {
        if (!op.HasDialog()) continue;
        for (WORD bits : {WORD(8), WORD(16)}) {
            auto d = Make(1, 100, bits);
            const qw::DialogOutcome described = core.RunDialogOnly(op, *d, {}, qw::DialogMode::Describe);
            ASSERT_TRUE(described.description);
            qw::DialogRequests requests;
            if (op.facts.record == qw::RecordShape::PerWidth)
                requests.sets = {{described.description->fields.at(0).name, "-7"}};
            const qw::DialogOutcome out = core.RunDialogOnly(op, *d, requests, qw::DialogMode::Capture);
            ASSERT_TRUE(out.error.empty()) << out.error;
            const auto values = qw::RecordWidthValues(op.facts, out);
            ASSERT_EQ(values.has_value(), op.facts.record == qw::RecordShape::PerWidth) << op.MenuLabel();
            if (!values) continue;
            EXPECT_EQ(bits == 8 ? values->eight : values->sixteen, -7) << bits;
            EXPECT_EQ(bits == 8 ? values->sixteen : values->eight, 0) << bits;
        }
    }
}

// No frame selected is the whole document, as each front end means it.
TEST_F(FactsTest, AStepWithNoFrameSelectedRunsOnTheWholeDocument) {
    auto none = Make(2, 3000), whole = Make(2, 3000);
    const std::vector<int16_t> before = All(*none);
    std::string error;
    ASSERT_TRUE(none->Select(1200, 1200, 2, error)) << error;
    ASSERT_TRUE(whole->Select(0, 3000, 2, error)) << error;
    const qw::Operation& op = *core.Plugin().Find("invert-flip");
    ASSERT_EQ(Run(*none, op).kind, qw::StepOutcome::Done);
    ASSERT_EQ(Run(*whole, op).kind, qw::StepOutcome::Done);
    EXPECT_NE(All(*none), before);
    EXPECT_EQ(All(*none), All(*whole));
}

}  // namespace
