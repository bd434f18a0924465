// The user preset store: formats, the file, atomic rewrites.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "qwlusr/presets.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

using qwtest::ReadFile;

// Checks how preset values pass between the bytes of a record and text, how the store keeps them
// as lines of a file, and which names and paths it takes. The format tests compare the text with
// that of Direct, a second and simpler writer, and read it back. The store tests make a new
// PresetStore for each load, save and delete, so only the file carries anything from one step to
// the next.
qw::PresetFormat Format(const char* f) {
    std::string error;
    auto fmt = qw::PresetFormat::Parse(f, error);
    EXPECT_TRUE(fmt) << f << ": " << error;
    // After a failed parse the test goes on with a simple format, so that it reports the failure
    // and does not read an empty optional.
    return fmt ? *fmt : *qw::PresetFormat::Parse("%d", error);
}

// The plain meaning of a format: the record's fields in order, each written
// in decimal, with what the format holds between them.
std::string Direct(const char* format, const std::vector<BYTE>& rec) {
    std::string out;
    size_t at = 0;
    bool lastWasField = false;
    // Knows only %d, %u and %ld, and expects a record as long as these ask for; neither is checked
    // here.
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            lastWasField = false;
            continue;
        }
        // Two conversions that touch are written with a blank between them, since 1 and 2 as "12"
        // could not be split again.
        if (lastWasField) out += ' ';
        long long v;
        if (p[1] == 'l') {
            // Low byte first. The top byte is made unsigned before the shift, because 0x80 or more
            // would overflow an int, and the outer cast brings the sign back: four bytes of 0xFF
            // give -1.
            v = (int32_t)(rec[at] | rec[at + 1] << 8 | rec[at + 2] << 16 | (uint32_t)rec[at + 3] << 24);
            at += 4;
            // Together with the step of the loop this passes the three characters of %ld.
            p += 2;
        } else {
            uint16_t w = (uint16_t)(rec[at] | rec[at + 1] << 8);
            // The same two bytes 0xFF 0xFF are 65535 for %u and -1 for %d.
            v = p[1] == 'u' ? (long long)w : (long long)(int16_t)w;
            at += 2;
            p += 1;
        }
        out += std::to_string(v);
        lastWasField = true;
    }
    return out;
}

TEST(PresetFormat, EveryOperationsFormatRoundTrips) {
    // The size is two bytes for each %d or %u and four for each %ld, so %d%d%ld%ld%d%d takes
    // 2+2+4+4+2+2 = 16.
    struct Case {
        const char* format;
        size_t size;
    } cases[] = {{"%u", 2}, {"%d %ld", 6}, {"%d %d", 4}, {"%d%d%ld%ld%d%d", 16}, {"%ld%ld%ld%ld%d", 18}};
    // The fixed seed makes a failing record come up again in the next run.
    std::mt19937 rng(1234);
    for (const Case& c : cases) {
        qw::PresetFormat f = Format(c.format);
        ASSERT_EQ(f.RecordSize(), c.size) << c.format;
        for (int round = 0; round < 300; ++round) {
            std::vector<BYTE> rec(c.size);
            for (BYTE& b : rec) b = (BYTE)rng();
            if (round == 0) std::fill(rec.begin(), rec.end(), 0x00);
            if (round == 1) std::fill(rec.begin(), rec.end(), 0xFF);
            // A low byte of 0x00 and a high byte of 0x80 read as -32768 for %d and as 32768 for
            // %u.
            if (round == 2)  // every field at its lowest (signed) value
                for (size_t i = 0; i < rec.size(); ++i) rec[i] = (i % 2) ? 0x80 : 0x00;
            std::string text = f.Write(rec);
            EXPECT_EQ(text, Direct(c.format, rec)) << c.format;
            auto back = f.Read(text);
            ASSERT_TRUE(back) << c.format << " '" << text << "'";
            EXPECT_EQ(*back, rec) << c.format << " '" << text << "'";
        }
    }
    // Conversions with nothing between them are written apart, so that they read back.
    std::vector<BYTE> echo = {0, 0, 1, 0, 0x40, 0x9C, 0, 0, 0x40, 0x0D, 3, 0, 30, 0, 90, 0};
    EXPECT_EQ(Format("%d%d%ld%ld%d%d").Write(echo), "0 1 40000 200000 30 90");
}

