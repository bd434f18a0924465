// Files: OpenFile and its record, the _lread family, path limits, injected
// faults, and a randomised comparison with an in-memory model of the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "win16/faults.h"
#include "win16/lfile.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so an empty result alone does not show that
// the file exists.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteWhole(const std::string& path, const std::string& data) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the caller goes on. Existing contents are truncated.
    std::ofstream(path, std::ios::binary) << data;
}

// One record, of_, stays mapped through lpOf_ for the whole test, so what one OpenFile call writes
// there can feed a later reopen or delete. The helpers map their own buffers just for the length
// of a call. TearDown then compares the counts of open files and temporary selectors with the
// snapshot, which catches a forgotten _lclose or UnMapLS.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        before_ = GetWin16Counts();
        lpOf_ = MapLS(&of_);
    }
    void TearDown() override {
        // The snapshot was taken before lpOf_ was mapped, so this selector has to go before
        // cTempSelectors is compared.
        UnMapLS(lpOf_);
        DisarmWin16Faults();
        EXPECT_EQ(GetWin16Counts().cOpenFiles, before_.cOpenFiles);
        EXPECT_EQ(GetWin16Counts().cTempSelectors, before_.cTempSelectors);
    }
    // OpenFile with a native name (the record is of_).
    HFILE Open(const std::string& name, UINT style) {
        // The extra byte brings the terminating NUL inside the selector's limit.
        LPCSTR lp = MapLS(name.c_str(), name.size() + 1);
        HFILE h = OpenFile(lp, lpOf_, style);
        UnMapLS(lp);
        return h;
    }
    UINT Read(HFILE h, std::vector<BYTE>& buf, UINT cb) {
        // The buffer and its selector are exactly cb bytes long, so a read that stored more would
        // pass the limit. Bytes after the returned count are not part of the result.
        buf.resize(cb);
        LPVOID lp = MapLS(buf.data(), cb);
        UINT n = _lread(h, lp, cb);
        UnMapLS(lp);
        return n;
    }
    UINT Write(HFILE h, const std::string& data) {
        LPCVOID lp = MapLS(data.data(), data.size());
        UINT n = _lwrite(h, lp, (UINT)data.size());
        UnMapLS(lp);
        return n;
    }
    std::string Str(const std::vector<BYTE>& b, UINT n) {
        // A failed read becomes an empty string. Without this case the error value, taken as a
        // count, would run past the end of the vector.
        return std::string(b.begin(), b.begin() + (n == (UINT)HFILE_ERROR ? 0 : n));
    }

    qwtest::TempDir dir_;
    OFSTRUCT of_{};
    LPOFSTRUCT lpOf_;
    WIN16COUNTS before_{};
};

