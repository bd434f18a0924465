// A second Ctrl-C while the first is being handled (the operation stopping,
// the document rolling back) ends qwfx at once and still leaves nothing
// behind: no output, no temporary file beside it, no work directory.
#include "tests/app/cli_support.h"

namespace {

using namespace clitest;

class Interrupt : public CliTest {};

TEST_F(Interrupt, SecondCtrlCLeavesNothingHalfWritten) {
    fs::path in = MakeWav("long.wav", {"--seconds", "600", "--channels", "2"});
    fs::path out = dir / "out.wav";
    // Each gap puts the second signal at another moment: in the stopping
    // operation, in the roll-back, or after the program has ended.
    for (useconds_t gap : {0u, 2000u, 20000u, 100000u}) {
        SCOPED_TRACE(gap);
        pid_t pid = Start({(kBin / "qwfx").string(), "apply", "reverse", in.string(), "-o", out.string()});
        for (int i = 0; i < 5000 && fs::is_empty(scratch / "tmp"); ++i) usleep(1000);
        usleep(20000);
        kill(pid, SIGINT);
        usleep(gap);
        kill(pid, SIGINT);
        Result r = Wait(pid);
        EXPECT_EQ(r.status, 130) << r.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(fs::is_empty(scratch / "tmp"));
        EXPECT_EQ(Files(), std::vector<std::string>{"long.wav"});
    }
}

}  // namespace
