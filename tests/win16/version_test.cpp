// The version resource reader, on the test module and on damaged resources.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/win16/resbuild.h"
#include "win16/module.h"
#include "win16/version.h"

namespace {

// Queries version data by two routes: through a loaded module's handle, and through a plain
// pointer and size. The second route starts from the bytes TestVersion writes into a 1024-byte
// buffer and trims to the written length. The damage tests each build that block anew and cut,
// patch or overwrite copies of it, so they share no state and need no order.
std::vector<BYTE> TestVersion() {
    testres::ByteWriter<1024> w;
    testres::WriteVersion(w);
    return std::vector<BYTE>(w.b.begin(), w.b.begin() + w.n);
}

TEST(Version, FixedPartAndStringsOfTheTestModule) {
    HINSTANCE h = LoadLibrary(QW_TESTMOD);
    ASSERT_GT(h, 32);
    VS_FIXEDFILEINFO ffi{};
    ASSERT_TRUE(VerQueryFixed(h, &ffi));
    EXPECT_EQ(ffi.dwSignature, VS_FFI_SIGNATURE);
    // Each DWORD packs two version numbers, high word first: 0x00010002 with 0x00030004 below
    // reads as 1.2.3.4.
    EXPECT_EQ(ffi.dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(ffi.dwFileVersionLS, 0x00030004u);
    EXPECT_EQ(ffi.dwProductVersionMS, 0x00050006u);
    EXPECT_EQ(ffi.dwProductVersionLS, 0x00070008u);
    EXPECT_EQ(ffi.dwFileOS, VOS_DOS_WINDOWS16);
    EXPECT_EQ(ffi.dwFileType, VFT_DLL);

    struct Case {
        WORD lang, cp;
        const char* key;
        bool found;
        std::string value;
    };
    // The rows not found differ from the first in one field each: key, code page, language, then
    // an empty key.
    const Case cases[] = {
        {0x0409, 1252, "FileDescription", true, "Platform test module"},
        {0x0409, 1252, "productname", true, "Quillwave"},  // keys without regard to case
        {0x0409, 1252, "Comments", true, ""},
        {0x0409, 1252, "FileVersion", false, ""},
        {0x0409, 1250, "FileDescription", false, ""},
        {0x0407, 1252, "FileDescription", false, ""},
        {0x0409, 1252, "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The preset tells a miss, which must leave the string alone, from an empty value such as
        // Comments, which must overwrite it.
        std::string v = "old";
        EXPECT_EQ(VerQueryString(h, c.lang, c.cp, c.key, &v), c.found);
        EXPECT_EQ(v, c.found ? c.value : "old");
    }
    EXPECT_FALSE(VerQueryString(h, 0x0409, 1252, nullptr, nullptr));
    FreeLibrary(h);
    EXPECT_FALSE(VerQueryFixed(h, &ffi));

    HINSTANCE bare = LoadLibrary(QW_TESTMOD_BARE);
    ASSERT_GT(bare, 32);
    EXPECT_FALSE(VerQueryFixed(bare, &ffi));
    EXPECT_FALSE(VerQueryString(bare, 0x0409, 1252, "FileDescription", nullptr));
    FreeLibrary(bare);
}

TEST(Version, CutResourcesAnswerNothing) {
    std::vector<BYTE> v = TestVersion();
    // The whole block has to pass first, or the refusals in the loop would prove nothing.
    ASSERT_TRUE(VerQueryFixedData(v.data(), (DWORD)v.size(), nullptr));
    for (size_t n = 0; n < v.size(); ++n) {
        std::vector<BYTE> cut(v.begin(), v.begin() + n);  // its own allocation, so overreads show
        EXPECT_FALSE(VerQueryFixedData(cut.data(), (DWORD)n, nullptr)) << n;
        EXPECT_FALSE(VerQueryStringData(cut.data(), (DWORD)n, 0x0409, 1252, "ProductName", nullptr)) << n;
    }
    EXPECT_FALSE(VerQueryFixedData(nullptr, 100, nullptr));
}

TEST(Version, MalformedBlocks) {
    std::vector<BYTE> good = TestVersion();
    auto put16 = [](std::vector<BYTE>& v, size_t at, unsigned x) {
        v[at] = (BYTE)x;
        v[at + 1] = (BYTE)(x >> 8);
    };
    std::vector<BYTE> v = good;
    put16(v, 2, 51);  // a fixed part shorter than its record
    EXPECT_FALSE(VerQueryFixedData(v.data(), (DWORD)v.size(), nullptr));
    v = good;
    put16(v, 2, 0xFFFF);  // a value longer than the block
    EXPECT_FALSE(VerQueryFixedData(v.data(), (DWORD)v.size(), nullptr));
    v = good;
    // The key starts after two 16-bit lengths, at offset 4, and takes 16 bytes with its NUL, so
    // the fixed part begins at 20.
    v[4 + 5] = 'X';  // another root key
    EXPECT_FALSE(VerQueryFixedData(v.data(), (DWORD)v.size(), nullptr));
    v = good;
    v[20 + 0] = 0;  // a wrong signature
    EXPECT_FALSE(VerQueryFixedData(v.data(), (DWORD)v.size(), nullptr));
    v = good;
    put16(v, 0, 3);  // a block shorter than its header
    EXPECT_FALSE(VerQueryFixedData(v.data(), (DWORD)v.size(), nullptr));
}

TEST(Version, RandomDamageStaysInsideTheResource) {
    std::vector<BYTE> good = TestVersion();
    std::mt19937 rng(3);
    int found = 0;
    for (int i = 0; i < 20000; ++i) {
        std::vector<BYTE> v = good;
        // Writes may coincide or store the old value, so some rounds keep a readable block.
        for (int k = 0; k < 3; ++k) v[rng() % v.size()] = (BYTE)rng();
        std::string s;
        if (VerQueryStringData(v.data(), (DWORD)v.size(), 0x0409, 1252, "ProductName", &s)) {
            ++found;
            EXPECT_LE(s.size(), v.size());
        }
        VS_FIXEDFILEINFO ffi;
        // Either answer is acceptable here; the call only has to stay within the bytes.
        VerQueryFixedData(v.data(), (DWORD)v.size(), &ffi);
    }
    // Without a single hit, the size check above would never have run.
    EXPECT_GT(found, 0);
}

}  // namespace