TEST(PresetFormat, TextIsReadStrictly) {
    // Only the text that Write would produce is accepted. "01", "+1" and "-0" stand for valid
    // numbers but would be written back differently, and 32768, 65536 and 2147483648 are each one
    // past the top of their type.
    struct Case {
        const char* format;
        const char* text;
    } bad[] = {
        {"%d %ld", "1  2"},  {"%d %ld", "1 2 "},  {"%d %ld", " 1 2"},   {"%d %ld", "01 2"},
        {"%d %ld", "-0 2"},  {"%d %ld", "1"},     {"%d %ld", "1 2 3"},  {"%d %ld", "32768 1"},
        {"%d %ld", "+1 2"},  {"%d %ld", "1 2147483648"}, {"%u", "-1"}, {"%u", "65536"},
        {"%u", ""},          {"%u", "1x"},       {"%d%d", "12"},        {"%ld", "99999999999"},
    };
    for (const Case& c : bad) EXPECT_FALSE(Format(c.format).Read(c.text)) << c.format << " '" << c.text << "'";
    EXPECT_EQ(*Format("%d %ld").Read("-32768 -2147483648"), (std::vector<BYTE>{0, 0x80, 0, 0, 0, 0x80}));
    EXPECT_EQ(*Format("%u").Read("65535"), (std::vector<BYTE>{0xFF, 0xFF}));
    // Text around the conversions has to match exactly, and %% stands for one percent sign.
    EXPECT_EQ(*Format("[%d, %u]%%").Read("[-1, 2]%"), (std::vector<BYTE>{0xFF, 0xFF, 2, 0}));
}

TEST(PresetFormat, FormatsThatDescribeNoRecordAreRefused) {
    // These have no conversion, an unknown or unfinished one, or text that cannot be told from the
    // values. A tab would split the line in the store, a digit after %d would join the number, and
    // a minus could be read as the sign of the next one.
    for (const char* f : {"", "abc", "%s", "%x", "%5d", "%lu", "%d\t%d", "%d5", "%d-%d", "%"}) {
        std::string error;
        EXPECT_FALSE(qw::PresetFormat::Parse(f, error)) << f;
        EXPECT_FALSE(error.empty()) << f;
    }
}

class Store : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qwlusr-store-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Two levels of directories are missing, so a save has to create both.
        file = dir / "not" / "yet" / "presets.txt";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Expects the load to succeed; lines that were skipped show only in the warnings, which a
    // caller may ask for.
    std::vector<qw::UserPreset> Load(std::vector<std::string>* warnings = nullptr) {
        std::vector<qw::UserPreset> presets;
        std::vector<std::string> w;
        std::string error;
        EXPECT_TRUE(qw::PresetStore(file).Load(presets, w, error)) << error;
        if (warnings) *warnings = w;
        return presets;
    }
    // Returns the result without checking it and drops the error text, so the caller must test it.
    bool Save(const qw::UserPreset& p, bool* replaced = nullptr) {
        bool r = false;
        std::string error;
        bool ok = qw::PresetStore(file).Save(p, r, error);
        if (replaced) *replaced = r;
        return ok;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> n;
        // Keeps the order of the file, which lets the tests see where a saved preset ends up.
        for (const auto& p : Load()) n.push_back(p.title + "/" + p.name + "=" + p.values);
        return n;
    }

    fs::path dir, file;
};

