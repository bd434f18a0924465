// Inputs from outside as qwfx meets them: files that claim more than they
// hold (no working data is made just to describe one), sample rates out of
// range, control characters in labels and names, cue points past the end,
// more markers than the output can hold, and FIFOs.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "tests/support/cli_support.h"

namespace {

using namespace clitest;

void Le32(std::string& s, uint32_t x) {
    for (int i = 0; i < 4; ++i) s += (char)(x >> (8 * i));
}
void Le16(std::string& s, uint16_t x) {
    s += (char)x;
    s += (char)(x >> 8);
}

struct Cue {
    uint32_t position;
    std::string label;
};

// A 16-bit PCM RIFF WAVE image, written by hand so that it can say what no
// writer would: its cue and label chunks before the data (as a streaming
// writer puts them) or after it, and a data chunk that claims dataBytes.
// With samples false only the header is made (the caller extends the file
// with a hole); otherwise the samples are a ramp.
std::string WavImage(uint32_t rate, uint16_t channels, uint32_t dataBytes, const std::vector<Cue>& cues,
                     bool chunksFirst = true, bool samples = true) {
    std::string fmt = "fmt ";
    Le32(fmt, 16);
    Le16(fmt, 1);
    Le16(fmt, channels);
    Le32(fmt, rate);
    Le32(fmt, rate * 2u * channels);
    Le16(fmt, (uint16_t)(2 * channels));
    Le16(fmt, 16);
    std::string meta;
    if (!cues.empty()) {
        meta = "cue ";
        Le32(meta, (uint32_t)(4 + 24 * cues.size()));
        Le32(meta, (uint32_t)cues.size());
        for (size_t i = 0; i < cues.size(); ++i) {
            Le32(meta, (uint32_t)(i + 1));
            Le32(meta, cues[i].position);
            meta += "data";
            Le32(meta, 0);
            Le32(meta, 0);
            Le32(meta, cues[i].position);
        }
        std::string adtl = "adtl";
        for (size_t i = 0; i < cues.size(); ++i) {
            if (cues[i].label.empty()) continue;
            const uint32_t size = (uint32_t)(4 + cues[i].label.size() + 1);
            adtl += "labl";
            Le32(adtl, size);
            Le32(adtl, (uint32_t)(i + 1));
            adtl += cues[i].label;
            adtl += '\0';
            if (size & 1) adtl += '\0';
        }
        if (adtl.size() > 4) {
            meta += "LIST";
            Le32(meta, (uint32_t)adtl.size());
            meta += adtl;
        }
    }
    std::string data = "data";
    Le32(data, dataBytes);
    if (samples)
        for (uint32_t i = 0; i < dataBytes / 2; ++i) Le16(data, (uint16_t)(i * 37 % 20000));
    std::string body = "WAVE" + fmt + (chunksFirst ? meta + data : data + meta);
    std::string out = "RIFF";
    Le32(out, (uint32_t)(body.size() + (samples ? 0 : dataBytes)));
    return out + body;
}

fs::path WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

// A file of a few KB on disk whose header claims dataBytes of samples: the
// samples are a hole, read as zeros.
fs::path SparseWav(const fs::path& p, uint32_t rate, uint16_t channels, uint32_t dataBytes) {
    const std::string head = WavImage(rate, channels, dataBytes, {{10, "start"}}, true, false);
    WriteFile(p, head);
    fs::resize_file(p, head.size() + dataBytes);
    return p;
}

// Runs qwfx with QWFX_TEST_FAULT set for it alone.
class InputsTest : public CliTest {
protected:
    Result QwfxWithFault(const std::string& fault, std::vector<std::string> args) {
        setenv("QWFX_TEST_FAULT", fault.c_str(), 1);
        Result r = Qwfx(std::move(args), "qwfx-test");
        unsetenv("QWFX_TEST_FAULT");
        return r;
    }
    // Waits (with a generous bound) until the running program's standard
    // error holds text.
    bool WaitForStderr(const std::string& text) {
        for (int i = 0; i < 3000; ++i) {
            if (ReadFile(scratch / "stderr.txt").find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

bool HasRawControl(const std::string& s) {
    for (char c : s)
        if (((unsigned char)c < 0x20 && c != '\n') || c == 0x7F) return true;
    return false;
}

// A sound of 100 million frames on a few KB of disk, described and shown to
// the dialogs while the work directory may hold no more than 64 KB: none of
// them copies the samples into working data.
TEST_F(InputsTest, DescribingAFileMakesNoWorkingData) {
    const uint32_t bytes = 200000000;
    fs::path big = SparseWav(dir / "big.wav", 44100, 1, bytes);
    const std::string cap = "cap:65536";

    Result r = QwfxWithFault(cap, {"info", big.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("length:    100000000 frames"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("peak:      silent (0)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("markers:   1\n  1  frame 10  00:00.000  \"start\""), std::string::npos) << r.out;

    r = QwfxWithFault(cap, {"params", "insert-silence", big.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Length"), std::string::npos) << r.out;

    r = QwfxWithFault(cap, {"presets", "save", "volume", "Loud", big.string(), "--set", "scale=150"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Qwfx({"presets", "list", "volume"});
    EXPECT_NE(r.out.find("Loud"), std::string::npos) << r.out;

    // The run itself needs its working data, and says so when it has no room
    // (it did not run, and may with more room: exit 75).
    r = QwfxWithFault(cap, {"apply", "volume", big.string(), "-o", (dir / "out.wav").string(), "-q"});
    EXPECT_EQ(r.status, 75);
    EXPECT_NE(r.err.find("no room for the working data"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

// The dialog of a file shown without its samples still sees its format: an
// 8-bit file's DC offset range is the 8-bit one.
TEST_F(InputsTest, TheDialogSeesTheFilesFormatWithoutItsSamples) {
    fs::path eight = MakeWav("e.wav", {"--frames", "5000000", "--bits", "8", "--channels", "1"});
    Result r = QwfxWithFault("cap:65536", {"params", "dc-offset", eight.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("-128 - 127"), std::string::npos) << r.out;
}

// Sample rates outside 1 Hz - 1 MHz are refused before anything is made: a
// file of a few KB that claims 2^31 - 1 Hz would otherwise make Delay/Echo
// write gigabytes.
TEST_F(InputsTest, SampleRatesOutsideOneHertzToOneMegahertzAreRefused) {
    struct Case {
        uint32_t rate;
        bool ok;
    } cases[] = {{1, true}, {1000000, true}, {1000001, false}, {2147483647, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        fs::path in = WriteFile(dir / "r.wav", WavImage(c.rate, 2, 8000, {}));
        Result r = Qwfx({"info", in.string()});
        EXPECT_EQ(r.status, c.ok ? 0 : 2) << r.err;
        if (c.ok) {
            EXPECT_NE(r.out.find("rate:      " + std::to_string(c.rate) + " Hz"), std::string::npos) << r.out;
            continue;
        }
        EXPECT_NE(r.err.find("sample rate of " + std::to_string(c.rate) + " Hz; qwfx works on sample rates from 1 Hz "
                             "to 1 MHz"),
                  std::string::npos)
            << r.err;
        r = Qwfx({"apply", "delay-echo", in.string(), "-o", (dir / "echo.wav").string(), "-q"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_FALSE(fs::exists(dir / "echo.wav"));
    }
}

// -V shows the work a run takes before it starts; without it a small run
// shows nothing of the kind.
TEST_F(InputsTest, VerboseShowsTheWorkOfTheRun) {
    fs::path in = MakeWav("in.wav", {"--frames", "88200"});
    Result r = Qwfx({"apply", "volume", in.string(), "-o", (dir / "v.wav").string(), "-V"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("qwfx: work: 352800 bytes of working data (88200 frames) in " + (scratch / "tmp").string() +
                         ", and as much again for the output\n"),
              std::string::npos)
        << r.err;
    r = Qwfx({"apply", "insert-silence", in.string(), "-o", (dir / "s.wav").string(), "--verbose", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("insert-silence adds the frames it inserts, the working data at most 2147130847 bytes (2.1 "
                         "GB) more"),
              std::string::npos)
        << r.err;
    r = Qwfx({"apply", "normalize", in.string(), "-o", (dir / "n.wav").string(), ":", "delay-echo", "-V"});
    EXPECT_EQ(r.status, 2) << "-V belongs to the first step";
    r = Qwfx({"apply", "normalize", in.string(), "-o", (dir / "n.wav").string(), "-V", ":", "delay-echo"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("delay-echo adds the frames it inserts"), std::string::npos) << r.err;
    r = Qwfx({"apply", "volume", in.string(), "-o", (dir / "q.wav").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("work:"), std::string::npos) << r.err;
}

// Control characters in labels and file names reach the terminal escaped:
// in qwfx info, in the list of marker names, in error messages.
TEST_F(InputsTest, ControlCharactersInLabelsAndNamesAreEscaped) {
    const std::string evil = "a\x1b]0;owned\x07\r\nb\x7f";
    fs::path in = WriteFile(dir / "labels.wav", WavImage(44100, 1, 2000, {{5, evil}, {50, "plain"}}));
    Result r = Qwfx({"info", in.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(HasRawControl(r.out)) << r.out;
    EXPECT_NE(r.out.find("frame 5  00:00.000  \"a\\e]0;owned\\a\\r\\nb\\x7F\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"plain\""), std::string::npos) << r.out;

    r = Qwfx({"apply", "mute", in.string(), "-o", (dir / "o.wav").string(), "--select", "nosuch\x1b[2J:"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(HasRawControl(r.err)) << r.err;
    EXPECT_NE(r.err.find("'nosuch\\e[2J'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the markers are 'a\\e]0;owned\\a\\r\\nb\\x7F', 'plain'"), std::string::npos) << r.err;

    // A file name from outside, in an error and in qwfx info.
    fs::path junk = dir / "junk\x1b[31m.wav";
    std::ofstream(junk) << "not audio";
    r = Qwfx({"info", junk.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(HasRawControl(r.err)) << r.err;
    EXPECT_NE(r.err.find("junk\\e[31m.wav is not an audio file"), std::string::npos) << r.err;
    fs::path named = dir / "bell\a.wav";
    fs::copy_file(in, named);
    r = Qwfx({"info", named.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("file:      " + (dir / "bell\\a.wav").string() + "\n"), std::string::npos) << r.out;
}

// A cue point at frame 0xFFFFFFFF lies past any document: the operations
// that insert frames leave it there (it used to wrap to frame 44099), in WAV
// and AIFF outputs alike.
TEST_F(InputsTest, CuePointsPastTheEndStayWhereTheyAre) {
    fs::path in = WriteFile(dir / "far.wav", WavImage(44100, 1, 2 * 4410, {{100, "near"}, {0xFFFFFFFFu, "far"}}));
    struct Case {
        std::string op, out;
        int64_t nearAfter;
    } cases[] = {
        {"insert-silence", "s.wav", 100 + 44100},
        {"insert-silence", "s.aif", 100 + 44100},
        {"delay-echo", "e.wav", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        Result r = Qwfx({"apply", c.op, in.string(), "-o", (dir / c.out).string(), "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
        r = Qwfx({"info", (dir / c.out).string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("markers:   2\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("frame " + std::to_string(c.nearAfter) + " "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("frame 4294967295 "), std::string::npos) << r.out;
    }
}

// An AIFF file holds at most 32767 markers: a run whose output cannot hold
// its input's is refused before it starts; a WAV output holds them.
TEST_F(InputsTest, AnOutputThatCannotHoldTheMarkersIsRefusedBeforeTheRun) {
    std::vector<Cue> cues;
    for (uint32_t i = 0; i < 32768; ++i) cues.push_back({i % 1000, {}});
    fs::path in = WriteFile(dir / "many.wav", WavImage(44100, 1, 2000, cues));
    // A stop at the first progress update would end a run that started: the
    // refusal comes first.
    Result r = QwfxWithFault("stop:1", {"apply", "volume", in.string(), "-o", (dir / "out.aif").string()});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("cannot write " + (dir / "out.aif").string() +
                         ": an AIFF file holds at most 32767 markers (a loop takes two), and 32768 cue point(s) "
                         "would need 32768; write a WAV file instead; nothing was run"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.aif"));
    r = Qwfx({"apply", "normalize", in.string(), "-o", (dir / "out.aif").string(), ":", "mute"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.aif"));

    r = Qwfx({"apply", "volume", in.string(), "-o", (dir / "out.wav").string(), "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Qwfx({"info", (dir / "out.wav").string()});
    EXPECT_NE(r.out.find("markers:   32768\n"), std::string::npos);
}

// A FIFO without a writer: qwfx says what it waits for, then reads what the
// writer sends, with the cue points and labels that come before the data.
TEST_F(InputsTest, AFifoInputIsWaitedForWithANoticeAndKeepsItsMarkers) {
    const std::string image = WavImage(8000, 2, 4 * 3000, {{7, "seven"}, {2500, "late"}});
    for (const char* cmd : {"info", "apply"}) {
        SCOPED_TRACE(cmd);
        fs::path fifo = dir / "in.fifo";
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::vector<std::string> args = {(kBin / "qwfx").string(), cmd};
        if (std::string(cmd) == "apply")
            args.insert(args.end(), {"invert-flip", fifo.string(), "-o", (dir / "out.wav").string()});
        else
            args.push_back(fifo.string());
        pid_t pid = Start(args);
        const bool noticed = WaitForStderr("qwfx: waiting for the writer of FIFO " + fifo.string() + "\n");
        if (!noticed) {
            kill(pid, SIGKILL);
            Wait(pid);
            FAIL() << "no notice while waiting for the FIFO's writer";
        }
        int fd = open(fifo.c_str(), O_WRONLY);  // the reader is there: this does not wait
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, image.data(), image.size()), (ssize_t)image.size());
        close(fd);
        Result r = Wait(pid);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string shown = std::string(cmd) == "info" ? r.out : Qwfx({"info", (dir / "out.wav").string()}).out;
        EXPECT_NE(shown.find("length:    3000 frames"), std::string::npos) << shown;
        EXPECT_NE(shown.find("markers:   2\n  1  frame 7  00:00.001  \"seven\"\n  2  frame 2500  00:00.313  \"late\""),
                  std::string::npos)
            << shown;
    }
}

// A character device is no sound file: refused at once, not read for ever.
TEST_F(InputsTest, ACharacterDeviceIsRefused) {
    Result r = Qwfx({"info", "/dev/zero"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot read /dev/zero: it is a character device, not a file"), std::string::npos) << r.err;
}

}  // namespace
