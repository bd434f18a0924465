// The icons writer over the plug-in's compiled picture strip, the bitmap
// decoder on malformed and other bitmaps, and a randomised round trip from
// picture source through the compiler and the decoder.
#include <gtest/gtest.h>
#include <png.h>

#include <random>

#include "core/icons.h"
#include "tests/support/res_reader.h"
#include "tests/support/temp_dir.h"
#include "qwrc/rc_compiler.h"
#include "win16/module.h"

namespace fs = std::filesystem;
using restest::Le32;
using qw::DecodeDib;
using qw::IconRequest;
using qw::RgbImage;
using qw::WriteIcons;
using qw::WriteIconsFromDib;

namespace {

// FindResourceInfo only compares this value and never follows it as a pointer. A different handle,
// such as the 0x4321 used further down, stands for a module without resources.
constexpr HINSTANCE kFakePlugin = 0x1234;

// The compiled section, served by FindResourceInfo below as the resources of
// the module kFakePlugin.
const restest::Section& CompiledSection() {
    // Parsed once, on first use, and kept for the whole run, so spans and pointers into its bytes
    // stay valid in all tests.
    static const restest::Section section = [] {
        restest::Section s;
        std::string why;
        // A section that can't be parsed is left without entries. Lookups then find nothing, and
        // the fixture's SetUp reports the missing bitmap with the path of the resource file.
        if (!restest::ParseSection(restest::ReadBinaryFile(QWLAFX_RES_PATH), &s, &why)) s.entries.clear();
        return s;
    }();
    return section;
}

}  // namespace

// The module service, in place of the platform layer's loader.
bool FindResourceInfo(HINSTANCE hInstance, WORD wType, WORD wId, RESOURCEINFO* pInfo) {
    // Defined outside the unnamed namespace because the icons code has to link to it; inside, it
    // would be visible to this source file only.
    if (hInstance != kFakePlugin) return false;
    // What the caller gets points into the static section, not to a copy, so there is nothing to
    // free.
    const restest::Entry* e = CompiledSection().Find(wType, wId);
    if (!e) return false;
    *pInfo = {wType, wId, CompiledSection().bytes.data() + e->offset, e->size};
    return true;
}

namespace {

bool ReadPng(const fs::path& path, RgbImage* out) {
    png_image img;
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    // Asking for RGB makes libpng turn a palette image into three bytes per pixel. It has to be
    // set before PNG_IMAGE_SIZE, which computes the buffer size from the format.
    img.format = PNG_FORMAT_RGB;
    out->width = static_cast<int>(img.width);
    out->height = static_cast<int>(img.height);
    out->rgb.resize(PNG_IMAGE_SIZE(img));
    // A row stride of 0 means rows packed without gaps, the layout that RgbImage::At is used with
    // in Pixel below.
    if (!png_image_finish_read(&img, nullptr, out->rgb.data(), 0, nullptr)) {
        png_image_free(&img);
        return false;
    }
    return true;
}

// The span views the static section. It is empty when the bitmap is missing, which the tests check
// before they index into it.
std::span<const uint8_t> StripDib() {
    const restest::Entry* e = CompiledSection().Find(RT_BITMAP, 10);
    if (!e) return {};
    return CompiledSection().Data(*e);
}

// Colour of pixel (x, y) from the top, read straight from the 4-bit strip.
std::vector<uint8_t> StripColour(std::span<const uint8_t> dib, int x, int y) {
    // Width and height are little-endian fields at offsets 4 and 8. Rows are padded to whole
    // 32-bit words: 37 pixels at 4 bits are 148 bits, rounded up to 5 words, so the stride is 20
    // bytes.
    int width = static_cast<int>(Le32(&dib[4])), height = static_cast<int>(Le32(&dib[8]));
    size_t stride = static_cast<size_t>((width * 4 + 31) / 32 * 4);
    // The pixels begin at 104, after a 40-byte header and 16 colours of 4 bytes. Rows are stored
    // bottom-up, so y = 0 is the last one, at 104 + 20 * 681 in the strip.
    uint8_t b = dib[104 + stride * static_cast<size_t>(height - 1 - y) + static_cast<size_t>(x / 2)];
    // Two pixels share a byte, the left one in the high half: x = 36 is the high half of byte 18.
    int index = x % 2 == 0 ? b >> 4 : b & 15;
    // The colour comes from the standard palette and not from the bitmap's own table, so a
    // comparison with decoded pixels also checks that table.
    const qwrc::Rgb& c = qwrc::kStandardPalette[index];
    return {c.r, c.g, c.b};
}

std::vector<uint8_t> Pixel(const RgbImage& img, int x, int y) {
    const uint8_t* p = img.At(x, y);
    return {p[0], p[1], p[2]};
}

// Each number is a picture's place in the strip, where picture k takes the 16 rows from 16 * k.
// Some places, such as 6 to 25 and 38, are not asked for. The name "delay.echo" shows that a dot
// inside a name is allowed and stays in the file name.
const std::vector<IconRequest> kAllIcons = {
    {"distortion", 5},  {"dc-offset", 26},     {"invert-flip", 27}, {"mute", 28},
    {"normalize", 29},  {"volume", 30},        {"fade-out", 31},    {"fade-in", 32},
    {"pan-lr", 33},     {"pan-rl", 34},        {"reverse", 35},     {"insert-silence", 36},
    {"delay.echo", 37}, {"swap-channels", 39}, {"dither", 40},      {"smooth", 41},
};

class IconsWriter : public ::testing::Test {
protected:
    // All tests of the fixture read the strip, so a build without it fails here once per test with
    // the path, and the body is skipped.
    void SetUp() override { ASSERT_FALSE(StripDib().empty()) << "no bitmap 10 in " << QWLAFX_RES_PATH; }
    qwtest::TempDir tmp_;
};

TEST_F(IconsWriter, WritesTheStripAndEachPicture) {
    // Neither of the two folder levels exists yet; the writer has to make both.
    fs::path dir = tmp_.path() / "new" / "icons";
    std::string error;
    ASSERT_TRUE(WriteIcons(kFakePlugin, kAllIcons, dir, &error)) << error;
    std::span<const uint8_t> dib = StripDib();

    std::vector<uint8_t> bmp = restest::ReadBinaryFile(dir / "strip.bmp");
    // A .bmp file is the resource with a 14-byte file header in front. The header holds the file
    // size at 2, zeros at 6 and the offset of the pixels at 10, here 14 + 40 + 64 = 118.
    ASSERT_EQ(bmp.size(), 14 + dib.size());
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Le32(&bmp[2]), bmp.size());
    EXPECT_EQ(Le32(&bmp[6]), 0u);
    EXPECT_EQ(Le32(&bmp[10]), 14u + 40u + 64u);
    EXPECT_TRUE(std::equal(dib.begin(), dib.end(), bmp.begin() + 14));