TEST_F(Files, CreateWriteSeekReadReopenDelete) {
    std::string path = dir_ / "work.dat";
    HFILE h = Open(path, OF_CREATE | OF_READWRITE);
    ASSERT_GE(h, 5);
    // The record is 136 bytes: 128 for the path and 8 for the fields in front of it.
    EXPECT_EQ(of_.cBytes, 136);
    EXPECT_EQ(of_.nErrCode, 0);
    EXPECT_STREQ(of_.szPathName, path.c_str());
    EXPECT_EQ(GetWin16Counts().cOpenFiles, before_.cOpenFiles + 1);

    EXPECT_EQ(Write(h, "0123456789"), 10u);
    EXPECT_EQ(_llseek(h, 0, 1), 10);
    EXPECT_EQ(_llseek(h, 3, 0), 3);
    std::vector<BYTE> buf;
    // Str takes buf by reference, so it sees the resized and filled vector whichever argument is
    // evaluated first.
    EXPECT_EQ(Str(buf, Read(h, buf, 4)), "3456");
    // Origin 2 counts from the end: 10 - 2 = 8, which leaves "89" to read.
    EXPECT_EQ(_llseek(h, -2, 2), 8);
    EXPECT_EQ(Str(buf, Read(h, buf, 100)), "89");  // short at the end of the file
    EXPECT_EQ(Read(h, buf, 100), 0u);
    EXPECT_EQ(_lclose(h), 0);
    EXPECT_EQ(_lclose(h), HFILE_ERROR);

    // Reopen from the record alone: the name argument is not looked at.
    HFILE r = OpenFile(LPCSTR(), lpOf_, OF_REOPEN | OF_READWRITE);
    ASSERT_GE(r, 5);
    EXPECT_EQ(Str(buf, Read(r, buf, 3)), "012");
    // The read left the position at 3, so "ab" replaces the bytes 3 and 4 and the rest of the file
    // stays.
    EXPECT_EQ(Write(r, "ab"), 2u);
    EXPECT_EQ(_lclose(r), 0);
    EXPECT_EQ(ReadWhole(path), "012ab56789");

    // Create again truncates.
    h = Open(path, OF_CREATE | OF_READWRITE);
    ASSERT_GE(h, 5);
    EXPECT_EQ(_llseek(h, 0, 2), 0);
    _lclose(h);

    // Delete by the record's own path (the name lies inside the record).
    LPCSTR own(lpOf_.raw + (DWORD)offsetof(OFSTRUCT, szPathName));
    // The name and the record share memory here, so OpenFile must take the name before it rewrites
    // the record. The check on szPathName below shows that the path survives.
    EXPECT_GE(OpenFile(own, lpOf_, OF_DELETE), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_STREQ(of_.szPathName, path.c_str());
    // The path in the record is still good, so the second delete fails on the absent file and not
    // on a bad name.
    EXPECT_EQ(OpenFile(own, lpOf_, OF_DELETE), HFILE_ERROR);
    EXPECT_EQ(of_.nErrCode, OFERR_NOT_FOUND);
}

// A file with a header of the host's: every handle shows the bytes after it,
// from position 0 to the end; a 0-byte write cuts the file at the position.
TEST_F(Files, FileBaseHidesTheHeader) {
    std::string path = dir_ / "based.dat";
    HFILE h = Open(path, OF_CREATE | OF_READWRITE);
    ASSERT_GE(h, 5);
    EXPECT_EQ(Write(h, "HEADER0123456789"), 16u);
    _lclose(h);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The base belongs to the device and inode, not to a path or handle. It is 6, the length of
    // "HEADER", and is set after the 16 bytes were written from the real start of the file.
    SetFileBase(st.st_dev, st.st_ino, 6);

    h = OpenFile(LPCSTR(), lpOf_, OF_REOPEN | OF_READWRITE);
    ASSERT_GE(h, 5);
    std::vector<BYTE> buf;
    EXPECT_EQ(Str(buf, Read(h, buf, 3)), "012");
    // The visible size is 16 - 6 = 10.
    EXPECT_EQ(_llseek(h, 0, 2), 10);
    EXPECT_EQ(_llseek(h, -4, 1), 6);
    // From position 6 this would be byte 5 of the native file, a valid offset there but inside the
    // header, so the refusal has to come from the base.
    EXPECT_EQ(_llseek(h, -7, 1), -1) << "no position in front of the data";
    EXPECT_EQ(_llseek(h, 0, 1), 6) << "a refused seek does not move";
    EXPECT_EQ(_llseek(h, 2, 0), 2);
    EXPECT_EQ(Write(h, "ab"), 2u);
    // The write at 2 left the position at 4, so the cut keeps 4 visible bytes, 10 with the header.
    EXPECT_EQ(Write(h, ""), 0u);
    EXPECT_EQ(_llseek(h, 0, 2), 4);
    _lclose(h);
    EXPECT_EQ(ReadWhole(path), "HEADER01ab");

    // With the base back at 0 a new handle shows the header again. Resetting also matters because
    // the setting is keyed by inode, and a file system may give that number to a later file.
    SetFileBase(st.st_dev, st.st_ino, 0);
    h = OpenFile(LPCSTR(), lpOf_, OF_REOPEN | OF_READ);
    EXPECT_EQ(Str(buf, Read(h, buf, 6)), "HEADER");
    _lclose(h);
}

TEST_F(Files, AccessModesAreKept) {
    std::string path = dir_ / "ro.dat";
    WriteWhole(path, "abc");
    HFILE h = Open(path, OF_READ);
    ASSERT_GE(h, 5);
    EXPECT_EQ(Write(h, "x"), (UINT)HFILE_ERROR);
    std::vector<BYTE> buf;
    // The refused write did not move the position, so the read still starts at the first byte.
    EXPECT_EQ(Str(buf, Read(h, buf, 3)), "abc");
    _lclose(h);

    h = Open(path, OF_WRITE);
    ASSERT_GE(h, 5);
    EXPECT_EQ(Read(h, buf, 1), (UINT)HFILE_ERROR);
    // The refused read left the position at 0, so "X" replaces the "a".
    EXPECT_EQ(Write(h, "X"), 1u);
    _lclose(h);
    EXPECT_EQ(ReadWhole(path), "Xbc");  // OF_WRITE does not truncate
}

TEST_F(Files, ExistAndParseLeaveNoHandleOpen) {
    std::string path = dir_ / "here.dat";
    WriteWhole(path, "x");
    // The result only says that the file exists. It is not a handle to close, as the count of open
    // files at the end confirms.
    EXPECT_GE(Open(path, OF_EXIST), 0);
    EXPECT_STREQ(of_.szPathName, path.c_str());
    EXPECT_EQ(Open(dir_ / "missing.dat", OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(of_.nErrCode, OFERR_NOT_FOUND);
    // Parsing fills in the path and returns 0 without needing the file to exist.
    EXPECT_EQ(Open(dir_ / "new.dat", OF_PARSE), 0);
    EXPECT_STREQ(of_.szPathName, (dir_ / "new.dat").c_str());
    EXPECT_FALSE(fs::exists(dir_ / "new.dat"));
    EXPECT_EQ(GetWin16Counts().cOpenFiles, before_.cOpenFiles);
}

TEST_F(Files, FailuresLeaveTheirErrorCode) {
    struct Case {
        std::string name;
        UINT style;
        WORD err;
    };
    std::string sub = dir_ / "sub";
    fs::create_directory(sub);
    std::string fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Case cases[] = {
        {dir_ / "missing.dat", OF_READ, OFERR_NOT_FOUND},
        {dir_ / "nodir/x.dat", OF_READ, OFERR_PATH_NOT_FOUND},
        {dir_ / "nodir/x.dat", OF_CREATE | OF_READWRITE, OFERR_PATH_NOT_FOUND},
        {sub, OF_READ, OFERR_ACCESS_DENIED},  // a directory is no file
        {sub, OF_DELETE, OFERR_ACCESS_DENIED},
        {fifo, OF_READ, OFERR_ACCESS_DENIED},  // refused, and the open does not wait for a writer
        {dir_ / "x.dat", OF_CREATE | 3, OFERR_ACCESS_DENIED},  // no such access mode
        {"", OF_READ, OFERR_BAD_PATH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.style));
        // Clearing the code first keeps the previous case's error from passing for this one.
        of_.nErrCode = 0;
        EXPECT_EQ(Open(c.name, c.style), HFILE_ERROR);
        EXPECT_EQ(of_.nErrCode, c.err);
        EXPECT_EQ(of_.cBytes, 136);
    }
    // The OF_DELETE case above must not have removed the directory.
    EXPECT_TRUE(fs::is_directory(sub));
    // A null name ends in the same error as the empty name in the table, without a fault.
    EXPECT_EQ(OpenFile(LPCSTR(), lpOf_, OF_READ), HFILE_ERROR);
    EXPECT_EQ(of_.nErrCode, OFERR_BAD_PATH);
}

TEST_F(Files, PathsThatDoNotFitTheRecordAreRefused) {
    // The full path with its NUL must fit the record's 128 bytes.
    std::string base = dir_.path().string() + "/";
    // The lengths leave out the NUL: 127 needs 128 bytes and still fits, 128 needs 129 and does
    // not. The subtraction requires the temporary directory's path to be shorter than the smallest
    // total.
    for (size_t total : {126u, 127u, 128u, 129u, 260u}) {
        SCOPED_TRACE(total);
        std::string path = base + std::string(total - base.size(), 'p');
        // The marker shows whether a refused open touched the path field.
        std::strcpy(of_.szPathName, "previous");
        HFILE h = Open(path, OF_CREATE | OF_READWRITE);
        if (total < OFS_MAXPATHNAME) {
            ASSERT_GE(h, 5);
            EXPECT_EQ(std::string(of_.szPathName), path);
            _lclose(h);
        } else {
            EXPECT_EQ(h, HFILE_ERROR);
            EXPECT_EQ(of_.nErrCode, OFERR_BAD_PATH);
            EXPECT_STREQ(of_.szPathName, "previous");  // not truncated into the record
            EXPECT_FALSE(fs::exists(path));
        }
    }

    // A short relative name whose full form is too long: a directory of 110
    // bytes, whatever the temporary directory's length.
    const long n = 110 - (long)dir_.path().string().size() - 1;
    if (n < 1) GTEST_SKIP() << "temporary directory too deep already";
    // With a temporary directory of 20 bytes, n is 89 and the new path has 20 + 1 + 89 = 110
    // bytes.
    std::string deep = dir_.path().string() + "/" + std::string((size_t)n, 'd');
    fs::create_directory(deep);
    fs::path cwd = fs::current_path();
    fs::current_path(deep);
    // The name has 30 characters, but the full path would have 110 + 1 + 30 = 141, so the length
    // check must work on the full form. "rel.dat" below gives 118 and fits.
    EXPECT_EQ(Open("a_name_of_thirty_characters.xx", OF_CREATE | OF_READWRITE), HFILE_ERROR);
    EXPECT_EQ(of_.nErrCode, OFERR_BAD_PATH);
    HFILE h = Open("rel.dat", OF_CREATE | OF_READWRITE);
    // The working directory is restored before the assertion, because a failed ASSERT returns at
    // once and would leave later tests in the wrong directory.
    fs::current_path(cwd);
    ASSERT_GE(h, 5);
    EXPECT_EQ(std::string(of_.szPathName), deep + "/rel.dat");  // the full path
    _lclose(h);

    // A record whose path has no NUL cannot be reopened.
    std::memset(of_.szPathName, 'x', sizeof of_.szPathName);
    EXPECT_EQ(OpenFile(LPCSTR(), lpOf_, OF_REOPEN | OF_READ), HFILE_ERROR);
    EXPECT_EQ(of_.nErrCode, OFERR_BAD_PATH);
}

TEST_F(Files, InvalidHandlesAndSeeks) {
    std::vector<BYTE> buf;
    // These lie below the first handle, inside the range but not open, and above the range. 0 and
    // 1 are normally open descriptors of the process, so a handle must not be passed on as a
    // descriptor number.
    for (HFILE h : {HFILE(-1), HFILE(0), HFILE(1), HFILE(4), HFILE(99), HFILE(5000)}) {
        EXPECT_EQ(Read(h, buf, 4), (UINT)HFILE_ERROR);
        EXPECT_EQ(Write(h, "ab"), (UINT)HFILE_ERROR);
        EXPECT_EQ(_llseek(h, 0, 0), -1);
        EXPECT_EQ(_lclose(h), HFILE_ERROR);
    }
    HFILE h = Open(dir_ / "s.dat", OF_CREATE | OF_READWRITE);
    Write(h, "abcd");
    EXPECT_EQ(_llseek(h, 0, 3), -1);   // no such origin
    // The file has 4 bytes, so 4 - 5 gives -1.
    EXPECT_EQ(_llseek(h, -5, 2), -1);  // before the start
    EXPECT_EQ(_llseek(h, 0, 1), 4);    // the position is kept
    _lclose(h);
}

TEST_F(Files, WriteOfNoBytesSetsTheSizeToThePosition) {
    std::string path = dir_ / "t.dat";
    HFILE h = Open(path, OF_CREATE | OF_READWRITE);
    Write(h, "0123456789");
    _llseek(h, 4, 0);
    // A null buffer is accepted because a count of 0 transfers nothing.
    EXPECT_EQ(_lwrite(h, LPCVOID(), 0), 0u);
    EXPECT_EQ(ReadWhole(path), "0123");
    _llseek(h, 6, 0);  // extends with zeros
    EXPECT_EQ(_lwrite(h, LPCVOID(), 0), 0u);
    // The explicit length is needed: built from the literal alone, the string would stop at the
    // first NUL, after 4 characters.
    EXPECT_EQ(ReadWhole(path), std::string("0123\0\0", 6));
    _lclose(h);
}

TEST_F(Files, InjectedFaults) {
    std::string path = dir_ / "f.dat";
    WriteWhole(path, "0123456789");
    std::vector<BYTE> buf;

    ArmWin16Fault(FAULT_OPENFILE, 2);
    HFILE a = Open(path, OF_READ);
    HFILE b = Open(path, OF_READ);
    EXPECT_GE(a, 5);
    EXPECT_EQ(b, HFILE_ERROR);
    EXPECT_NE(of_.nErrCode, 0);
    _lclose(a);

    // The armed second call has passed, so this third open succeeds.
    HFILE h = Open(path, OF_READWRITE);
    ArmWin16Fault(FAULT_LREAD, 1);
    EXPECT_EQ(Read(h, buf, 4), (UINT)HFILE_ERROR);
    EXPECT_EQ(_llseek(h, 0, 1), 0);  // nothing was read
    // The first read is complete and the second delivers 2 of its 4 bytes, which leaves the
    // position at 4 + 2 = 6.
    ArmWin16Fault(FAULT_LREAD_SHORT, 2);
    EXPECT_EQ(Str(buf, Read(h, buf, 4)), "0123");
    EXPECT_EQ(Str(buf, Read(h, buf, 4)), "45");  // half, and the position follows
    EXPECT_EQ(_llseek(h, 0, 1), 6);
    EXPECT_EQ(Win16FaultCalls(FAULT_LREAD_SHORT), 2u);

    _llseek(h, 0, 0);
    ArmWin16Fault(FAULT_LWRITE, 1);
    EXPECT_EQ(Write(h, "ABCD"), (UINT)HFILE_ERROR);
    EXPECT_EQ(ReadWhole(path), "0123456789");
    // The failed write moved nothing, so the short one starts at 0 and stores 2 of its 4 bytes,
    // "AB".
    ArmWin16Fault(FAULT_LWRITE_SHORT, 1);
    EXPECT_EQ(Write(h, "ABCD"), 2u);
    EXPECT_EQ(ReadWhole(path), "AB23456789");
    _lclose(h);

    // Every call counts, also those with an invalid handle.
    ArmWin16Fault(FAULT_LREAD, 3);
    Read(HFILE(99), buf, 1);
    // Several reads ran after this fault was first armed, so a count of 1 shows that arming starts
    // the count afresh.
    EXPECT_EQ(Win16FaultCalls(FAULT_LREAD), 1u);
}

TEST_F(Files, HandlesAreDistinctSmallNumbersAndCloseOnExec) {
    std::string path = dir_ / "h.dat";
    std::vector<HFILE> handles;
    // The handles share one path so that the descriptor scan below can recognise them by their
    // link target. They stay open together to reach the limit, and the next open is the one that
    // fails.
    for (int i = 0; i < 250; ++i) {
        HFILE h = Open(path, OF_CREATE | OF_READWRITE);
        ASSERT_GE(h, 5) << i;
        ASSERT_LT(h, 256);
        handles.push_back(h);
    }
    std::sort(handles.begin(), handles.end());
    // Sorting puts equal handles side by side, so one pass over neighbours finds a duplicate.
    EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());
    EXPECT_EQ(Open(path, OF_READ), HFILE_ERROR);
    EXPECT_EQ(of_.nErrCode, OFERR_TOO_MANY_OPEN);
    EXPECT_EQ(GetWin16Counts().cOpenFiles, before_.cOpenFiles + 250);

    // Every descriptor behind them is close-on-exec.
    int checked = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // A link that cannot be read gives an empty path and is skipped instead of throwing.
        if (fs::read_symlink(entry.path(), ec) != path) continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key, flags;
        // The file is a run of key and value pairs. The loop stops with the value after "flags:"
        // still in flags, and that value is octal, hence the base 8 below.
        while (info >> key >> flags)
            if (key == "flags:") break;
        EXPECT_TRUE(std::stoul(flags, nullptr, 8) & O_CLOEXEC);
        ++checked;
    }
    // The count proves that the scan found the descriptors; without it, a scan matching nothing
    // would pass.
    EXPECT_EQ(checked, 250);
    for (HFILE h : handles) EXPECT_EQ(_lclose(h), 0);
}