TEST_F(Store, SavesIntoADirectoryThatDoesNotExistYet) {
    EXPECT_TRUE(Load().empty());  // no file: no presets
    ASSERT_TRUE(Save({"qwlafx", "Volume", "Loud", "150"}));
    ASSERT_TRUE(Save({"qwlafx", "Insert Silence", "Two seconds", "0 200000"}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Volume/Loud=150", "Insert Silence/Two seconds=0 200000"}));
    std::string text = ReadFile(file);
    // A new file begins with a comment line.
    EXPECT_EQ(text.rfind("# ", 0), 0u) << text;
    EXPECT_NE(text.find("qwlafx\tVolume\tLoud\t150\n"), std::string::npos);
}

TEST_F(Store, SameNameReplacesAndDeleteRemoves) {
    ASSERT_TRUE(Save({"qwlafx", "Volume", "Loud", "150"}));
    ASSERT_TRUE(Save({"qwlafx", "Dither to 8 Bit", "Loud", "200"}));  // another operation's
    bool replaced = false;
    ASSERT_TRUE(Save({"qwlafx", "Volume", "LOUD", "180"}, &replaced));
    EXPECT_TRUE(replaced);
    // The replaced preset keeps its place in the file but takes the new spelling of its name.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Volume/LOUD=180", "Dither to 8 Bit/Loud=200"}));
    bool found = false;
    std::string error;
    ASSERT_TRUE(qw::PresetStore(file).Delete("qwlafx", "Volume", "loud", found, error)) << error;
    EXPECT_TRUE(found);
    // Deleting what is not there counts as success; only found tells the difference.
    ASSERT_TRUE(qw::PresetStore(file).Delete("qwlafx", "Volume", "loud", found, error));
    EXPECT_FALSE(found);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Dither to 8 Bit/Loud=200"}));
}

TEST_F(Store, MalformedLinesAreSkippedAndKept) {
    fs::create_directories(file.parent_path());
    // The s at the end makes this a std::string with its full length. As a plain literal it would
    // end at the zero byte in the last line.
    std::string original =
        "# my presets\n"
        "\n"
        "qwlafx\tVolume\tGood\t120\n"
        "qwlafx\tVolume\tno values\n"
        "qwlafx\tVolume\tToo\tmany\tfields\n"
        "qwlafx\t\tNo title\t1\n"
        "qwlafx\tVolume\t padded \t1\n"
        "qwlafx\tVolume\tgood\t130\n"
        "qwlafx\tVolume\tCtl\x01\t1\n"
        "qwlafx\tVolume\tCRLF\t140\r\n"
        "\xff\xfe binary \x00 garbage\n"s;
    std::ofstream(file, std::ios::binary).write(original.data(), (std::streamsize)original.size());
    std::vector<std::string> warnings;
    std::vector<qw::UserPreset> presets = Load(&warnings);
    // Of the two names that differ only in case the first is kept, so "good" with 130 is dropped.
    // A carriage return at the end of a line does not become part of the values.
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0].name, "Good");
    EXPECT_EQ(presets[1].name, "CRLF");
    EXPECT_EQ(presets[1].values, "140");
    EXPECT_EQ(warnings.size(), 7u);
    for (const std::string& w : warnings) EXPECT_NE(w.find("presets.txt:"), std::string::npos) << w;
    EXPECT_NE(warnings[0].find(":4:"), std::string::npos) << warnings[0];
    // A rewrite keeps what it could not read.
    ASSERT_TRUE(Save({"qwlafx", "Volume", "New", "10"}));
    // The old text must survive byte for byte, with the new line added at its end.
    EXPECT_EQ(ReadFile(file), original + "qwlafx\tVolume\tNew\t10\n");
}

TEST_F(Store, WritesReplaceTheFileAtOnce) {
    ASSERT_TRUE(Save({"qwlafx", "Volume", "A", "1"}));
    // A reader that opened the file before a save still sees the old file
    // whole: the new one arrives by rename.
    int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat before{};
    fstat(fd, &before);
    ASSERT_TRUE(Save({"qwlafx", "Volume", "B", "2"}));
    struct stat after{};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // The open descriptor keeps the old inode in use, so its number cannot be given to the new
    // file and the comparison is reliable.
    EXPECT_NE(before.st_ino, after.st_ino);
    // One byte more than is read, so the text always ends in a zero.
    char buf[512] = {};
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf).find("\tB\t"), std::string::npos);
    // No temporary file is left beside it.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(file.parent_path())) left.push_back(e.path().filename());
    // A directory is listed in no fixed order.
    std::sort(left.begin(), left.end());
    // The lock file stays behind after a save and belongs to the expected contents.
    EXPECT_EQ(left, (std::vector<std::string>{"presets.txt", "presets.txt.lock"}));
}

TEST_F(Store, UnwritablePlacesFailWithAReason) {
    fs::create_directories(dir / "ro");
    file = dir / "ro" / "presets.txt";
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    // Root may write in spite of the permission bits, so the failure can only be expected for
    // other users.
    if (geteuid() != 0) {
        bool replaced;
        std::string error;
        EXPECT_FALSE(qw::PresetStore(file).Save({"m", "t", "n", "1"}, replaced, error));
        EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    }
    // Write permission comes back so that TearDown can remove the directory with whatever is in
    // it.
    fs::permissions(dir / "ro", fs::perms::owner_all);
    // A file where the directory should be.
    std::ofstream(dir / "plain") << "x";
    // A path through a regular file fails for root as well, so this part needs no check of the
    // user.
    file = dir / "plain" / "presets.txt";
    bool replaced;
    std::string error;
    EXPECT_FALSE(qw::PresetStore(file).Save({"m", "t", "n", "1"}, replaced, error));
    EXPECT_FALSE(error.empty());
}

