// PRESETDIALOGBOX as the plug-in's dialog procedures see it, and the
// requests of a session as the command line gives them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "qwlkrn/text.h"
#include "qwlusr/dialog_session.h"
#include "qwlusr/preset_file.h"
#include "tests/qwlusr/testdlgs.h"

namespace fs = std::filesystem;
using namespace testdlg;
using qw::DialogMode;
using qw::DialogRequests;

namespace qw {
// Readable failures.
void PrintTo(const FieldValue& v, std::ostream* os) { *os << v.name << "=" << v.value; }
}  // namespace qw

namespace {

using Sets = std::vector<std::pair<std::string, std::string>>;

// Fills in only the field values; preset and cancel keep their defaults. The order of the list
// matters, since the sets are applied one after another: Boost 195 followed by Boost 9 ends at 9.
DialogRequests Set(Sets sets) {
    DialogRequests r;
    r.sets = std::move(sets);
    return r;
}

// Looks a shown value up by its exact field name, case included. A missing field comes back as a
// readable text instead of an empty string, so the failing comparison prints which name was
// absent.
std::string Value(const std::vector<qw::FieldValue>& fields, const std::string& name) {
    for (const auto& f : fields)
        if (f.name == name) return f.value;
    return "(no field " + name + ")";
}

// Gives a test its own preset store in a temporary directory and checks afterwards that the
// dialogs released their windows and selectors. The store path and number separators are set
// through free functions and outlive the fixture object, so TearDown must clear them before
// another test runs.
class PresetDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // LoadLibrary in Win16 reports errors as values below 32, so a handle has to be at least
        // 32. The fatal assertion keeps the test body from running without the templates.
        ASSERT_GE(Module(), 32) << GetLoadLibraryError();
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/qwlusr-presets-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The config directory does not exist yet. Saving a preset has to create it, which
        // UserPresetsAreSavedListedAndUsed relies on.
        qw::SetPresetStoreFile(dir / "config" / "presets.txt");
        // Counted after the module is loaded, so that whatever loading it takes up is not mistaken
        // for a leak of the test.
        before = GetWin16Counts();
    }
    void TearDown() override {
        WIN16COUNTS after = GetWin16Counts();
        EXPECT_EQ(after.cWindows, before.cWindows) << "windows left behind";
        EXPECT_EQ(after.cTempSelectors, before.cTempSelectors) << "far pointers left mapped";
        // CommaDecimalSeparator changes the separators; left in place, they would make later tests
        // in the same process read "0.29" differently.
        qw::SetPresetStoreFile({});
        qw::SetNumberSeparators(0, 0);
        fs::remove_all(dir);
    }
    fs::path dir;
    WIN16COUNTS before{};
};

// Follows the messages of a run without requests: WM_INITDIALOG, then PDM_SETPARAMS, and
// PDM_GETPARAMS last. Both parameter messages must carry the same far pointer, the one the
// caller's info record refers to.
TEST_F(PresetDialog, ProtocolFromCreationToCollection) {
    auto call = LevelCall();
    ASSERT_EQ(call.Run(), 0) << call.outcome.error;
    EXPECT_TRUE(call.outcome.shown);
    EXPECT_TRUE(call.outcome.accepted);
    // The procedure saw its record through DWL_USER from the start.
    EXPECT_EQ((DWORD)GetLog().userAtInit, call.FarInfo().raw);
    std::vector<Message> p = GetLog().Protocol();
    // Three is the least that works: creation, parameters and collection. Other messages may come
    // between the second and the last, so the end is checked through back() and not by index.
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p.front().wMsg, WM_INITDIALOG);
    EXPECT_EQ(p[1].wMsg, PDM_SETPARAMS);
    EXPECT_EQ((DWORD)p[1].lParam, call.FarParams().raw);
    EXPECT_EQ(p.back().wMsg, PDM_GETPARAMS);
    EXPECT_EQ(p.back().wParam, PDM_READCONTROLS);
    EXPECT_EQ((DWORD)p.back().lParam, call.FarParams().raw);
    // A second dialog of the template only shows a copy of the collected
    // record, to tell what the dialog took.
    std::vector<Message> review = GetLog().Protocol(1);
    // Exactly two messages: this dialog is given parameters but is not asked to hand any back,
    // hence no PDM_GETPARAMS.
    ASSERT_EQ(review.size(), 2u);
    EXPECT_EQ(review[0].wMsg, WM_INITDIALOG);
    EXPECT_EQ(review[1].wMsg, PDM_SETPARAMS);
    EXPECT_NE((DWORD)review[1].lParam, call.FarParams().raw);
    EXPECT_TRUE(GetLog().Protocol(2).empty());
    // Nothing asked for: the record comes back as it went in.
    EXPECT_EQ(+call.params.wScale, 50);
    // The unary plus turns the record's field into a plain integer value, so the assertion does
    // not bind a reference to the field itself.
    EXPECT_EQ(+call.params.lBoost, 10);
    EXPECT_EQ(call.outcome.fields,
              (std::vector<qw::FieldValue>{{"Scale factor", "50 %"}, {"Boost", "10 %"}, {"Hard", "off"}}));
    // The record as little-endian bytes: the word 50 is 50 0, the long 10 is 10 0 0 0, and the
    // switch takes the last two. That makes the 8 bytes which "%u%ld%d" describes.
    EXPECT_EQ(call.outcome.record, (std::vector<BYTE>{50, 0, 10, 0, 0, 0, 0, 0}));
    EXPECT_EQ(call.outcome.title, "Level Test");
    EXPECT_EQ(call.outcome.format, "%u%ld%d");
}

