// Audio files: reading, writing, markers and labels, and the errors.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "qwlkrn/faults.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace qwtest;

namespace {

// Gives each test a scratch directory of its own, so that the tests can check the exact list of
// files a save leaves behind. Files go in through Write, which uses libsndfile directly, and come
// back through Open, which uses the host's reader.
class AudioFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep test processes running side by side out
        // of each other's files.
        dir_ = fs::temp_directory_path() /
               ("qwkrn-audio-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run skips TearDown, and process ids come round again, so an old directory of
        // the same name is cleared first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path Path(const std::string& name) const { return dir_ / name; }
    // Names only, without descending into subdirectories. They are sorted because a directory
    // iterator gives no fixed order and the tests compare whole lists.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Writes a file through libsndfile; the values are given as ints
    // (left-justified 32-bit) or doubles.
    template <class T>
    void Write(const fs::path& p, int format, int channels, const std::vector<T>& v, int rate = 22050) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
        // An ASSERT in a helper returns from the helper alone: the failure is recorded, but the
        // calling test goes on.
        ASSERT_TRUE(f) << sf_strerror(nullptr);
        // The values are interleaved, so 300 values in 3 channels make 100 frames. The sf_writef
        // calls take and return frames, not single values.
        sf_count_t frames = (sf_count_t)(v.size() / channels);
        if constexpr (std::is_same_v<T, int32_t>) ASSERT_EQ(sf_writef_int(f, v.data(), frames), frames);
        else if constexpr (std::is_same_v<T, int16_t>) ASSERT_EQ(sf_writef_short(f, v.data(), frames), frames);
        else ASSERT_EQ(sf_writef_double(f, v.data(), frames), frames);
        sf_close(f);
    }

    // A refused file is recorded as a failure but still returns null, so a test that goes on to
    // use the document stops right here or crashes. The caller's notices are replaced, not
    // appended to, which lets one vector serve several opens in a row.
    std::unique_ptr<qw::Document> Open(const fs::path& p, std::vector<std::string>* notices = nullptr) {
        std::string error;
        std::vector<std::string> n;
        auto doc = qw::Document::Open(p, qw::HostOptions{}, error, n);
        EXPECT_TRUE(doc) << error;
        if (notices) *notices = n;
        return doc;
    }

    fs::path dir_;
    qwtest::MessageCatcher messages_;
};

// The 16-bit value that a sample has after a trip through 8 bits: rounded to the nearest multiple
// of 256, halves upward, and held at the top. 384 gives 512 >> 8 = 2, so 512; 32767 gives 128,
// clamped to 127, so 32512.
int16_t Expected8(int16_t x) { return (int16_t)(std::clamp((x + 128) >> 8, -128, 127) * 256); }

TEST_F(AudioFiles, RoundTripsKeepSamplesMarkersLabelsAndLoops) {
    struct {
        const char* ext;
        WORD channels, bits;
        bool markers;  // whether the container keeps them
    } cases[] = {
        {".wav", 1, 16, true}, {".wav", 2, 16, true},  {".wav", 1, 8, true},   {".wav", 2, 8, true},
        {".aiff", 2, 16, true}, {".aif", 1, 8, true}, {".flac", 2, 16, false}, {".flac", 1, 8, false},
    };
    std::mt19937 rng(11);
    for (auto c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.channels) + "ch " + std::to_string(c.bits));
        const LONG frames = 3001;
        std::vector<int16_t> data = RandomSamples(rng, (size_t)frames * c.channels);
        auto doc = MakeDoc(c.channels, data, 32768, c.bits);
        // The ids have gaps, one label is empty and one has an odd number of characters. The last
        // position equals the frame count, one past the last frame, 3000, and must survive as
        // well.
        const std::vector<qw::Marker> markers = {
            {1, 0, "start"}, {2, 1500, ""}, {5, 2999, "odd label"}, {9, 3001, "at the end"}};
        const std::vector<qw::Loop> loops = {{qw::kLoopForward, 100, 900, 0}, {qw::kLoopAlternating, 1000, 2000, 0}};
        doc->SetMarkers(markers);
        doc->SetLoops(loops);
        const fs::path out = Path(std::string("out") + c.ext);
        // A new catcher for each case, so that the first message looked at below belongs to this
        // container and not to an earlier one.
        MessageCatcher messages;
        std::string error;
        ASSERT_TRUE(doc->Save(out, error)) << error;
        // The output must be alone in the directory: a temporary file left by the save would show
        // up here. This is also why each case removes its output at the end.
        EXPECT_EQ(Listing(), std::vector<std::string>{out.filename().string()});
        struct stat st;
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        // The mask can be read only by setting it, so it is set to 0 and put back at once. With a
        // mask of 022 the saved file must have mode 0644.
        const mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

        auto back = Open(out);
        ASSERT_TRUE(back);
        EXPECT_EQ(+back->Rec().dwSamplesPerSec, 44100u);
        EXPECT_EQ(+back->Rec().nChannels, c.channels);
        EXPECT_EQ(+back->Rec().wBitsPerSample, c.bits);
        EXPECT_EQ(+back->Rec().lLength, frames);
        std::vector<int16_t> expect = data;
        // A 16-bit document must come back bit for bit; an 8-bit one was given full 16-bit values,
        // so those are expected rounded.
        if (c.bits == 8)
            for (auto& x : expect) x = Expected8(x);
        EXPECT_EQ(back->ReadFrames(0, frames), expect);
        if (c.markers) {
            EXPECT_EQ(back->Markers(), markers);
            EXPECT_EQ(back->Loops(), loops);
        } else {
            // Losing the markers is accepted for these containers only together with a message
            // that says so.
            EXPECT_TRUE(back->Markers().empty());
            ASSERT_FALSE(messages.messages.empty());
            EXPECT_NE(messages.messages[0].second.find("do not keep cue points"), std::string::npos);
        }
        fs::remove(out);
    }
}

