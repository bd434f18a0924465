// The fast ways of the host against its plain ones: a document whose working
// data keeps room for a WAV header (finishInPlace) behaves as one without,
// through the services and through the platform's file calls; the kernel
// copy of a 16-bit WAV file reads what libsndfile reads; the last save that
// moves the working data file into place writes what the ordinary save
// writes; and the bulk pass's table gives what the direct formula gives.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "qwlkrn/atomicfile.h"
#include "support.h"
#include "win16/lfile.h"

using namespace qwtest;
namespace fs = std::filesystem;

namespace {

// Takes the whole file in binary form, so two saves can be compared byte for byte; a file that
// cannot be opened gives an empty vector.
std::vector<uint8_t> Bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Appends the low n bytes of x, lowest first, whatever the byte order of the host: PutLe(v, 22050,
// 4) adds 22 56 00 00 in hex. n may not pass 4, since x has no more bits to shift down.
void PutLe(std::vector<uint8_t>& v, uint32_t x, int n) {
    for (int i = 0; i < n; ++i) v.push_back((uint8_t)(x >> (8 * i)));
}

// Copies exactly four characters and no terminator, so a shorter id has to be padded, as "cue "
// is.
void PutId(std::vector<uint8_t>& v, const char* id) {
    for (int i = 0; i < 4; ++i) v.push_back((uint8_t)id[i]);
}

// A 16-bit PCM WAV file with chunks of odd size in front of its data (so
// the data starts at an offset of its own) and a cue point after it.
std::vector<uint8_t> CraftedWav(int channels, const std::vector<int16_t>& samples) {
    // The body is built first because the RIFF header in front of it needs its size. In the
    // finished file the samples begin at byte 56: 12 for RIFF and WAVE, 24 for the format chunk,
    // 12 for the junk chunk and 8 for the data header. A plain header would put them at 44.
    std::vector<uint8_t> body;
    PutId(body, "WAVE");
    PutId(body, "fmt ");
    PutLe(body, 16, 4);
    PutLe(body, 1, 2);
    PutLe(body, (uint32_t)channels, 2);
    PutLe(body, 22050, 4);
    PutLe(body, 22050u * 2 * channels, 4);
    PutLe(body, 2u * channels, 2);
    PutLe(body, 16, 2);
    PutId(body, "junk");
    // The size field counts 3 bytes although 4 follow: RIFF leaves the pad byte out of it, and a
    // reader has to skip that byte to find the data chunk.
    PutLe(body, 3, 4);
    for (uint8_t b : {1, 2, 3, 0}) body.push_back(b);  // 3 bytes and the pad byte
    PutId(body, "data");
    PutLe(body, (uint32_t)(samples.size() * 2), 4);
    for (int16_t s : samples) PutLe(body, (uint16_t)s, 2);
    PutId(body, "cue ");
    // 4 bytes for the number of cue points and 24 for the single point: six fields of 4 bytes
    // each.
    PutLe(body, 4 + 24, 4);
    PutLe(body, 1, 4);
    PutLe(body, 7, 4);  // id
    PutLe(body, 5, 4);  // position
    PutId(body, "data");
    PutLe(body, 0, 4);
    PutLe(body, 0, 4);
    PutLe(body, 5, 4);  // sample offset
    std::vector<uint8_t> file;
    PutId(file, "RIFF");
    // The RIFF size leaves out the id and the size field themselves, so it is the file's length
    // less 8.
    PutLe(file, (uint32_t)body.size(), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

class InPlaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char templ[] = "/tmp/qwinplace-XXXXXX";
        ASSERT_TRUE(mkdtemp(templ));
        dir = templ;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::unique_ptr<qw::Document> Open(const fs::path& p, bool inPlace, WORD cb = 32768) {
        qw::HostOptions o;
        o.finishInPlace = inPlace;
        o.runToOutput = inPlace;
        o.cbIoBuffer = cb;
        std::string error;
        std::vector<std::string> notices;
        auto doc = qw::Document::Open(p, o, error, notices);
        EXPECT_TRUE(doc) << error;
        return doc;
    }
    fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
        return p;
    }
    fs::path dir;
};

TEST_F(InPlaceTest, KernelCopyReadsWhatLibsndfileReads) {
    std::mt19937 rng(7);
    for (int channels : {1, 2}) {
        // 2002 samples in either case: 2002 mono frames or 1001 stereo ones.
        std::vector<int16_t> samples = RandomSamples(rng, 2 * 1001);
        fs::path p = Write("crafted.wav", CraftedWav(channels, samples));
        auto fast = Open(p, true);
        auto plain = Open(p, false);
        ASSERT_TRUE(fast && plain);
        EXPECT_EQ(fast->Length(), (int64_t)samples.size() / channels);
        // Both documents are held against the source samples and not just against each other, so
        // an error common to both ways would show too.
        EXPECT_EQ(fast->ReadFrames(0, (LONG)fast->Length()), samples);
        EXPECT_EQ(plain->ReadFrames(0, (LONG)plain->Length()), samples);
        EXPECT_EQ(fast->Markers(), plain->Markers());
        ASSERT_EQ(fast->Markers().size(), 1u);
        EXPECT_EQ(fast->Markers()[0].position, 5);
    }
}

// The same random work on a document with header room and one without:
// sample services, bulk passes, growth, undo, and the plug-in's own file
// calls on the working data file (seek, read, write, the end).
TEST_F(InPlaceTest, HeaderRoomIsInvisibleToServicesAndFileCalls) {
    // The fixed seed makes a failing round repeatable; the message of the final assertion names
    // the round, step and kind.
    std::mt19937 rng(99);
    for (int round = 0; round < 12; ++round) {
        const int channels = 1 + round % 2;
        // From 4 to 800 bytes in steps of 4, so the buffer holds whole frames in mono and stereo,
        // and the longer documents need many buffer loads.
        const WORD cb = (WORD)(4 * (1 + rng() % 200));
        std::vector<int16_t> samples = RandomSamples(rng, (size_t)channels * (1 + rng() % 5000));
        fs::path p = Write("r.wav", CraftedWav(channels, samples));
        std::unique_ptr<qw::Document> docs[2] = {Open(p, true, cb), Open(p, false, cb)};
        ASSERT_TRUE(docs[0] && docs[1]);
        for (int step = 0; step < 30; ++step) {
            // Drawn once per step, outside the loop over the documents: a draw inside it would
            // give the two different work.
            const uint32_t kind = rng() % 6, r1 = rng(), r2 = rng(), r3 = rng();
            std::vector<int16_t> got[2];
            for (int d = 0; d < 2; ++d) {
                qw::Document& doc = *docs[d];
                const LONG len = (LONG)doc.Length();
                LPSOUNDDOC fp = doc.FarDoc();
                switch (kind) {
                    case 0:
                        // The stride scatters the writes instead of running through the data in
                        // order. With 1000 frames and r1 = 5 they go to frames 5, 924, 843 and so
                        // on. An empty document is skipped, as the remainder by len needs len
                        // above 0.
                        for (int k = 0; k < 200 && len > 0; ++k)
                            SETSAMPLEVALUE16(fp, (LONG)((r1 + 7919u * k) % len), (WORD)(k % channels),
                                             (SHORT)(r2 + k));
                        break;
                    case 1: {
                        const LONG start = len ? (LONG)(r1 % len) : 0;
                        // The count runs from 0 to what is left after start: with 10 frames and
                        // start 7 it is 0 to 3, so an empty selection can occur as well.
                        SAMPLEMODIFY(fp, SM_SCALE, start, (LONG)(r2 % (len - start + 1)), 2, 150, 100,
                                     LPPROGRESSPROC());
                        break;
                    }
                    case 2:
                        // Taken modulo len + 1, the position may also be the end itself, which
                        // appends. Position and count are in samples, hence the factor channels,
                        // which keeps both on frame boundaries.
                        INSERTSPACEINTMPFILE(fp, (DWORD)((r1 % (len + 1)) * channels), (DWORD)((1 + r2 % 300) * channels),
                                             LPPROGRESSPROC());
                        break;
                    case 3: {
                        // What a block pass does: reopen, seek, read, change, write back.
                        FLUSHBUFFER(fp);
                        // The flush above comes first because these calls go to the file and would
                        // miss values still in the sample buffer. OF_REOPEN takes the file from
                        // the document's OFSTRUCT, so the path can be null.
                        HFILE h = OpenFile(LPCSTR(), MAKELP<OFSTRUCT>(fp.selector(), offsetof(SOUNDDOC, ofWork)),
                                           OF_REOPEN | OF_READWRITE);
                        ASSERT_NE(h, HFILE_ERROR);
                        // The end must be reported without the header room: 100 stereo frames give
                        // 400, though the real file is 44 bytes longer in the document that has
                        // the room.
                        const LONG end = _llseek(h, 0, 2);
                        EXPECT_EQ(end, len * 2 * channels);
                        // A seek to before the first sample has to fail in both documents, even
                        // where header room lies in front of the data.
                        EXPECT_EQ(_llseek(h, -1, 0), -1);
                        const LONG at = len ? (LONG)(r1 % len) * 2 * channels : 0;
                        ASSERT_EQ(_llseek(h, at, 0), at);
                        BYTE buf[64] = {};
                        LPVOID far = MapLSRaw(buf, sizeof buf, true);
                        UINT n = _lread(h, far, sizeof buf);
                        for (UINT i = 0; i < n; ++i) buf[i] ^= 0x5A;
                        // Near the end fewer than 64 bytes are read, so the step back uses n and
                        // not the buffer size. It must land on the logical offset at, again
                        // without the header room.
                        EXPECT_EQ(_llseek(h, -(LONG)n, 1), at);
                        EXPECT_EQ(_lwrite(h, far, n), n);
                        UnMapLSRaw(far.raw);
                        _lclose(h);
                        break;
                    }
                    case 4:
                        if (doc.CanUndo()) {
                            std::string e;
                            EXPECT_TRUE(doc.Undo(e)) << e;
                        }
                        break;
                    case 5: {
                        // Undo steps with a snapshot, so that Undo has something to do.
                        doc.EndOperation();
                        // The order matters: the new step is opened before the snapshot goes into
                        // it, and the snapshot covers all samples before the loop below changes
                        // every 97th frame. A later case 4 can then bring the old values back.
                        UNDOREC open{UNDO_NEWSTEP, 0, 0}, snap{UNDO_SNAPSHOT, 0, (DWORD)(len * channels)};
                        char text[] = "step";
                        auto a = MapLS(&open), b = MapLS(&snap);
                        auto t = MapLS(text, sizeof text);
                        ADDUNDOOPERATION(fp, FarCast<const UNDOREC>(a), 0, LPPROGRESSPROC());
                        ADDUNDOOPERATION(fp, FarCast<const UNDOREC>(b), 0, LPPROGRESSPROC());
                        QWSETUNDOTEXT(fp, FarCast<const char>(t));
                        UnMapLS(a);
                        UnMapLS(b);
                        UnMapLS(t);
                        for (LONG f = 0; f < len; f += 97) SETSAMPLEVALUE16(fp, f, 0, (SHORT)r3);
                        break;
                    }
                }
                // Reads the whole document after each step, so a difference in length shows as
                // well as one in values, and the assertion stops at the first step that causes it.
                got[d] = doc.ReadFrames(0, (LONG)doc.Length());
            }
            ASSERT_EQ(got[0], got[1]) << "round " << round << " step " << step << " kind " << kind;
        }
    }
}

TEST_F(InPlaceTest, LastSaveInPlaceWritesWhatTheOrdinarySaveWrites) {
    std::mt19937 rng(3);
    for (int channels : {1, 2}) {
        std::vector<int16_t> samples = RandomSamples(rng, (size_t)channels * 3333);
        fs::path in = Write("in.wav", CraftedWav(channels, samples));
        auto fast = Open(in, true);
        auto plain = Open(in, false);
        ASSERT_TRUE(fast && plain);
        for (qw::Document* d : {fast.get(), plain.get()}) {
            // Both documents get the same edits. The markers are set after the 100 frames went in,
            // so 17 and 3000 are positions in the final 3433 frames.
            SAMPLEMODIFY(d->FarDoc(), SM_INVERT, 10, 2000, 2, 0, 0, LPPROGRESSPROC());
            INSERTSPACEINTMPFILE(d->FarDoc(), 0, (DWORD)(100 * channels), LPPROGRESSPROC());
            d->SetMarkers({qw::Marker{1, 17, "verse"}, qw::Marker{2, 3000, ""}});
        }
        // Kept from before the save, to check afterwards that nothing is left under the old name.
        const fs::path work = fast->WorkFilePath();
        std::string error;
        ASSERT_TRUE(plain->Save(dir / "plain.wav", error, true)) << error;
        ASSERT_TRUE(fast->Save(dir / "fast.wav", error, true)) << error;
        EXPECT_EQ(Bytes(dir / "fast.wav"), Bytes(dir / "plain.wav"));
        EXPECT_FALSE(fs::exists(work)) << "the working data file became the output";
        EXPECT_TRUE(fs::exists(plain->WorkFilePath())) << "the ordinary save copies";
        // A spent document says so instead of writing what is now the output.
        MessageCatcher caught;
        // Refused even without the last-save argument, and the sample service below must fail as
        // well: a write through it would change the finished output.
        EXPECT_FALSE(fast->Save(dir / "again.wav", error));
        EXPECT_NE(error.find("last time"), std::string::npos) << error;
        EXPECT_NE(SETSAMPLEVALUE16(fast->FarDoc(), 0, 0, 1), 0);
        EXPECT_FALSE(fs::exists(dir / "again.wav"));
        fast.reset();
        EXPECT_EQ(Bytes(dir / "fast.wav"), Bytes(dir / "plain.wav")) << "destroying the document left the output";
        struct stat st;
        ASSERT_EQ(stat((dir / "fast.wav").c_str(), &st), 0);
        // umask can be read only by setting it, so it is put back at once. The output must have
        // the mode of an ordinary new file, such as 0644 under a mask of 022, although it began as
        // working data.
        const mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    }
}

TEST_F(InPlaceTest, FailedLastSaveLeavesTheDocumentWhole) {
    std::mt19937 rng(5);
    std::vector<int16_t> samples = RandomSamples(rng, 2 * 500);
    auto doc = Open(Write("in.wav", CraftedWav(2, samples)), true);
    ASSERT_TRUE(doc);
    doc->SetMarkers({qw::Marker{1, 3, "a"}});
    fs::create_directory(dir / "taken");
    fs::create_directory(dir / "taken" / "x");  // a directory that is not empty: rename fails
    std::string error;
    EXPECT_FALSE(doc->Save(dir / "taken", error, true));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(doc->ReadFrames(0, 500), samples);
    // 1000 samples make 2000 bytes, so the file must be 2044 long again. Anything the failed save
    // added behind the samples would count as sound in the next attempt, which has to succeed.
    EXPECT_EQ(fs::file_size(doc->WorkFilePath()), 44u + samples.size() * 2) << "the cue chunks went again";
    ASSERT_TRUE(doc->Save(dir / "out.wav", error, true)) << error;
    auto back = Open(dir / "out.wav", false);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ReadFrames(0, 500), samples);
    EXPECT_EQ(back->Markers().size(), 1u);
}

// A work directory on another file system cannot be moved into place: the
// last save copies as the ordinary one does.
TEST_F(InPlaceTest, OtherFileSystemFallsBackToTheOrdinarySave) {
    struct stat a, b;
    if (stat("/dev/shm", &a) != 0 || stat(dir.c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system for the work directory";
    std::mt19937 rng(11);
    std::vector<int16_t> samples = RandomSamples(rng, 2 * 700);
    qw::HostOptions o;
    o.finishInPlace = true;
    o.runToOutput = true;
    o.tempRoot = "/dev/shm";
    std::string error;
    std::vector<std::string> notices;
    auto doc = qw::Document::Open(Write("in.wav", CraftedWav(2, samples)), o, error, notices);
    ASSERT_TRUE(doc) << error;
    ASSERT_TRUE(doc->Save(dir / "out.wav", error, true)) << error;
    EXPECT_TRUE(fs::exists(doc->WorkFilePath()));
    auto back = Open(dir / "out.wav", false);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ReadFrames(0, 700), samples);
}

// Two mounts of one file system (a bind mount) share st_dev but refuse the
// rename: the last save then copies, and the output is the same.
TEST_F(InPlaceTest, RenameAcrossMountsFallsBackToTheOrdinarySave) {
    std::mt19937 rng(13);
    std::vector<int16_t> samples = RandomSamples(rng, 2 * 900);
    const fs::path in = Write("in.wav", CraftedWav(2, samples));
    auto plain = Open(in, false);
    auto fast = Open(in, true);
    ASSERT_TRUE(plain && fast);
    for (qw::Document* d : {plain.get(), fast.get()}) d->SetMarkers({qw::Marker{1, 40, "here"}});
    std::string error;
    ASSERT_TRUE(plain->Save(dir / "plain.wav", error, true)) << error;
    // Set after the plain save, so that the failure falls on the save of the fast document.
    qw::testhooks::FailNextRenameCrossDevice();
    ASSERT_TRUE(fast->Save(dir / "fast.wav", error, true)) << error;
    EXPECT_EQ(Bytes(dir / "fast.wav"), Bytes(dir / "plain.wav"));
    EXPECT_TRUE(fs::exists(fast->WorkFilePath())) << "the working data stays where it was";
    EXPECT_EQ(fs::file_size(fast->WorkFilePath()), 44u + samples.size() * 2) << "the header room was given back";
    std::vector<std::string> left;
    // The directory is listed in no fixed order, hence the sort. The exact list also shows that
    // the failed rename left no temporary file beside the output.
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"fast.wav", "in.wav", "plain.wav"}));
}