// Starts from a valid call and spoils one field at a time, so a refusal can be put down to that
// field. The sizes are off by one: 393 against the 394 of the info record, 9 against the 8 bytes
// of the parameters.
TEST_F(PresetDialog, RecordsThatCannotBeRunAreRefused) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(PRESETDLGINFO&);
    } cases[] = {
        {"size", [](PRESETDLGINFO& i) { i.cbSize = 393; }},
        {"no parameters", [](PRESETDLGINFO& i) { i.cbParams = 0; }},
        {"parameters past their record", [](PRESETDLGINFO& i) { i.cbParams = 9; }},
        {"null parameters", [](PRESETDLGINFO& i) { i.lpParams = LPVOID(); }},
        {"missing template", [](PRESETDLGINFO& i) { i.lpszTemplate = LPCSTR(MAKELONG(399, 0)); }},
        {"no module", [](PRESETDLGINFO& i) { i.hInstance = 0; }},
    };
    for (const Case& c : cases) {
        auto call = LevelCall();
        c.spoil(call.info);
        EXPECT_LT(call.Run(), 0) << c.what;
        EXPECT_FALSE(call.outcome.error.empty()) << c.what;
        EXPECT_FALSE(call.outcome.accepted) << c.what;
        EXPECT_EQ(+call.params.wScale, 50) << c.what;
    }
    // A record whose selector is shorter than 394 bytes.
    PRESETDLGINFO small{};
    // The size field is right here, so the length of the selector is the thing left to object to.
    small.cbSize = sizeof small;
    // Maps just the first 100 bytes of the record. Reading cbSize would work, but reading the
    // whole record would run past the selector's limit.
    LPPRESETDLGINFO far = FarCast<PRESETDLGINFO>(MapLSRaw(&small, 100, true));
    // This call does not go through Run, so the requests are handed over before it and the outcome
    // is fetched after it by hand.
    qw::SetDialogRequests({});
    EXPECT_LT(PRESETDIALOGBOX(0, far), 0);
    EXPECT_NE(qw::TakeDialogOutcome().error, "");
    UnMapLSRaw(far.raw);
}

TEST_F(PresetDialog, AnswersComeFromTheMessageResult) {
    // The procedure answers 0 to the collection: the dialog cannot close with OK.
    auto call = LevelCall();
    GetLog() = Log{};
    // Must follow the reset of the log, which would clear the flag again.
    GetLog().refuseCollect = true;
    qw::SetDialogRequests(Set({{"Scale factor", "60"}}));
    SHORT r = PRESETDIALOGBOX(0, call.FarInfo());
    qw::DialogOutcome out = qw::TakeDialogOutcome();
    EXPECT_LT(r, 0);
    EXPECT_NE(out.error.find("did not accept"), std::string::npos) << out.error;
    // The value 60 was a proper request; it was the dialog that refused, so the user is not
    // blamed.
    EXPECT_FALSE(out.usageError);
    // Cancelled or failed, the caller's record is as it was.
    EXPECT_EQ(+call.params.wScale, 50);
}

