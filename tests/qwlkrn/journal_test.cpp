// The recovery journal (qwlkrn/journal.h) against a plain copy of the
// samples: random removals, insertions and undos of short and long ranges
// on a document that keeps a journal, each one finished (a checkpoint) or
// cut short by a transfer that fails at a random point, as a killed process
// leaves it. A recovery from a copy of the work directory then gives the
// samples of the last finished step, whether the tail was kept as copies or
// as notes of its move.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../support/temp_dir.h"
#include "qwlkrn/faults.h"
#include "qwlkrn/workdir.h"
#include "support.h"

using namespace qwtest;
namespace fs = std::filesystem;

namespace {

class Journal : public ::testing::Test {
protected:
    void TearDown() override {
        qw::testhooks::DisarmHostFaults();
        qw::testhooks::SetLongMoveBytes(0);
    }
    MessageCatcher messages_;
    TempDir tmp_;
};

TEST_F(Journal, AnEditCutShortRecoversAsTheLastFinishedStepLeftIt) {
    std::mt19937 rng(4711);
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    int recovered = 0, cutInMove = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Long moves from a few kilobytes in some rounds, from 1 MiB (none
        // here) in the others.
        const bool notes = round % 4 != 3;
        qw::testhooks::SetLongMoveBytes(notes ? 4096 : 0);
        const WORD channels = (WORD)(1 + round % 2);
        std::vector<int16_t> now = RandomSamples(rng, (size_t)(pick(1000, 60000) * channels));
        qw::HostOptions options;
        options.tempRoot = tmp_.path();
        std::string error;
        auto doc = qw::Document::Create(44100, channels, 16, now, options, error);
        ASSERT_TRUE(doc) << error;
        ASSERT_TRUE(doc->KeepJournal({}, error)) << error;
        // What the clipboard would hold: the sound that insertions take.
        const fs::path clipPath = tmp_.path() / "clip.raw";
        const std::vector<int16_t> clip = RandomSamples(rng, (size_t)(30000 * channels));
        {
            std::FILE* f = std::fopen(clipPath.c_str(), "wb");
            ASSERT_TRUE(f && std::fwrite(clip.data(), 2, clip.size(), f) == clip.size());
            std::fclose(f);
        }
        const int clipFd = open(clipPath.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(clipFd, 0);

        std::vector<std::vector<int16_t>> history;  // the states that undo gives back
        const int steps = (int)pick(1, 6);
        for (int s = 1; s <= steps; ++s) {
            const bool cut = s == steps;
            if (cut) qw::testhooks::ArmHostFault(qw::testhooks::HostFault::Read, (uint64_t)pick(1, 12));
            const int64_t len = (int64_t)now.size() / channels;
            std::vector<int16_t> next = now;
            bool ok = true;
            const int kind = (int)pick(0, 2);
            if (kind == 2 && !history.empty()) {
                ok = doc->Undo(error);
                next = history.back();
            } else if (kind == 1 || len < 2) {
                const int64_t at = pick(0, len), n = pick(1, 30000);
                doc->BeginHostStep("Paste");
                ok = doc->InsertRange(at, n, clipFd, 0, error);
                next.insert(next.begin() + at * channels, clip.begin(), clip.begin() + n * channels);
            } else {
                const int64_t at = pick(0, len - 1), n = pick(1, len - at);
                doc->BeginHostStep("Delete");
                ok = doc->RemoveRange(at, n, error);
                next.erase(next.begin() + at * channels, next.begin() + (at + n) * channels);
            }
            if (cut) {
                cutInMove += !ok;
                break;
            }
            ASSERT_TRUE(ok) << error;
            doc->EndOperation();
            ASSERT_TRUE(doc->Checkpoint(error)) << error;
            if (kind == 2 && !history.empty()) history.pop_back();
            else history.push_back(now);
            now = next;
        }
        qw::testhooks::DisarmHostFaults();
        close(clipFd);

        // The work directory as a killed process leaves it: a copy whose
        // owner record names a process that has ended.
        const fs::path left = tmp_.path() / "left" / ("qwfx-left" + std::to_string(10 + round % 90));
        fs::create_directories(left.parent_path());
        fs::copy(doc->WorkDirPath(), left, fs::copy_options::recursive);
        doc.reset();
        {
            std::ifstream in(left / qw::kWorkDirOwnerFile);
            std::string owner, line;
            while (std::getline(in, line)) owner += (line.rfind("start ", 0) == 0 ? "start 1" : line) + "\n";
            std::ofstream(left / qw::kWorkDirOwnerFile) << owner;
        }
        auto back = qw::Document::Recover(left, options, error);
        if (!back) {
            // A pre-image that could not be copied: the recovery says so.
            EXPECT_NE(error.find("could not be kept"), std::string::npos) << error;
            continue;
        }
        ++recovered;
        ASSERT_EQ(back->Length() * channels, (int64_t)now.size());
        ASSERT_EQ(back->ReadFrames(0, (LONG)back->Length()), now);
        // The history recovered still leads back through every state.
        for (auto it = history.rbegin(); it != history.rend(); ++it) {
            ASSERT_TRUE(back->Undo(error)) << error;
            ASSERT_EQ(back->ReadFrames(0, (LONG)back->Length()), *it);
        }
    }
    EXPECT_GE(recovered, 30);
    EXPECT_GE(cutInMove, 10) << "too few steps were cut short to test anything";
}

}  // namespace
