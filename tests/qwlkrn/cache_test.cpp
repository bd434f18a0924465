// The sample buffer against a plain array: random reads and writes across
// more blocks than it holds (so blocks go and are written behind while the
// writes go on) give what the array gives, in the buffer and in the file;
// and the write-behind gives its descriptors back.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "qwlkrn/cache.h"
#include "qwlkrn/fileio.h"
#include "qwlkrn/writebehind.h"

namespace fs = std::filesystem;

namespace {

class TempFile {
public:
    // The process id in the name: other runs of the tests may share the
    // temporary directory.
    explicit TempFile(const std::string& name)
        : path_(fs::path(::testing::TempDir()) / (name + "-" + std::to_string(getpid()))) {
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    ~TempFile() {
        if (fd_ >= 0) close(fd_);
        fs::remove(path_);
    }
    int Fd() const { return fd_; }
    void Close() {
        close(fd_);
        fd_ = -1;
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
    int fd_ = -1;
};

int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

std::vector<int16_t> FileFrames(const fs::path& path, off_t base, size_t samples) {
    std::vector<int16_t> v(samples);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_TRUE(qw::PReadAll(fd, v.data(), samples * 2, base));
    close(fd);
    return v;
}

TEST(SampleCache, RandomReadsAndWritesMatchAPlainArray) {
    const int channels = 2;
    const off_t base = 44;
    const int64_t frames = qw::SampleCache::kBlockFrames * (qw::SampleCache::kBlocks + 3) + 123;
    std::mt19937 rng(25);
    for (int round = 0; round < 3; ++round) {
        TempFile file("cache-" + std::to_string(round));
        std::vector<int16_t> model((size_t)(frames * channels));
        for (int16_t& s : model) s = (int16_t)rng();
        ASSERT_TRUE(qw::PWriteAll(file.Fd(), "RIFF----WAVE", 12, 0));
        ASSERT_TRUE(qw::PWriteAll(file.Fd(), model.data(), model.size() * 2, base));

        qw::SampleCache cache;
        cache.Attach(file.Fd(), channels, base);
        cache.StartWriteBehind();
        cache.SetLength(frames);
        // Runs of neighbouring frames from random places, as passes make
        // them, forwards and backwards.
        for (int run = 0; run < 400; ++run) {
            int64_t frame = std::uniform_int_distribution<int64_t>(0, frames - 1)(rng);
            const int64_t len = std::uniform_int_distribution<int64_t>(1, 40000)(rng);
            const int step = rng() % 3 == 0 ? -1 : 1;
            for (int64_t i = 0; i < len && frame >= 0 && frame < frames; ++i, frame += step) {
                const int channel = (int)(rng() % channels);
                int16_t& want = model[(size_t)(frame * channels + channel)];
                if (rng() % 2) {
                    int16_t got = 0;
                    ASSERT_TRUE(cache.Get(frame, channel, got));
                    ASSERT_EQ(got, want) << "frame " << frame << " channel " << channel;
                } else {
                    want = (int16_t)rng();
                    ASSERT_TRUE(cache.Set(frame, channel, want));
                }
            }
        }
        ASSERT_TRUE(cache.Flush());
        if (round == 1) {
            // The owner closes its descriptor at once: what was handed to the
            // write-behind is its own.
            cache.Attach(-1, channels, 0);
            file.Close();
        }
        EXPECT_EQ(FileFrames(file.Path(), base, model.size()), model);
    }
}

TEST(WriteBehind, GivesBackItsDescriptors) {
    TempFile a("behind-a"), b("behind-b");
    std::vector<char> bytes(1 << 20, 'x');
    ASSERT_TRUE(qw::PWriteAll(a.Fd(), bytes.data(), bytes.size(), 0));
    ASSERT_TRUE(qw::PWriteAll(b.Fd(), bytes.data(), bytes.size(), 0));
    const int before = OpenDescriptors();
    {
        qw::WriteBehind behind;
        behind.Add(0, 4096);  // no file yet: nothing
        behind.Use(a.Fd());
        for (off_t off = 0; off < (off_t)bytes.size(); off += 65536) behind.Add(off, 65536);
        behind.Use(b.Fd());
        behind.Add(4096, 8192);
        behind.Add(1 << 19, 4096);
        EXPECT_EQ(OpenDescriptors(), before + 1);  // its duplicate of b
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