TEST_F(PresetDialog, CancelLeavesTheRecordAlone) {
    auto call = LevelCall();
    DialogRequests req = Set({{"Scale factor", "150"}});
    // The set is still given along with the cancel, so an unchanged 50 shows that 150 was dropped
    // and not just missing.
    req.cancel = true;
    EXPECT_LT(call.Run(req), 0);
    // A cancelled dialog returns a negative result like a failed one; the empty error text is what
    // tells the two apart.
    EXPECT_EQ(call.outcome.error, "");
    EXPECT_EQ(+call.params.wScale, 50);
    // The requests were for that one dialog.
    EXPECT_EQ(call.Run(), 0);
    EXPECT_EQ(+call.params.wScale, 50);
}

TEST_F(PresetDialog, FadersMoveUntilTheValueShows) {
    // Names match in any case, and the beginning of one is enough here ("scale"). The percent sign
    // and thousands separator are optional. The boost column holds the fader's position, not its
    // percentage: 200 % sits at 48 and 10,000 % at 65, while 9 % is simply 9.
    struct Case {
        Sets sets;
        WORD scale;
        LONG boost;
    } cases[] = {
        {{{"Scale factor", "150"}}, 150, 10},
        {{{"scale", "0 %"}}, 0, 10},
        {{{"SCALE FACTOR", "200%"}}, 200, 10},
        {{{"Boost", "10000"}}, 50, 65},
        {{{"boost", "10,000 %"}}, 50, 65},
        {{{"Boost", "195"}, {"Boost", "9"}}, 50, 9},
        {{{"Boost", "200"}, {"Scale factor", "1"}}, 1, 48},
    };
    for (const Case& c : cases) {
        auto call = LevelCall();
        ASSERT_EQ(call.Run(Set(c.sets)), 0) << c.sets[0].second << ": " << call.outcome.error;
        EXPECT_EQ(+call.params.wScale, c.scale) << c.sets[0].second;
        EXPECT_EQ(+call.params.lBoost, c.boost) << c.sets[0].second;
    }
}

TEST_F(PresetDialog, AFaderWithoutValueTextGoesByPosition) {
    // Template 302 runs with the same procedure but shows no value beside the fader, so the
    // position itself serves as the value: 120 comes back as "120", without a percent sign.
    auto call = Call<LEVELPARAMS>(302, LevelProc(), {50, 0, 0}, "%u%ld%d", "Bare Test");
    ASSERT_EQ(call.Run(Set({{"Scale factor", "120"}})), 0) << call.outcome.error;
    EXPECT_EQ(+call.params.wScale, 120);
    EXPECT_EQ(Value(call.outcome.fields, "Scale factor"), "120");
    // One past the end of the fader. The value is refused with the nearest one named, not quietly
    // reduced to 200.
    EXPECT_LT(call.Run(Set({{"Scale factor", "201"}})), 0);
    EXPECT_NE(call.outcome.error.find("nearest value is 200"), std::string::npos) << call.outcome.error;
}

TEST_F(PresetDialog, LabelsThatChangeNameTheirFieldAnew) {
    auto call = LevelCall();
    // Ticking Hard relabels the fader from Scale factor to Gain. Hard comes first, so the second
    // set is looked up among the labels as they then stand, and it still writes wScale.
    ASSERT_EQ(call.Run(Set({{"Hard", "on"}, {"Gain", "150"}})), 0) << call.outcome.error;
    EXPECT_EQ(+call.params.fHard, 1);
    EXPECT_EQ(+call.params.wScale, 150);
    EXPECT_EQ(Value(call.outcome.fields, "Gain"), "150 %");
    auto gone = LevelCall();
    EXPECT_LT(gone.Run(Set({{"Hard", "on"}, {"Scale factor", "150"}})), 0);
    // The name it has only with the switch the other way names the switch.
    EXPECT_EQ(gone.outcome.error, "Scale factor is used only with Hard=off");
}

