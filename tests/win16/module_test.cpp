// Modules: loading the test module, its start routine and exit procedure,
// far pointers to its static data, its exports and resources, and files
// whose section headers or resource section are damaged.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/win16/resbuild.h"
#include "tests/win16/testmod.h"
#include "tests/support/temp_dir.h"
#include "win16/module.h"
#include "win16/selector_table.h"

namespace {

namespace fs = std::filesystem;
using testmod::TESTMODPROC;

// A file that cannot be opened yields an empty vector, because the stream buffer iterator is at
// its end at once. Reading through the buffer keeps every byte, white space included.
std::vector<BYTE> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::vector<BYTE>& data) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a caller hands the path to LoadLibrary.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

// Turns the far pointer from GetProcAddress into a native function pointer. The selector is
// checked here and not at the later calls, so the result may be used only while the module is
// loaded.
TESTMODPROC* Proc(HINSTANCE h) { return ResolveProc(GetProcAddress<TESTMODPROC>(h, "TestModProc")); }

// Compares the loader's counts after a test with those before it, so each test has to balance its
// loads and frees. Loads inside EXPECT_DEATH happen in a child process and do not touch the counts
// here. An ASSERT that leaves a test early can add a count mismatch to its own failure.
class Modules : public ::testing::Test {
protected:
    void SetUp() override { before_ = GetWin16Counts(); }
    // Everything the loader made for a module goes with FreeLibrary.
    void TearDown() override {
        WIN16COUNTS now = GetWin16Counts();
        EXPECT_EQ(now.cModules, before_.cModules);
        EXPECT_EQ(now.cSelectors, before_.cSelectors);
    }
    WIN16COUNTS before_{};
};

TEST_F(Modules, LoadRunsTheStartRoutineAndFreeRunsWep) {
    HINSTANCE h = LoadLibrary(QW_TESTMOD);
    // Handles lie above 32; values up to 32 are error codes, such as the 2, 11 and 14 in
    // LoadFailures.
    ASSERT_GT(h, 32) << GetLoadLibraryError();
    EXPECT_STREQ(GetLoadLibraryError(), "");
    EXPECT_EQ(GetWin16Counts().cModules, before_.cModules + 1);
    TESTMODPROC* proc = Proc(h);
    EXPECT_EQ(proc(testmod::kGetInstance, 0, 0), h);
    EXPECT_EQ(proc(testmod::kGetStartCalls, 0, 0), 1);
    EXPECT_EQ(proc(testmod::kGetHeapSize, 0, 0), 0);
    EXPECT_EQ(proc(testmod::kGetCmdLine, 0, 0), 0);
    // The data segment argument is a writable selector of the module.
    WORD ds = (WORD)proc(testmod::kGetDataSeg, 0, 0);
    // A selector that is not allocated has limit 0, so a limit above 0 shows that the module was
    // given a live one. The next check asks for one writable byte at offset 0.
    EXPECT_GT(GetSelectorLimit(ds), 0u);
    EXPECT_NE(ResolveFar(MAKELONG(0, ds), 1, true, "data segment"), nullptr);
    // The module sees itself under its resource name while it runs.
    EXPECT_STREQ(reinterpret_cast<const char*>(proc(testmod::kOwnName, 0, 0)), testres::kModuleName);
    EXPECT_STREQ(GetModuleName(h), testres::kModuleName);
    EXPECT_STREQ(GetModuleDescription(h), testres::kModuleDescription);
    EXPECT_EQ(fs::path(GetModulePath(h)), fs::path(QW_TESTMOD));

    long wep = 0;
    // The module keeps this address and its exit procedure writes through it during FreeLibrary,
    // so the variable must live until the module is gone. The pointer travels as a long, which
    // must be wide enough to hold it.
    proc(testmod::kSetWepSink, reinterpret_cast<long>(&wep), 0);
    FreeLibrary(h);
    // The exit procedure stores 1000 plus its argument. The offset tells a call with argument 0
    // apart from no call at all, which would leave wep at 0.
    EXPECT_EQ(wep, 1000 + WEP_FREE_DLL);
    EXPECT_STREQ(GetModuleName(h), "");
    FreeLibrary(h);  // a second free is ignored
}

