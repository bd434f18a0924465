// The platform's count of failed transfers, which the host compares before
// and after a handler: every _lread or _lwrite that failed, came back short
// by an injected fault or wrote less than asked counts; a read that stops at
// the end of the file does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "win16/faults.h"
#include "win16/lfile.h"

namespace {

TEST(FailedTransfers, CountEveryFailureButTheEndOfTheFile) {
    qwtest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir / "work.dat";
    OFSTRUCT of{};
    LPOFSTRUCT lpOf = MapLS(&of);
    LPCSTR lpName = MapLS(path.c_str(), path.size() + 1);
    HFILE h = OpenFile(lpName, lpOf, OF_CREATE | OF_READWRITE);
    ASSERT_NE(h, HFILE_ERROR);
    std::vector<BYTE> buf(64, 7);
    LPVOID lpBuf = MapLS(buf.data(), buf.size());

    struct Step {
        const char* what;
        WIN16FAULT fault;  // FAULT_COUNT: none
        bool write;
        LONG pos;
        UINT cb;
        UINT result;
        DWORD counted;
    } steps[] = {
        {"a whole write", FAULT_COUNT, true, 0, 32, 32, 0},
        {"a read that stops at the end of the file", FAULT_COUNT, false, 16, 32, 16, 0},
        {"a read at the end of the file", FAULT_COUNT, false, 32, 8, 0, 0},
        {"a whole read", FAULT_COUNT, false, 0, 32, 32, 0},
        {"a failing read", FAULT_LREAD, false, 0, 32, (UINT)HFILE_ERROR, 1},
        {"a read made short", FAULT_LREAD_SHORT, false, 0, 32, 16, 1},
        {"a failing write", FAULT_LWRITE, true, 0, 32, (UINT)HFILE_ERROR, 1},
        {"a write made short", FAULT_LWRITE_SHORT, true, 0, 32, 16, 1},
        {"a write of no bytes (sets the size)", FAULT_COUNT, true, 32, 0, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const DWORD before = GetFailedTransfers();
        ASSERT_EQ(_llseek(h, s.pos, 0), s.pos);
        if (s.fault != FAULT_COUNT) ArmWin16Fault(s.fault, 1);
        UINT n = s.write ? _lwrite(h, LPCVOID(lpBuf.raw), s.cb) : _lread(h, lpBuf, s.cb);
        DisarmWin16Faults();
        EXPECT_EQ(n, s.result);
        EXPECT_EQ(GetFailedTransfers() - before, s.counted);
    }
    ASSERT_EQ(_lclose(h), 0);
    // A transfer on a handle that is not open (an unchecked reopen that
    // failed) is a failure too.
    const DWORD before = GetFailedTransfers();
    EXPECT_EQ(_lread(h, lpBuf, 8), (UINT)HFILE_ERROR);
    EXPECT_EQ(_lwrite(HFILE_ERROR, LPCVOID(lpBuf.raw), 8), (UINT)HFILE_ERROR);
    EXPECT_EQ(GetFailedTransfers() - before, 2u);
    UnMapLS(lpBuf);
    UnMapLS(lpName);
    UnMapLS(lpOf);
}

}  // namespace