TEST_F(Files, BuffersAreResolvedWithTheirByteCount) {
    std::string path = dir_ / "b.dat";
    WriteWhole(path, std::string(64, 'z'));
    HFILE h = Open(path, OF_READWRITE);
    ASSERT_GE(h, 5);
    BYTE small[16];
    LPVOID lp = MapLS(small, sizeof small);
    EXPECT_DEATH(_lread(h, lp, 17), "_lread buffer .*: 17 bytes pass the selector's limit of 16 bytes");
    // Moving 8 bytes in leaves 8 of the 16, so 9 is one too many. The limit counts from the start
    // of the selector, not from the pointer.
    EXPECT_DEATH(_lwrite(h, LPCVOID(lp.raw + 8), 9), "_lwrite buffer .*: 9 bytes pass the selector's limit");
    const BYTE ro[4] = {};
    LPCVOID lpro = MapLS(ro, 4);
    // Going through raw drops the const from the pointer's type, so the refusal comes from the
    // selector's own access right at run time.
    EXPECT_DEATH(_lread(h, LPVOID(lpro.raw), 4), "write through a read-only selector");
    EXPECT_EQ(_lwrite(h, lpro, 4), 4u);  // reading from it is fine
    UnMapLS(lp);
    UnMapLS(lpro);
    _lclose(h);
}