TEST_F(Modules, LoadingTwiceSharesOneInstance) {
    HINSTANCE a = LoadLibrary(QW_TESTMOD);
    ASSERT_GT(a, 32);
    long wep = 0;
    Proc(a)(testmod::kSetWepSink, reinterpret_cast<long>(&wep), 0);
    // The second load returns the same handle and does not run the start routine again. Each load
    // needs its own FreeLibrary: the first one leaves wep at 0 and the module callable, and the
    // last one runs the exit procedure.
    HINSTANCE b = LoadLibrary(QW_TESTMOD);
    EXPECT_EQ(b, a);
    EXPECT_EQ(Proc(a)(testmod::kGetStartCalls, 0, 0), 1);
    EXPECT_EQ(GetWin16Counts().cModules, before_.cModules + 1);
    FreeLibrary(b);
    EXPECT_EQ(wep, 0);
    EXPECT_EQ(Proc(a)(testmod::kGetInstance, 0, 0), a);  // still loaded
    FreeLibrary(a);
    EXPECT_EQ(wep, 1000);
}

TEST_F(Modules, EachLoadStartsTheModuleAfresh) {
    // The start counter lives in the module's own static data. If a freed module stayed mapped,
    // the second round would count 2 instead of 1.
    for (int i = 0; i < 50; ++i) {
        HINSTANCE h = LoadLibrary(QW_TESTMOD);
        ASSERT_GT(h, 32);
        ASSERT_EQ(Proc(h)(testmod::kGetStartCalls, 0, 0), 1) << i;  // the module's data is new
        FreeLibrary(h);
    }
}

TEST_F(Modules, StaticDataOfTheModuleHasFarPointers) {
    HINSTANCE h = LoadLibrary(QW_TESTMOD);
    ASSERT_GT(h, 32);
    TESTMODPROC* proc = Proc(h);
    EXPECT_STREQ(MapSZ(LPCSTR(proc(testmod::kFarText, 0, 0))), "static text of the test module");

    // Writes through the far pointer and lets the module read its counter back natively, which
    // shows that the pointer reaches the real variable and not a copy.
    LPLONG counter(proc(testmod::kFarCounter, 0, 0));
    *MapSL(counter) = 12345;
    EXPECT_EQ(proc(testmod::kGetCounter, 0, 0), 12345);

    FarPtr<const DWORD> table(proc(testmod::kFarTable, 0, 0));
    const DWORD* t = MapSL(table, 4);
    EXPECT_EQ(t[0] + t[1] + t[2] + t[3], 10u);
    // Constant data lies in a read-only segment.
    EXPECT_DEATH(MapSL(FarPtr<DWORD>(table.raw)), "write through a read-only selector");

    // Objects of up to 32 KiB anywhere in a large static array resolve to
    // themselves.
    std::mt19937 rng(5);
    // The fixed seed repeats the same objects in every run. Sizes go up to 0x8000 bytes, and the
    // offset is drawn from 0 to kBigSize - size, so the object always ends inside the array.
    for (int i = 0; i < 3000; ++i) {
        long size = std::uniform_int_distribution<long>(1, 0x8000)(rng);
        long off = std::uniform_int_distribution<long>(0, (long)testmod::kBigSize - size)(rng);
        LPBYTE fp(proc(testmod::kFarBig, off, size));
        // The module reports the native address of the same offset as an integer, so the resolved
        // pointer is compared as an integer too.
        ASSERT_EQ(reinterpret_cast<intptr_t>(MapSL(fp, size)), proc(testmod::kBigAddress, off, 0)) << off;
    }
    FreeLibrary(h);
}

TEST_F(Modules, FarPointersOfAFreedModuleFault) {
    // The whole load, free and use sequence stands inside the death statement, so the child
    // process does it from start to end and this process has no module to free.
    EXPECT_DEATH(
        {
            HINSTANCE h = LoadLibrary(QW_TESTMOD);
            LPCSTR text(Proc(h)(testmod::kFarText, 0, 0));
            FreeLibrary(h);
            MapSZ(text, "module text");
        },
        "protection fault: module text .*: selector .* is not allocated");
    // The far pointer is kept unresolved until after FreeLibrary. A native pointer from Proc would
    // not do here, since calling it goes past the selector check that has to fault.
    EXPECT_DEATH(
        {
            HINSTANCE h = LoadLibrary(QW_TESTMOD);
            auto fp = GetProcAddress<TESTMODPROC>(h, "TestModProc");
            FreeLibrary(h);
            ResolveProc(fp, "module proc");
        },
        "protection fault: call through module proc .*: selector .* is not allocated");
}