    RgbImage strip;
    ASSERT_TRUE(ReadPng(dir / "strip.png", &strip));
    ASSERT_EQ(strip.width, 37);
    ASSERT_EQ(strip.height, 682);
    // ASSERT ends the test at the first wrong pixel; the strip has 25234 of them, and each would
    // otherwise print its own failure.
    for (int y = 0; y < 682; ++y)
        for (int x = 0; x < 37; ++x) ASSERT_EQ(Pixel(strip, x, y), StripColour(dib, x, y)) << x << "," << y;

    for (const IconRequest& r : kAllIcons) {
        RgbImage icon;
        ASSERT_TRUE(ReadPng(dir / (r.stem + ".png"), &icon)) << r.stem;
        // An icon is the leftmost 16 columns of the 37, so columns 16 to 36 appear in strip.png
        // alone.
        ASSERT_EQ(icon.width, 16);
        ASSERT_EQ(icon.height, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(Pixel(icon, x, y), StripColour(dib, x, 16 * r.picture + y)) << r.stem << " " << x << "," << y;
    }
}

TEST_F(IconsWriter, ScalesByRepeatingPixels) {
    std::string error;
    ASSERT_TRUE(WriteIcons(kFakePlugin, {{"volume", 30}, {"last", 41}}, tmp_.path(), &error, 3)) << error;
    std::span<const uint8_t> dib = StripDib();
    RgbImage strip, icon;
    ASSERT_TRUE(ReadPng(tmp_.path() / "strip.png", &strip));
    // Three times 37 x 682. The last pixel, 110,2045, comes from 36,681 by integer division, which
    // shows that no edge row or column is lost.
    EXPECT_EQ(strip.width, 111);
    EXPECT_EQ(strip.height, 2046);
    EXPECT_EQ(Pixel(strip, 110, 2045), StripColour(dib, 36, 681));
    for (auto [stem, k] : {std::pair{"volume", 30}, std::pair{"last", 41}}) {
        ASSERT_TRUE(ReadPng(tmp_.path() / (std::string(stem) + ".png"), &icon));
        // Pixel x of the icon shows source pixel x / 3, so columns 45 to 47 all repeat column 15.
        // Picture 41 is the last whole one in the strip.
        ASSERT_EQ(icon.width, 48);
        ASSERT_EQ(icon.height, 48);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                ASSERT_EQ(Pixel(icon, x, y), StripColour(dib, x / 3, 16 * k + y / 3)) << stem << " " << x << "," << y;
    }
    // The bitmap file is the resource as it is, whatever the scale.
    EXPECT_EQ(restest::ReadBinaryFile(tmp_.path() / "strip.bmp").size(), 14 + dib.size());
}

// A set of arguments that must be refused, with the exact message expected for it.
struct BadRequest {
    std::vector<IconRequest> icons;
    int scale;
    const char* error;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of BadRequest.
// It puts the arguments into the names shown for a failing case instead of raw bytes.
void PrintTo(const BadRequest& r, std::ostream* os) {
    *os << "scale " << r.scale;
    for (const IconRequest& i : r.icons) *os << " \"" << i.stem << "\"=" << i.picture;
}

// WithParamInterface adds the parameter to a fixture that already derives from Test; TestWithParam
// would bring in Test a second time.
class IconsWriterRefuses : public IconsWriter, public ::testing::WithParamInterface<BadRequest> {};

TEST_P(IconsWriterRefuses, BeforeWritingAnything) {
    fs::path dir = tmp_.path() / "out";
    std::string error;
    EXPECT_FALSE(WriteIcons(kFakePlugin, GetParam().icons, dir, &error, GetParam().scale));
    EXPECT_EQ(error, GetParam().error);
    // The arguments must be checked before the folder is created, so a refused call leaves nothing
    // behind. The second path is where "../evil" would land when joined to the folder.
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_FALSE(fs::exists(tmp_.path() / "evil.png"));
}

// The strip's 682 rows hold 42 whole pictures with 10 rows left over, numbered 0 to 41, so 42 is
// the first number outside. Scales 0 and 33 lie just beyond the two limits. ".." consists of
// permitted characters and still has to be refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, IconsWriterRefuses,
    ::testing::Values(
        BadRequest{{{"../evil", 30}}, 1, "\"../evil\" is not a valid icon name (letters, digits, '-', '_', '.')"},
        BadRequest{{{"a/b", 30}}, 1, "\"a/b\" is not a valid icon name (letters, digits, '-', '_', '.')"},
        BadRequest{{{"", 30}}, 1, "\"\" is not a valid icon name (letters, digits, '-', '_', '.')"},
        BadRequest{{{"..", 30}}, 1, "\"..\" is not a valid icon name (letters, digits, '-', '_', '.')"},
        BadRequest{{{"a", 30}, {"a", 31}}, 1, "the icon name \"a\" is used twice"},
        BadRequest{{{"strip", 30}}, 1, "the icon name \"strip\" is kept for the whole strip"},
        BadRequest{{{"a", 42}}, 1, "icon \"a\": picture 42 is not in the strip, which holds 42 pictures"},
        BadRequest{{{"a", -1}}, 1, "icon \"a\": picture -1 is not in the strip, which holds 42 pictures"},
        BadRequest{{{"a", 30}}, 0, "scale 0 is outside 1..32"},
        BadRequest{{{"a", 30}}, 33, "scale 33 is outside 1..32"}));

TEST_F(IconsWriter, ReportsAMissingBitmapAndAnUnusableFolder) {
    std::string error;
    // FindResourceInfo answers only for kFakePlugin, so this handle has no bitmap 10.
    EXPECT_FALSE(WriteIcons(0x4321, kAllIcons, tmp_.path(), &error));
    EXPECT_EQ(error, "the plug-in has no bitmap 10");

    fs::path file = tmp_.path() / "file";
    // The temporary stream is closed at the end of the statement. A regular file then stands where
    // the folder should go.
    std::ofstream(file) << "x";
    EXPECT_FALSE(WriteIcons(kFakePlugin, kAllIcons, file, &error));
    // rfind from position 0 tests for a prefix; whatever follows the path in the message is not
    // compared.
    EXPECT_EQ(error.rfind("cannot create the folder " + file.string(), 0), 0u) << error;
}

// ---------------------------------------------------------------------------
// The decoder.

struct Mutation {
    // Used as the test's name by the generator below, so it may hold only characters gtest accepts
    // there: letters and digits, without blanks.
    const char* name;
    size_t at;        // byte to overwrite with a 32-bit value, or SIZE_MAX to truncate
    uint32_t value;   // the value, or the new size
    uint32_t width;   // 2 or 4 bytes written
    const char* error;
};

void PrintTo(const Mutation& m, std::ostream* os) { *os << m.name; }

class MalformedDib : public ::testing::TestWithParam<Mutation> {};

TEST_P(MalformedDib, IsRefusedWithItsReason) {
    std::span<const uint8_t> orig = StripDib();
    ASSERT_FALSE(orig.empty());
    // The strip is shared by all tests, so the change is made in a copy.
    std::vector<uint8_t> d(orig.begin(), orig.end());
    const Mutation& m = GetParam();
    if (m.at == SIZE_MAX) {
        d.resize(m.value);
    } else {
        // Writes the low bytes of the value first, as the header stores them. The field for the
        // depth is 2 bytes wide, and writing 4 there would also change the compression field after
        // it.
        for (uint32_t i = 0; i < m.width; ++i) d[m.at + i] = static_cast<uint8_t>(m.value >> (8 * i));
    }
    RgbImage img;
    std::string error;
    EXPECT_FALSE(DecodeDib(d, &img, &error));
    EXPECT_EQ(error, m.error);
    // No icons are asked for, so the bitmap is the only thing to refuse. The writer has to pass on
    // the decoder's reason behind its own prefix.
    EXPECT_FALSE(WriteIconsFromDib(d, {}, fs::temp_directory_path(), &error));
    EXPECT_EQ(error, std::string("the picture strip is not a valid bitmap: ") + m.error);
}

// The strip needs 40 + 64 + 20 * 682 = 13744 bytes. "Truncated" has one byte less, and
// "TallerThanItsBits" claims one more row of 20 bytes and so asks for 13764. "Short" is one byte
// under the 40-byte header, and 17 colours are one more than 4 bits can number.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedDib,
    ::testing::Values(
        Mutation{"Short", SIZE_MAX, 39, 0, "the bitmap is shorter than its header"},
        Mutation{"Truncated", SIZE_MAX, 40 + 64 + 20 * 682 - 1, 0,
                 "the bitmap holds 13743 bytes, its header asks for 13744"},
        Mutation{"HeaderSize", 0, 12, 4, "the bitmap's header size 12 is not valid"},
        Mutation{"Planes", 12, 2, 2, "the bitmap has 2 planes, not 1"},
        Mutation{"Depth", 14, 24, 2, "bitmaps of 24 bits per pixel are not supported"},
        Mutation{"Compressed", 16, 2, 4, "compressed bitmaps are not supported"},
        Mutation{"Colours", 32, 17, 4, "the bitmap's colour count 17 is too large"},
        Mutation{"ZeroWidth", 4, 0, 4, "the bitmap's size 0 x 682 is not valid"},
        Mutation{"ZeroHeight", 8, 0, 4, "the bitmap's size 37 x 0 is not valid"},
        Mutation{"HugeHeight", 8, 0x7FFFFFFF, 4, "the bitmap's size 37 x 2147483647 is not valid"},
        Mutation{"TallerThanItsBits", 8, 683, 4, "the bitmap holds 13744 bytes, its header asks for 13764"}),
    [](const ::testing::TestParamInfo<Mutation>& i) { return std::string(i.param.name); });

