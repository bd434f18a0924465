// The plug-in as a module: its descriptor and effect table byte for byte,
// its message dispatch, its strings and its exports.
#include <cstdio>
#include <cstring>
#include <set>

#include "base/byteorder.h"
#include "tests/support/fixture.h"
#include "win16/module.h"

namespace {

using qwtest::PluginTest;

using qw::Le16;
using qw::Le32;

// Stops at the first nonzero byte; an empty range counts as zero.
bool AllZero(const BYTE* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Reads the descriptor as raw bytes at fixed offsets instead of through PLUGINDESC, so a change in
// the structure's packing or field order fails here even when plug-in and test are compiled from
// the same header.
TEST_F(PluginTest, DescriptorByteForByte) {
    DWORD fp = plugin->Send(100);
    EXPECT_EQ(plugin->Send(100), fp) << "the same pointer on every call";
    // The reply to message 100 is a far pointer packed in a DWORD, so it has to be mapped before
    // it can be read; 44 is also the size the descriptor states in its first word.
    const BYTE* d = MapSL(FarPtr<const BYTE>(fp), 44);
    EXPECT_EQ(Le16(d + 0), 44);
    EXPECT_TRUE(AllZero(d + 2, 6));
    EXPECT_EQ(std::memcmp(d + 8, "\x51\x57\x55\x46", 4), 0);
    EXPECT_EQ(Le32(d + 12), 0x03000084u);
    EXPECT_EQ(Le32(d + 16), 0x03000084u);
    EXPECT_TRUE(AllZero(d + 20, 8));
    EXPECT_EQ(Le16(d + 28), 10);
    EXPECT_TRUE(AllZero(d + 30, 6));
    EXPECT_EQ(Le16(d + 36), 5);
    EXPECT_EQ(Le16(d + 38), 16);
    // The host may read the whole table through lpEntries, and nothing past it.
    DWORD lpEntries = Le32(d + 40);
    EXPECT_NE(lpEntries, 0u);
    // 16 entries of 34 bytes make 544; the mapping itself is the check, and its result is not
    // needed.
    MapSL(FarPtr<const BYTE>(lpEntries), 16 * 34);
}

// Compares each 34-byte entry with a row of expected values. Row order matters, because row i is
// matched with the entry at 34 * i: "Delay/Echo..." is row 3 and starts at byte 102.
TEST_F(PluginTest, EffectTableByteForByte) {
    struct Row {
        const char* text;
        const char* sub;
        WORD menu, picture, desc, help, flags;
    } rows[16] = {
        {"Volume...", nullptr, 100, 30, 5010, 1521, 0},
        {"Insert Silence...", nullptr, 100, 36, 5005, 1510, 8},
        {"DC Offset...", nullptr, 100, 26, 5013, 1505, 0},
        {"Delay/Echo...", nullptr, 101, 37, 5000, 2005, 0},
        {"Distortion...", nullptr, 101, 5, 5015, 2006, 0},
        {"Normalize", nullptr, 100, 29, 5014, 1513, 0},
        {"Invert/Flip", nullptr, 100, 27, 5004, 1511, 0},
        {"Mute", nullptr, 100, 28, 5006, 1512, 0},
        {"Reverse", nullptr, 100, 35, 5008, 1518, 0},
        {"Smooth", nullptr, 100, 41, 5009, 1519, 0},
        {"Fade", "In", 100, 32, 5002, 1508, 0},
        {"Fade", "Out", 100, 31, 5003, 1509, 0},
        {"Pan", "Left to Right", 100, 33, 5017, 1515, 0},
        {"Pan", "Right to Left", 100, 34, 5018, 1516, 0},
        {"Swap Channels", nullptr, 100, 39, 5019, 1504, 0},
        {"Dither to 8 Bit...", nullptr, 100, 40, 5020, 1506, 0},
    };
    const PLUGINDESC& desc = plugin->Descriptor();
    const BYTE* t = MapSL(FarCast<const BYTE>(desc.lpEntries), 16 * 34);
    for (int i = 0; i < 16; ++i) {
        const BYTE* e = t + 34 * i;
        SCOPED_TRACE(rows[i].text);
        EXPECT_EQ(Le16(e + 0), rows[i].flags);
        EXPECT_EQ(Le16(e + 2), 0);
        EXPECT_EQ(Le16(e + 8), rows[i].menu);
        EXPECT_EQ(Le16(e + 10), 0);
        // The entry holds a far pointer to the text, not the text itself, so the DWORD at offset
        // 12 is mapped before the comparison.
        EXPECT_STREQ(MapSZ(LPCSTR(Le32(e + 12))), rows[i].text);
        // Only the Fade and Pan rows have a second text; in the others the pointer at offset 16
        // must be null.
        if (rows[i].sub)
            EXPECT_STREQ(MapSZ(LPCSTR(Le32(e + 16))), rows[i].sub);
        else
            EXPECT_EQ(Le32(e + 16), 0u);
        EXPECT_EQ(Le16(e + 20), rows[i].picture);
        EXPECT_EQ(Le16(e + 22), rows[i].desc);
        EXPECT_EQ(Le16(e + 24), rows[i].help);
        EXPECT_TRUE(AllZero(e + 26, 8));
        // String() yields an empty text for an undefined id, so this catches an entry whose
        // description id has no string behind it.
        EXPECT_FALSE(plugin->String(rows[i].desc).empty()) << "description " << rows[i].desc;
    }
    // The menu texts are the plug-in's read-only static data: the host cannot write them.
    EXPECT_DEATH(MapSL(LPSTR(Le32(t + 12)), 1, "menu text"), "read-only");
    // The handlers of this build.
    std::set<std::string> built;
    // Collecting names in a set merges duplicates, so the count reaches 16 only if 16 differently
    // named operations have a handler.
    for (const qw::Operation& op : plugin->Operations())
        if (op.HasHandler()) built.insert(op.name);
    EXPECT_EQ(built.size(), 16u);
}

TEST_F(PluginTest, StringTable) {
    struct {
        WORD id;
        const char* text;
    } strings[] = {
        {5, "Quillwave Effects Plug-In (A)"},
        {5000, "Adds delay/echo or pre-delay/echo to the selection."},
        {5002, "Performs a linear fade-in."},
        {5003, "Performs a linear fade-out."},
        {5004, "Inverts/Flips the data of the selection."},
        {5005, "Inserts a section of silence."},
        {5006, "Converts a selection to silence."},
        {5008, "Reverses the selected data."},
        {5009, "Removes high frequencies."},
        {5010, "Changes volume by a percentage."},
        {5013, "Changes the DC Offset."},
        {5014, "Maximizes volume without clipping."},
        {5015, "Distorts the volume of a selection."},
        {5017, "Pans stereo file left to right."},
        {5018, "Pans stereo file right to left."},
        {5019, "Swaps left and right channels of stereo data."},
        {5020, "Dithers 16 bit data in preparation for 8 bit output."},
    };
    std::set<WORD> defined;
    for (const auto& s : strings) {
        EXPECT_EQ(plugin->String(s.id), s.text) << s.id;
        defined.insert(s.id);
    }
    // Checks the ids between and around the defined ones too, such as 5001 and 5007, so a stray or
    // renumbered string is noticed. A new string needs a row above, and an id from 5100 up needs a
    // higher bound here.
    for (WORD id = 0; id < 5100; ++id) {
        if (!defined.count(id)) {
            EXPECT_EQ(plugin->String(id), "") << "no string " << id;
        }
    }
}

TEST_F(PluginTest, MessageDispatch) {
    // Includes the neighbours of the handled numbers: 2 and 8 around 3 to 7, 99 and 101 around
    // 100.
    for (WORD msg : {0, 1, 2, 8, 99, 101, 1000, 0xFFFF}) EXPECT_EQ(plugin->Send(msg), 0xFFFFFFFFu) << msg;
    EXPECT_EQ(plugin->Send(3), 0u);
    // 5 and 7 before any 4 or 6: nothing remembered, nothing called.
    EXPECT_EQ(plugin->Send(5), 0u);
    EXPECT_EQ(plugin->Send(7), 0u);
    // 4 and 6 with and without a record; the record is read at offset 2.
    EXPECT_EQ(plugin->Send(4), 0u);
    EXPECT_EQ(plugin->Send(6), 0u);
    // The word at offset 2 is 0x1234, low byte first; the 0xEE bytes before it are filler.
    BYTE rec[4] = {0xEE, 0xEE, 0x34, 0x12};
    LPVOID lp = MapLS(rec, 4);
    EXPECT_EQ(plugin->Send(4, lp), 0u);
    EXPECT_EQ(plugin->Send(6, lp), 0u);
    EXPECT_EQ(plugin->Send(5), 0u);
    EXPECT_EQ(plugin->Send(7), 0u);
    UnMapLS(lp);
    // A record too short to hold the window handle is a fault, not a wild read.
    BYTE shortRec[2] = {0, 0};
    // With a limit of 2 bytes, the word at offset 2 lies wholly outside the mapping.
    LPVOID lpShort = MapLS(shortRec, 2);
    // The death test runs the call in a child process, so this process carries on and still has to
    // unmap the record.
    EXPECT_DEATH(plugin->Send(4, lpShort), "limit");
    UnMapLS(lpShort);
}

TEST_F(PluginTest, ExportsOnlyTheEntryAndTheExitProcedure) {
    std::string cmd = std::string("nm -D --defined-only ") + QW_TEST_BIN_DIR + "/qwlafx.so";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char type = 0, name[400] = {0};
        // The skipped address does not count as a conversion, so 2 means that both type and name
        // were read. The width 399 leaves room for the terminator in name[400].
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2) names.insert(name);
    }
    pclose(p);
    // Comparing whole sets fails on an extra export as well as on a missing one.
    EXPECT_EQ(names, (std::set<std::string>{"QUILLWAVEPLUGIN", "WEP"}));
}

TEST_F(PluginTest, ModuleDescriptionAndVersion) {
    EXPECT_STREQ(GetModuleName(plugin->Instance()), "QWLAFX");
    EXPECT_STREQ(GetModuleDescription(plugin->Instance()), "Brennock's Quillwave Effects Plug-In (A)");
}

// Loads its own plug-in instead of using the fixture's, because it has to unload the module
// halfway through.
TEST(PluginModule, FarPointersDieWithTheModule) {
    auto plugin = qwtest::LoadPlugin();
    ASSERT_TRUE(plugin);
    DWORD fp = plugin->Send(100);
    // Taken while the module is still loaded, so the difference to the second count is what
    // unloading released.
    auto before = GetWin16Counts();
    plugin.reset();
    auto after = GetWin16Counts();
    EXPECT_LT(after.cSelectors, before.cSelectors);
    EXPECT_EQ(after.cModules + 1, before.cModules);
    // The number in fp outlives the module, but its selector does not, so mapping it must now
    // abort.
    EXPECT_DEATH(MapSL(FarPtr<const BYTE>(fp), 44, "descriptor"), "not allocated");
}

}  // namespace