// A document with header room reads its input's samples as the sample
// buffer first reaches them. Random gets and sets at frames that jump about
// (forward, back, far past what was read), the plug-in's own file calls
// before any, and a bulk pass after them: the samples and the saved
// file are those of the document that copied its input in whole first.
TEST_F(InPlaceTest, SamplesReadAsThePassReachesThemAreTheCopiedOnes) {
    std::mt19937 rng(17);
    for (int round = 0; round < 16; ++round) {
        const int channels = 1 + round % 2;
        std::vector<int16_t> samples = RandomSamples(rng, (size_t)channels * (1 + rng() % 80000));
        const LONG frames = (LONG)(samples.size() / channels);
        fs::path p = Write("r.wav", CraftedWav(channels, samples));
        std::unique_ptr<qw::Document> docs[2] = {Open(p, true), Open(p, false)};
        ASSERT_TRUE(docs[0] && docs[1]);
        const uint32_t kind = rng() % 3;
        std::vector<uint8_t> seen[2];
        std::vector<SHORT> got[2];
        for (int d = 0; d < 2; ++d) {
            std::mt19937 same(round);
            LPSOUNDDOC fp = docs[d]->FarDoc();
            if (kind == 1) {
                // The plug-in's block pass opens the file before the buffer is used.
                HFILE h = OpenFile(LPCSTR(), MAKELP<OFSTRUCT>(fp.selector(), offsetof(SOUNDDOC, ofWork)),
                                   OF_REOPEN | OF_READ);
                ASSERT_NE(h, HFILE_ERROR);
                seen[d].assign(60000, 0);
                LPVOID far = MapLSRaw(seen[d].data(), (DWORD)seen[d].size(), true);
                const LONG at = (LONG)(frames / 2) * 2 * channels;
                EXPECT_EQ(_llseek(h, at, 0), at);
                seen[d].resize(_lread(h, far, (UINT)seen[d].size()));
                UnMapLSRaw(far.raw);
                _lclose(h);
            }
            for (int k = 0; k < 400; ++k) {
                const LONG f = (LONG)(same() % (uint32_t)frames);
                const WORD ch = (WORD)(same() % channels);
                if (same() % 2) SETSAMPLEVALUE16(fp, f, ch, (SHORT)same());
                else got[d].push_back(GETSAMPLEVALUE16(fp, f, ch, 0));
            }
            if (kind == 2) {
                SAMPLEMODIFY(fp, SM_INVERT, frames / 3, frames / 3, 2, 0, 0, LPPROGRESSPROC());
            }
        }
        EXPECT_EQ(got[0], got[1]) << "round " << round;
        EXPECT_EQ(seen[0], seen[1]) << "round " << round;
        std::string error;
        ASSERT_TRUE(docs[1]->Save(dir / "plain.wav", error, true)) << error;
        ASSERT_TRUE(docs[0]->Save(dir / "fast.wav", error, true)) << error;
        ASSERT_EQ(Bytes(dir / "fast.wav"), Bytes(dir / "plain.wav")) << "round " << round << " kind " << kind;
    }
}