TEST(DecodeDib, ColourIndexOutsideASmallTable) {
    // 2 x 1 at 4 bits with a table of two colours, the second pixel using index 5.
    std::vector<uint8_t> d(40 + 8 + 4, 0);
    // The fields set are header size at 0, width at 4, height at 8, planes at 12, bits per pixel
    // at 14 and colours used at 32. The table then takes bytes 40 to 47 and the single padded row
    // 48 to 51.
    d[0] = 40;
    d[4] = 2;
    d[8] = 1;
    d[12] = 1;
    d[14] = 4;
    d[32] = 2;
    // The high half gives pixel 0 colour 1, which the table has; the low half gives pixel 1 colour
    // 5. The error must therefore name pixel 1,0 and not the first one.
    d[48] = 0x15;
    RgbImage img;
    std::string error;
    EXPECT_FALSE(DecodeDib(d, &img, &error));
    EXPECT_EQ(error, "pixel 1,0 has colour 5 outside the colour table");
}

TEST(DecodeDib, OneAndEightBitsAndTopDownRows) {
    // 9 x 2 at 1 bit, top-down (negative height); colours red and blue.
    std::vector<uint8_t> d = {40, 0, 0, 0, 9, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 1, 0};
    // The colour count at offset 32 stays 0, which stands for the full table of the depth: two
    // colours at 1 bit. The height bytes 0xFE 0xFF 0xFF 0xFF are -2.
    d.resize(40, 0);
    for (uint8_t v : {0, 0, 255, 0, 255, 0, 0, 0}) d.push_back(v);  // blue-green-red-0: red, then blue
    // Nine pixels need two bytes, padded to four per row. 0xAA sets the bits of x = 0, 2, 4 and 6,
    // and the top bit of 0x80 is x = 8. A decoder that ignored the negative height would put this
    // row at the bottom.
    for (uint8_t v : {0xAA, 0x80, 0, 0, 0x00, 0x00, 0, 0}) d.push_back(v);
    RgbImage img;
    std::string error;
    ASSERT_TRUE(DecodeDib(d, &img, &error)) << error;
    ASSERT_EQ(img.width, 9);
    ASSERT_EQ(img.height, 2);
    const std::vector<uint8_t> red = {255, 0, 0}, blue = {0, 0, 255};
    for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(Pixel(img, x, 0), x % 2 == 0 ? blue : red) << x;
        EXPECT_EQ(Pixel(img, x, 1), red) << x;
    }

    // 3 x 1 at 8 bits, three colours.
    std::vector<uint8_t> e(40, 0);
    e[0] = 40;
    e[4] = 3;
    e[8] = 1;
    e[12] = 1;
    e[14] = 8;
    e[32] = 3;
    // Table entries are blue, green, red and an unused byte, so 1, 2, 3 decodes to the RGB bytes
    // 3, 2, 1.
    for (uint8_t v : {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}) e.push_back(v);
    // The pixels use colours 2, 0 and 1, followed by one byte of padding. Colour 2 is 7, 8, 9 in
    // the table and comes out first as 9, 8, 7.
    for (uint8_t v : {2, 0, 1, 0}) e.push_back(v);
    ASSERT_TRUE(DecodeDib(e, &img, &error)) << error;
    EXPECT_EQ(img.rgb, (std::vector<uint8_t>{9, 8, 7, 3, 2, 1, 6, 5, 4}));
}