TEST_F(PresetDialog, ValuesThatDoNotFitAreUsageErrors) {
    // A fader has to show the requested value; nothing is rounded. Between two steps both
    // neighbours are named (123 lies between 120 and 125), beyond the end just the last one
    // (10,000 for 20000).
    struct Case {
        Sets sets;
        std::vector<const char*> said;
    } cases[] = {
        {{{"Boost", "123"}}, {"'123' is not a value for Boost (the nearest values are 120 % and 125 %)"}},
        {{{"Boost", "20000"}}, {"nearest value is 10,000 %"}},
        {{{"Scale factor", "loud"}}, {"'loud' is not a value for Scale factor", "0 % to 200 %"}},
        {{{"Scale factor", "50.5"}}, {"nearest values are 50 % and 51 %"}},
        {{{"Volume", "50"}}, {"unknown field 'Volume' (fields: Scale factor, Boost, Hard)"}},
        {{{"", "50"}}, {"unknown field ''"}},
    };
    for (const Case& c : cases) {
        // Starts at 60 instead of the usual 50, so the check at the end of the loop sees this
        // case's own record come back unchanged.
        auto call = LevelCall({60, 10, 0});
        EXPECT_LT(call.Run(Set(c.sets)), 0);
        EXPECT_TRUE(call.outcome.usageError) << call.outcome.error;
        for (const char* s : c.said)
            EXPECT_NE(call.outcome.error.find(s), std::string::npos) << call.outcome.error << " / " << s;
        EXPECT_EQ(+call.params.wScale, 60);
    }
}

TEST_F(PresetDialog, EditsCheckBoxesAndRadioButtons) {
    struct Case {
        Sets sets;
        // In the order nWhere, lTime, fRepeat, nDecay. Time counts 100000 to the second, so "2"
        // becomes 200000, while "0.29" ends one unit short at 28999. nWhere is 0 for start, 1 for
        // end and 2 for cursor. Fields not named in a case keep 2, 100000, 0 and 3.
        MIXPARAMS want;
    } cases[] = {
        {{{"Length", "2"}}, {2, 200000, 0, 3}},
        {{{"length", "0.29"}}, {2, 28999, 0, 3}},
        {{{"Length", "1"}}, {2, 100000, 0, 3}},  // the value it had: still taken
        {{{"Length", "0"}}, {2, 1, 0, 3}},       // clamped when the dialog collects
        {{{"Length", "30000"}}, {2, 60000000, 0, 3}},
        {{{"Insert at", "start of sample"}}, {0, 100000, 0, 3}},
        {{{"insert", "End"}}, {1, 100000, 0, 3}},
        {{{"Insert at", "c"}}, {2, 100000, 0, 3}},
        {{{"Repeat", "on"}, {"Decay", "7"}}, {2, 100000, 1, 7}},
        {{{"Decay", "7"}, {"Repeat", "yes"}}, {2, 100000, 1, 7}},  // waits until it is enabled
        {{{"Repeat", "1"}, {"Repeat", "false"}}, {2, 100000, 0, 3}},
    };
    for (const Case& c : cases) {
        auto call = MixCall();
        ASSERT_EQ(call.Run(Set(c.sets)), 0) << c.sets[0].second << ": " << call.outcome.error;
        EXPECT_EQ(+call.params.nWhere, +c.want.nWhere) << c.sets[0].second;
        EXPECT_EQ(+call.params.lTime, +c.want.lTime) << c.sets[0].second;
        EXPECT_EQ(+call.params.fRepeat, +c.want.fRepeat) << c.sets[0].second;
        EXPECT_EQ(+call.params.nDecay, +c.want.nDecay) << c.sets[0].second;
    }
}

TEST_F(PresetDialog, TypedValuesTakenOtherwiseAreNoted) {
    auto call = MixCall();
    ASSERT_EQ(call.Run(Set({{"Length", "0.29"}})), 0) << call.outcome.error;
    // 0.29 is collected as 28999 units, which the dialog shows as 0.28999. The user typed
    // something else, so the difference is reported as a note and not as an error.
    ASSERT_EQ(call.outcome.notes.size(), 1u);
    EXPECT_EQ(call.outcome.notes[0], "Length: 0.29 was taken as 0.28999");
    EXPECT_EQ(Value(call.outcome.fields, "Length"), "0.28999");
    EXPECT_EQ(Value(call.outcome.fields, "Insert at"), "Cursor");
    // Also what the dialog clamps when it collects.
    auto zero = MixCall();
    ASSERT_EQ(zero.Run(Set({{"Length", "0"}})), 0) << zero.outcome.error;
    EXPECT_EQ(zero.outcome.notes, std::vector<std::string>{"Length: 0 was taken as 0.00001"});
    auto plain = MixCall();
    ASSERT_EQ(plain.Run(Set({{"Length", "2.5"}})), 0);
    // 2.5 is shown as 2.50000. The note depends on the number and not on its spelling, so none is
    // made.
    EXPECT_TRUE(plain.outcome.notes.empty());
}

