// Crash recovery with real processes: a process that edits a document is
// killed at random moments (during a run of the plug-in, an undo, an edit,
// a save), and every recovery gives the document as a finished step left
// it, with an undo history that still leads back to the original.
#include "core/recovery.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "../support/process.h"
#include "../support/temp_dir.h"
#include "qwlkrn/messages.h"
#include "qwlkrn/workdir.h"
#include "recovery_script.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSeed = 23;
constexpr int kSteps = 40;

class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        sink = qw::SetMessageSink([](qw::MessageKind, const std::string&) {});
        std::string error;
        ASSERT_TRUE(core.LoadPlugin(error)) << error;
        root = tmp.path() / "work";
        fs::create_directories(root);
        source = tmp.path() / "take.wav";
        std::vector<int16_t> v(2 * 400000);
        std::mt19937 rng(5);
        for (auto& x : v) x = (int16_t)std::uniform_int_distribution<int>(-20000, 20000)(rng);
        auto doc = qw::Document::Create(44100, 2, 16, v, {}, error);
        ASSERT_TRUE(doc && doc->Save(source, error)) << error;
        original = v;
    }
    void TearDown() override { qw::SetMessageSink(std::move(sink)); }

    // Runs the child to its end or kills it after delay; the log's last
    // step (-1: none).
    int RunChild(std::optional<std::chrono::microseconds> killAfter, int steps = kSteps) {
        const fs::path log = tmp.path() / "log";
        fs::remove(log);
        std::vector<std::string> args = {"recovery_child", root.string(), source.string(), std::to_string(kSeed),
                                         std::to_string(steps), log.string()};
        if (fresh) args.push_back("new");
        const pid_t pid = qwtest::Spawn(qwtest::kBin / "recovery_child", args);
        if (killAfter) {
            std::this_thread::sleep_for(*killAfter);
            kill(pid, SIGKILL);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        int last = -1;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) last = std::stoi(line);
        return last;
    }

    // Takes the script here, uninterrupted: every state a finished step
    // leaves, and whether it has unsaved work.
    void Expected(std::vector<uint64_t>& digests, std::vector<bool>& unsaved) {
        qw::HostOptions options;
        options.tempRoot = tmp.path();
        std::string error;
        auto doc = qwtest::StartDocument(core, source, options, fresh, error);
        ASSERT_TRUE(doc) << error;
        qw::Clipboard clip(tmp.path());
        digests.push_back(qwtest::Digest(doc->Doc()));
        unsaved.push_back(doc->Doc().Unsaved());
        for (int k = 1; k <= kSteps; ++k) {
            qwtest::TakeStep(core, *doc, clip, kSeed, k, tmp.path() / "saved-here.wav");
            digests.push_back(qwtest::Digest(doc->Doc()));
            unsaved.push_back(doc->Doc().Unsaved());
        }
    }

    // The work left for the document: its file's, or a new document's.
    std::vector<qw::RecoverableWork> Found() {
        return fresh ? qw::FindUntitledWork(root) : qw::FindRecoverableWork(source, root);
    }
    // Kills the process at a random moment, rounds times, and recovers what
    // it left each time.
    void KillAtRandomMoments(int rounds);

    bool fresh = false;  // a new document rather than one opened from source
    qwtest::TempDir tmp;
    qw::MessageSink sink;
    qw::Core core;
    fs::path root, source;
    std::vector<int16_t> original;
};

