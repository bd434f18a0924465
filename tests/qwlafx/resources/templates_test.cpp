// The plug-in's six dialog templates (100-105) as the loader finds them in
// its resource section, read by the platform's template reader: style,
// position and size, caption, font and every control in template order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/param_dialog.h"

namespace {

// One row is one template: the values the test expects, and the name the row has in the test
// output. The braces in kTemplates fill the members by position, so a member moved or inserted
// here shifts the meaning of the rows.
struct TemplateCase {
    // Ends up as the last part of the test's name, where googletest takes only letters, digits and
    // underscores and no duplicates. Hence InsertSilence here, while the caption is "Insert
    // Silence".
    const char* name;
    WORD id;
    DWORD style;
    std::vector<SHORT> box;  // x, y, cx, cy
    const char* caption;
    WORD pointSize;
    const char* font;
    // Order counts. The id -1 can occur more than once in a template, four times in InsertSilence,
    // so such controls are told apart only by their place and content.
    std::vector<qwtest::TemplateItem> items;
};

// Rows follow template order, not id order: Volume has fader 101 before static 100. Ampersands and
// newlines are part of the expected text. DcOffset and Distortion have style 0x90C800C0 and the
// other four 0x80C800C0, which differ in the single bit 0x10000000.
const TemplateCase kTemplates[] = {
    {"Volume", 100, 0x80C800C0u, {0, 0, 155, 108}, "Volume", 8, "MS Sans Serif",
     {
        {-1, "STATIC", 0x50000001, 55, 88, 45, 16, "Scale &factor\n(0 - 200 %)"},
        {101, "QwFader", 0x50011003, 73, 17, 10, 70, ""},
        {100, "STATIC", 0x50020001, 68, 8, 22, 8, ""},
     }},
    {"InsertSilence", 101, 0x80C800C0u, {0, 0, 197, 98}, "Insert Silence", 8, "MS Sans Serif",
     {
        {-1, "STATIC", 0x50020000, 6, 14, 110, 8, "&Length (0.00001 - 600.0 seconds):"},
        {100, "EDIT", 0x50810000, 139, 12, 42, 12, ""},
        {101, "QwSpinner", 0x50004013, 182, 12, 7, 12, ""},
        {-1, "BUTTON", 0x50000007, 6, 34, 184, 28, "&Insert at"},
        {150, "BUTTON", 0x50000009, 15, 45, 62, 10, "Start of sample"},
        {151, "BUTTON", 0x50000009, 83, 45, 62, 10, "End of sample"},
        {152, "BUTTON", 0x50000009, 151, 45, 34, 10, "Cursor"},
        {-1, "STATIC", 0x50000007, 6, 71, 184, 1, ""},
        {-1, "STATIC", 0x50020000, 6, 81, 114, 8, "Total samples:"},
        {110, "STATIC", 0x50020002, 150, 81, 40, 8, "12,345"},
     }},
    {"DcOffset", 102, 0x90C800C0u, {0, 0, 174, 71}, "DC Offset", 8, "MS Sans Serif",
     {
        {100, "STATIC", 0x50020000, 6, 18, 100, 8, ""},
        {101, "EDIT", 0x50810080, 117, 16, 42, 12, ""},
        {102, "QwSpinner", 0x50004013, 160, 16, 7, 12, ""},
     }},
    {"DelayEcho", 103, 0x80C800C0u, {0, 0, 193, 127}, "Delay/Echo", 8, "MS Sans Serif",
     {
        {-1, "STATIC", 0x50000001, 4, 64, 40, 16, "Dr&y out\n(0 - 100 %)"},
        {105, "QwFader", 0x50011003, 20, 18, 10, 45, ""},
        {106, "STATIC", 0x50020001, 14, 8, 24, 8, ""},
        {-1, "STATIC", 0x50000001, 55, 64, 38, 16, "&Delay out\n(0 - 100 %)"},
        {103, "QwFader", 0x50011003, 67, 18, 10, 45, ""},
        {104, "STATIC", 0x50020001, 61, 8, 24, 8, ""},
        {120, "BUTTON", 0x50010003, 96, 23, 88, 10, "&Multiple delays/echoes"},
        {121, "BUTTON", 0x50010003, 96, 36, 88, 10, "P&re-delay/echo"},
        {-1, "STATIC", 0x50000000, 6, 89, 125, 8, "De&lay time (0.00001 - 5.0 seconds):"},
        {100, "EDIT", 0x50810000, 135, 87, 42, 12, ""},
        {110, "QwSpinner", 0x50004013, 178, 87, 7, 12, ""},
        {107, "STATIC", 0x50000000, 6, 109, 125, 8, "De&cay time (0.00001 - 20.0 seconds):"},
        {101, "EDIT", 0x50810000, 135, 107, 42, 12, ""},
        {111, "QwSpinner", 0x50004013, 178, 107, 7, 12, ""},
     }},
    {"Distortion", 104, 0x90C800C0u, {0, 0, 202, 135}, "Distortion", 8, "MS Sans Serif",
     {
        {-1, "STATIC", 0x50000001, 5, 88, 40, 16, "Dr&y out\n(0 - 100 %)"},
        {100, "QwFader", 0x50011003, 20, 22, 10, 65, ""},
        {101, "STATIC", 0x50020001, 14, 12, 24, 8, ""},
        {-1, "STATIC", 0x50000001, 47, 88, 50, 16, "&Distorted out\n(0 - 10,000 %)"},
        {102, "QwFader", 0x50011003, 69, 22, 10, 65, ""},
        {103, "STATIC", 0x50020001, 60, 12, 30, 8, ""},
        {-1, "STATIC", 0x50000001, 97, 88, 55, 16, "&Threshold level\n(1 - 100 %)"},
        {104, "QwFader", 0x50011003, 120, 22, 10, 65, ""},
        {105, "STATIC", 0x50020001, 113, 12, 24, 8, ""},
        {106, "STATIC", 0x50000001, 153, 88, 45, 16, "&C\n(0 - 100 %)"},
        {107, "QwFader", 0x50011003, 170, 22, 10, 65, ""},
        {108, "STATIC", 0x50020001, 164, 12, 24, 8, ""},
        {110, "BUTTON", 0x50030003, 6, 115, 155, 10, "Ha&rd clip for maximum speaker thrashing"},
     }},
    {"DitherTo8Bit", 105, 0x80C800C0u, {0, 0, 174, 71}, "Dither to 8 Bit", 8, "MS Sans Serif",
     {
        {-1, "STATIC", 0x50020000, 6, 18, 100, 8, "&Dither depth (0.01 - 2.00 bits):"},
        {100, "EDIT", 0x50810080, 117, 16, 42, 12, ""},
        {101, "QwSpinner", 0x50004013, 160, 16, 7, 12, ""},
     }},
};

// The base fixture supplies the plugin whose instance handle is read from, the parameter supplies
// the row to compare with.
class DialogTemplates : public qwtest::PluginTest, public ::testing::WithParamInterface<TemplateCase> {};

TEST_P(DialogTemplates, HoldItsControls) {
    const TemplateCase& c = GetParam();
    auto t = qwtest::ReadDialogTemplate(plugin->Instance(), c.id);
    // The result is dereferenced below, so a template that cannot be read ends this row's test
    // here. The later checks carry on after a failure, so one run shows all differences of a row.
    ASSERT_TRUE(t);
    EXPECT_EQ(t->style, c.style);
    // The braces must keep the order of box, x, y, cx, cy: {0, 0, 155, 108} for Volume.
    EXPECT_EQ(std::vector<SHORT>({t->x, t->y, t->cx, t->cy}), c.box);
    EXPECT_EQ(t->caption, c.caption);
    EXPECT_EQ(t->pointSize, c.pointSize);
    EXPECT_EQ(t->font, c.font);
    // Vectors are equal only with the same length and equal elements in the same order, so an
    // extra, missing or moved control fails here.
    EXPECT_EQ(t->items, c.items);
}

// Makes one test per row, so a further template needs only a further row. Without the naming
// function the tests would be numbered 0 to 5.
INSTANTIATE_TEST_SUITE_P(Plugin, DialogTemplates, ::testing::ValuesIn(kTemplates),
                         [](const ::testing::TestParamInfo<TemplateCase>& i) { return std::string(i.param.name); });

}  // namespace
