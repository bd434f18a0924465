// Field names, ranges and numbers as the dialogs show them.
#include <gtest/gtest.h>

#include "qwlkrn/text.h"
#include "qwlusr/dialog_fields.h"

namespace {

// Checks the text rules behind the dialogs: splitting a label into name and range, reading a shown
// number, and finding a field by what the user typed. Each test walks a table of inputs and needs
// no window. The number separators are shared state that outlives a call, so the number test sets
// them for each row and resets them when done.
TEST(Fields, LabelsBecomeNamesAndRanges) {
    // A single & is dropped and a double one becomes one &. Line breaks and runs of blanks shrink
    // to one blank, a closing colon goes, and the bracketed part becomes the range without its
    // brackets.
    struct Case {
        const char* label;
        const char* name;
        const char* range;
    } cases[] = {
        {"Scale &factor\n(0 - 200 %)", "Scale factor", "0 - 200 %"},
        {"&Length (0.00001 - 600.0 seconds):", "Length", "0.00001 - 600.0 seconds"},
        {"&DC Offset (-32,768 - 32,767):", "DC Offset", "-32,768 - 32,767"},
        {"&Dither depth (0.01 - 2.00 bits):", "Dither depth", "0.01 - 2.00 bits"},
        {"&Distorted out\n(0 - 10,000 %)", "Distorted out", "0 - 10,000 %"},
        {"&Insert at", "Insert at", ""},
        {"Ha&rd clip for maximum speaker thrashing", "Hard clip for maximum speaker thrashing", ""},
        {"Total samples:", "Total samples", ""},
        {"Salt && pepper:", "Salt & pepper", ""},
        {"  Two   blanks  ", "Two blanks", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string name, range;
        qw::CleanLabel(c.label, name, range);
        EXPECT_EQ(name, c.name) << c.label;
        EXPECT_EQ(range, c.range) << c.label;
    }
}

TEST(Fields, ShownNumbers) {
    // A percent sign after the digits is accepted but other units are not, so "50 %" reads as 50
    // while "5 bits" fails.
    struct Case {
        char dec, thou;
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {'.', ',', "50 %", true, 50},       {'.', ',', "10,000 %", true, 10000}, {'.', ',', "10000%", true, 10000},
        {'.', ',', "-1,000", true, -1000},  {'.', ',', "0.28999", true, 0.28999}, {'.', ',', " 7 ", true, 7},
        {'.', ',', "abc", false, 0},        {'.', ',', "5 bits", false, 0},      {'.', ',', "", false, 0},
        {'.', ',', "%", false, 0},          {',', '.', "0,5", true, 0.5},        {',', '.', "10.000 %", true, 10000},
    };
    for (const Case& c : cases) {
        qw::SetNumberSeparators(c.dec, c.thou);
        // No row expects -99, so a parse that reports success without storing a number is noticed.
        double v = -99;
        EXPECT_EQ(qw::ParseShownNumber(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    qw::SetNumberSeparators(0, 0);
}

TEST(Fields, NamesMatchWithoutCaseOrByAUniquePrefix) {
    std::vector<qw::FieldInfo> fields(4);
    fields[0].name = "Delay time";
    fields[1].name = "Decay time";
    fields[2].name = "Dry out";
    fields[3].name = "Delay out";
    // The text in said is compared only for rows that must fail. "DECAY" begins one name and is
    // enough, while "De" begins three and is refused with all of them listed.
    struct Case {
        const char* name;
        int want;  // index, or -1
        const char* said;
    } cases[] = {
        {"delay time", 0, ""},
        {"DECAY", 1, ""},
        {"dr", 2, ""},
        {"Delay out", 3, ""},
        {"  dry   out ", 2, ""},
        {"De", -1, "ambiguous (it could be: Delay time, Decay time, Delay out)"},
        {"Delay", -1, "ambiguous"},
        {"Wet", -1, "unknown field 'Wet' (fields: Delay time, Decay time, Dry out, Delay out)"},
    };
    for (const Case& c : cases) {
        std::string error;
        const qw::FieldInfo* f = qw::DialogFields::Find(fields, c.name, error);
        if (c.want < 0) {
            EXPECT_EQ(f, nullptr) << c.name;
            EXPECT_NE(error.find(c.said), std::string::npos) << error;
        } else {
            // The result points into the caller's vector, so it is valid only while that vector is
            // neither resized nor destroyed.
            EXPECT_EQ(f, &fields[(size_t)c.want]) << c.name << ": " << error;
        }
    }
}

}  // namespace
