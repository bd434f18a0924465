// The resource compiler on small sources: what each statement produces,
// byte for byte where the layout matters, the errors for bad input, and the
// command line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "tests/support/res_reader.h"
#include "tests/support/temp_dir.h"
#include "qwrc/rc_compiler.h"
#include "win16/dlgtemplate.h"

namespace fs = std::filesystem;
using restest::Le16;
using restest::Le32;

namespace {

// Feeds short scripts, picture texts and module definitions to the qwrc library and compares the
// bytes, fields or error messages that come back. Script sources go through Compile, which calls
// them test.rc, so origins and errors read test.rc:N; its directory is where a script's picture
// files are looked up. ErrorOf turns a thrown SourceError into text, which makes a failure case a
// plain string comparison, and three parameterised suites share ErrorCase for that. The command
// tests at the end run the built program through a shell in a fresh directory and check its exit
// status, messages and files.
std::vector<qwrc::Resource> Compile(const std::string& src, const fs::path& dir = fs::temp_directory_path()) {
    return qwrc::CompileScript(src, "test.rc", dir);
}

// The message of the SourceError that f throws, or "" when it throws none.
std::string ErrorOf(const std::function<void()>& f) {
    // An exception of another type is not caught here and fails the test through googletest. An
    // unexpected success gives an empty string, which differs from the messages wanted in this
    // file, so a missing error shows up as a mismatch.
    try {
        f();
    } catch (const qwrc::SourceError& e) {
        return e.what();
    }
    return "";
}

// Built from the iterator range and not from a C string, so zero bytes inside the data are kept
// and can be compared.
std::string Str(const qwrc::Bytes& b) { return std::string(b.begin(), b.end()); }

// ---------------------------------------------------------------------------
// String tables.

TEST(ScriptStrings, EscapesEncodingIdsAndBlocks) {
    // String n belongs in block n / 16 + 1 at slot n % 16. NEXT is (16 + 3) & ~2 | 0: 19 with bit
    // 1 cleared is 17, so it lands in block 2, slot 1, beside BASE (16) in slot 0. The last id,
    // 65535, goes to block 4096, slot 15. The source also mixes the optional comma, both kinds of
    // brackets, lower-case keywords and both comment styles.
    const std::string src =
        "\xEF\xBB\xBF#define BASE 0x10\n"  // after a byte-order mark
        "#define NEXT (BASE + 3) & ~2 | 0\n"
        "STRINGTABLE PRELOAD DISCARDABLE\n"
        "BEGIN\n"
        "    0 \"zero\"\n"
        "    BASE, \"say \"\"hi\"\"\\tnow\\\\ \\\"q\\\" \\n\"   // a comment\n"
        "    NEXT \"caf\xC3\xA9 \xE2\x82\xAC\"\n"
        "END\n"
        "/* a second table\n   joins the first */\n"
        "stringtable { 65535, \"last\" }\n";
    std::vector<qwrc::Resource> res = Compile(src);
    // Keyed by resource id, so the order in which the compiler returns the blocks does not matter
    // to the test.
    std::map<uint16_t, std::vector<std::string>> blocks;
    for (const qwrc::Resource& r : res) {
        ASSERT_EQ(r.type, 6);
        std::string why;
        ASSERT_TRUE(restest::DecodeStringBlock(r.data, &blocks[r.id], &why)) << why;
    }
    // Two tables in the source give three blocks, because blocks follow from the ids and not from
    // the STRINGTABLE statements.
    ASSERT_EQ(blocks.size(), 3u);
    // A block has 16 slots whether they are used or not; the slots left empty here check that
    // unused ids decode as empty strings.
    std::vector<std::string> b1(16), b2(16), b4096(16);
    b1[0] = "zero";
    b2[0] = "say \"hi\"\tnow\\ \"q\" \n";
    // The script is UTF-8 but the resource holds one byte per character: U+00E9 becomes 0xE9, and
    // the euro sign, three bytes in the source, becomes 0x80.
    b2[1] = "caf\xE9 \x80";  // Windows-1252
    b4096[15] = "last";
    EXPECT_EQ(blocks[1], b1);
    EXPECT_EQ(blocks[2], b2);
    EXPECT_EQ(blocks[4096], b4096);
}

// ---------------------------------------------------------------------------
// Version resources.

TEST(ScriptVersion, SmallestResourceIsLaidOutAsExpected) {
    // With no fixed statements given, the fixed block is still written, so the offsets below are
    // constant: 4 bytes of lengths, 16 of key and 52 of fixed info put the child at 72, and its 10
    // bytes end the resource at 82.
    std::vector<qwrc::Resource> res = Compile("1 VERSIONINFO BEGIN VALUE \"K\", \"v\" END");
    ASSERT_EQ(res.size(), 1u);
    const qwrc::Bytes& d = res[0].data;
    // Root: lengths, "VS_VERSION_INFO\0" (16 bytes), 52 bytes of fixed info;
    // the child at 72: lengths, "K\0" padded to 4, "v\0", no trailing pad.
    ASSERT_EQ(d.size(), 82u);
    EXPECT_EQ(Le16(&d[0]), 82);
    EXPECT_EQ(Le16(&d[2]), 52);
    // The explicit length 16 makes the comparison cover the terminating zero, which a plain C
    // string would drop.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[4]), 16), std::string("VS_VERSION_INFO\0", 16));
    EXPECT_EQ(Le32(&d[20]), 0xFEEF04BDu);
    EXPECT_EQ(Le32(&d[24]), 0x00010000u);  // structure version
    EXPECT_EQ(Le32(&d[44]), 0x3Fu);        // flags mask
    // The child's own length is 10: 4 bytes of lengths, the key K and its zero padded from 2 to 4,
    // then the 2 bytes of the text. The value length 2 counts the text's terminator.
    EXPECT_EQ(qwrc::Bytes(d.begin() + 72, d.end()),
              (qwrc::Bytes{10, 0, 2, 0, 'K', 0, 0, 0, 'v', 0}));
}

// Version parts left out count as zero: FILEVERSION 1,2 gives 0x00010002 in the high half and 0 in
// the low half. The block mixes number widths and splits a text over two literals, and has no
// comma between its two VALUE statements.
TEST(ScriptVersion, FixedInfoNumbersAndTexts) {
    const std::string src =
        "1 VERSIONINFO\n"
        "FILEVERSION 1,2\n"
        "PRODUCTVERSION 4,3,2,1\n"
        "FILEFLAGS VS_FF_DEBUG | VS_FF_PATCHED\n"
        "FILEOS VOS_DOS_WINDOWS16\n"
        "FILETYPE VFT_DLL\n"
        "BEGIN\n"
        "  BLOCK \"B\" { VALUE \"n\", 1, 0x10000L, -1L VALUE \"t\", \"ab\" \"cd\" }\n"
        "END\n";
    std::vector<qwrc::Resource> res = Compile(src);
    ASSERT_EQ(res.size(), 1u);
    restest::VersionNode root;
    std::string why;
    ASSERT_TRUE(restest::ParseVersionNode(res[0].data, 0, &root, &why)) << why;
    // Offsets from f are relative to the fixed info, not to the resource. The signature and
    // structure version take the first 8 bytes, so the file version starts at 8, the product
    // version at 16 and the flags at 28. The two flags 1 and 4 combine to 5.
    const uint8_t* f = root.value.data();
    EXPECT_EQ(Le32(f + 8), 0x00010002u);
    EXPECT_EQ(Le32(f + 12), 0u);
    EXPECT_EQ(Le32(f + 16), 0x00040003u);
    EXPECT_EQ(Le32(f + 20), 0x00020001u);
    EXPECT_EQ(Le32(f + 28), 5u);
    EXPECT_EQ(Le32(f + 32), 0x00010001u);
    EXPECT_EQ(Le32(f + 36), 2u);
    const restest::VersionNode* b = root.Child("B");
    ASSERT_NE(b, nullptr);
    // A block carries no value of its own; its contents are children, so the value length must be
    // zero.
    EXPECT_EQ(b->wValueLength, 0);
    const restest::VersionNode* n = b->Child("n");
    ASSERT_NE(n, nullptr);
    // A plain number takes 2 bytes and one with the L suffix takes 4, both low byte first: 1,
    // 0x10000L and -1L make 2 + 4 + 4 = 10 bytes with no padding between them.
    EXPECT_EQ(n->value, (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    const restest::VersionNode* t = b->Child("t");
    ASSERT_NE(t, nullptr);
    // Adjacent literals are joined before the length is taken: four characters and one terminator
    // make 5. Two separately terminated pieces would give 6.
    EXPECT_EQ(t->wValueLength, 5);
    EXPECT_EQ(t->Text(), "abcd");
}

// ---------------------------------------------------------------------------
// Dialog templates.

// The 16-bit template layout, written out independently of the compiler.
struct TemplateWriter {
    // The bytes written so far. The methods append here and return the writer itself, so a
    // template reads as one chain in field order.
    qwrc::Bytes b;
    TemplateWriter& u8(unsigned v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // Low byte first, with no alignment: the 16-bit template is packed, so a field may start at an
    // odd offset.
    TemplateWriter& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    TemplateWriter& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // Strings are single bytes closed by a zero; an empty one still takes that one byte, which is
    // how an empty caption or text appears.
    TemplateWriter& sz(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return u8(0);
    }
    // The casts keep the low 16 bits of a signed coordinate, so -3 is written as 0xFFFD, bytes FD
    // FF.
    TemplateWriter& box(int x, int y, int cx, int cy) {
        return u16(static_cast<uint16_t>(x)).u16(static_cast<uint16_t>(y)).u16(static_cast<uint16_t>(cx)).u16(
            static_cast<uint16_t>(cy));
    }
};

TEST(ScriptDialog, TemplatesInTheSixteenBitLayout) {
    // The first dialog gives its style outright, the second relies on the defaults and reaches the
    // limits of the coordinates, and the third is as small as a dialog can be here, with no
    // caption, font or controls.
    const std::string src =
        "100 DIALOG 0, 0, 155, 108\n"
        "STYLE 0x80C800C0\n"
        "CAPTION \"Volume\"\n"
        "FONT 8, \"MS Sans Serif\"\n"
        "BEGIN\n"
        "    CONTROL \"Scale &factor\\n(0 - 200 %)\", -1, \"STATIC\", 0x50000001, 55, 88, 45, 16\n"
        "    CONTROL \"\", 101, \"QwFader\", 0x50011003, 73, 17, 10, 70\n"
        "    CONTROL \"\", 100, \"STATIC\", 0x50020001, 68, 8, 22, 8\n"
        "END\n"
        // No STYLE: the default, and FONT adds DS_SETFONT. Class names in any
        // case; ids -1 and 65535 may repeat; positions may be negative.
        "7 DIALOG DISCARDABLE -3, 4, 10, 20\n"
        "CAPTION \"C\"\n"
        "FONT 10, \"Arial\"\n"
        "{\n"
        "  CONTROL \"x\", 65535, \"button\", 0x50000000 | 9, -1, -2, 3, 4\n"
        "  CONTROL \"\", -1, \"Edit\", 0x50810000, 0, 0, 0, 0\n"
        "  CONTROL \"\"\"q\"\"\", 0, \"my.class\", 0, 32767, -32768, 32767, 0\n"
        "}\n"
        "8 DIALOG 0, 0, 1, 1 BEGIN END\n";
    std::vector<qwrc::Resource> res = Compile(src);
    ASSERT_EQ(res.size(), 3u);
    for (const qwrc::Resource& r : res) EXPECT_EQ(r.type, 5);

    // Expected bytes in template order: style, control count, box, an empty menu, an empty class,
    // caption, then point size and face because the style has the font bit 0x40.
    TemplateWriter volume;
    volume.u32(0x80C800C0).u8(3).box(0, 0, 155, 108).u8(0).u8(0).sz("Volume").u16(8).sz("MS Sans Serif");
    // Per control the order is box, id, style, class, text and a closing zero for the length of
    // extra data. STATIC is stored as the single byte 0x82 instead of its name, and the \n escape
    // in the script has become a real line feed.
    volume.box(55, 88, 45, 16).u16(0xFFFF).u32(0x50000001).u8(0x82).sz("Scale &factor\n(0 - 200 %)").u8(0);
    // A class without a one-byte code is written out as a terminated string, in the spelling of
    // the script.
    volume.box(73, 17, 10, 70).u16(101).u32(0x50011003).sz("QwFader").sz("").u8(0);
    volume.box(68, 8, 22, 8).u16(100).u32(0x50020001).u8(0x82).sz("").u8(0);
    EXPECT_EQ(res[0].id, 100);
    EXPECT_EQ(res[0].data, volume.b);
    // The origin is the place of the statement that made the resource; later messages about a
    // duplicate quote it.
    EXPECT_EQ(res[0].origin, "test.rc:1");

    TemplateWriter seven;
    // The default style 0x80880000 gains 0x40 from the FONT statement, giving 0x80880040.
    seven.u32(0x80880040).u8(3).box(-3, 4, 10, 20).u8(0).u8(0).sz("C").u16(10).sz("Arial");
    // Id 65535 and the id -1 of the next control are both stored as 0xFFFF, the one id that this
    // test repeats. The style expression 0x50000000 | 9 is evaluated before it is written.
    seven.box(-1, -2, 3, 4).u16(0xFFFF).u32(0x50000009).u8(0x80).sz("x").u8(0);
    seven.box(0, 0, 0, 0).u16(0xFFFF).u32(0x50810000).u8(0x81).sz("").u8(0);
    seven.box(32767, -32768, 32767, 0).u16(0).u32(0).sz("my.class").sz("\"q\"").u8(0);
    EXPECT_EQ(res[1].id, 7);
    EXPECT_EQ(res[1].data, seven.b);

    TemplateWriter eight;
    // Without the font bit the template ends after the caption: neither a point size nor a face
    // name follows, not even an empty one.
    eight.u32(0x80880000).u8(0).box(0, 0, 1, 1).u8(0).u8(0).sz("");
    EXPECT_EQ(res[2].data, eight.b);
}

// The control count is a single byte in the template, so 255 is the largest number it can hold;
// one more would wrap to 0.
TEST(ScriptDialog, AtMost255Controls) {
    std::string src = "1 DIALOG 0, 0, 9, 9\nBEGIN\n";
    for (int i = 0; i < 255; ++i) src += "CONTROL \"\", -1, \"STATIC\", 0, 0, 0, 1, 1\n";
    // END goes onto a temporary copy, so src stays open and can take one more control below.
    std::vector<qwrc::Resource> res = Compile(src + "END\n");
    ASSERT_EQ(res.size(), 1u);
    EXPECT_EQ(res[0].data[dlgtemplate::kCount], 255);
    src += "CONTROL \"\", -1, \"STATIC\", 0, 0, 0, 1, 1\nEND\n";
    EXPECT_EQ(ErrorOf([&] { Compile(src); }), "test.rc:258: a dialog holds at most 255 controls");
}

// ---------------------------------------------------------------------------
// Pictures.

TEST(Pictures, TinyStripBottomUpWithPaddedRows) {
    // The strip is 3 x 4 pixels with 2 x 2 cells, so picture 0 covers rows 0 and 1 and picture 1
    // rows 2 and 3, while the third column belongs to no picture. Picture 0 is left undrawn to
    // show that the background fills it. A comment word after a key and blanks after a row are
    // accepted.
    const std::string src =
        "; three pixels wide, two pictures of 2 x 2\n"
        "strip 3 4\ncell 2   ; square\nbackground 8\n"
        "key # 0\nkey W 15 white\n"
        "picture 1\n#W\nW#  \n";
    qwrc::Bytes d = qwrc::CompilePictures(src, "p.txt");
    // A 40-byte header, 16 palette entries of 4 bytes, and 4 rows. At 4 bits a pixel, 3 pixels
    // need 2 bytes, padded to the 4-byte row boundary of a bitmap.
    ASSERT_EQ(d.size(), 40u + 64u + 4u * 4u);
    // Header fields in turn: width, height, bits per pixel, size of the pixel data (4 rows of 4
    // bytes) and number of palette entries. The positive height goes with rows stored from the
    // bottom up.
    EXPECT_EQ(Le32(&d[4]), 3u);
    EXPECT_EQ(Le32(&d[8]), 4u);
    EXPECT_EQ(Le16(&d[14]), 4);
    EXPECT_EQ(Le32(&d[20]), 16u);
    EXPECT_EQ(Le32(&d[32]), 16u);
    // Rows from the bottom: picture 1 is rows 2 and 3 from the top.
    EXPECT_EQ(qwrc::Bytes(d.begin() + 104, d.end()),
              (qwrc::Bytes{0xF0, 0x80, 0, 0,  // row 3: W # .
                           0x0F, 0x80, 0, 0,  // row 2: # W .
                           0x88, 0x80, 0, 0,  // row 1: background
                           0x88, 0x80, 0, 0}));
}

// ---------------------------------------------------------------------------
// Module-definition files.

TEST(ModuleDef, StatementsExportsAndWhatIsMadeOfThem) {
    // The source covers a keyword in lower case, an export on the same line as EXPORTS, a space
    // after @, a blank line inside the list, and a doubled quote standing for one quote.
    const std::string src =
        "; comment\n"
        "LIBRARY  MYLIB\n"
        "DESCRIPTION \"It's \"\"quoted\"\"\"\n"
        "EXETYPE WINDOWS\n"
        "HEAPSIZE 1024\n"
        "exports\n"
        "  First @1 RESIDENTNAME\n"
        "  Second   ; trailing comment\n"
        "\n"
        "EXPORTS Third @ 7\n";
    qwrc::ModuleDef def = qwrc::ParseModuleDef(src, "t.def");
    EXPECT_EQ(def.name, "MYLIB");
    EXPECT_EQ(def.description, "It's \"quoted\"");
    ASSERT_EQ(def.exports.size(), 3u);
    EXPECT_EQ(def.exports[0].name, "First");
    EXPECT_EQ(def.exports[0].ordinal, 1);
    // Ordinal 0 stands for an export that was given none.
    EXPECT_EQ(def.exports[1].ordinal, 0);
    EXPECT_EQ(def.exports[2].ordinal, 7);
    // The exports appear in source order and everything else becomes local; ordinals leave no
    // trace in the version script.
    EXPECT_EQ(qwrc::VersionScript(def), "{ global: First; Second; Third; local: *; };\n");
    qwrc::Resource info = qwrc::ModuleInfoResource(def);
    EXPECT_EQ(info.type, 0x7F00);
    EXPECT_EQ(info.id, 1);
    // The data is the module name and the description, each closed by a zero byte, with no
    // lengths.
    EXPECT_EQ(Str(info.data), std::string("MYLIB") + '\0' + "It's \"quoted\"" + '\0');

    // Single quotes delimit a text as well, and doubling them inside it gives one. With no exports
    // the global part is left out entirely.
    qwrc::ModuleDef single = qwrc::ParseModuleDef("LIBRARY A\nDESCRIPTION 'Brennock''s'\n", "t.def");
    EXPECT_EQ(single.description, "Brennock's");
    EXPECT_EQ(qwrc::VersionScript(single), "{ local: *; };\n");
}

// ---------------------------------------------------------------------------
// Section layout.

TEST(Section, DirectorySortedAndDataAlignedToFour) {
    // Given out of order on purpose: type 6 comes before type 2 here, and the directory must still
    // come out sorted by type.
    std::vector<qwrc::Resource> res = {{6, 2, {'a', 'b', 'c', 'd', 'e'}, "x"}, {2, 7, {'x'}, "y"}};
    qwrc::Bytes s = qwrc::BuildSection(res);
    // The 8-byte head and two 12-byte entries put the first data at 32. Its single byte is padded
    // to 36, where the next 5 bytes start, and these are padded to 44. The sizes in the directory
    // leave the padding out.
    qwrc::Bytes want = {'Q', 'W', 'R', 'S', 1, 0, 2, 0,
                        2, 0, 7, 0, 32, 0, 0, 0, 1, 0, 0, 0,  // (2, 7) at 32, 1 byte
                        6, 0, 2, 0, 36, 0, 0, 0, 5, 0, 0, 0,  // (6, 2) at 36, 5 bytes
                        'x', 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0};
    EXPECT_EQ(s, want);

    // Same type and id as the first resource. The message takes both places from the origins, so
    // the x at its end is the origin of the first one and not its data.
    res.push_back({6, 2, {}, "test.rc:9"});
    EXPECT_EQ(ErrorOf([&] { qwrc::BuildSection(res); }),
              "test.rc:9: resource 2 of type 6 is already defined at x");
}

// ---------------------------------------------------------------------------
// Errors.

struct ErrorCase {
    // Plain pointers that own nothing: a source or message built at run time has to outlive the
    // tests.
    const char* source;
    const char* message;
};
// Googletest picks this up to show a parameter. Cutting at 60 characters keeps the long sources
// readable, and PrintToString escapes line breaks and quotes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.source).substr(0, 60)); }

// Empty, but needed: it ties the parameter type to a suite name of its own, so that its cases run
// only through the script compiler.
class ScriptErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ScriptErrors, NamesFileLineAndProblem) {
    qwtest::TempDir dir;
    dir.Write("bad.txt", "strip 16 16\ncell 16\nbackground 8\nbogus\n");
    std::string want = GetParam().message;
    // The directory name is random, so a message that contains it carries the five-character mark
    // {dir}, replaced here by the real path.
    if (want.starts_with("{dir}")) want.replace(0, 5, dir.path().string());
    EXPECT_EQ(ErrorOf([&] { Compile(GetParam().source, dir.path()); }), want);
}

// 256 characters, one more than the longest text allowed. These strings are at namespace scope
// because the cases below keep pointers into them, and they are initialised from top to bottom, so
// kLong must come first.
const std::string kLong(256, 'x');
const std::string kLongSource = "STRINGTABLE BEGIN 1 \"" + kLong + "\" END";
const std::string kLongCaption = "1 DIALOG 0, 0, 1, 1 CAPTION \"" + kLong + "\" BEGIN END";
const std::string kLongControlText =
    "1 DIALOG 0, 0, 1, 1 BEGIN CONTROL \"" + kLong + "\", 1, \"STATIC\", 0, 0, 0, 1, 1 END";

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptErrors,
    ::testing::Values(
        ErrorCase{"STRINGTABLE BEGIN 5 \"a\"\n 5 \"b\" END", "test.rc:2: string 5 is already defined at test.rc:1"},
        ErrorCase{"STRINGTABLE BEGIN\n5 \"open\nEND", "test.rc:2: unterminated string"},
        ErrorCase{"STRINGTABLE BEGIN\n5 \"a\"\n", "test.rc:2: expected END, found the end of the file"},
        ErrorCase{"STRINGTABLE BEGIN 5 \"\" END", "test.rc:1: string 5 is empty (it could not be told from a missing string)"},
        ErrorCase{kLongSource.c_str(), "test.rc:1: string 1 is longer than 255 characters"},
        ErrorCase{"STRINGTABLE BEGIN 70000 \"a\" END", "test.rc:1: string id out of range 0..65535: 70000"},
        ErrorCase{"STRINGTABLE BEGIN 1 \"a\\q\" END", "test.rc:1: unknown escape \\q in string"},
        ErrorCase{"STRINGTABLE BEGIN 1 \"\xE2\x86\x92\" END", "test.rc:1: character U+2192 has no code in Windows-1252"},
        ErrorCase{"STRINGTABLE BEGIN 1 \"\xFF\" END", "test.rc:1: the script is not valid UTF-8"},
        ErrorCase{"STRINGTABLE BEGIN 1 \"\xC3\" END", "test.rc:1: the script is not valid UTF-8"},
        ErrorCase{"STRINGTABLE BEGIN 0x100000000 \"a\" END", "test.rc:1: number out of range: 0x100000000"},
        ErrorCase{"STRINGTABLE BEGIN 12ab \"a\" END", "test.rc:1: malformed number: 12ab"},
        ErrorCase{"STRINGTABLE BEGIN MISSING \"a\" END", "test.rc:1: unknown name 'MISSING'"},
        ErrorCase{"STRINGTABEL BEGIN END", "test.rc:1: expected a resource id or STRINGTABLE, found 'STRINGTABEL'"},
        ErrorCase{"\n\n100 MENU BEGIN END", "test.rc:3: unknown resource type 'MENU'"},
        ErrorCase{"\"NAME\" BITMAP \"x\"", "test.rc:1: resource names must be numbers"},
        ErrorCase{"0 BITMAP \"x\"", "test.rc:1: resource id 0 is not allowed"},
        ErrorCase{"10 BITMAP \"missing.txt\"", "{dir}/missing.txt: cannot open the file"},
        ErrorCase{"10 BITMAP \"bad.txt\"", "{dir}/bad.txt:4: unknown directive 'bogus'"},
        ErrorCase{"1 VERSIONINFO BEGIN END\n1 VERSIONINFO BEGIN END",
                  "test.rc:2: resource 1 of this type is already defined at test.rc:1"},
        ErrorCase{"1 VERSIONINFO\nFILEOS 1\nFILEOS 2\nBEGIN END", "test.rc:3: FILEOS is given twice (first at line 2)"},
        ErrorCase{"1 VERSIONINFO BEGIN\n VALUE \"a\", \"x\"\n VALUE \"a\", \"y\"\nEND",
                  "test.rc:3: \"a\" is already given in this block at line 2"},
        ErrorCase{"1 VERSIONINFO BEGIN VALUE \"a\", \"x\", 1 END",
                  "test.rc:1: a version value is either one text or a list of numbers"},
        ErrorCase{"1 VERSIONINFO BEGIN VALUE \"a\", 70000 END",
                  "test.rc:1: number out of range 0..65535 (write it with an L suffix for 32 bits)"},
        ErrorCase{"1 VERSIONINFO BEGIN BLOCK \"a\" BEGIN STRING END END",
                  "test.rc:1: expected BLOCK, VALUE or END, found 'STRING'"},
        ErrorCase{"1 VERSIONINFO FILEVERSION 1,2,3,70000 BEGIN END", "test.rc:1: version part out of range 0..65535: 70000"},
        ErrorCase{"#include \"x.h\"", "test.rc:1: unsupported directive #include"},
        ErrorCase{"#define A\n1 BITMAP \"x\"", "test.rc:1: expected a number, found the end of the line"},
        ErrorCase{"#define A 1\n#define A 2", "test.rc:2: 'A' is already defined"},
        ErrorCase{"STRINGTABLE { 1 \"a\" } #define X 1", "test.rc:1: '#' must start a line"},
        ErrorCase{"\n/* open\n\n", "test.rc:2: unterminated comment"},
        ErrorCase{"STRINGTABLE BEGIN 1 L\"w\" END", "test.rc:1: wide strings (L\"...\") are not supported"},
        ErrorCase{"STRINGTABLE BEGIN 1 \"a\" ; END", "test.rc:1: unexpected character ';'"},
        // Dialogs.
        ErrorCase{"1 DIALOG 0, 0, 10\nBEGIN END", "test.rc:2: expected ',' after the dialog's width, found 'BEGIN'"},
        ErrorCase{"1 DIALOG 0, 0, -5, 10 BEGIN END", "test.rc:1: the dialog's width out of range 0..32767: -5"},
        ErrorCase{"1 DIALOG 40000, 0, 5, 10 BEGIN END", "test.rc:1: the dialog's x out of range -32768..32767: 40000"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1\nSTYLE 1\nSTYLE 2\nBEGIN END", "test.rc:3: STYLE is given twice (first at line 2)"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1\nMENU 5\nBEGIN END", "test.rc:2: MENU is not supported in a dialog"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1 FOO BEGIN END", "test.rc:1: expected STYLE, CAPTION, FONT or BEGIN, found 'FOO'"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1\nSTYLE 0x80C800C0\nBEGIN END",
                  "test.rc:2: the style has DS_SETFONT (0x40) but no FONT is given"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1 CAPTION 5 BEGIN END", "test.rc:1: expected the caption, found a number"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1 FONT 0, \"A\" BEGIN END", "test.rc:1: the font's point size out of range 1..32767: 0"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1 FONT 8 \"A\" BEGIN END",
                  "test.rc:1: expected ',' after the font's point size, found a string"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1 FONT 8, \"\" BEGIN END", "test.rc:1: the font's face name is empty"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1 FONT 8, \"0123456789abcdef0123456789abcdef\" BEGIN END",
                  "test.rc:1: the font's face name is longer than 31 characters"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1 BEGIN\n LTEXT \"a\", 1, 0, 0, 1, 1\nEND",
                  "test.rc:2: only CONTROL statements are supported in a dialog, found 'LTEXT'"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1 BEGIN\n", "test.rc:1: expected CONTROL or END, found the end of the file"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1 BEGIN CONTROL \"\", 70000, \"STATIC\", 0, 0, 0, 1, 1 END",
                  "test.rc:1: control id out of range -32768..65535: 70000"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1 BEGIN CONTROL \"\", -40000, \"STATIC\", 0, 0, 0, 1, 1 END",
                  "test.rc:1: control id out of range -32768..65535: -40000"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1 BEGIN\n CONTROL \"\", 5, \"STATIC\", 0, 0, 0, 1, 1\n"
                  " CONTROL \"\", 5, \"EDIT\", 0, 0, 0, 1, 1\nEND",
                  "test.rc:3: control id 5 is already used at line 2"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1 BEGIN CONTROL \"\", 1, 0x50000000, 0, 0, 1, 1 END",
                  "test.rc:1: expected the control's class name, found a number"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1 BEGIN CONTROL \"\", 1, \"\", 0, 0, 0, 1, 1 END",
                  "test.rc:1: the control's class name is empty"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1 BEGIN CONTROL \"\", 1, \"Qw\xC3\xA9\", 0, 0, 0, 1, 1 END",
                  "test.rc:1: the control's class name must be printable ASCII"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1 BEGIN CONTROL \"\", 1, \"STATIC\", 0, 0, 0, -1, 1 END",
                  "test.rc:1: the control's width out of range 0..32767: -1"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1 BEGIN CONTROL \"\", 1, \"STATIC\", 0, 0, 0, 1 END",
                  "test.rc:1: expected ',' after the control's width, found 'END'"},
        ErrorCase{kLongCaption.c_str(), "test.rc:1: the caption is longer than 255 characters"},
        ErrorCase{kLongControlText.c_str(), "test.rc:1: the control's text is longer than 255 characters"},
        ErrorCase{"1 DIALOG 0, 0, 1, 1 BEGIN END\n1 DIALOG 0, 0, 1, 1 BEGIN END",
                  "test.rc:2: resource 1 of this type is already defined at test.rc:1"}),
    // By number: two scripts can share the beginning that a printed value shows.
    [](const ::testing::TestParamInfo<ErrorCase>& i) { return "Case" + std::to_string(i.index); });

// Separate from ScriptErrors because the same kind of case is fed to the picture compiler here.
class PictureErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(PictureErrors, NamesFileLineAndProblem) {
    std::string head = "strip 4 8\ncell 4\nbackground 8\nkey . 8\nkey # 0\n";  // lines 1-5
    EXPECT_EQ(ErrorOf([&] { qwrc::CompilePictures(head + GetParam().source, "p.txt"); }), GetParam().message);
}

// A bad row is reported on its own line, but a picture with too few rows on the line that starts
// it, since the lack shows only once the rows have ended. Columns count from 1. The case with a
// second cell statement first completes its picture, so that the line is read as a directive and
// not as a row.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureErrors,
    ::testing::Values(
        ErrorCase{"picture 0\n....\n...\n....\n....\n", "p.txt:8: a row of picture 0 must have 4 characters, this one has 3"},
        ErrorCase{"picture 0\n....\n..x.\n", "p.txt:8: column 3: 'x' is not a key"},
        ErrorCase{"picture 0\n....\n", "p.txt:6: picture 0 has 1 rows, not 4"},
        ErrorCase{"picture 2\n", "p.txt:6: picture 2 does not fit: the strip holds pictures 0..1"},
        ErrorCase{"picture 1\n....\n....\n....\n....\npicture 1\n", "p.txt:11: picture 1 is already given at line 6"},
        ErrorCase{"key . 3\n", "p.txt:6: key '.' is already defined at line 4"},
        ErrorCase{"key ab 3\n", "p.txt:6: a key is one printable character other than ';'"},
        ErrorCase{"key x 16\n", "p.txt:6: palette index 16 out of range 0..15"},
        ErrorCase{"picture 0\n....\n....\n....\n....\ncell 2\n", "p.txt:11: cell is given twice"},
        ErrorCase{"strip 4 8\n", "p.txt:6: strip is given twice"},
        ErrorCase{"picture -1\n", "p.txt:6: bad picture number '-1'"},
        ErrorCase{"picture 0 extra\n", "p.txt:6: unexpected 'extra'"},
        ErrorCase{"colour 3\n", "p.txt:6: unknown directive 'colour'"}));

// Needs sources of its own, since the lines PictureErrors puts in front already give the geometry.
// The parameterised cases are registered as Cases/PictureErrors, so the shared name does not
// clash.
TEST(PictureErrors, MissingGeometry) {
    // Something that is absent has no line, so the message names the file alone; once a picture
    // needs the missing values, its line can be given.
    EXPECT_EQ(ErrorOf([] { qwrc::CompilePictures("key . 8\n", "p.txt"); }),
              "p.txt: strip, cell and background must all be given");
    EXPECT_EQ(ErrorOf([] { qwrc::CompilePictures("strip 4 8\nkey . 8\npicture 0\n", "p.txt"); }),
              "p.txt:3: strip, cell and background must come before the first picture");
    EXPECT_EQ(ErrorOf([] { qwrc::CompilePictures("strip 4 0\n", "p.txt"); }), "p.txt:1: height 0 out of range 1..4096");
}

class DefErrors : public ::testing::TestWithParam<ErrorCase> {};

// The source is used whole, with nothing in front, so line numbers count from the start of the
// case.
TEST_P(DefErrors, NamesFileLineAndProblem) {
    EXPECT_EQ(ErrorOf([&] { qwrc::ParseModuleDef(GetParam().source, "t.def"); }), GetParam().message);
}

// A missing LIBRARY statement is known only at the end and is reported without a line. In the case
// with F; x the comment directly after the name is accepted, which is why its error falls on the
// next line. A repeated name and a repeated ordinal are separate errors.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefErrors,
    ::testing::Values(
        ErrorCase{"DESCRIPTION 'x'\n", "t.def: no LIBRARY statement"},
        ErrorCase{"LIBRARY A\nLIBRARY B\n", "t.def:2: LIBRARY is given twice"},
        ErrorCase{"LIBRARY bad-name\n", "t.def:1: LIBRARY needs a module name of letters, digits and '_'"},
        ErrorCase{"LIBRARY A\nDESCRIPTION 'open\n", "t.def:2: unterminated quoted text"},
        ErrorCase{"LIBRARY A\nDESCRIPTION plain\n", "t.def:2: DESCRIPTION needs quoted text"},
        ErrorCase{"LIBRARY A\nDESCRIPTION 'caf\xC3\xA9'\n", "t.def:2: the description must be printable ASCII"},
        ErrorCase{"LIBRARY A\nEXPORTS\n  F\n  F\n", "t.def:4: 'F' is exported twice"},
        ErrorCase{"LIBRARY A\nEXPORTS\n  F @1\n  G @1\n", "t.def:4: ordinal 1 is already used by 'F'"},
        ErrorCase{"LIBRARY A\nEXPORTS\n  F=G\n", "t.def:3: exporting under another internal name is not supported"},
        ErrorCase{"LIBRARY A\nEXPORTS\n  F; x\n  G-H\n", "t.def:4: export name 'G-H' is not an identifier"},
        ErrorCase{"LIBRARY A\nEXPORTS\n  F FASTCALL\n", "t.def:3: unexpected 'FASTCALL' in an export"},
        ErrorCase{"LIBRARY A\nSEGMENTS\n", "t.def:2: unknown statement 'SEGMENTS'"},
        ErrorCase{"LIBRARY A extra\n", "t.def:1: unexpected 'extra'"}));

