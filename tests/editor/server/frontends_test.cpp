// The two front ends decide alike: every operation, run through the command
// line (the real qwfx) and through an editor session, on documents of 0 and
// 1 frames, mono and stereo, with the whole document selected and with
// nothing selected, either runs in both, to the same samples, or is refused
// by both for the same reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/requests.h"
#include "editor/server/session.h"
#include "tests/support/cli_support.h"

namespace {

namespace fs = std::filesystem;

// What became of a run: ran, or the reason it did not.
struct Verdict {
    bool ran = false;
    std::string reason;
    std::vector<short> samples;  // when it ran
};

// The reason of a refusal as a front end words it: the document's lack of
// frames, or the plug-in's own message without its final full stop.
std::string Reason(const std::string& text) {
    if (text.find("holds no audio frames") != std::string::npos) return "no frames";
    std::string r = text;
    while (!r.empty() && (r.back() == '.' || r.back() == '\n')) r.pop_back();
    return r;
}

class FrontEnds : public clitest::CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        qw::editor::SetNoticeSink([this](qw::editor::NoticeKind kind, const std::string& text) {
            if (kind != qw::editor::NoticeKind::Error) messages.push_back(text);
        });
        session = std::make_unique<qw::editor::Session>(dir / "editor", 1u << 30);
        fs::create_directories(dir / "editor");
        std::string error;
        ASSERT_TRUE(session->LoadPlugin(error)) << error;
        qw::FixTickCount(7);
    }
    void TearDown() override {
        session.reset();
        qw::editor::SetNoticeSink({});
        CliTest::TearDown();
    }

    Verdict CommandLine(const qw::editor::OperationView& op, const fs::path& in, bool select) {
        const fs::path out = dir / "out.wav";
        std::vector<std::string> args = {"apply", op.name, in.string(), "-o", out.string(), "--seed", "7"};
        if (select) args.insert(args.end(), {"--select", ":"});
        const clitest::Result r = Qwfx(args);
        Verdict v;
        v.ran = r.status == 0;
        if (v.ran) {
            v.samples = clitest::ReadAudio(out).samples;
            fs::remove(out);
            return v;
        }
        // "qwfx: error: OP did not run: REASON; nothing was written"
        std::string err = r.err;
        if (size_t at = err.find("did not run: "); at != std::string::npos) {
            err = err.substr(at + 13);
            err = err.substr(0, err.find("; nothing was written"));
        }
        v.reason = Reason(err);
        return v;
    }

    Verdict Editor(const qw::editor::OperationView& op, const fs::path& in, bool select) {
        std::string error;
        const std::string id = session->Open(in, error);
        EXPECT_FALSE(id.empty()) << error;
        Verdict v;
        if (id.empty()) return v;
        const int64_t length = session->View(id).length;
        EXPECT_TRUE(session->Select(id, 0, select ? length : 0, 2, error)) << error;
        messages.clear();
        const qw::editor::RunOutcome out = session->Run(id, op.index, {});
        v.ran = out.kind == qw::editor::RunOutcome::Done;
        if (v.ran) {
            const int64_t frames = session->View(id).length;
            const std::vector<int16_t> all = session->ReadFrames(id, 0, frames);
            v.samples.assign(all.begin(), all.end());
        } else {
            v.reason = Reason(messages.empty() ? out.text : messages.back());
        }
        session->Close(id);
        return v;
    }

    std::unique_ptr<qw::editor::Session> session;
    std::vector<std::string> messages;
};

TEST_F(FrontEnds, RunOrRefuseAlike) {
    struct Shape {
        int frames, channels;
    };
    for (const Shape shape : {Shape{0, 1}, Shape{0, 2}, Shape{1, 1}, Shape{1, 2}}) {
        const std::string name = std::to_string(shape.frames) + "x" + std::to_string(shape.channels) + ".wav";
        const fs::path in = MakeWav(name, {"--frames", std::to_string(shape.frames), "--channels",
                                           std::to_string(shape.channels)});
        for (const qw::editor::OperationView& op : session->Operations()) {
            for (bool select : {true, false}) {
                SCOPED_TRACE(op.name + " on " + name + (select ? ", all selected" : ", nothing selected"));
                const Verdict cli = CommandLine(op, in, select);
                const Verdict editor = Editor(op, in, select);
                EXPECT_EQ(cli.ran, editor.ran) << "command line: " << cli.reason << "; editor: " << editor.reason;
                EXPECT_EQ(cli.reason, editor.reason);
                EXPECT_EQ(cli.samples, editor.samples);
                // What the facts say of it.
                const bool fits = (shape.frames > 0 || op.runsEmpty) && (shape.channels == 2 || !op.needsStereo);
                EXPECT_EQ(cli.ran, fits) << cli.reason;
            }
        }
    }
}

}  // namespace