// Random reads, writes, seeks and truncations, each checked against a model
// of the file kept in memory.
TEST_F(Files, RandomOperationsMatchAnInMemoryModel) {
    // The fixed seed makes a failing step repeatable with the same library.
    std::mt19937 rng(77);
    std::string path = dir_ / "r.dat";
    HFILE h = Open(path, OF_CREATE | OF_READWRITE);
    ASSERT_GE(h, 5);
    std::string model;
    size_t pos = 0;
    auto pick = [&](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
    std::vector<BYTE> buf;
    for (int step = 0; step < 3000; ++step) {
        switch (pick(0, 9)) {
            case 0:
            case 1:
            case 2: {  // write
                std::string data(pick(1, 700), '\0');
                for (char& c : data) c = (char)pick(0, 255);
                ASSERT_EQ(Write(h, data), data.size());
                // A seek past the end does not grow the file, but a write there does and fills the
                // gap with zeros. The model must therefore grow here and not at the seek.
                if (model.size() < pos) model.resize(pos, '\0');
                // The count is cut to what exists, and replace inserts the rest: with 10 bytes,
                // position 8 and 5 bytes of data, 2 are replaced and the size becomes 13.
                model.replace(pos, std::min(data.size(), model.size() - pos), data);
                pos += data.size();
                break;
            }
            case 3:
            case 4:
            case 5: {  // read
                UINT cb = (UINT)pick(0, 700);
                UINT n = Read(h, buf, cb);
                size_t expect = pos >= model.size() ? 0 : std::min<size_t>(cb, model.size() - pos);
                ASSERT_EQ(n, expect) << step;
                // substr throws when its start lies past the end, which a seek can bring about, so
                // the start is clamped.
                ASSERT_EQ(Str(buf, n), model.substr(std::min(pos, model.size()), expect)) << step;
                pos += n;
                break;
            }
            case 6:
            case 7:
            case 8: {  // seek from one of the three origins
                SHORT origin = (SHORT)pick(0, 2);
                size_t target = pick(0, model.size() + 100);
                // The same target is reached from each origin. At position 50 in 200 bytes, target
                // 20 is offset 20, -30 or -180.
                LONG off = origin == 0   ? (LONG)target
                           : origin == 1 ? (LONG)target - (LONG)pos
                                         : (LONG)target - (LONG)model.size();
                ASSERT_EQ(_llseek(h, off, origin), (LONG)target);
                pos = target;
                break;
            }
            default:  // truncate or extend at the position
                // About one step in 40 resizes the file, so it has room to grow between cuts.
                if (pick(0, 3) == 0) {
                    ASSERT_EQ(_lwrite(h, LPCVOID(), 0), 0u);
                    model.resize(pos, '\0');
                }
        }
    }
    _lclose(h);
    EXPECT_EQ(ReadWhole(path), model);
}

}  // namespace
