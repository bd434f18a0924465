// The host's own sample loops for 8-bit WAV, 8-bit AIFF and 16-bit WAV and
// AIFF files (qwlkrn/pcm.h), and its kernel copy for 16-bit WAV files
// without loops, against libsndfile's conversions of the same data: random
// documents with markers and loops give byte-identical files, and every
// file reads back as the same samples either way. The last save that
// converts the working data file where it is into an 8-bit WAV or an AIFF
// file writes what libsndfile writes, on one file system or two.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "qwlkrn/atomicfile.h"
#include "qwlkrn/faults.h"
#include "qwlkrn/pcm.h"
#include "support.h"

using namespace qwtest;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class PcmLoops : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qwfx-pcm-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        qw::testhooks::UseSndfileConversions(false);
        fs::remove_all(dir_);
    }
    // Saves with the host's loops (sndfile false) or libsndfile's.
    void Save(qw::Document& doc, const fs::path& p, bool sndfile) {
        qw::testhooks::UseSndfileConversions(sndfile);
        std::string error;
        EXPECT_TRUE(doc.Save(p, error)) << error;
        qw::testhooks::UseSndfileConversions(false);
    }
    std::unique_ptr<qw::Document> Read(const fs::path& p, bool sndfile) {
        qw::testhooks::UseSndfileConversions(sndfile);
        std::string error;
        std::vector<std::string> notices;
        auto doc = qw::Document::Open(p, qw::HostOptions{}, error, notices);
        qw::testhooks::UseSndfileConversions(false);
        EXPECT_TRUE(doc) << error;
        EXPECT_TRUE(notices.empty());
        return doc;
    }
    fs::path dir_;
    MessageCatcher messages_;
};

TEST_F(PcmLoops, RandomDocumentsWriteAndReadAsLibsndfileDoes) {
    struct Case {
        const char* ext;
        WORD bits;
    };
    const Case cases[] = {{".wav", 8}, {".aif", 8}, {".aiff", 16}, {".wav", 16}};
    std::mt19937 rng(2718);
    for (int round = 0; round < 24; ++round) {
        const Case& c = cases[round % 4];
        const WORD channels = (WORD)(1 + rng() % 2);
        // Lengths around the 16384-frame chunks of the file passes, and none.
        const LONG length = round < 4 ? (LONG)(round % 2) * 16384 : (LONG)(rng() % 50000);
        const std::vector<int16_t> values = RandomSamples(rng, (size_t)length * channels);
        auto doc = MakeDoc(channels, values, 32768, c.bits);
        ASSERT_TRUE(doc);
        std::vector<qw::Marker> markers;
        std::vector<qw::Loop> loops;
        if (length > 1) {
            for (uint32_t m = 0, n = rng() % 4; m < n; ++m)
                markers.push_back({m + 1, (int64_t)(rng() % length), rng() % 2 ? "mark " + std::to_string(m) : ""});
            for (uint32_t l = 0, n = rng() % 3; l < n; ++l) {
                const int64_t a = rng() % (length - 1), b = a + 1 + rng() % (length - a - 1);
                loops.push_back({l % 2 ? qw::kLoopAlternating : qw::kLoopForward, a, b, (uint32_t)(rng() % 3)});
            }
        }
        doc->SetMarkers(markers);
        doc->SetLoops(loops);
        SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.bits) + " bits, " + std::to_string(channels) +
                     " channel(s), " + std::to_string(length) + " frames, round " + std::to_string(round));

        const fs::path own = dir_ / (std::string("own") + c.ext), lib = dir_ / (std::string("lib") + c.ext);
        Save(*doc, own, false);
        Save(*doc, lib, true);
        ASSERT_EQ(Bytes(own), Bytes(lib));
        if (c.bits == 16 && std::string(c.ext) == ".wav") {
            // Without loops a 16-bit WAV file is the header and a kernel
            // copy of the working data, also from behind the header room
            // that the editor's documents keep.
            qw::HostOptions room;
            room.finishInPlace = true;
            std::string error;
            auto roomy = qw::Document::Create(44100, channels, 16, values, room, error);
            ASSERT_TRUE(roomy) << error;
            roomy->SetMarkers(markers);
            doc->SetLoops({});
            const fs::path copied = dir_ / "copied.wav", converted = dir_ / "converted.wav";
            Save(*roomy, copied, false);
            Save(*doc, converted, true);
            ASSERT_EQ(Bytes(copied), Bytes(converted));
            doc->SetLoops(loops);
        }

        // The samples as the plain formula gives them: 8-bit values on the
        // nearest step, saturated, held scaled by 256.
        std::vector<int16_t> expected = values;
        if (c.bits == 8)
            for (int16_t& x : expected) x = (int16_t)(qw::pcm::Step8(x) * 256);
        auto byHost = Read(own, false), byLib = Read(own, true);
        ASSERT_TRUE(byHost && byLib);
        EXPECT_EQ(byHost->Rec().wBitsPerSample, c.bits);
        EXPECT_EQ(byHost->ReadFrames(0, length), expected);
        EXPECT_EQ(byLib->ReadFrames(0, length), expected);
        EXPECT_EQ(byHost->Markers().size(), markers.size());
        EXPECT_EQ(byHost->Markers(), byLib->Markers());
        EXPECT_EQ(byHost->Loops().size(), loops.size());
        EXPECT_EQ(byHost->Loops(), byLib->Loops());
    }
}

