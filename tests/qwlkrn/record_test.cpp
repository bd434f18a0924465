// The document record, the work directory and the cleanup registry.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qwlkrn/cleanup.h"
#include "qwlkrn/trace.h"
#include "qwlkrn/workdir.h"
#include "support.h"
#include "win16/globalmem.h"

namespace fs = std::filesystem;
using namespace qwtest;

namespace {

// Reads the raw bytes back as 16-bit values in the machine's own byte order, with no header
// skipped, so an equal result means the samples start at the file's first byte. The division
// rounds down, so an odd last byte does not show in the result, and a file that cannot be opened
// gives an empty vector.
std::vector<int16_t> FileValues(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> v(bytes.size() / 2);
    std::memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
}

// Six values over two channels make three frames, hence a length of 3 and a selection from 0 to 2:
// lSelEnd is the index of the last selected frame, not one past it. A stereo document starts with
// channel selection 2, a mono one with 0.
TEST(DocumentRecord, NamedFieldsDescribeTheDocumentAndItsWorkingFile) {
    std::vector<int16_t> data = {1, -1, 2, -2, 3, -3};
    auto doc = MakeDoc(2, data, 4096);
    ASSERT_TRUE(doc);
    const SOUNDDOC& r = doc->Rec();
    // The unary plus hands the macros a plain copy of the value instead of a reference into the
    // record; on the character arrays further down it gives a pointer to the text.
    EXPECT_EQ(+r.hwndDoc, 0);
    EXPECT_EQ(+r.dwSamplesPerSec, 44100u);
    EXPECT_EQ(+r.nChannels, 2);
    EXPECT_EQ(+r.wBitsPerSample, 16);
    EXPECT_EQ(+r.wDataBits, 16);
    EXPECT_EQ(+r.lLength, 3);
    EXPECT_EQ(+r.lCursor, 0);
    EXPECT_EQ(+r.wChannelSel, 2);
    EXPECT_EQ(+r.lSelStart, 0);
    EXPECT_EQ(+r.lSelEnd, 2);
    EXPECT_EQ(+r.dwChanges, 0u);
    EXPECT_EQ(+r.bDocFlags, 0);
    EXPECT_EQ(+r.wCacheState, 0);
    EXPECT_STREQ(+r.szWorkPath, doc->WorkFilePath().c_str());
    // In the Windows OFSTRUCT, cBytes holds the structure's own length: 8 bytes of leading fields
    // and the 128 bytes of szPathName.
    EXPECT_EQ(+r.ofWork.cBytes, 136);
    EXPECT_EQ(+r.ofWork.fFixedDisk, 1);
    EXPECT_STREQ(+r.ofWork.szPathName, doc->WorkFilePath().c_str());
    EXPECT_EQ(+r.cbIoBuffer, 4096);
    // The selector's limit has to agree with cbIoBuffer, so that the size the record announces is
    // the size that can be addressed.
    EXPECT_EQ(GetSelectorLimit(r.lpIoBuffer.selector()), 4096u);
    EXPECT_NE(GlobalHandle(r.lpIoBuffer.selector()), 0u);
    // The record is a 2048-byte global block whose selector names the document.
    EXPECT_EQ(GetSelectorLimit(doc->FarDoc().selector()), qw::kDocRecordBytes);
    EXPECT_EQ(GetSelectorTag(doc->FarDoc().selector()).dwKind, qw::kDocumentTag);
    EXPECT_TRUE(doc->HostBytesIntact());

    // The working file holds the frames and nothing else.
    EXPECT_EQ(FileValues(doc->WorkFilePath()), data);
    struct stat st;
    ASSERT_EQ(stat(doc->WorkDirPath().c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: the owner has
    // full access, group and others have none.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto mono = MakeDoc(1, {5, 6});
    EXPECT_EQ(+mono->Rec().wChannelSel, 0);
}

TEST(DocumentRecord, EveryHostByteIsCheckedForTheHostPattern) {
    auto doc = MakeDoc(1, {1, 2, 3});
    BYTE* p = reinterpret_cast<BYTE*>(&doc->Rec());
    // The path's start plus its length is the offset of the terminating zero, so pathEnd + 1 below
    // is the first byte behind the terminator, still inside the szWorkPath field.
    const size_t pathEnd = offsetof(SOUNDDOC, szWorkPath) + doc->WorkFilePath().string().size();
    // One byte from each host range, the path's tail and the data after the record.
    for (size_t off : {size_t(0), size_t(5), size_t(31), size_t(40), size_t(100), size_t(200), size_t(336),
                       size_t(400), pathEnd + 1, size_t(1649), size_t(1800), size_t(1935), size_t(1940),
                       size_t(2047)}) {
        // The byte is put back after its check, so that in the next round only the next byte can
        // be the cause of a failure, and the final check starts from an intact record.
        BYTE saved = p[off];
        ASSERT_NE(saved, 0) << off;
        p[off] ^= 0xFF;
        EXPECT_FALSE(doc->HostBytesIntact()) << "offset " << off;
        p[off] = saved;
    }
    // Named fields are the plug-in's to write.
    doc->Rec().dwChanges = 7;
    doc->Rec().wCacheState = 0;
    doc->Rec().lSelEnd = 0;
    EXPECT_TRUE(doc->HostBytesIntact());
}

// Sizes are rounded down to a multiple of four, but never below 4: 1001 becomes 1000, while 0 and
// 3 are raised to 4. The largest WORD, 65535, ends at 65532, and the selector's limit follows the
// adjusted size, not the one asked for.
TEST(DocumentRecord, IoBufferSizeIsAMultipleOfFourWithinItsRange) {
    struct {
        WORD asked, got;
    } cases[] = {{0, 4}, {3, 4}, {5, 4}, {1001, 1000}, {32768, 32768}, {65534, 65532}, {65535, 65532}};
    for (auto c : cases) {
        auto doc = MakeDoc(1, {0}, c.asked);
        EXPECT_EQ(+doc->Rec().cbIoBuffer, c.got) << c.asked;
        EXPECT_EQ(GetSelectorLimit(doc->Rec().lpIoBuffer.selector()), c.got);
    }
}

// A refusal comes back as an empty pointer with the reason in error. Three samples on two channels
// would be one and a half frames, so the second request fails although its channel count and
// sample width are accepted elsewhere.
TEST(DocumentRecord, CreateRefusesWhatItCannotHold) {
    qw::HostOptions opt;
    std::string error;
    std::vector<int16_t> three = {1, 2, 3};
    EXPECT_FALSE(qw::Document::Create(8000, 3, 16, three, opt, error));
    EXPECT_NE(error.find("3 channels"), std::string::npos);
    EXPECT_FALSE(qw::Document::Create(8000, 2, 16, three, opt, error));  // not whole frames
    EXPECT_FALSE(qw::Document::Create(8000, 1, 24, three, opt, error));
}

// The hundred-letter directory leaves too little room for the working file's path, which must fit
// the 128 bytes of szPathName. The root must be empty afterwards, so a refused Create may not
// leave a work directory behind.
TEST(WorkDir, TooDeepATempRootIsRefusedAndLeavesNothing) {
    fs::path root = fs::temp_directory_path() / ("qwkrn-deep-" + std::to_string(getpid()));
    fs::path deep = root / std::string(100, 'd');
    fs::create_directories(deep);
    qw::HostOptions opt;
    opt.tempRoot = deep;
    std::string error;
    std::vector<int16_t> one = {0};
    EXPECT_FALSE(qw::Document::Create(8000, 1, 16, one, opt, error));
    EXPECT_NE(error.find("128"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(deep));
    fs::remove_all(root);
}

TEST(WorkDir, GoesWithTheDocumentAndWithRunCleanup) {
    fs::path dir;
    {
        auto doc = MakeDoc(1, {1, 2});
        dir = doc->WorkDirPath();
        // A file that the document did not create itself; the directory can only go if its whole
        // contents are removed with it.
        std::ofstream(dir / "QUILLWRK.TMP") << "plug-in work file";
        EXPECT_TRUE(fs::exists(dir));
    }
    EXPECT_FALSE(fs::exists(dir));

    auto doc = MakeDoc(1, {1, 2});
    dir = doc->WorkDirPath();
    std::ofstream(dir / "extra") << "x";
    // Here the document is still alive while its directory is taken away, so its destructor at the
    // end of the test has to cope with a directory that is already gone.
    qw::RunCleanup();
    EXPECT_FALSE(fs::exists(dir));
}

// Directories made for outputs: RunCleanup removes the empty ones, inner
// before outer whatever the order they were registered in, and keeps one
// that holds a file.
TEST(WorkDir, RunCleanupRemovesOnlyEmptyOutputDirs) {
    const fs::path root = fs::temp_directory_path() / ("qwkrn-outdirs-" + std::to_string(getpid()));
    fs::create_directories(root / "a" / "b");
    fs::create_directories(root / "kept");
    std::ofstream(root / "kept" / "out.wav") << "an output";
    // The outer directory is registered before the inner one on purpose. Removed in that order,
    // "a" would still contain "b" when its turn came and would stay, so its absence below proves
    // that "b" went first. The root is not registered and is removed by hand.
    for (const fs::path& d : {root / "a", root / "a" / "b", root / "kept"})
        EXPECT_GE(qw::RegisterCleanupEmptyDir(d.c_str()), 0);
    qw::RunCleanup();
    EXPECT_FALSE(fs::exists(root / "a"));
    EXPECT_TRUE(fs::exists(root / "kept" / "out.wav"));
    fs::remove_all(root);
}

// A work directory swapped for a symbolic link while it lives: neither the
// ordinary removal nor the last-resort one touches what the link points to;
// both empty the real directory through the descriptor kept from its making.
TEST(WorkDir, RemovalNeverFollowsALinkPutInItsPlace) {
    for (bool lastResort : {false, true}) {
        SCOPED_TRACE(lastResort ? "RunCleanup" : "the document goes");
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/qwfx-victim-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const fs::path victim = tmpl;
        std::ofstream(victim / "precious") << "not qwfx's";
        auto doc = MakeDoc(1, {1, 2});
        const fs::path wd = doc->WorkDirPath();
        const fs::path moved = wd.string() + "-moved";
        // After the rename the work path leads to the victim, and the real directory can be found
        // under its new name only by the test and by the descriptor that the document's side
        // holds.
        fs::rename(wd, moved);
        fs::create_directory_symlink(victim, wd);
        if (lastResort) qw::RunCleanup();
        else doc.reset();
        EXPECT_TRUE(fs::exists(victim / "precious"));
        EXPECT_TRUE(fs::is_symlink(wd));
        EXPECT_TRUE(fs::is_empty(moved)) << "the real work directory was not emptied";
        // On the RunCleanup path this destroys the document after its directory has been emptied,
        // with the link still in place; on the other path the pointer is already empty and nothing
        // happens.
        doc.reset();
        // fs::remove deletes the link itself and not its target, so the victim directory needs its
        // own removal below.
        fs::remove(wd);
        fs::remove_all(moved);
        fs::remove_all(victim);
    }
}

// The owner record decides: a directory whose process id now belongs to a
// process with another start time (a reused id) goes; a live process's, one
// without a record and a link to a stale one stay.
TEST(WorkDir, StaleDirectoriesAreJudgedByTheirOwnerRecord) {
    char tmpl[] = "/tmp/qwfx-root-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path root = tmpl;
    qw::HostOptions opt;
    opt.tempRoot = root;
    std::string error;
    std::vector<int16_t> one = {0};
    auto live = qw::Document::Create(8000, 1, 16, one, opt, error);
    ASSERT_TRUE(live) << error;
    const fs::path liveDir = live->WorkDirPath();
    std::ifstream in(liveDir / qw::kWorkDirOwnerFile);
    std::stringstream record;
    record << in.rdbuf();
    std::string text = record.str();
    ASSERT_NE(text.find("\nstart "), std::string::npos) << text;

    // The same process id with another start time.
    std::string reused = text;
    // The 7 is the length of the searched text, newline included, so at points to the first
    // character of the start value. Replacing up to the end of the line turns "start 98765" into
    // "start 1" and leaves the process id as it was.
    size_t at = reused.find("\nstart ") + 7;
    reused.replace(at, reused.find('\n', at) - at, "1");
    const fs::path stale = root / "qwfx-reuse1";
    // The nested file makes sure that a stale directory is removed with everything below it.
    fs::create_directories(stale / "sub");
    std::ofstream(stale / qw::kWorkDirOwnerFile) << reused;
    std::ofstream(stale / "sub" / "f") << "x";
    const fs::path bare = root / "qwfx-nohint";
    fs::create_directories(bare);
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    // The link's target carries the same stale record, so a scan that followed the link would
    // judge it stale and delete a directory outside its own.
    std::ofstream(elsewhere / qw::kWorkDirOwnerFile) << reused;
    fs::create_directory_symlink(elsewhere, root / "qwfx-linked");

    // The count covers only the directory with the altered record; the live one, the one without a
    // record and the link add nothing.
    EXPECT_EQ(qw::RemoveStaleWorkDirs(root), 1);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(liveDir / qw::kWorkDirOwnerFile));
    EXPECT_TRUE(fs::exists(bare));
    EXPECT_TRUE(fs::exists(elsewhere / qw::kWorkDirOwnerFile));
    live.reset();
    EXPECT_FALSE(fs::exists(liveDir));
    fs::remove_all(root);
}

TEST(Trace, ServicesRecordTheirNumericArgumentsAndText) {
    auto doc = MakeDoc(2, std::vector<int16_t>(20, 1));
    qw::Trace& t = qw::Trace::Get();
    // The trace is one shared object, so events of earlier tests are cleared first. Recording
    // starts after the document is made and stops before the checks, which limits the list to the
    // five calls between.
    t.Clear();
    t.Enable(true);
    LPSOUNDDOC fp = doc->FarDoc();
    SAMPLEMODIFY(fp, SM_SCALE, 1, 5, 2, 50, 100, LPPROGRESSPROC());
    GETSAMPLEVALUE16(fp, 3, 1, 0);
    UNDOREC rec{UNDO_NEWSTEP, 0, 0};
    auto far = MapLS(&rec);
    ADDUNDOOPERATION(fp, far, 0, LPPROGRESSPROC());
    UnMapLS(far);
    char text[] = "Fade";
    auto ft = MapLS(text, sizeof text);
    QWSETUNDOTEXT(fp, ft);
    UnMapLS(ft);
    QWSETUNDOTEXT(fp, LPCSTR());
    t.Enable(false);
    ASSERT_EQ(t.Calls(), (std::vector<std::string>{"SAMPLEMODIFY", "GETSAMPLEVALUE16", "ADDUNDOOPERATION",
                                                   "QWSETUNDOTEXT", "QWSETUNDOTEXT"}));
    // The document pointer and the callback are left out of the recorded arguments; the operation
    // code comes first, then the rest in call order.
    EXPECT_EQ(t.Events()[0].args, (std::vector<int64_t>{3, 1, 5, 2, 50, 100}));
    EXPECT_EQ(t.Events()[1].args, (std::vector<int64_t>{3, 1, 0}));
    // The first three numbers are the fields of the UNDOREC, read through its far pointer, and the
    // fourth is the call's own third argument.
    EXPECT_EQ(t.Events()[2].args, (std::vector<int64_t>{1, 0, 0, 0}));
    EXPECT_EQ(t.Events()[3].text, "Fade");
    // A null text pointer is recorded as an empty text and does not fault.
    EXPECT_EQ(t.Events()[4].text, "");
    t.Clear();
}

TEST(DocumentRecordDeathTest, ServicesFaultOnAPointerThatIsNotADocument) {
    // The block has the size of a document record, so its size alone cannot give it away.
    // EXPECT_DEATH runs the call in a child process, which is why the test can go on and free the
    // block.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 2048);
    LPSOUNDDOC notDoc = FarCast<SOUNDDOC>(GlobalLock(h));
    EXPECT_DEATH(GETSAMPLEVALUE16(notDoc, 0, 0, 0), "not the far pointer of a document record");
    auto doc = MakeDoc(1, {1, 2});
    // Adding 2 to the raw value moves the offset and keeps the selector, so this pointer names a
    // real document but not the start of its record. That has to be refused as well.
    LPSOUNDDOC inside = LPSOUNDDOC(doc->FarDoc().raw + 2);
    EXPECT_DEATH(FLUSHBUFFER(inside), "not the far pointer of a document record");
    GlobalFree(h);
}

}  // namespace
