// Global memory blocks: handles, selectors, zero fill, limits and injected
// allocation faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "win16/faults.h"
#include "win16/globalmem.h"

namespace {

// Each test starts from a snapshot of the Win16 counters, and TearDown expects the same block and
// selector counts at the end. A test that leaves a block or selector behind therefore fails even
// when its own checks pass.
class GlobalMem : public ::testing::Test {
protected:
    void SetUp() override { before_ = GetWin16Counts(); }
    void TearDown() override {
        // An armed fault would otherwise carry over into the next test.
        DisarmWin16Faults();
        WIN16COUNTS now = GetWin16Counts();
        EXPECT_EQ(now.cGlobalBlocks, before_.cGlobalBlocks);
        EXPECT_EQ(now.cSelectors, before_.cSelectors);
    }
    WIN16COUNTS before_{};
};

TEST_F(GlobalMem, HandleIsFoundFromAFarPointersSelector) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 1000);
    ASSERT_NE(h, 0);
    EXPECT_EQ(GetWin16Counts().cGlobalBlocks, before_.cGlobalBlocks + 1);
    LPVOID p = GlobalLock(h);
    ASSERT_TRUE(p);
    EXPECT_EQ(p.offset(), 0);
    EXPECT_EQ(GlobalLock(h), p);  // the same pointer on every lock
    DWORD gh = GlobalHandle(p.selector());
    EXPECT_EQ(LOWORD(gh), h);
    EXPECT_EQ(HIWORD(gh), p.selector());
    EXPECT_EQ(GlobalSize(h), 1000u);
    EXPECT_EQ(GetSelectorLimit(p.selector()), 1000u);

    // A far pointer to static data inside the block is the block's pointer.
    BYTE* native = MapSL(FarCast<BYTE>(p), 1000);
    // The block starts at offset 0, so adding 100 to the raw value moves the offset without
    // touching the selector.
    EXPECT_EQ(FarStaticRaw(native + 100, 10).raw, p.raw + 100);

    // Selectors that are not global blocks have no handle.
    BYTE buf[8];
    WORD other = AllocSelectorFor(buf, sizeof buf, true, 0);
    EXPECT_EQ(GlobalHandle(other), 0u);
    FreeSelector(other);
    EXPECT_EQ(GlobalHandle(0), 0u);

    // One unlock follows two locks, and the free below still succeeds: it does not wait for a lock
    // count of zero.
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), 0);
    // After the free, p serves only as a source of the old selector number and is not mapped
    // again.
    EXPECT_EQ(GlobalHandle(p.selector()), 0u);
    EXPECT_EQ(GlobalFree(h), h);  // a second free is refused
    EXPECT_FALSE(GlobalLock(h));
}

TEST_F(GlobalMem, ZeroInitClearsReusedMemory) {
    for (DWORD size : {16u, 4096u, 65536u}) {
        HGLOBAL dirty = GlobalAlloc(GMEM_MOVEABLE, size);
        ASSERT_NE(dirty, 0);
        // The 0xAA fill makes leftovers visible if the next allocation gets the same memory back.
        std::memset(MapSL(FarCast<BYTE>(GlobalLock(dirty)), size), 0xAA, size);
        GlobalFree(dirty);
        HGLOBAL h = GlobalAlloc(GHND, size);
        ASSERT_NE(h, 0);
        const BYTE* p = MapSL(FarCast<const BYTE>(GlobalLock(h)), size);
        EXPECT_TRUE(std::all_of(p, p + size, [](BYTE b) { return b == 0; })) << size;
        GlobalFree(h);
    }
}

TEST_F(GlobalMem, SizesOutsideOneSegmentAreRefused) {
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0), 0);
    // 65536 bytes use the offsets 0 to 0xFFFF, so one byte more could not be reached with a 16-bit
    // offset.
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 65537), 0);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 65536);
    ASSERT_NE(h, 0);
    EXPECT_EQ(GlobalSize(h), 65536u);
    GlobalFree(h);
}

TEST_F(GlobalMem, InjectedFaultFailsExactlyTheArmedCall) {
    // The count is relative to arming: call 2 fails, call 3 succeeds again, and the counter runs
    // on to 3.
    ArmWin16Fault(FAULT_GLOBALALLOC, 2);
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 10);
    HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 10);
    HGLOBAL c = GlobalAlloc(GMEM_MOVEABLE, 10);
    EXPECT_NE(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_NE(c, 0);
    EXPECT_EQ(Win16FaultCalls(FAULT_GLOBALALLOC), 3u);
    GlobalFree(a);
    GlobalFree(c);
}

TEST_F(GlobalMem, UseAfterFreeIsAProtectionFault) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 32);
    LPVOID p = GlobalLock(h);
    GlobalFree(h);
    // The death check runs in a child process, so this process survives for TearDown. The name
    // passed to MapSL opens the expected message.
    EXPECT_DEATH(MapSL(FarCast<BYTE>(p), 1, "work buffer"), "work buffer .*: selector .* is not allocated");
}

}  // namespace