// Random documents with markers and loops (a WAV file's loops are
// libsndfile's to write: that save takes the ordinary way), lengths about
// the conversion's chunks of 2^18 values and odd 8-bit lengths with their
// pad byte, the rates at the ends of the range: the last save gives the
// bytes of libsndfile's file, whether it converts the working data where it
// is (it becomes the output), converts into the output on another file
// system (the working data stays), or has to copy after a rename refused
// across two mounts.
TEST_F(PcmLoops, LastSaveThatConvertsTheWorkingDataWritesLibsndfilesFile) {
    struct stat shm, tmp;
    const bool otherFs = stat("/dev/shm", &shm) == 0 && stat(dir_.c_str(), &tmp) == 0 && shm.st_dev != tmp.st_dev;
    struct Case {
        const char* ext;
        WORD bits;
    };
    const Case cases[] = {{".wav", 8}, {".aif", 8}, {".aiff", 16}};
    const DWORD rates[] = {44100, 1, 22050, 1000000, 8000, 96000};
    std::mt19937 rng(1618);
    for (int round = 0; round < 36; ++round) {
        const Case& c = cases[round % 3];
        const WORD channels = (WORD)(1 + rng() % 2);
        const int way = round / 3 % 3;  // 0: in place, 1: another file system, 2: rename refused
        const LONG around = (LONG)((1 << 18) / channels);
        const LONG lengths[] = {0, 1, 3, 4, around - 1, around, around + 1, 2 * around + 5, (LONG)(rng() % 70000)};
        const LONG length = lengths[rng() % 9];
        const DWORD rate = rates[rng() % 6];
        std::vector<int16_t> values = RandomSamples(rng, (size_t)length * channels);
        if (c.bits == 8)
            for (int16_t& x : values) x = (int16_t)(x & ~0xFF);  // an 8-bit document's values
        qw::HostOptions roomy;
        roomy.finishInPlace = true;
        roomy.runToOutput = true;
        if (way == 1) {
            if (!otherFs) continue;
            roomy.tempRoot = "/dev/shm";
        }
        std::string error;
        auto fast = qw::Document::Create(rate, channels, c.bits, values, roomy, error);
        auto plain = qw::Document::Create(rate, channels, c.bits, values, qw::HostOptions{}, error);
        ASSERT_TRUE(fast && plain) << error;
        std::vector<qw::Marker> markers;
        std::vector<qw::Loop> loops;
        if (length > 2) {
            for (uint32_t m = 0, n = rng() % 4; m < n; ++m)
                markers.push_back({m + 1, (int64_t)(rng() % length), rng() % 2 ? "mark " + std::to_string(m) : ""});
            for (uint32_t l = 0, n = rng() % 3; l < n; ++l) {
                const int64_t a = rng() % (length - 1), b = a + 1 + rng() % (length - a - 1);
                loops.push_back({l % 2 ? qw::kLoopAlternating : qw::kLoopForward, a, b, 0});
            }
        }
        for (qw::Document* d : {fast.get(), plain.get()}) {
            d->SetMarkers(markers);
            d->SetLoops(loops);
            // Through the sample buffer, so that the save has blocks to write back first.
            if (length > 0) SETSAMPLEVALUE16(d->FarDoc(), length - 1, 0, (SHORT)(c.bits == 8 ? -256 : -7));
        }
        SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.bits) + " bits, " + std::to_string(channels) +
                     " channel(s), " + std::to_string(length) + " frames at " + std::to_string(rate) + " Hz, way " +
                     std::to_string(way));

        const fs::path own = dir_ / (std::string("own") + c.ext), lib = dir_ / (std::string("lib") + c.ext);
        Save(*plain, lib, true);
        const fs::path work = fast->WorkFilePath();
        const bool taken = !(c.ext == std::string(".wav") && !loops.empty());
        if (way == 2 && taken) qw::testhooks::FailNextRenameCrossDevice();
        ASSERT_TRUE(fast->Save(own, error, /*last=*/true)) << error;
        ASSERT_EQ(Bytes(own), Bytes(lib));
        EXPECT_EQ(fs::exists(work), way != 0 || !taken) << "the working data file became the output";
        if (way == 1) {
            EXPECT_EQ(fast->ReadFrames(0, length), plain->ReadFrames(0, length));
        }
        for (const auto& e : fs::directory_iterator(dir_))
            EXPECT_EQ(e.path().filename().string().rfind(".qw", 0), std::string::npos) << "a temporary was left";
        fs::remove(own);
        fs::remove(lib);
    }
}