TEST_F(PresetDialog, EntriesTheDialogCannotReadAreUsageErrors) {
    // The text in said is a part of the expected message. Decay without Repeat fails here,
    // although the same set succeeds when a later one switches Repeat on: a set for a disabled
    // field is given up only after the others had their turn.
    struct Case {
        Sets sets;
        const char* said;
    } cases[] = {
        {{{"Length", "abc"}}, "'abc' is not a value for Length (0.00001 - 600.0 seconds)"},
        {{{"Length", "1.0.0"}}, "'1.0.0' is not a value for Length"},
        {{{"Length", ""}}, "'' is not a value for Length"},
        {{{"Length", "123456789012"}}, "at most 11 characters"},
        {{{"Length", "2"}, {"Repeat", "on"}, {"Decay", "x"}}, "'x' is not a value for Decay (0 - 9)"},
        {{{"Insert at", "middle"}}, "one of: Start of sample, End of sample, Cursor"},
        {{{"Insert at", ""}}, "is not a value for Insert at"},
        {{{"Repeat", "maybe"}}, "on or off"},
        {{{"Decay", "5"}}, "Decay is used only with Repeat=on"},
        {{{"Lenght", "2"}}, "unknown field 'Lenght' (fields: Length, Insert at, Repeat, Decay)"},
        {{{"Total samples", "5"}}, "unknown field"},
    };
    for (const Case& c : cases) {
        auto call = MixCall();
        EXPECT_LT(call.Run(Set(c.sets)), 0) << c.said;
        EXPECT_TRUE(call.outcome.usageError) << call.outcome.error;
        EXPECT_NE(call.outcome.error.find(c.said), std::string::npos) << call.outcome.error;
        // In the case that fails on Decay, Length 2 and Repeat on were good and came first.
        // Neither may reach the caller's record: a run applies all its sets or none.
        EXPECT_EQ(+call.params.lTime, 100000) << c.said;
        EXPECT_EQ(+call.params.fRepeat, 0) << c.said;
    }
}

TEST_F(PresetDialog, UnreadableEntryAtTheLimitsOfTheRecord) {
    // The probe that tells a reverted entry from a taken one must work when
    // the field sits at the end of its range.
    auto call = MixCall({2, 60000000, 0, 3});
    EXPECT_LT(call.Run(Set({{"Length", "z"}})), 0);
    EXPECT_NE(call.outcome.error.find("'z' is not"), std::string::npos);
    auto call2 = MixCall({2, 60000000, 0, 3});
    // The entry equals the value already there. It must count as taken even though the record does
    // not change, unlike the "z" above, which leaves the same number behind.
    EXPECT_EQ(call2.Run(Set({{"Length", "600"}})), 0) << call2.outcome.error;
    EXPECT_EQ(+call2.params.lTime, 60000000);
}

TEST_F(PresetDialog, CommaDecimalSeparator) {
    // First the decimal separator, then the one for thousands. With these, "0,5" is half a second,
    // or 50000 units, and "10.000 %" is ten thousand percent, the boost fader's position 65.
    qw::SetNumberSeparators(',', '.');
    auto call = MixCall();
    ASSERT_EQ(call.Run(Set({{"Length", "0,5"}})), 0) << call.outcome.error;
    EXPECT_EQ(+call.params.lTime, 50000);
    EXPECT_EQ(Value(call.outcome.fields, "Length"), "0,50000");
    auto wrong = MixCall();
    EXPECT_LT(wrong.Run(Set({{"Length", "0.5"}})), 0);  // what the dialog would not read either
    auto level = LevelCall();
    ASSERT_EQ(level.Run(Set({{"Boost", "10.000 %"}})), 0) << level.outcome.error;
    EXPECT_EQ(+level.params.lBoost, 65);
}