TEST_F(Modules, OnlyTheModulesOwnExportsAreFound) {
    HINSTANCE h = LoadLibrary(QW_TESTMOD);
    ASSERT_GT(h, 32);
    EXPECT_NE(GetProcAddressRaw(h, "TestModProc"), nullptr);
    EXPECT_NE(GetProcAddressRaw(h, "WEP"), nullptr);
    // These names must all fail, whatever the reason they are not exports. malloc belongs to the C
    // library, which a plain symbol lookup through a shared object's handle can reach as well, so
    // the search has to stop at the module itself.
    for (const char* name : {"HiddenProc", "LibEntry", "malloc", "FarText", "NoSuchProc"})
        EXPECT_EQ(GetProcAddressRaw(h, name), nullptr) << name;
    EXPECT_EQ(GetProcAddressRaw(h, nullptr), nullptr);
    EXPECT_FALSE(GetProcAddress<TESTMODPROC>(h, "NoSuchProc"));
    // Rewrapping the raw value changes only the C++ type. ResolveProc compares that type with the
    // signature recorded for the proc, so the mismatch is caught before a call is made.
    EXPECT_DEATH(ResolveProc(FarProc<SHORT(SHORT)>(GetProcAddress<TESTMODPROC>(h, "TestModProc").raw)),
                 "the proc there has another signature");
    FreeLibrary(h);

    // The export list of the file itself.
    std::string cmd = std::string(QW_NM) + " -D --defined-only '" + QW_TESTMOD + "'";
    // The -D option lists the dynamic symbols and --defined-only leaves out the imports. The
    // quotes around the path keep spaces in it from splitting the argument.
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        // The name is what follows the last space, so "0000000000001139 T WEP" gives "WEP". The
        // line end and trailing spaces must be gone by now, or they would end up in the name or
        // leave it empty. A line without a space is taken whole, since npos + 1 is 0.
        names.insert(s.substr(s.rfind(' ') + 1));
    }
    // A failed nm is reported here on its own, apart from the comparison of the names.
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(names, (std::set<std::string>{"TestModProc", "WEP"}));
}