TEST_F(AudioFiles, WavLoopCountsAndLibsndfileSeesOurCuePoints) {
    auto doc = MakeDoc(2, std::vector<int16_t>(2000, 7));
    doc->SetMarkers({{3, 10, "ten"}, {4, 20, "twenty"}});
    // The last value is 3 here, where the round trips above have 0, so a writer that dropped it
    // would be noticed.
    doc->SetLoops({{qw::kLoopBackward, 5, 50, 3}});
    std::string error;
    ASSERT_TRUE(doc->Save(Path("a.wav"), error)) << error;
    auto back = Open(Path("a.wav"));
    EXPECT_EQ(back->Loops(), doc->Loops());

    // The same file is read again by libsndfile, so that an error shared by the host's writer and
    // reader cannot hide. The 2000 stereo values are 1000 frames.
    SF_INFO info{};
    SNDFILE* f = sf_open(Path("a.wav").c_str(), SFM_READ, &info);
    ASSERT_TRUE(f);
    EXPECT_EQ(info.frames, 1000);
    SF_CUES cues{};
    ASSERT_EQ(sf_command(f, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
    ASSERT_EQ(cues.cue_count, 2u);
    // The cue point keeps the marker's own id, 3, not its index in the list; the offset of the
    // second one is its frame, 20.
    EXPECT_EQ(cues.cue_points[0].indx, 3);
    EXPECT_EQ(cues.cue_points[1].sample_offset, 20u);
    sf_close(f);
}

TEST_F(AudioFiles, SavingOverTheInputReplacesIt) {
    std::vector<int16_t> v(200);
    for (size_t i = 0; i < v.size(); ++i) v[i] = (int16_t)(i * 100);
    Write(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, v);
    auto doc = Open(Path("in.wav"));
    // The change makes old and new contents distinguishable: frame 100 holds 100 * 100 = 10000 and
    // must read -10000 after the save.
    ASSERT_EQ(SAMPLEMODIFY(doc->FarDoc(), SM_INVERT, 0, 200, 0, 0, 0, LPPROGRESSPROC()), 0);
    std::string error;
    ASSERT_TRUE(doc->Save(Path("in.wav"), error)) << error;
    EXPECT_EQ(Listing(), std::vector<std::string>{"in.wav"});
    auto back = Open(Path("in.wav"));
    EXPECT_EQ(back->ReadFrames(100, 1)[0], -10000);
    // 22050 is the default rate of Write, unlike the 44100 of documents made in memory, so this
    // shows that the file's own rate is carried through.
    EXPECT_EQ(+back->Rec().dwSamplesPerSec, 22050u);
}

TEST_F(AudioFiles, OtherEncodingsAreSeenAs16BitWithANotice) {
    std::mt19937 rng(12);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::vector<int32_t> ints(4000);
    // The file keeps only the upper 24 bits. Clearing the rest makes the values in memory equal to
    // those on disk, so the expected results can be computed from them.
    for (auto& x : ints) x = any(rng) & ~0xFF;  // 24 significant bits
    ints[0] = INT32_MAX & ~0xFF;                 // rounds past the top: saturates
    ints[1] = 0x00018000;                        // 1.5: half away from zero
    ints[2] = -0x00018000;
    Write(Path("a24.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, ints);
    std::vector<std::string> notices;
    auto doc = Open(Path("a24.wav"), &notices);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("24-bit PCM: the operations see 16-bit values"), std::string::npos) << notices[0];
    EXPECT_EQ(+doc->Rec().wBitsPerSample, 16);
    auto got = doc->ReadFrames(0, 2000);
    for (size_t i = 0; i < ints.size(); ++i) {
        // std::round takes halves away from zero, as the reader must: 0x18000 / 65536 = 1.5
        // becomes 2, and its negative -2. The largest value, 0x7FFFFF00, gives about 32767.996,
        // rounds to 32768 and is clamped to 32767.
        double q = std::round(ints[i] / 65536.0);
        ASSERT_EQ(got[i], (int16_t)std::clamp(q, -32768.0, 32767.0)) << i;
    }
    EXPECT_EQ(got[0], 32767);
    EXPECT_EQ(got[1], 2);
    EXPECT_EQ(got[2], -2);

    // The range goes past full scale on both sides, so part of the noise has to saturate.
    std::uniform_real_distribution<double> real(-1.3, 1.3);
    std::vector<double> reals(3000);
    for (auto& x : reals) x = real(rng);
    reals[0] = 0.5 / 32768;  // a half step: away from zero
    reals[1] = -1.0;
    Write(Path("f.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, reals);
    doc = Open(Path("f.wav"), &notices);
    EXPECT_NE(notices[0].find("32-bit float: the operations see 16-bit values"), std::string::npos);
    got = doc->ReadFrames(0, 3000);
    for (size_t i = 0; i < reals.size(); ++i) {
        // The file stores floats, so the expected value goes through float too; rounding the
        // double directly could differ near a half step.
        double q = std::round((double)(float)reals[i] * 32768.0);
        ASSERT_EQ(got[i], (int16_t)std::clamp(q, -32768.0, 32767.0)) << i;
    }
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], -32768);

    std::vector<int16_t> shorts = RandomSamples(rng, 1000);
    Write(Path("a.wav"), SF_FORMAT_WAV | SF_FORMAT_ALAW, 1, shorts);
    doc = Open(Path("a.wav"), &notices);
    EXPECT_NE(notices[0].find("A-law converted"), std::string::npos);

    Write(Path("u8.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, shorts);
    doc = Open(Path("u8.wav"), &notices);
    // 8 bits is a depth that documents have themselves, so nothing is converted and no notice is
    // due.
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(+doc->Rec().wBitsPerSample, 8);
    got = doc->ReadFrames(0, 1000);
    // An 8-bit sample sits in the upper byte of the 16-bit value, which leaves multiples of 256,
    // negative ones included.
    for (size_t i = 0; i < shorts.size(); ++i) ASSERT_EQ(got[i] % 256, 0);
}

TEST_F(AudioFiles, BadInputsAreRefusedWithAClearError) {
    Write(Path("three.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, std::vector<int16_t>(300, 1));
    Write(Path("whole.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, std::vector<int16_t>(20000, 1));
    // The 20000 mono frames take 40000 bytes, so a file cut to 30000 holds less than its header
    // promises.
    fs::resize_file(Path("whole.aiff"), 30000);
    std::ofstream(Path("notes.txt")) << "these are not sound samples, just some text\n";
    {
        // A header that claims 2^31 bytes of stereo data, over a sparse file.
        const uint32_t bytes = 0x80000000u;
        uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                         0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a'};
        // The RIFF size leaves out its own first 8 bytes, so it is the data plus 44 - 8 = 36.
        const uint32_t riff = bytes + 36;
        std::memcpy(h + 4, &riff, 4);
        std::memcpy(h + 40, &bytes, 4);
        std::ofstream(Path("huge.wav"), std::ios::binary).write(reinterpret_cast<char*>(h), 44);
        // Extending the file makes its size agree with the header without writing 2 GB, so the
        // refusal is about length, not truncation. 2^31 bytes at 4 per frame are the 536870912
        // frames in the message.
        fs::resize_file(Path("huge.wav"), 44 + (uint64_t)bytes);
    }
    {
        // A FLAC stream whose header gives no length (total samples 0).
        Write(Path("stream.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, std::vector<int16_t>(5000, 7));
        std::fstream f(Path("stream.flac"), std::ios::in | std::ios::out | std::ios::binary);
        char b = 0;
        // STREAMINFO begins at byte 8, and its 36-bit sample count is the low half of byte 21 and
        // the four bytes after it. The high half belongs to the sample depth and is kept by the
        // mask.
        f.seekg(21);
        f.get(b);
        // Reading moved the position on to byte 22, and a file stream needs a seek between reading
        // and writing anyway.
        f.seekp(21);
        f.put((char)(b & 0xF0));
        for (int i = 0; i < 4; ++i) f.put(0);
    }
    fs::create_directory(Path("sub"));
    struct {
        std::string file;
        std::string says;
    } cases[] = {
        {"stream.flac", " does not say how long it is"},
        {"missing.wav", "cannot open " + Path("missing.wav").string() + ": No such file or directory"},
        {"sub", "it is a directory"},
        {"notes.txt", " is not an audio file that can be read"},
        {"three.wav", Path("three.wav").string() + " has 3 channels; only mono and stereo are supported"},
        {"whole.aiff", " is truncated"},
        {"huge.wav", " is too long to work on: 3 h 22 min (536870912 frames); a document holds at most 3 h 22 min of 44.1 kHz stereo"},
    };
    for (auto& c : cases) {
        std::string error;
        std::vector<std::string> notices;
        EXPECT_FALSE(qw::Document::Open(Path(c.file), qw::HostOptions{}, error, notices)) << c.file;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // The error must fit on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// A WAV file whose header gives a wrong length for its sample data (more
// than there is, none, a stream's 0xFFFFFFFF) is read to its real end with a
// warning that gives both lengths, and the file stays as it was.
TEST_F(AudioFiles, AWavFileWithAWrongLengthIsReadToItsEnd) {
    std::vector<int16_t> samples(2 * 5000);
    // Changing values, which wrap around in 16 bits, make a shifted or misaligned read visible.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (int16_t)(i * 37);
    for (uint32_t declared : {40000u, 0u, 0xFFFFFFFFu}) {
        Write(Path("cut.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, samples);
        std::string bytes;
        {
            std::ifstream in(Path("cut.wav"), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        // The offsets 40 and 44 used below hold only if libsndfile wrote the plain 44-byte header,
        // so this is checked first.
        ASSERT_EQ(bytes.compare(36, 4, "data"), 0);
        bytes.resize(44 + 4 * 3000 + 2);  // 3000 frames and half of one
        std::memcpy(bytes.data() + 40, &declared, 4);
        // The temporary stream is closed at the end of this statement, so all bytes are in the
        // file before it is opened.
        std::ofstream(Path("cut.wav"), std::ios::binary | std::ios::trunc) << bytes;
        // The fixture's catcher lives through all three lengths; without clearing, the count of
        // one message below would fail from the second on.
        messages_.messages.clear();
        auto doc = Open(Path("cut.wav"));
        ASSERT_TRUE(doc) << declared;
        EXPECT_EQ(doc->Length(), 3000);
        EXPECT_EQ(doc->ReadFrames(0, 3000), std::vector<int16_t>(samples.begin(), samples.begin() + 6000));
        ASSERT_EQ(messages_.messages.size(), 1u);
        EXPECT_EQ(messages_.messages[0].first, qw::MessageKind::Warning);
        const std::string& w = messages_.messages[0].second;
        EXPECT_NE(w.find(declared == 40000 ? "a length of 40000 bytes" : "no usable length (" + std::to_string(declared) + ")"),
                  std::string::npos) << w;
        // 12002 is 3000 frames of 4 bytes plus the 2 odd bytes: the warning counts them, while the
        // document's length leaves the half frame out.
        EXPECT_NE(w.find("but 12002 bytes follow it in the file: read to its end"), std::string::npos) << w;
        std::ifstream in(Path("cut.wav"), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    }
}

TEST_F(AudioFiles, AnEmptySoundIsNotSavedAsAnUnreadableFlacFile) {
    auto doc = MakeDoc(2, {});
    ASSERT_TRUE(doc);
    std::string error;
    EXPECT_FALSE(doc->Save(Path("empty.flac"), error));
    EXPECT_NE(error.find("cannot hold a sound without frames"), std::string::npos) << error;
    // The refusal must leave neither an output nor a temporary file. The WAV save that follows
    // shows that the container is the reason, not the empty document.
    EXPECT_TRUE(Listing().empty());
    EXPECT_TRUE(doc->Save(Path("empty.wav"), error)) << error;
}

TEST_F(AudioFiles, AFailedSaveLeavesNothingBehind) {
    auto doc = MakeDoc(1, std::vector<int16_t>(1000, 3));
    std::string error;
    // The output's directory does not exist.
    EXPECT_FALSE(doc->Save(Path("nowhere/out.wav"), error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
    // The output is a directory: the temporary file is made, then removed.
    fs::create_directory(Path("taken.wav"));
    EXPECT_FALSE(doc->Save(Path("taken.wav"), error));
    EXPECT_EQ(Listing(), std::vector<std::string>{"taken.wav"});
    EXPECT_TRUE(fs::is_empty(Path("taken.wav")));
    // A directory that cannot be written to (permissions do not stop root).
    if (geteuid() != 0) {
        fs::create_directory(Path("ro"));
        // Read and execute still let the directory be listed and entered, but no file can be made
        // in it.
        fs::permissions(Path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(doc->Save(Path("ro/out.wav"), error));
        EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
        // Write permission is put back so that TearDown could delete a file left here by a save
        // that went wrong.
        fs::permissions(Path("ro"), fs::perms::owner_all);
        EXPECT_TRUE(fs::is_empty(Path("ro")));
    }
    // An existing output stays as it was when the save fails.
    std::ofstream(Path("keep.wav")) << "old";
    // A depth of 12 makes the document itself unsavable, while the path is fine and already holds
    // a file.
    doc->Rec().wBitsPerSample = 12;
    EXPECT_FALSE(doc->Save(Path("keep.wav"), error));
    std::ifstream in(Path("keep.wav"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "old");
}

}  // namespace

namespace {

// A read of the container's chunks that fails makes the file unreadable: it
// is never taken as a file without markers or loops.
TEST_F(AudioFiles, AFailedChunkReadRefusesTheFileInsteadOfDroppingMarkers) {
    using qw::testhooks::HostFault;
    std::mt19937 rng(4);
    for (const char* ext : {".wav", ".aiff"}) {
        SCOPED_TRACE(ext);
        auto doc = MakeDoc(2, RandomSamples(rng, 2 * 500));
        const std::vector<qw::Marker> markers = {{1, 10, "a"}, {2, 400, "b"}};
        const std::vector<qw::Loop> loops = {{qw::kLoopForward, 20, 300, 0}};
        doc->SetMarkers(markers);
        doc->SetLoops(loops);
        const fs::path in = Path(std::string("in") + ext);
        std::string error;
        MessageCatcher messages;
        ASSERT_TRUE(doc->Save(in, error)) << error;
        // Each pass lets a different read fail, the n-th. If opening takes 5 reads, passes 1 to 5
        // each hit one and pass 6 runs without a fault, which ends the loop; no count has to be
        // kept here.
        for (uint64_t n = 1;; ++n) {
            qw::testhooks::ArmHostFault(HostFault::Read, n);
            std::vector<std::string> notices;
            auto back = qw::Document::Open(in, qw::HostOptions{}, error, notices);
            // Tells whether the open got as far as the read that was to fail; it is asked before
            // the faults are disarmed.
            const bool reached = qw::testhooks::HostFaultCalls(HostFault::Read) >= n;
            qw::testhooks::DisarmHostFaults();
            // An open that succeeds in spite of a failed read is accepted, but only with every
            // marker and loop in place.
            if (back) {
                EXPECT_EQ(back->Markers(), markers) << "read " << n;
                EXPECT_EQ(back->Loops(), loops) << "read " << n;
            } else {
                // A refusal is right only if the fault was really met, so the last, undisturbed
                // pass has to open the file.
                EXPECT_TRUE(reached);
                EXPECT_NE(error.find(in.string()), std::string::npos) << error;
            }
            if (!reached) break;
        }
    }
}

}  // namespace