// A store of many presets reads in one pass: duplicates (names compared
// without regard to case) are found among tens of thousands of lines.
TEST_F(Store, LargeStoresAreReadWithTheirDuplicatesFound) {
    fs::create_directories(file.parent_path());
    std::string text;
    constexpr int kLines = 60000;
    for (int i = 0; i < kLines; ++i) text += "qwlafx\tVolume\tPreset " + std::to_string(i) + "\t" + std::to_string(i % 500) + "\n";
    text += "qwlafx\tVolume\tPRESET 59999\t1\n";  // the last one again
    text += "qwlafx\tFade In\tPreset 7\t1\n";     // another dialog's: no duplicate
    std::ofstream(file, std::ios::binary) << text;
    std::vector<std::string> warnings;
    std::vector<qw::UserPreset> presets = Load(&warnings);
    // The 60000 presets and the one for Fade In; the duplicate is not counted.
    ASSERT_EQ(presets.size(), (size_t)kLines + 1);
    EXPECT_EQ(presets.back().title, "Fade In");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(":60001:"), std::string::npos) << warnings[0];
    ASSERT_TRUE(Save({"qwlafx", "Volume", "preset 123", "7"}));
    // The index still fits because replacing a preset does not move it. Its value was 123 before.
    EXPECT_EQ(Load()[123].values, "7");
}

// What is not a regular file of a sensible size is not read as a store.
TEST_F(Store, FifosDevicesAndHugeFilesAreRefused) {
    fs::create_directories(file.parent_path());
    // An ordinary open of a FIFO for reading waits for a writer. None comes here, so a store that
    // opened it that way would hang the test.
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    std::vector<qw::UserPreset> presets;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_FALSE(qw::PresetStore(file).Load(presets, warnings, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    fs::remove(file);
    // The link is followed to a device that never reaches an end, so reading it up to the end
    // would not stop.
    ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0);
    EXPECT_FALSE(qw::PresetStore(file).Load(presets, warnings, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    fs::remove(file);
    {
        // The block closes the file before it is loaded, so its full size is on disk.
        std::ofstream big(file, std::ios::binary);
        // Seeking to the last byte and writing it makes a file of 17 MiB without filling it.
        big.seekp((17 << 20) - 1);
        big.put('\n');
    }
    EXPECT_FALSE(qw::PresetStore(file).Load(presets, warnings, error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

TEST(PresetNames, ControlCharactersAndSeparatorsAreRefused) {
    // 39 characters are the most a name may have. The explicit length of 5 keeps the zero byte
    // inside its string. U+2065 lies just below the refused U+2066 and is accepted, as are other
    // letters and signs beyond ASCII.
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"Loud", true},           {"Pseudo-stereo (select one channel only)", true},
        {"", false},              {"tab\there", false},
        {"new\nline", false},     {std::string("nul\0x", 5), false},
        {" lead", false},         {"trail ", false},
        {std::string(39, 'x'), true}, {std::string(40, 'x'), false},
        {"\x7f", false},          {"caf\xc3\xa9", true},
        // Text direction controls, which could show one name as another.
        {"evil\u202Egnp.exe", false}, {"a\u202Ab", false},   {"a\u2066b\u2069", false},
        {"mark\u200F", false},     {"arabic\u061C", false}, {"\u2010dash\u2065", true},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(qw::CheckPresetName(c.name, error), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(PresetFile, FollowsTheConfigurationDirectory) {
    // Copied into strings, because the pointer from getenv may become invalid once setenv changes
    // the variable.
    std::string oldXdg = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    std::string error;
    setenv("XDG_CONFIG_HOME", "/x/config", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(qw::DefaultPresetFile(error), fs::path("/x/config/qwfx/presets.txt"));
    // A relative path is passed over in favour of .config under HOME, the same result as with the
    // variable unset.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);  // not absolute: not used
    EXPECT_EQ(qw::DefaultPresetFile(error), fs::path("/home/someone/.config/qwfx/presets.txt"));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(qw::DefaultPresetFile(error), fs::path("/home/someone/.config/qwfx/presets.txt"));
    // The checks above do not stop the test when they fail, so the old environment is put back in
    // either case. A variable that was empty before ends up unset.
    if (oldXdg.empty()) unsetenv("XDG_CONFIG_HOME"); else setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
    if (oldHome.empty()) unsetenv("HOME"); else setenv("HOME", oldHome.c_str(), 1);
}

}  // namespace