// ---------------------------------------------------------------------------
// The command line.

struct RunResult {
    // The exit status of the program, or -1 when it did not end by exiting, such as after a
    // signal.
    int status;
    std::string err;
};

RunResult RunQwrc(const std::string& args, const qwtest::TempDir& dir) {
    // The messages are captured in a file inside the test directory, so a test that counts the
    // files there must include it. Each run overwrites it.
    fs::path err = dir.path() / "stderr.txt";
    // The arguments reach the shell as they are, so callers put paths in single quotes themselves.
    // Normal output is discarded.
    std::string cmd = std::string("'") + QWRC_PATH + "' " + args + " 2>'" + err.string() + "' >/dev/null";
    int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, restest::ReadText(err)};
}

TEST(QwrcCommand, WritesSectionVersionScriptAndDependencies) {
    qwtest::TempDir dir;
    fs::path rc = dir.Write("a.rc", "STRINGTABLE { 1 \"one\" }\n7 BITMAP \"art.txt\"\n");
    // A strip without pictures is enough: it is valid, all background, and gives the dependency
    // list a second input.
    fs::path art = dir.Write("art.txt", "strip 2 2\ncell 2\nbackground 3\n");
    fs::path def = dir.Write("a.def", "LIBRARY A\nDESCRIPTION 'the A'\nEXPORTS\n F\n");
    fs::path d = dir.path();
    RunResult r = RunQwrc("'" + rc.string() + "' -o '" + (d / "a.res").string() + "' --def '" + def.string() +
                        "' --version-script '" + (d / "a.map").string() + "' --depfile '" + (d / "a.d").string() + "'",
                    dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // The expected section is built in process from the same files, with the module information
    // that --def adds put last. This checks that the command joins the parts properly; the bytes
    // themselves are checked by the tests above.
    std::vector<qwrc::Resource> want = qwrc::CompileScriptFile(rc);
    want.push_back(qwrc::ModuleInfoResource(qwrc::ParseModuleDefFile(def)));
    EXPECT_EQ(restest::ReadBinaryFile(d / "a.res"), qwrc::BuildSection(want));
    EXPECT_EQ(restest::ReadText(d / "a.map"), "{ global: F; local: *; };\n");
    std::string deps = restest::ReadText(d / "a.d");
    // A make rule: the output, then the script, the picture file it names and the definition file,
    // joined by backslash line breaks.
    EXPECT_EQ(deps, (d / "a.res").string() + ": \\\n  " + rc.string() + " \\\n  " + art.string() + " \\\n  " +
                        def.string() + "\n");
}

TEST(QwrcCommand, BadInputFailsWithLocationAndLeavesTheOutput) {
    qwtest::TempDir dir;
    fs::path rc = dir.Write("a.rc", "STRINGTABLE\nBEGIN\n  1 \"one\" 2\nEND\n");
    fs::path out = dir.Write("a.res", "old");
    RunResult r = RunQwrc("'" + rc.string() + "' -o '" + out.string() + "'", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qwrc: " + rc.string() + ":4: expected the string's text, found 'END'\n");
    // A failed run must leave an earlier output untouched, so that a good result is not replaced
    // by a partial one.
    EXPECT_EQ(restest::ReadText(out), "old");
    // The three are a.rc, a.res and the captured stderr.txt.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);  // no temporary left

    // A script that cannot be opened counts as bad input, with status 1, and not as wrong usage.
    r = RunQwrc("'" + (dir.path() / "none.rc").string() + "' -o '" + out.string() + "'", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qwrc: " + (dir.path() / "none.rc").string() + ": cannot open the file\n");
}

TEST(QwrcCommand, UsageErrorsExitWithTwo) {
    qwtest::TempDir dir;
    // An empty script that does exist, so that the failures below come from the arguments and not
    // from a missing file.
    fs::path rc = dir.Write("a.rc", "");
    EXPECT_EQ(RunQwrc("'" + rc.string() + "'", dir).status, 2);  // no -o
    // A version script is made from the exports of a module definition, so asking for one without
    // --def is refused.
    RunResult r = RunQwrc("'" + rc.string() + "' -o x.res --version-script x.map", dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--version-script needs --def"), std::string::npos) << r.err;
    // Help succeeds with neither a script nor an output named.
    EXPECT_EQ(RunQwrc("--help", dir).status, 0);
}

}  // namespace
