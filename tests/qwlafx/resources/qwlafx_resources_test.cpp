// The plug-in's compiled resources as the build makes them: the section's
// layout, the string table, the picture strip, the version resource, the
// module information, the version script, and the section inside a shared
// library linked the way the plug-in is.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/support/res_reader.h"

using restest::Le16;
using restest::Le32;

namespace {

// Parses the compiled resource section and compares it with values written out here, then checks
// that the same bytes sit inside a linked library. Fixtures find an entry by numeric type and id
// and work on a view of its bytes; the bitmap tests add pixel access on top of that. The library
// is first read as a raw ELF file and only afterwards opened through the loader. Expected values
// are spelled out rather than computed, so an intended change to a resource has to be made here as
// well.
constexpr uint16_t kRtBitmap = 2, kRtDialog = 5, kRtString = 6, kRtVersion = 16, kRtModuleInfo = 0x7F00;

class CompiledResources : public ::testing::Test {
protected:
    // Runs once per suite, and again for the derived bitmap fixture, which inherits it and fills
    // the same statics. A parse failure is stored rather than asserted, so that SetUp can report
    // it in each test.
    static void SetUpTestSuite() {
        section_ = new restest::Section;
        std::string why;
        parsed_ = restest::ParseSection(restest::ReadBinaryFile(QWLAFX_RES_PATH), section_, &why);
        parseError_ = why;
    }
    static void TearDownTestSuite() {
        delete section_;
        // Reset because the next suite sharing these statics allocates its own section.
        section_ = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so the bodies use section_
    // without checking the parse again.
    void SetUp() override { ASSERT_TRUE(parsed_) << QWLAFX_RES_PATH << ": " << parseError_; }

    // A missing resource gives an empty span, so callers check emptiness or size before they read.
    // The span owns no bytes and must not be used after the suite's teardown.
    static std::span<const uint8_t> Resource(uint16_t type, uint16_t id) {
        const restest::Entry* e = section_->Find(type, id);
        if (!e) return {};
        return section_->Data(*e);
    }

    static restest::Section* section_;
    static bool parsed_;
    static std::string parseError_;
};
restest::Section* CompiledResources::section_ = nullptr;
bool CompiledResources::parsed_ = false;
std::string CompiledResources::parseError_;

TEST_F(CompiledResources, HoldsExactlyTheExpectedResources) {
    std::vector<std::pair<uint16_t, uint16_t>> got;
    for (const restest::Entry& e : section_->entries) got.emplace_back(e.type, e.id);
    // Compared as a sequence, so order and duplicates count: ascending type, then ascending id.
    // The string block numbers follow from the string ids as id / 16 + 1: 5 falls in block 1, 5000
    // in 313, and 5008 to 5020 in 314. A new string outside those blocks adds an entry here.
    std::vector<std::pair<uint16_t, uint16_t>> want = {
        {kRtBitmap, 10},  {kRtDialog, 100}, {kRtDialog, 101}, {kRtDialog, 102}, {kRtDialog, 103},
        {kRtDialog, 104}, {kRtDialog, 105},
        {kRtString, 1},  {kRtString, 313}, {kRtString, 314}, {kRtVersion, 1},  {kRtModuleInfo, 1}};
    EXPECT_EQ(got, want);
}

// ---------------------------------------------------------------------------
// String table.

const std::map<uint16_t, std::string> kStrings = {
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

TEST_F(CompiledResources, StringTableIsExactlyTheTable) {
    std::map<uint16_t, std::string> got;
    for (const restest::Entry& e : section_->entries) {
        if (e.type != kRtString) continue;
        std::vector<std::string> strings;
        std::string why;
        ASSERT_TRUE(restest::DecodeStringBlock(section_->Data(e), &strings, &why)) << "block " << e.id << ": " << why;
        // Block n covers the ids from (n - 1) * 16: block 313 starts at 4992, so its slot 8 is
        // string 5000. Empty slots are ids without a string and are left out of the map.
        for (int i = 0; i < 16; ++i)
            if (!strings[static_cast<size_t>(i)].empty())
                got[static_cast<uint16_t>((e.id - 1) * 16 + i)] = strings[static_cast<size_t>(i)];
    }
    // Whole maps are compared, so an extra string fails just as a missing or altered one does.
    EXPECT_EQ(got, kStrings);
}

// ---------------------------------------------------------------------------
// Picture strip: read straight from the bitmap's bytes.

class PictureStrip : public CompiledResources {
protected:
    void SetUp() override {
        CompiledResources::SetUp();
        dib_ = Resource(kRtBitmap, 10);
        // A 40-byte header, 16 palette entries of 4 bytes, then 682 rows. A row of 37 four-bit
        // pixels needs 18.5 bytes and is padded to a multiple of four, giving 20. The fixed
        // offsets used below rely on this exact size.
        ASSERT_EQ(dib_.size(), 40u + 64u + 20u * 682u);
    }
    // Palette index of pixel (x, y), y counted from the top.
    int Index(int x, int y) const {
        // Rows are stored bottom-up after 104 bytes of header and palette: y = 0 is the last row,
        // at 104 + 20 * 681 = 13724, and y = 681 is the first, at 104. Nothing checks the range,
        // so x and y must lie inside the bitmap.
        const uint8_t* row = dib_.data() + 104 + 20 * (681 - y);
        uint8_t b = row[x / 2];
        // Two pixels share a byte, the left one in the high half: x = 5 is the low half of byte 2.
        return x % 2 == 0 ? b >> 4 : b & 15;
    }
    // Picture k takes rows 16k to 16k + 15 of the left 16 columns. k must be 0 to 41; picture 41
    // ends at row 671, just above the ten spare rows.
    std::vector<int> Picture(int k) const {
        std::vector<int> px;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) px.push_back(Index(x, 16 * k + y));
        return px;
    }
    std::span<const uint8_t> dib_;
};

TEST_F(PictureStrip, HeaderAndPaletteAreTheStandardOnes) {
    const uint8_t* h = dib_.data();
    EXPECT_EQ(Le32(h + 0), 40u);
    EXPECT_EQ(static_cast<int32_t>(Le32(h + 4)), 37);
    EXPECT_EQ(static_cast<int32_t>(Le32(h + 8)), 682);  // positive: bottom-up
    EXPECT_EQ(Le16(h + 12), 1);
    // Four bits per pixel and, below, compression 0 (plain rows) are what Index depends on when it
    // takes pixels straight from the bytes.
    EXPECT_EQ(Le16(h + 14), 4);
    EXPECT_EQ(Le32(h + 16), 0u);
    EXPECT_EQ(Le32(h + 20), 20u * 682u);
    EXPECT_EQ(Le32(h + 32), 16u);
    const uint8_t kRgb[16][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},   {128, 128, 0},
                                 {0, 0, 128},     {128, 0, 128},   {0, 128, 128}, {128, 128, 128},
                                 {192, 192, 192}, {255, 0, 0},     {0, 255, 0},   {255, 255, 0},
                                 {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};
    for (int i = 0; i < 16; ++i) {
        const uint8_t* q = h + 40 + 4 * i;  // blue, green, red, reserved
        // Reordered to red, green, blue to match the table: entry 1 is stored as 0, 0, 128, 0 and
        // compared as 128, 0, 0, 0.
        EXPECT_EQ((std::vector<int>{q[2], q[1], q[0], q[3]}),
                  (std::vector<int>{kRgb[i][0], kRgb[i][1], kRgb[i][2], 0}))
            << "colour " << i;
    }
    // Row padding: the 20th byte of every row is unused and zero.
    for (int y = 0; y < 682; ++y) EXPECT_EQ(dib_[104 + 20 * static_cast<size_t>(y) + 19], 0) << "row " << y;
}

TEST_F(PictureStrip, BackgroundRightOfThePicturesAndInTheLastTenRows) {
    // Counted and checked once, so a shifted strip gives one failure with a total instead of one
    // per pixel. Index 8 is the light grey 192, 192, 192 of the palette.
    int wrong = 0;
    for (int y = 0; y < 682; ++y)
        for (int x = 0; x < 37; ++x)
            if ((x >= 16 || y >= 672) && Index(x, y) != 8) ++wrong;
    EXPECT_EQ(wrong, 0);
}

TEST_F(PictureStrip, UsedPicturesAreDrawnAndAllDifferent) {
    const int kUsed[] = {5, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 39, 40, 41};
    std::map<std::vector<int>, int> seen;
    for (int k : kUsed) {
        std::vector<int> px = Picture(k);
        int drawn = 0;
        std::set<int> colours;
        for (int v : px) {
            if (v != 8) ++drawn;
            colours.insert(v);
        }
        EXPECT_GE(drawn, 24) << "picture " << k << " is nearly empty";
        // The background counts as a colour here, so this rejects a picture filled with one single
        // colour, which would pass the count of drawn pixels.
        EXPECT_GE(colours.size(), 2u) << "picture " << k;
        // emplace leaves an existing entry alone, so on a repeat the iterator still holds the
        // earlier picture's number for the message.
        auto [it, fresh] = seen.emplace(px, k);
        EXPECT_TRUE(fresh) << "pictures " << it->second << " and " << k << " are the same";
    }
}

// ---------------------------------------------------------------------------
// Version resource and module information.

TEST_F(CompiledResources, VersionResource) {
    std::span<const uint8_t> d = Resource(kRtVersion, 1);
    ASSERT_FALSE(d.empty());
    restest::VersionNode root;
    std::string why;
    ASSERT_TRUE(restest::ParseVersionNode(d, 0, &root, &why)) << why;
    // The root's length must cover the resource exactly, with no bytes left over after the tree.
    EXPECT_EQ(root.wLength, d.size());
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    ASSERT_EQ(root.value.size(), 52u);
    const uint8_t* f = root.value.data();
    EXPECT_EQ(Le32(f + 0), 0xFEEF04BDu);
    EXPECT_EQ(Le32(f + 8), 0x00030000u);   // file version 3.0
    EXPECT_EQ(Le32(f + 12), 0x00000084u);  //              .0.132
    EXPECT_EQ(Le32(f + 16), 0x00030000u);  // product version
    EXPECT_EQ(Le32(f + 20), 0x00000084u);
    EXPECT_EQ(Le32(f + 28), 0u);           // no flags
    EXPECT_EQ(Le32(f + 32), 0x00010001u);  // 16-bit Windows
    EXPECT_EQ(Le32(f + 36), 2u);           // dynamic-link library

    ASSERT_EQ(root.children.size(), 2u);
    const restest::VersionNode* sfi = root.Child("StringFileInfo");
    ASSERT_NE(sfi, nullptr);
    ASSERT_EQ(sfi->children.size(), 1u);
    const restest::VersionNode& table = sfi->children[0];
    // Language 0x0409 (US English) and code page 0x04E4, which is 1252, in hexadecimal. The
    // Translation value below holds the same pair as little-endian words, and the two must agree.
    EXPECT_EQ(table.key, "040904E4");
    std::map<std::string, std::string> strings;
    for (const restest::VersionNode& s : table.children) {
        // The length counts bytes including the terminating zero, which the next checks require to
        // be there.
        EXPECT_EQ(s.wValueLength, s.value.size());
        ASSERT_FALSE(s.value.empty());
        EXPECT_EQ(s.value.back(), 0) << s.key;
        strings[s.key] = s.Text();
    }
    std::map<std::string, std::string> want = {
        {"CompanyName", "Brennock Software"},
        {"FileDescription", "Quillwave Effects Plug-In (A)"},
        {"FileVersion", "Version 3.0d"},
        {"InternalName", "QWLAFX.DLL"},
        {"LegalCopyright", "Copyright \xA9 Brennock Software"},
        {"OriginalFilename", "QWLAFX.DLL"},
        {"ProductName", "Quillwave"},
        {"ProductVersion", "Version 3.0d"},
    };
    EXPECT_EQ(strings, want);

    const restest::VersionNode* vfi = root.Child("VarFileInfo");
    ASSERT_NE(vfi, nullptr);
    const restest::VersionNode* tr = vfi->Child("Translation");
    ASSERT_NE(tr, nullptr);
    EXPECT_EQ(tr->value, (std::vector<uint8_t>{0x09, 0x04, 0xE4, 0x04}));
}

TEST_F(CompiledResources, ModuleInfoAndVersionScriptComeFromTheDefinitionFile) {
    std::span<const uint8_t> d = Resource(kRtModuleInfo, 1);
    std::string info(d.begin(), d.end());
    // Two zero-terminated strings back to back. The zeros are appended as characters because a
    // string literal converted to std::string would stop at the first one.
    EXPECT_EQ(info, std::string("QWLAFX") + '\0' + "Brennock's Quillwave Effects Plug-In (A)" + '\0');
    EXPECT_EQ(restest::ReadText(QWLAFX_MAP_PATH), "{ global: QUILLWAVEPLUGIN; WEP; local: *; };\n");
}

// ---------------------------------------------------------------------------
// The section inside a shared library.

class ElfImage {
public:
    explicit ElfImage(const char* path) : bytes_(restest::ReadBinaryFile(path)) {}
    // Must hold before Header or Sections is used. It looks at size, magic and the 64-bit class
    // only; the structures are then read in place, in the host's byte order.
    bool Valid() const {
        return bytes_.size() >= sizeof(Elf64_Ehdr) && std::memcmp(bytes_.data(), ELFMAG, SELFMAG) == 0 &&
               bytes_[EI_CLASS] == ELFCLASS64;
    }
    const Elf64_Ehdr& Header() const { return *Ptr<Elf64_Ehdr>(0); }
    std::vector<Elf64_Shdr> Sections() const {
        std::vector<Elf64_Shdr> out;
        for (int i = 0; i < Header().e_shnum; ++i)
            out.push_back(*Ptr<Elf64_Shdr>(Header().e_shoff + static_cast<uint64_t>(i) * sizeof(Elf64_Shdr)));
        return out;
    }
    std::string SectionName(const Elf64_Shdr& s) const {
        // sh_name is an offset into the section-name table, which the header locates by index.
        const Elf64_Shdr names = Sections()[Header().e_shstrndx];
        return reinterpret_cast<const char*>(bytes_.data() + names.sh_offset + s.sh_name);
    }
    template <class T>
    const T* Ptr(uint64_t off) const {
        // Reading a structure past the end of the file throws, which ends the test as a failure.
        // Data does no such check.
        if (off + sizeof(T) > bytes_.size()) throw std::out_of_range("ELF offset");
        return reinterpret_cast<const T*>(bytes_.data() + off);
    }
    const uint8_t* Data(uint64_t off) const { return bytes_.data() + off; }

private:
    std::vector<uint8_t> bytes_;
};

TEST(ResourceObject, LinksIntoASharedLibraryAsLoadedReadOnlyData) {
    ElfImage elf(QWRESTEST_PATH);
    ASSERT_TRUE(elf.Valid());
    std::vector<uint8_t> res = restest::ReadBinaryFile(QWLAFX_RES_PATH);
    ASSERT_FALSE(res.empty());

    bool found = false;
    std::set<std::string> exported;
    for (const Elf64_Shdr& s : elf.Sections()) {
        std::string name = elf.SectionName(s);
        if (name == ".qwrsrc") {
            found = true;
            EXPECT_EQ(s.sh_type, static_cast<Elf64_Word>(SHT_PROGBITS));
            // SHF_ALLOC makes the section part of the loaded image; without it the bytes would
            // exist in the file but not in memory at run time.
            EXPECT_TRUE(s.sh_flags & SHF_ALLOC);
            EXPECT_FALSE(s.sh_flags & (SHF_WRITE | SHF_EXECINSTR));
            // Fatal on purpose: the memcmp below reads res.size() bytes from the section.
            ASSERT_EQ(s.sh_size, res.size());
            EXPECT_EQ(std::memcmp(elf.Data(s.sh_offset), res.data(), res.size()), 0);
        }
        if (s.sh_type == SHT_DYNAMIC) {
            for (uint64_t off = s.sh_offset; off + sizeof(Elf64_Dyn) <= s.sh_offset + s.sh_size; off += sizeof(Elf64_Dyn)) {
                const Elf64_Dyn* d = elf.Ptr<Elf64_Dyn>(off);
                // Text relocations make the loader patch pages that are otherwise read-only. A
                // linker can announce them by this tag or by a bit in DT_FLAGS, so both are looked
                // at.
                EXPECT_NE(d->d_tag, DT_TEXTREL) << "the library has text relocations";
                if (d->d_tag == DT_FLAGS) {
                    EXPECT_FALSE(d->d_un.d_val & DF_TEXTREL);
                }
            }
        }
        if (s.sh_type == SHT_DYNSYM) {
            // For a symbol table, sh_link is the index of the string table that holds its names.
            const Elf64_Shdr strtab = elf.Sections()[s.sh_link];
            for (uint64_t off = s.sh_offset; off + sizeof(Elf64_Sym) <= s.sh_offset + s.sh_size; off += sizeof(Elf64_Sym)) {
                const Elf64_Sym* sym = elf.Ptr<Elf64_Sym>(off);
                int bind = ELF64_ST_BIND(sym->st_info);
                // Undefined entries are imports and local ones are invisible to other modules;
                // what remains is what the library exports, which must equal the two names the
                // version script makes global.
                if (sym->st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK))
                    exported.insert(reinterpret_cast<const char*>(elf.Data(strtab.sh_offset + sym->st_name)));
            }
        }
    }
    EXPECT_TRUE(found) << "no .qwrsrc section";
    EXPECT_EQ(exported, (std::set<std::string>{"QUILLWAVEPLUGIN", "WEP"}));

    // RTLD_NOW resolves every symbol during the load, so an unresolved reference fails here rather
    // than at a first call.
    void* h = dlopen(QWRESTEST_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    EXPECT_NE(dlsym(h, "QUILLWAVEPLUGIN"), nullptr);
    // Null is the wanted answer: the loader must not find a name outside the exported pair.
    EXPECT_EQ(dlsym(h, "ResTestNotExported"), nullptr);
    dlclose(h);
}

}  // namespace