// Random picture sources through the compiler and back through the decoder,
// against the colours the source names directly.
TEST(PictureRoundTrip, RandomSourcesDecodeToTheirPixels) {
    // Sixteen characters, one for each key that a source defines.
    const char kChars[] = "#.:abcdefXYZ0123";
    // Fixed seeds make each source repeatable, and the failure messages give the seed that
    // reproduces it.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        int cell = pick(1, 9);
        // Up to 12 columns to the right of the pictures and up to 3 rows below them belong to no
        // picture and must show the background.
        int width = cell + pick(0, 12);
        int count = pick(1, 6);
        int height = cell * count + pick(0, 3);
        int background = pick(0, 15);
        std::string src = "strip " + std::to_string(width) + " " + std::to_string(height) + "\ncell " +
                          std::to_string(cell) + "\nbackground " + std::to_string(background) + "\n";
        int keyIndex[16];
        for (int i = 0; i < 16; ++i) {
            // Drawn independently, so two characters may stand for the same colour.
            keyIndex[i] = pick(0, 15);
            src += std::string("key ") + kChars[i] + " " + std::to_string(keyIndex[i]) + "\n";
        }
        std::vector<int> want(static_cast<size_t>(width * height), background);
        for (int k = 0; k < count; ++k) {
            if (pick(0, 3) == 0) continue;  // some pictures left to the background
            src += "picture " + std::to_string(k) + "\n";
            for (int y = 0; y < cell; ++y) {
                for (int x = 0; x < cell; ++x) {
                    int key = pick(0, 15);
                    src += kChars[key];
                    // Picture k starts at row k * cell. With cell 4 and width 6, pixel 3,1 of
                    // picture 2 is row 9, so entry 9 * 6 + 3 = 57.
                    want[static_cast<size_t>((k * cell + y) * width + x)] = keyIndex[key];
                }
                src += "\n";
            }
        }
        qwrc::Bytes dib = qwrc::CompilePictures(src, "random.txt");
        RgbImage img;
        std::string error;
        ASSERT_TRUE(DecodeDib(dib, &img, &error)) << "seed " << seed << ": " << error;
        ASSERT_EQ(img.width, width);
        ASSERT_EQ(img.height, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The expected rows run from the top, as the source is written, so this also
                // checks that the bottom-up order of a bitmap is undone on the way back.
                const qwrc::Rgb& c = qwrc::kStandardPalette[want[static_cast<size_t>(y * width + x)]];
                ASSERT_EQ(Pixel(img, x, y), (std::vector<uint8_t>{c.r, c.g, c.b}))
                    << "seed " << seed << " pixel " << x << "," << y;
            }
        }
    }
}

}  // namespace
