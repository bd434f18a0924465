// Far pointers: resolution through the selector table, its faults, MapLS and
// tiled regions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "win16/globalmem.h"
#include "win16/selector_table.h"
#include "win16/win16.h"

namespace {

constexpr HINSTANCE kTestOwner = 0x4440;  // an owner that is no module

// The selector goes into the high word and the offset into the low word: Fp(0xFFF7, 0) is
// 0xFFF70000.
DWORD Fp(WORD sel, WORD off) { return MAKELONG(off, sel); }

TEST(FarPointer, ResolvesWithinTheLimitOnly) {
    BYTE buf[16] = {};
    WORD sel = AllocSelectorFor(buf, sizeof buf, true, 0);
    ASSERT_NE(sel, 0);
    EXPECT_EQ(ResolveFar(Fp(sel, 0), 16, true, "t"), buf);
    // 10 + 6 is exactly 16, the last range that still fits.
    EXPECT_EQ(ResolveFar(Fp(sel, 10), 6, false, "t"), buf + 10);
    EXPECT_EQ(ResolveFar(Fp(sel, 16), 0, false, "t"), buf + 16);  // empty range at the limit
    // A null far pointer is accepted for zero bytes and gives a null address; with a byte count it
    // faults, as the "null with bytes" case below shows.
    EXPECT_EQ(ResolveFar(0, 0, false, "t"), nullptr);
    EXPECT_EQ(GetSelectorLimit(sel), 16u);
    FreeSelector(sel);
    EXPECT_EQ(GetSelectorLimit(sel), 0u);
}

SHORT ProcA(SHORT x) { return x; }

// The message is a regular expression and is matched after "protection fault: .*". The function
// runs in the child process of a death test, so the selectors it allocates need no freeing.
struct FaultCase {
    const char* name;
    std::function<void()> run;
    const char* message;
};

TEST(FarPointerDeathTest, EveryMisuseIsAProtectionFault) {
    // Both buffers are static because the lambdas capture nothing and could not name ordinary
    // locals.
    static BYTE buf[16];
    static const char noNul[4] = {'a', 'b', 'c', 'd'};
    const std::vector<FaultCase> cases = {
        {"unallocated selector", [] { ResolveFar(Fp(0xFFF7, 0), 1, false, "buffer"); },
         "buffer FFF7:0000: selector FFF7 is not allocated"},
        {"not a selector value", [] { ResolveFar(Fp(0x1230, 0), 1, false, "buffer"); }, "is not allocated"},
        {"past the limit",
         [] {
             WORD sel = AllocSelectorFor(buf, 16, true, 0);
             // 10 + 8 is 18, two bytes past the limit of 16.
             ResolveFar(Fp(sel, 10), 8, false, "buffer");
         },
         "8 bytes pass the selector's limit of 16 bytes"},
        {"count that wraps 32 bits",
         [] {
             WORD sel = AllocSelectorFor(buf, 16, true, 0);
             // In 32 bits, 8 + 0xFFFFFFFC wraps to 4, which would seem to fit within 16. The limit
             // check must not rely on that sum.
             ResolveFar(Fp(sel, 8), 0xFFFFFFFCu, false, "buffer");
         },
         "pass the selector's limit"},
        {"write through read-only",
         [] {
             WORD sel = AllocSelectorFor(buf, 16, false, 0);
             // MapSL takes the access from the pointer's type: BYTE without const asks for
             // writing, which this selector does not allow.
             MapSL(MAKELP<BYTE>(sel, 0), 4, "record");
         },
         "record .*: write through a read-only selector"},
        {"null with bytes", [] { MapSL(LPBYTE(), 2, "record"); }, "null far pointer used as record"},
        {"freed selector",
         [] {
             WORD sel = AllocSelectorFor(buf, 16, true, 0);
             FreeSelector(sel);
             ResolveFar(Fp(sel, 0), 1, false, "buffer");
         },
         "is not allocated"},
        {"code selector used as data",
         [] {
             auto fp = MakeProcInstance(ProcA, 0);
             ResolveFar(fp.raw, 1, false, "buffer");
         },
         "is a code selector, not data"},
        {"data selector called",
         [] {
             WORD sel = AllocSelectorFor(buf, 16, true, 0);
             ResolveProc(FarProc<SHORT(SHORT)>(Fp(sel, 1)), "callback");
         },
         "call through callback .*: selector .* is a data selector, not code"},
        {"bad proc signature",
         [] {
             auto fp = MakeProcInstance(ProcA, 0);
             ResolveProc(FarProc<LONG(LONG)>(fp.raw), "callback");
         },
         "the proc there has another signature"},
        {"no proc at the offset",
         [] {
             auto fp = MakeProcInstance(ProcA, 0);
             // Adding to raw moves the offset in the low word and keeps the selector, so the code
             // selector is found but no proc is entered at that place.
             ResolveProc(FarProc<SHORT(SHORT)>(fp.raw + 100), "callback");
         },
         "no proc at that offset"},
        {"string without NUL",
         [] {
             WORD sel = AllocSelectorFor(const_cast<char*>(noNul), 4, false, 0);
             MapSZ(MAKELP<const char>(sel, 0), "name");
         },
         "name .*: no terminating NUL within the selector's limit"},
        {"address in no region", [] { FarStaticRaw(buf, 4); }, "lies in no module segment or global block"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.run(), std::string("protection fault: .*") + c.message);
    }
}

TEST(FarPointer, ProcInstancesCallWithTheirSignature) {
    // Entering the proc under the test's owner lets FreeSelectorsOf release it below, after which
    // the far pointer faults although ProcA itself still exists.
    auto fp = MakeProcInstance(ProcA, kTestOwner);
    EXPECT_EQ(MakeProcInstance(ProcA, kTestOwner), fp);  // the same proc is not entered twice
    EXPECT_EQ(ResolveProc(fp)(42), 42);
    win16::FreeSelectorsOf(kTestOwner);
    EXPECT_DEATH(ResolveProc(fp), "is not allocated");
}

TEST(MapLS, TemporarySelectorsAreCountedAndReleased) {
    WIN16COUNTS before = GetWin16Counts();
    struct Rec {
        WORD a;
        DWORD b;
    } rec = {1, 2};
    auto fp = MapLS(&rec);
    EXPECT_EQ(GetWin16Counts().cTempSelectors, before.cTempSelectors + 1);
    EXPECT_EQ(MapSL(fp), &rec);
    // The limit is the full size of the struct, with the padding between a and b.
    EXPECT_EQ(GetSelectorLimit(fp.selector()), sizeof rec);
    UnMapLS(fp);
    EXPECT_EQ(GetWin16Counts().cTempSelectors, before.cTempSelectors);
    EXPECT_EQ(GetWin16Counts().cSelectors, before.cSelectors);

    // A const object gets a read-only selector.
    const Rec crec = {3, 4};
    auto cfp = MapLS(&crec);
    EXPECT_EQ(MapSL(cfp)->b, 4u);
    // FarCast changes only the C++ type. The selector stays read-only, so the attempt to write is
    // caught when the pointer is mapped.
    EXPECT_DEATH(MapSL(FarCast<Rec>(cfp)), "read-only");
    UnMapLS(cfp);

    // Inside a global block MapLS gives the block's own pointer, and UnMapLS
    // leaves it alone.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 64);
    BYTE* p = MapSL(FarCast<BYTE>(GlobalLock(h)), 64);
    auto inner = MapLS(p + 8, 4);
    EXPECT_EQ(inner.raw, GlobalLock(h).raw + 8);
    UnMapLS(inner);
    EXPECT_EQ(GetWin16Counts().cTempSelectors, before.cTempSelectors);
    // The pointer still resolves after UnMapLS because its selector belongs to the global block
    // and lives until GlobalFree.
    EXPECT_EQ(MapSL(inner, 4), p + 8);
    GlobalFree(h);
    EXPECT_EQ(GetWin16Counts().cSelectors, before.cSelectors);
}

class TiledRegion : public ::testing::Test {
protected:
    // Tiles begin every 32 KiB and may reach 64 KiB, so neighbours overlap. The size is 102412
    // bytes, and 102412 / 32768 rounded up gives 4; the last tile starts at 98304 and holds 4108
    // bytes.
    static constexpr DWORD kSize = 100 * 1024 + 12;  // four tiles, the last one short
    void SetUp() override {
        before_ = GetWin16Counts();
        // The vector gets its full size before it is registered, because growing it later could
        // move the bytes away from the registered address.
        data_.resize(kSize);
        RegisterTiledRegion(data_.data(), kSize, true, kTestOwner);
    }
    void TearDown() override {
        // Releases by owner, so a further region that a test registers under kTestOwner goes as
        // well.
        win16::FreeSelectorsOf(kTestOwner);
        EXPECT_EQ(GetWin16Counts().cSelectors, before_.cSelectors);
    }
    std::vector<BYTE> data_;
    WIN16COUNTS before_{};
};

TEST_F(TiledRegion, ObjectsAcrossATileBoundaryResolve) {
    EXPECT_EQ(GetWin16Counts().cSelectors, before_.cSelectors + 4);
    // An object that crosses 32 KiB lies wholly inside the first tile.
    BYTE* obj = data_.data() + 0x8000 - 10;
    LPVOID fp = FarStaticRaw(obj, 20);
    EXPECT_EQ(fp.offset(), 0x8000 - 10);
    EXPECT_EQ(MapSL(FarCast<BYTE>(fp), 20), obj);
    // One that crosses 64 KiB belongs to the second tile.
    obj = data_.data() + 0x10000 - 8;
    // The object runs from 65528 to 65544 and so leaves the first tile at 65536. In the second
    // tile, which starts at 32768, it lies at offset 32760 and fits.
    fp = FarStaticRaw(obj, 16);
    EXPECT_EQ(MapSL(FarCast<BYTE>(fp), 16), obj);
    // The last bytes of the region, in its short last tile.
    obj = data_.data() + kSize - 12;
    EXPECT_EQ(MapSL(FarCast<BYTE>(FarStaticRaw(obj, 12)), 12), obj);
    // One byte more than the 12 that are left would pass the end of the region.
    EXPECT_DEATH(FarStaticRaw(obj, 13), "lies in no module segment");
}

TEST_F(TiledRegion, RandomObjectsOfUpTo32KiBResolveToThemselves) {
    std::mt19937 rng(1234);
    for (int i = 0; i < 5000; ++i) {
        // An object of at most 32 KiB fits in the tile in whose first half it starts: the offset
        // there is at most 0x7FFF, and 0x7FFF + 0x8000 stays below 64 KiB. A larger object has no
        // such guarantee.
        DWORD size = std::uniform_int_distribution<DWORD>(1, 0x8000)(rng);
        DWORD off = std::uniform_int_distribution<DWORD>(0, kSize - size)(rng);
        LPVOID fp = FarStaticRaw(data_.data() + off, size);
        ASSERT_EQ(MapSL(FarCast<BYTE>(fp), size), data_.data() + off) << off << " " << size;
        ASSERT_LE(fp.offset() + size, GetSelectorLimit(fp.selector()));
    }
}

TEST(TiledRegions, FreedTilesAreUsedAgain) {
    // Far more tiles than the table holds at once, registered and freed in
    // turn, as a host does that loads and frees a module again and again.
    std::vector<BYTE> data(4 * 0x8000);
    DWORD before = GetWin16Counts().cSelectors;
    for (int i = 0; i < 5000; ++i) {
        RegisterTiledRegion(data.data(), (DWORD)data.size(), true, kTestOwner);
        // The same addresses come back in every round, so a tile left over from an earlier one
        // could be found here with a freed selector and fault.
        ASSERT_EQ(MapSL(FarCast<BYTE>(FarStaticRaw(data.data() + 0x10000, 4)), 4), data.data() + 0x10000);
        win16::FreeSelectorsOf(kTestOwner);
    }
    EXPECT_EQ(GetWin16Counts().cSelectors, before);
}

TEST_F(TiledRegion, ReadOnlyRegionRefusesWrites) {
    std::vector<BYTE> ro(256);
    RegisterTiledRegion(ro.data(), 256, false, kTestOwner);
    // The lookup finds the object whatever the access; whether it may be written is decided later
    // by MapSL, from the type of the far pointer.
    LPVOID fp = FarStaticRaw(ro.data() + 4, 4);
    EXPECT_EQ(MapSL(FarCast<const BYTE>(fp), 4), ro.data() + 4);
    EXPECT_DEATH(MapSL(FarCast<BYTE>(fp), 4), "write through a read-only selector");
}

}  // namespace