// A last save whose disk fills while it converts the working data writes
// nothing, and the document says that it was saved for the last time.
TEST_F(PcmLoops, ConvertingSaveThatFailsWritesNothing) {
    std::mt19937 rng(42);
    qw::HostOptions roomy;
    roomy.finishInPlace = true;
    roomy.runToOutput = true;
    std::string error;
    auto doc = qw::Document::Create(44100, 2, 16, RandomSamples(rng, 2 * 300000), roomy, error);
    ASSERT_TRUE(doc) << error;
    qw::testhooks::ArmHostFault(qw::testhooks::HostFault::Full, 2);  // the second of the three chunks
    EXPECT_FALSE(doc->Save(dir_ / "out.aif", error, true));
    qw::testhooks::DisarmHostFaults();
    EXPECT_NE(error.find("out.aif"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir_ / "out.aif"));
    EXPECT_FALSE(doc->Save(dir_ / "out.aif", error, true));
    EXPECT_NE(error.find("last time"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir_ / "out.aif"));
    EXPECT_TRUE(fs::is_empty(dir_));
}

// Files that libsndfile wrote, in every encoding the host's loops read and
// in the neighbours that they leave to libsndfile (little-endian AIFF,
// unsigned 8-bit AIFF, big-endian WAV), read the same both ways.
TEST_F(PcmLoops, FilesOfLibsndfileReadTheSameEitherWay) {
    const int formats[] = {
        SF_FORMAT_WAV | SF_FORMAT_PCM_U8,  SF_FORMAT_AIFF | SF_FORMAT_PCM_S8,
        SF_FORMAT_AIFF | SF_FORMAT_PCM_16, SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE,
        SF_FORMAT_AIFF | SF_FORMAT_PCM_U8, SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG,
    };
    std::mt19937 rng(314);
    for (int format : formats) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::to_string(format) + ", " + std::to_string(channels) + " channel(s)");
            const sf_count_t frames = 1 + rng() % 40000;
            const std::vector<int16_t> values = RandomSamples(rng, (size_t)(frames * channels));
            const fs::path p = dir_ / ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV ? "in.wav" : "in.aif");
            SF_INFO info{};
            info.samplerate = 22050;
            info.channels = channels;
            info.format = format;
            ASSERT_TRUE(sf_format_check(&info));
            SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
            ASSERT_TRUE(f) << sf_strerror(nullptr);
            ASSERT_EQ(sf_writef_short(f, values.data(), frames), frames);
            ASSERT_EQ(sf_close(f), 0);

            auto own = Read(p, false), lib = Read(p, true);
            ASSERT_TRUE(own && lib);
            EXPECT_EQ(own->Length(), lib->Length());
            EXPECT_EQ(own->Rec().wBitsPerSample, lib->Rec().wBitsPerSample);
            EXPECT_EQ(own->ReadFrames(0, (LONG)frames), lib->ReadFrames(0, (LONG)frames));
        }
    }
}

}  // namespace