void RecoveryTest::KillAtRandomMoments(int rounds) {
    std::vector<uint64_t> digests;
    std::vector<bool> unsaved;
    Expected(digests, unsaved);

    // How long the process takes to start and open the document, and the
    // whole run, ended without cleaning up after its last step: the kills
    // fall between the two.
    auto timed = [&](int steps) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RunChild(std::nullopt, steps), steps);
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    };
    const auto opening = timed(0);
    qw::RemoveStaleWorkDirs(root);
    const auto whole = timed(kSteps);
    std::string error;
    {
        auto found = Found();
        ASSERT_EQ(found.size(), unsaved.back() ? 1u : 0u);
        if (!found.empty()) {
            EXPECT_EQ(found[0].source, fresh ? fs::path() : source);
            EXPECT_EQ(found[0].frames > 0, true);
            auto doc = qw::RecoverWork(core, found[0], {}, error);
            ASSERT_TRUE(doc) << error;
            EXPECT_EQ(qwtest::Digest(doc->Doc()), digests.back());
            EXPECT_EQ(found[0].undo, doc->Doc().UndoTexts());
        }
    }
    EXPECT_TRUE(Found().empty()) << "a recovered document's directory goes with it";

    std::mt19937 rng(99);
    int recovered = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto delay =
            std::chrono::microseconds(std::uniform_int_distribution<int64_t>(opening.count() / 2, whole.count())(rng));
        const int last = RunChild(delay);
        // The sweep of ended runs keeps unsaved work and removes the rest.
        qw::RemoveStaleWorkDirs(root);
        auto found = Found();
        ASSERT_LE(found.size(), 1u);
        auto matches = [&](int k) { return k >= 0 && k <= kSteps; };
        if (found.empty()) {
            EXPECT_TRUE(last < 0 || !unsaved[(size_t)last] || (matches(last + 1) && !unsaved[(size_t)last + 1]))
                << "unsaved work after step " << last << " was not offered";
            continue;
        }
        auto doc = qw::RecoverWork(core, found[0], {}, error);
        ASSERT_TRUE(doc) << error;
        const uint64_t d = qwtest::Digest(doc->Doc());
        ASSERT_TRUE((matches(last) && d == digests[(size_t)last]) ||
                    (matches(last + 1) && d == digests[(size_t)last + 1]))
            << "recovered a state that no finished step left; the log ends at step " << last;
        ++recovered;
        // The history still leads back to the original (every few rounds:
        // undoing it all is the slow part).
        if (recovered % 5 != 1) continue;
        while (doc->Doc().CanUndo()) ASSERT_TRUE(doc->Undo(error)) << error;
        EXPECT_EQ(doc->Doc().ReadFrames(0, (LONG)doc->Doc().Length()), original);
    }
    EXPECT_GE(recovered, rounds / 4) << "too few kills fell after the first change to test anything";
    EXPECT_TRUE(qw::EndedWorkDirs(root).empty()) << "every ended run's directory was recovered or swept";
}

TEST_F(RecoveryTest, AKilledProcessLeavesTheStateOfAFinishedStep) { KillAtRandomMoments(40); }

// A new document (Paste as New) keeps its journal for no file, the same way.
TEST_F(RecoveryTest, AKilledProcessLeavesANewDocumentAsAFinishedStepLeftIt) {
    fresh = true;
    KillAtRandomMoments(20);
}

TEST_F(RecoveryTest, UnsavedWorkCanBeLeftWhenTheFrontEndEnds) {
    qw::HostOptions options;
    options.tempRoot = root;
    std::string error;
    std::vector<std::string> notices;
    fs::path dir;
    {
        auto doc = core.Open(source, options, error, notices);
        ASSERT_TRUE(doc && doc->KeepJournal(source, error)) << error;
        dir = doc->Doc().WorkDirPath();
        EXPECT_FALSE(doc->LeaveForRecovery()) << "nothing unsaved to leave";
    }
    EXPECT_FALSE(fs::exists(dir));
    {
        auto doc = core.Open(source, options, error, notices);
        ASSERT_TRUE(doc && doc->KeepJournal(source, error)) << error;
        dir = doc->Doc().WorkDirPath();
        qw::Clipboard clip(root);
        ASSERT_TRUE(doc->Select(0, 100, 2, error)) << error;
        ASSERT_TRUE(qw::RunEdit(qw::EditCommand::Delete, *doc, clip, error)) << error;
        EXPECT_TRUE(doc->LeaveForRecovery());
    }
    EXPECT_TRUE(fs::exists(dir / qw::kUnsavedWorkFile));
    fs::remove_all(dir);
}

TEST_F(RecoveryTest, DiscardRemovesTheWorkAndTheSweepKeepsIt) {
    std::vector<uint64_t> digests;
    std::vector<bool> unsaved;
    Expected(digests, unsaved);
    int steps = 1;
    while (!unsaved[(size_t)steps]) ++steps;
    ASSERT_EQ(RunChild(std::nullopt, steps), steps);
    qw::RemoveStaleWorkDirs(root);  // the clipboard's directory, if any
    EXPECT_EQ(qw::RemoveStaleWorkDirs(root), 0);
    auto found = qw::FindRecoverableWork(source, root);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(qw::FindRecoverableWork(tmp.path() / "other.wav", root).empty());
    std::string error;
    ASSERT_TRUE(qw::DiscardWork(found[0], error)) << error;
    EXPECT_FALSE(fs::exists(found[0].dir));
    EXPECT_TRUE(qw::FindRecoverableWork(source, root).empty());
}

}  // namespace