TEST_F(PresetDialog, BuiltInPresetsByName) {
    // Preset names are matched like field names: any case, and a beginning such as "qu" will do.
    // Boost is again a position, so Loud's 56 is the fader's 1,000 %.
    struct Case {
        const char* name;
        WORD scale;
        LONG boost;
    } cases[] = {{"Loud", 180, 56}, {"loud", 180, 56}, {"qu", 20, 5}, {"QUIET", 20, 5}};
    for (const Case& c : cases) {
        auto call = LevelCall();
        DialogRequests req;
        req.preset = c.name;
        ASSERT_EQ(call.Run(req), 0) << call.outcome.error;
        EXPECT_EQ(+call.params.wScale, c.scale) << c.name;
        EXPECT_EQ(+call.params.lBoost, c.boost) << c.name;
    }
    // Sets come after the preset.
    auto call = LevelCall();
    DialogRequests req = Set({{"Gain", "100"}});  // Loud ticks Hard, which renames the fader
    req.preset = "Loud";
    ASSERT_EQ(call.Run(req), 0);
    // The set replaces the preset's 180, while Boost and Hard keep what Loud gave them.
    EXPECT_EQ(+call.params.wScale, 100);
    EXPECT_EQ(+call.params.lBoost, 56);
    EXPECT_EQ(+call.params.fHard, 1);
    // A spinner step after a preset starts from the preset's value.
    auto mix = MixCall();
    DialogRequests quick;
    quick.preset = "Quick";
    ASSERT_EQ(mix.Run(quick), 0);
    EXPECT_EQ(+mix.params.lTime, 10000);
    EXPECT_EQ(+mix.params.fRepeat, 1);

    auto bad = LevelCall();
    DialogRequests unknown;
    unknown.preset = "Soft";
    EXPECT_LT(bad.Run(unknown), 0);
    // The message lists the presets of this dialog alone; Quick belongs to the mixer and is
    // absent.
    EXPECT_EQ(bad.outcome.error, "unknown preset 'Soft' for Level Test (presets: Quiet, Loud)");
    EXPECT_TRUE(bad.outcome.usageError);
}

TEST_F(PresetDialog, DescribeShowsFieldsRangesDefaultsAndPresets) {
    auto call = LevelCall({60, 28, 0});
    // Describing a dialog never accepts it, so the result is negative as with a cancel, and
    // success shows in the empty error and the filled description.
    ASSERT_LT(call.Run({}, DialogMode::Describe), 0);
    EXPECT_EQ(call.outcome.error, "");
    // Has to be a fatal check, because the next line dereferences the description.
    ASSERT_TRUE(call.outcome.description);
    const qw::DialogDescription& d = *call.outcome.description;
    ASSERT_EQ(d.fields.size(), 3u);
    EXPECT_EQ(d.fields[0].name, "Scale factor");
    EXPECT_EQ(d.fields[0].kind, qw::FieldKind::Fader);
    EXPECT_EQ(d.fields[0].range, "0 - 200 %");
    EXPECT_EQ(d.fields[0].value, "60 %");
    EXPECT_EQ(d.fields[1].name, "Boost");
    EXPECT_EQ(d.fields[1].range, "0 - 10,000 %");
    // Position 28 of the boost fader is shown as 100 %; descriptions give what the dialog
    // displays, not the number in the record.
    EXPECT_EQ(d.fields[1].value, "100 %");
    ASSERT_EQ(d.builtIn.size(), 3u);
    EXPECT_EQ(d.builtIn[0].name, "");
    EXPECT_EQ(d.builtIn[1].name, "Quiet");
    EXPECT_EQ(d.builtIn[2].name, "Loud");
    // Names follow what the dialog shows with each preset.
    EXPECT_EQ(d.builtIn[2].values,
              (std::vector<qw::FieldValue>{{"Gain", "180 %"}, {"Boost", "1,000 %"}, {"Hard", "on"}}));
    EXPECT_TRUE(d.user.empty());
    // Nothing of it reaches the caller's record.
    EXPECT_EQ(+call.params.wScale, 60);
    EXPECT_EQ(+call.params.lBoost, 28);

    auto mix = MixCall();
    ASSERT_LT(mix.Run({}, DialogMode::Describe), 0);
    const auto& f = mix.outcome.description->fields;
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].name, "Length");
    EXPECT_EQ(f[0].kind, qw::FieldKind::Edit);
    EXPECT_EQ(f[0].range, "0.00001 - 600.0 seconds");
    EXPECT_EQ(f[0].value, "1.00000");
    EXPECT_NE(f[0].hwndSpinner, 0);
    EXPECT_EQ(f[1].name, "Insert at");
    EXPECT_EQ(f[1].choices, (std::vector<std::string>{"Start of sample", "End of sample", "Cursor"}));
    EXPECT_EQ(f[1].value, "Cursor");
    EXPECT_EQ(f[2].name, "Repeat");
    EXPECT_EQ(f[2].value, "off");
    EXPECT_EQ(f[3].name, "Decay");
    // A disabled field is still listed, so the user can learn of Decay before Repeat is on.
    EXPECT_FALSE(f[3].enabled);
}