TEST_F(Modules, LoadStringReadsStringBlocks) {
    HINSTANCE h = LoadLibrary(QW_TESTMOD);
    ASSERT_GT(h, 32);
    std::string longText;
    // Rebuilds string 16 by the rule MakeTestSection uses: character 25 is 'z', character 26 is
    // 'a' again, and the last one, 254, is 'u'.
    for (size_t i = 0; i < testres::kLongLength; ++i) longText += (char)('a' + i % 26);
    // The length of text is also the expected return value, so the count leaves out the NUL, while
    // cb is the whole buffer with room for it.
    struct Case {
        UINT id;
        SHORT cb;
        std::string text;
    };
    // String id lies in block id / 16 + 1 at place id % 16. For 5000 that is block 313, place 8;
    // 4999 is place 7 of the same block, which is empty and so counts as missing. For 65535 the
    // block would be 4096, which the module does not have.
    const Case cases[] = {
        {5, 256, testres::kString5},
        {1, 256, "One"},
        {15, 256, testres::kString15},           // last string of a block
        {5000, 256, testres::kString5000},       // block 313
        {5, 5, "Test"},                          // cut to the buffer, with a NUL
        {5, 1, ""},
        {16, 256, longText},                     // a string of 255 characters
        {16, 255, longText.substr(0, 254)},
        {0, 256, ""},                            // missing in an existing block
        {17, 256, ""},
        {31, 256, ""},
        {4999, 256, ""},
        {32, 256, ""},                           // block 3 does not exist
        {65535, 256, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The buffer is larger than the largest cb, so buf[c.cb] is always a valid element. With
        // cb 5, "Test" and its NUL fill places 0 to 4 and place 5 must still hold '#'.
        std::vector<char> buf(300, '#');
        EXPECT_EQ(LoadString(h, c.id, buf.data(), c.cb), (SHORT)c.text.size());
        EXPECT_EQ(std::string(buf.data()), c.text);
        EXPECT_EQ(buf[c.cb], '#');  // nothing past the buffer
    }
    char one = '#';
    // With a size of 0 there is no room even for the NUL, so nothing may be written.
    EXPECT_EQ(LoadString(h, 5, &one, 0), 0);
    EXPECT_EQ(one, '#');
    FreeLibrary(h);
    char buf[8];
    EXPECT_EQ(LoadString(h, 5, buf, sizeof buf), 0);  // no longer loaded
}

TEST_F(Modules, ResourcesAreListedAndFound) {
    HINSTANCE h = LoadLibrary(QW_TESTMOD);
    ASSERT_GT(h, 32);
    RESOURCEINFO all[10];
    ASSERT_EQ(EnumResourceInfo(h, all, 10), testres::kResourceCount);
    // The expected order is that in which MakeTestSection writes the entries, so a resource added
    // there must be added to both arrays at the same place. Block 313 is 5000 / 16 + 1.
    const WORD types[] = {RT_STRING, RT_STRING, RT_STRING, RT_MODULEINFO, RT_VERSION, RT_DIALOG};
    const WORD ids[] = {1, 2, 313, 1, 1, testres::kDialogId};
    for (int i = 0; i < testres::kResourceCount; ++i) {
        EXPECT_EQ(all[i].wType, types[i]);
        EXPECT_EQ(all[i].wId, ids[i]);
    }
    RESOURCEINFO two[2] = {};
    EXPECT_EQ(EnumResourceInfo(h, two, 2), testres::kResourceCount);  // the total, two filled
    EXPECT_EQ(two[1].wId, 2);
    EXPECT_EQ(EnumResourceInfo(h, nullptr, 0), testres::kResourceCount);

    RESOURCEINFO dlg;
    // The returned data is compared while the module is still loaded. Its size is the exact 5
    // bytes, not rounded up to the 4-byte alignment of the section.
    ASSERT_TRUE(FindResourceInfo(h, RT_DIALOG, testres::kDialogId, &dlg));
    EXPECT_EQ(dlg.cbData, sizeof testres::kDialogBytes);
    EXPECT_EQ(std::memcmp(dlg.pData, testres::kDialogBytes, dlg.cbData), 0);
    EXPECT_FALSE(FindResourceInfo(h, RT_DIALOG, testres::kDialogId + 1, &dlg));
    EXPECT_FALSE(FindResourceInfo(h, RT_BITMAP, 1, &dlg));
    // A null result pointer is allowed and turns the call into a plain test for existence.
    EXPECT_TRUE(FindResourceInfo(h, RT_VERSION, 1, nullptr));
    FreeLibrary(h);
    EXPECT_FALSE(FindResourceInfo(h, RT_DIALOG, testres::kDialogId, &dlg));
}

TEST_F(Modules, LoadFailures) {
    qwtest::TempDir dir;
    // Code 2 stands for a file that is not there, including an empty or null name. Code 11 stands
    // for a path that exists but cannot be loaded as a module, and 14 for a start routine that
    // refused.
    EXPECT_EQ(LoadLibrary((dir / "missing.so").c_str()), 2);
    EXPECT_EQ(LoadLibrary(""), 2);
    EXPECT_EQ(LoadLibrary(nullptr), 2);
    std::ofstream(dir / "text.so") << "not a library at all";
    EXPECT_EQ(LoadLibrary((dir / "text.so").c_str()), 11);
    EXPECT_EQ(LoadLibrary(dir.path().c_str()), 11);  // a directory
    // An ELF file that is not a shared object: an object file of the module.
    std::vector<BYTE> elf = ReadFileBytes(QW_TESTMOD);
    // The 16-bit e_type follows the 16 identification bytes. Its low byte comes first in a
    // little-endian file and the high byte is already 0, so one byte changes the type.
    elf[16] = ET_REL;
    WriteFileBytes(dir / "rel.so", elf);
    EXPECT_EQ(LoadLibrary((dir / "rel.so").c_str()), 11);
    EXPECT_NE(std::string(GetLoadLibraryError()), "");

    // The start routine refuses: the module is gone again.
    EXPECT_EQ(LoadLibrary(QW_TESTMOD_FAIL), 14);
    // Checked right here as well as in TearDown, so that a leak is pinned to the refused load and
    // not to a later step.
    EXPECT_EQ(GetWin16Counts().cModules, before_.cModules);
    EXPECT_EQ(GetWin16Counts().cSelectors, before_.cSelectors);

    // Invalid handles are refused quietly.
    for (HINSTANCE bad : {HINSTANCE(0), HINSTANCE(2), HINSTANCE(0x1237), HINSTANCE(0xFFFF)}) {
        // The value 2 is what a failed LoadLibrary returns, so a caller that did not check its
        // result would pass it on to these functions.
        FreeLibrary(bad);
        EXPECT_EQ(GetProcAddressRaw(bad, "WEP"), nullptr);
        EXPECT_EQ(EnumResourceInfo(bad, nullptr, 0), 0u);
        EXPECT_STREQ(GetModuleName(bad), "");
    }
    BYTE data[4];
    // Handles and selectors are both 16-bit values, so FreeLibrary has to tell them apart. The
    // limit, still 4 afterwards, shows that the selector was left alone; it is then freed here to
    // keep the counts balanced.
    WORD sel = AllocSelectorFor(data, 4, true, 0);
    FreeLibrary(sel);  // a data selector is no module
    EXPECT_EQ(GetSelectorLimit(sel), 4u);
    FreeSelector(sel);
}

TEST_F(Modules, ModuleWithoutStartRoutineOrResources) {
    HINSTANCE h = LoadLibrary(QW_TESTMOD_BARE);
    ASSERT_GT(h, 32) << GetLoadLibraryError();
    EXPECT_EQ(Proc(h)(testmod::kGetStartCalls, 0, 0), 0);
    EXPECT_EQ(EnumResourceInfo(h, nullptr, 0), 0u);
    // The buffer starts non-empty so that the check below proves LoadString wrote a NUL although
    // there was no string.
    char buf[16] = "x";
    EXPECT_EQ(LoadString(h, 5, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_STREQ(GetModuleName(h), "qwtestmod_bare");  // from the file name
    EXPECT_STREQ(GetModuleDescription(h), "qwtestmod_bare.so");
    FreeLibrary(h);
}

// Offsets of the parts of the test module file that a damaged copy changes.
struct ElfLayout {
    size_t shoff = 0, shnum = 0, shentsize = 0, shstrndx = 0;
    // Stays 0 when no such section is found. No section header can lie at offset 0, because the
    // ELF header is there, so SetUp can use 0 as "not found".
    size_t rsrcHeader = 0;  // offset of the resource section's section header
    size_t rsrcData = 0, rsrcSize = 0;
};

// Meant for the intact file only, as no offset is checked against the file size. Headers are
// copied out with memcpy because the byte vector promises no alignment for them.
ElfLayout Layout(const std::vector<BYTE>& f) {
    ElfLayout l;
    Elf64_Ehdr eh;
    std::memcpy(&eh, f.data(), sizeof eh);
    l.shoff = eh.e_shoff;
    l.shnum = eh.e_shnum;
    l.shentsize = eh.e_shentsize;
    l.shstrndx = eh.e_shstrndx;
    Elf64_Shdr strs;
    std::memcpy(&strs, &f[l.shoff + l.shstrndx * l.shentsize], sizeof strs);
    for (size_t i = 0; i < l.shnum; ++i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, &f[l.shoff + i * l.shentsize], sizeof sh);
        // A section's name is an offset into the name table, which is itself a section, found
        // through e_shstrndx.
        if (std::strcmp(reinterpret_cast<const char*>(&f[strs.sh_offset + sh.sh_name]), ".qwrsrc") == 0) {
            l.rsrcHeader = l.shoff + i * l.shentsize;
            l.rsrcData = sh.sh_offset;
            l.rsrcSize = sh.sh_size;
        }
    }
    return l;
}

// Callers name T explicitly because it sets how many bytes change: Put<uint16_t> on e_shnum leaves
// the neighbouring fields alone. The bytes go in host order.
template <class T>
void Put(std::vector<BYTE>& f, size_t at, T value) {
    std::memcpy(&f[at], &value, sizeof value);
}

class DamagedModules : public Modules {
protected:
    // The base SetUp must run first, as it takes the counts that TearDown compares. A failed
    // ASSERT here keeps the test body from running with offsets of 0.
    void SetUp() override {
        Modules::SetUp();
        original_ = ReadFileBytes(QW_TESTMOD);
        layout_ = Layout(original_);
        ASSERT_NE(layout_.rsrcHeader, 0u);
    }
    // Loads a damaged copy and returns how many resources it has; the copy
    // must load (the dynamic linker does not read what was damaged).
    DWORD LoadCopy(const std::vector<BYTE>& data, std::string* name = nullptr) {
        // The counter gives each copy a path of its own, the first being copy1.so.
        // DamagedSectionsMeanNoResources relies on the "copy" prefix when it checks the fallback
        // name.
        std::string path = dir_ / ("copy" + std::to_string(++copies_) + ".so");
        WriteFileBytes(path, data);
        HINSTANCE h = LoadLibrary(path.c_str());
        EXPECT_GT(h, 32) << GetLoadLibraryError();
        // A failed load returns a value that no caller takes for a resource count; 0 would pass as
        // "no resources".
        if (h <= 32) return ~0u;
        DWORD n = EnumResourceInfo(h, nullptr, 0);
        char buf[64];
        LoadString(h, 5, buf, sizeof buf);  // must stay within the block
        // The name has to be taken before FreeLibrary, after which the handle yields an empty
        // string.
        if (name) *name = GetModuleName(h);
        FreeLibrary(h);
        return n;
    }
    std::vector<BYTE> original_;
    ElfLayout layout_;
    qwtest::TempDir dir_;
    int copies_ = 0;
};

TEST_F(DamagedModules, DamagedSectionsMeanNoResources) {
    const ElfLayout& l = layout_;
    const size_t kShOffset = offsetof(Elf64_Shdr, sh_offset), kShSize = offsetof(Elf64_Shdr, sh_size);
    const size_t strHdr = l.shoff + l.shstrndx * l.shentsize;
    struct Case {
        const char* name;
        std::function<void(std::vector<BYTE>&)> damage;
    };
    // Each case damages one field and must lose all resources, not just one entry. The section
    // starts with 8 bytes of magic, version and count, followed by 12-byte entries: type, id,
    // offset, size. So 8 + 12 + 4 is the offset of the second entry and 8 + 8 the size of the
    // first; a section of 7 bytes cannot hold its header. The values near the 32-bit and 64-bit
    // maximum would wrap to small sums if offset and size were simply added.
    const Case cases[] = {
        {"section table past the end", [&](auto& f) { Put<uint64_t>(f, offsetof(Elf64_Ehdr, e_shoff), f.size()); }},
        {"section table cut by the end",
         [&](auto& f) { Put<uint64_t>(f, offsetof(Elf64_Ehdr, e_shoff), f.size() - 10); }},
        {"section table offset wraps",
         [&](auto& f) { Put<uint64_t>(f, offsetof(Elf64_Ehdr, e_shoff), ~uint64_t(0) - 8); }},
        {"section header too small", [&](auto& f) { Put<uint16_t>(f, offsetof(Elf64_Ehdr, e_shentsize), 10); }},
        {"name table index out of range",
         [&](auto& f) { Put<uint16_t>(f, offsetof(Elf64_Ehdr, e_shstrndx), (uint16_t)l.shnum); }},
        {"section count far too large", [&](auto& f) { Put<uint16_t>(f, offsetof(Elf64_Ehdr, e_shnum), 0xFFF0); }},
        {"name table past the end", [&](auto& f) { Put<uint64_t>(f, strHdr + kShOffset, f.size() + 1); }},
        {"name table huge", [&](auto& f) { Put<uint64_t>(f, strHdr + kShSize, ~uint64_t(0)); }},
        {"resource section past the end", [&](auto& f) { Put<uint64_t>(f, l.rsrcHeader + kShOffset, f.size()); }},
        {"resource section size wraps", [&](auto& f) { Put<uint64_t>(f, l.rsrcHeader + kShSize, ~uint64_t(0)); }},
        {"resource section without bits", [&](auto& f) { Put<uint32_t>(f, l.rsrcHeader + 4, SHT_NOBITS); }},
        {"resource section name out of range", [&](auto& f) { Put<uint32_t>(f, l.rsrcHeader, 0xFFFFFF00u); }},
        {"bad magic", [&](auto& f) { f[l.rsrcData] = 'X'; }},
        {"bad version", [&](auto& f) { Put<uint16_t>(f, l.rsrcData + 4, 2); }},
        {"too many entries", [&](auto& f) { Put<uint16_t>(f, l.rsrcData + 6, 0xFFFF); }},
        {"entry past the section", [&](auto& f) { Put<uint32_t>(f, l.rsrcData + 8 + 12 + 4, (uint32_t)l.rsrcSize); }},
        {"entry size wraps", [&](auto& f) { Put<uint32_t>(f, l.rsrcData + 8 + 8, 0xFFFFFFFFu); }},
        {"section smaller than its header", [&](auto& f) { Put<uint64_t>(f, l.rsrcHeader + kShSize, 7); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the intact bytes, so damage does not add up from one case to the
        // next.
        std::vector<BYTE> f = original_;
        c.damage(f);
        std::string name;
        EXPECT_EQ(LoadCopy(f, &name), 0u);
        EXPECT_EQ(name.substr(0, 4), "copy");  // the name falls back to the file's
    }
    EXPECT_EQ(LoadCopy(original_), testres::kResourceCount);  // the copies themselves are fine
}

TEST_F(DamagedModules, StringBlockWithALengthPastItsEnd) {
    std::vector<BYTE> f = original_;
    // The first string of block 1 claims 255 characters: the walk to string 5
    // leaves the block, so string 5 is missing.
    size_t block1 = layout_.rsrcData + 8 + testres::kResourceCount * 12;
    // The first block follows the 8-byte header and six 12-byte entries, at offset 80. Its first
    // byte is the length of string 0, which is empty. The whole block has only 45 bytes, so a
    // length of 255 must pass its end.
    ASSERT_EQ(f[block1], 0);
    f[block1] = 0xFF;
    std::string path = dir_ / "strings.so";
    WriteFileBytes(path, f);
    HINSTANCE h = LoadLibrary(path.c_str());
    ASSERT_GT(h, 32);
    // Large enough for 255 characters and a NUL, so a result of 0 comes from the block's bounds
    // and not from the buffer.
    char buf[300];
    EXPECT_EQ(LoadString(h, 5, buf, sizeof buf), 0);
    EXPECT_EQ(LoadString(h, 0, buf, sizeof buf), 0);  // 255 characters are not there either
    FreeLibrary(h);
}

TEST_F(DamagedModules, RandomDamageNeverCrashes) {
    std::mt19937 rng(99);
    const ElfLayout& l = layout_;
    // Both bounds are inclusive, which is why the ranges below end in - 1.
    auto pick = [&](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
    for (int i = 0; i < 150; ++i) {
        std::vector<BYTE> f = original_;
        for (int k = 0, n = (int)pick(1, 8); k < n; ++k) {
            // The damage goes to the tail of the ELF header, to the section table, or to the
            // resource header, its entries and the first 41 bytes of string block 1. In the ELF
            // header only e_shoff, e_shentsize, e_shnum and e_shstrndx stay damaged, since the
            // fields between them are restored afterwards.
            switch (pick(0, 2)) {
                case 0: f[pick(offsetof(Elf64_Ehdr, e_shoff), sizeof(Elf64_Ehdr) - 1)] = (BYTE)pick(0, 255); break;
                case 1: f[pick(l.shoff, l.shoff + l.shnum * l.shentsize - 1)] = (BYTE)pick(0, 255); break;
                default: f[pick(l.rsrcData, l.rsrcData + 8 + 12 * testres::kResourceCount + 40)] = (BYTE)pick(0, 255);
            }
        }
        // Keep the fields that the dynamic linker itself reads.
        std::memcpy(&f[offsetof(Elf64_Ehdr, e_flags)], &original_[offsetof(Elf64_Ehdr, e_flags)],
                    offsetof(Elf64_Ehdr, e_shentsize) - offsetof(Elf64_Ehdr, e_flags));
        DWORD n = LoadCopy(f);
        // The entry count is a 16-bit field, so a larger number cannot be a real count. The ~0u of
        // a failed load fails here too.
        EXPECT_LE(n, 0xFFFFu);
    }
}

}  // namespace
