// The paths Save As takes, as the page sends them: relative to the root or
// absolute under it, resolved and then opened by the one confined writer;
// everything that leads out of the root is refused with a reason.
#include "editor/server/confine.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "editor/server/refusal.h"

namespace {

namespace fs = std::filesystem;
using qw::editor::ConfinedWriter;
using qw::editor::HttpError;
using qw::editor::Resolve;

class ConfineTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::temp_directory_path() / ("qwfx-confine-" + std::to_string(getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "root" / "sub");
        fs::create_directories(base / "outside");
        root = fs::canonical(base / "root");
        std::ofstream(root / "a.wav") << "RIFF";
        std::ofstream(base / "outside" / "secret.wav") << "RIFF";
        fs::create_directory_symlink(base / "outside", root / "out");
        fs::create_symlink(base / "outside" / "secret.wav", root / "link.wav");
        fs::create_symlink(base / "outside" / "new.wav", root / "dangling.wav");
    }
    void TearDown() override { fs::remove_all(base); }

    // Where Save As writes for what was typed, or the refusal's message.
    std::string SaveAsTarget(const std::string& typed) {
        try {
            const fs::path p = Resolve(root, typed);
            ConfinedWriter writer;
            std::string error;
            if (!writer.Open(root, p, std::nullopt, error)) return "refused: " + error;
            return p.lexically_relative(root).string();
        } catch (const HttpError& e) {
            return "refused " + std::to_string(e.status) + ": " + e.message;
        }
    }

    fs::path base, root;
};

TEST_F(ConfineTest, SaveAsTakesRelativeAndAbsolutePathsUnderTheRootOnly) {
    const std::string r = root.string(), out = (base / "outside").string();
    const struct {
        std::string typed;
        std::string target;  // relative to the root, or the start of the refusal and a word of it
        std::string word;
    } cases[] = {
        {"b.wav", "b.wav", ""},
        {"sub/b.wav", "sub/b.wav", ""},
        {"./sub/../b.wav", "b.wav", ""},
        {"a.wav", "a.wav", ""},
        {r + "/b.wav", "b.wav", ""},
        {r + "/sub/./b.wav", "sub/b.wav", ""},
        {r + "//sub/../b.wav", "b.wav", ""},
        {"", "refused 400", "no path given"},
        {"../b.wav", "refused 403", "outside the root"},
        {"sub/../../b.wav", "refused 403", "outside the root"},
        {r + "/../b.wav", "refused 403", "outside the root"},
        {out + "/b.wav", "refused 403", "outside the root"},
        {"/etc/passwd", "refused 403", "outside the root"},
        {"out/b.wav", "refused 403", "outside the root"},
        {"link.wav", "refused 403", "outside the root"},
        {r + "/link.wav", "refused 403", "outside the root"},
        {"dangling.wav", "refused:", "symbolic link"},
    };
    for (const auto& c : cases) {
        const std::string got = SaveAsTarget(c.typed);
        if (c.word.empty()) {
            EXPECT_EQ(got, c.target) << c.typed;
        } else {
            EXPECT_EQ(got.rfind(c.target, 0), 0u) << c.typed << ": " << got;
            EXPECT_NE(got.find(c.word), std::string::npos) << c.typed << ": " << got;
        }
    }
    EXPECT_FALSE(fs::exists(base / "outside" / "new.wav"));
}

}  // namespace