TEST_F(PresetDialog, UserPresetsAreSavedListedAndUsed) {
    auto capture = MixCall();
    // Capture applies the sets and keeps the resulting record in the outcome, then ends without
    // accepting the dialog, hence the negative result.
    ASSERT_LT(capture.Run(Set({{"Length", "2.5"}, {"Insert at", "Start"}}), DialogMode::Capture), 0);
    ASSERT_EQ(capture.outcome.error, "");
    EXPECT_EQ(+capture.params.lTime, 100000);  // capturing changes nothing
    // The built-in names travel with the outcome, so that saving can refuse a clash after the
    // dialog is gone.
    EXPECT_EQ(capture.outcome.builtInNames, std::vector<std::string>{"Quick"});
    // Starts as true so that the false expected below must have been written by the call.
    bool replaced = true;
    std::string error;
    ASSERT_TRUE(qw::SaveCapturedPreset(capture.outcome, "Long start", replaced, error)) << error;
    EXPECT_FALSE(replaced);
    // Differs from the built-in Quick in case alone, which still counts as the same name.
    EXPECT_FALSE(qw::SaveCapturedPreset(capture.outcome, "quick", replaced, error));
    EXPECT_NE(error.find("built-in"), std::string::npos);
    std::ifstream in(dir / "config" / "presets.txt");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Tab-separated: module, dialog title, preset name, then the record's numbers in field order
    // with spaces between. 2.5 seconds are stored as 250000, and Start as 0.
    EXPECT_NE(text.find("qwtest\tMixer Test\tLong start\t0 250000 0 3\n"), std::string::npos) << text;

    auto use = MixCall();
    // Decay is disabled in the saved preset, so this set has to wait until the following one turns
    // Repeat on.
    DialogRequests req = Set({{"Decay", "8"}, {"Repeat", "on"}});
    req.preset = "long";
    ASSERT_EQ(use.Run(req), 0) << use.outcome.error;
    EXPECT_EQ(+use.params.nWhere, 0);
    EXPECT_EQ(+use.params.lTime, 250000);
    EXPECT_EQ(+use.params.fRepeat, 1);
    EXPECT_EQ(+use.params.nDecay, 8);

    auto describe = MixCall();
    ASSERT_LT(describe.Run({}, DialogMode::Describe), 0);
    ASSERT_EQ(describe.outcome.description->user.size(), 1u);
    EXPECT_EQ(describe.outcome.description->user[0].name, "Long start");
    EXPECT_EQ(Value(describe.outcome.description->user[0].values, "Length"), "2.50000");
    // Another dialog does not see it.
    auto level = LevelCall();
    DialogRequests other;
    other.preset = "Long start";
    // The saved line names Mixer Test, and this dialog is titled Level Test.
    EXPECT_LT(level.Run(other), 0);
}

TEST_F(PresetDialog, UserPresetsThatDoNotFitAreRefused) {
    fs::create_directories(dir / "config");
    // Odd has two numbers where the mixer's record takes four, the second line has no field for
    // the values, and Fine is complete.
    std::ofstream(dir / "config" / "presets.txt") << "qwtest\tMixer Test\tOdd\t1 2\n"
                                                  << "qwtest\tMixer Test\tbroken line\n"
                                                  << "qwtest\tMixer Test\tFine\t1 20000 0 4\n";
    auto use = MixCall();
    DialogRequests req;
    req.preset = "Odd";
    EXPECT_LT(use.Run(req), 0);
    EXPECT_NE(use.outcome.error.find("does not fit"), std::string::npos) << use.outcome.error;
    // The mismatch of Odd is the error itself here, so it does not appear as a warning as well.
    EXPECT_EQ(use.outcome.warnings.size(), 1u);  // the broken line

    auto describe = MixCall();
    ASSERT_LT(describe.Run({}, DialogMode::Describe), 0);
    ASSERT_EQ(describe.outcome.description->user.size(), 1u);
    EXPECT_EQ(describe.outcome.description->user[0].name, "Fine");
    // When presets are listed, a misfit is left out and the listing goes on: one warning is for
    // the broken line, the other for Odd.
    EXPECT_EQ(describe.outcome.warnings.size(), 2u);
}

}  // namespace