// Long selections go through the table of the 65536 results; short ones
// through the formula. Both against a direct computation.
TEST(BulkTable, LongSelectionsMatchTheDirectFormula) {
    std::mt19937 rng(21);
    // The scale cases cover a gain that clips, a negative ratio with a remainder, and a divisor so
    // large that the results are just 0 and -1.
    struct Case {
        WORD op;
        LONG p1, p2;
    } cases[] = {{SM_SCALE, 150, 100}, {SM_SCALE, -7, 3}, {SM_SCALE, 1, 32768}, {SM_OFFSET, -1000, 0},
                 {SM_INVERT, 0, 0}};
    for (const Case& c : cases) {
        const LONG frames = 150000;
        std::vector<int16_t> model = RandomSamples(rng, (size_t)frames * 2);
        auto doc = MakeDoc(2, model, 4096);
        // Leaves five frames at each end out of the selection; the model keeps them as they were,
        // so the final comparison also catches a pass that runs over its bounds.
        ASSERT_EQ(SAMPLEMODIFY(doc->FarDoc(), c.op, 5, frames - 10, 2, (DWORD)c.p1, (DWORD)c.p2, LPPROGRESSPROC()), 0);
        for (LONG f = 5; f < frames - 5; ++f)
            for (int ch = 0; ch < 2; ++ch) {
                int16_t& x = model[(size_t)f * 2 + ch];
                // The quotient is cut toward zero: 5 * -7 / 3 gives -11, not -12. The clamp below
                // matters for inversion too, where -32768 becomes 32768 and is held at 32767.
                long double v = c.op == SM_SCALE ? std::trunc((long double)x * c.p1 / c.p2)
                                : c.op == SM_OFFSET ? (long double)x + c.p1
                                                    : -(long double)x;
                x = (int16_t)std::clamp<long double>(v, -32768, 32767);
            }
        EXPECT_EQ(doc->ReadFrames(0, frames), model) << "op " << c.op << " " << c.p1 << "/" << c.p2;
    }
}

}  // namespace
