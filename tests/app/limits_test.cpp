// Limits from the command line: a position, selection, cursor or --set value
// outside what the document or the dialog allows is a usage error (exit 2)
// with a clear message and nothing written, including the numbers that would
// wrap around in 32 bits; a dialog edit's value outside its range is what
// the dialog makes of it (clamped, with a note); and documents whose working
// data would pass 2^31 - 1 bytes are refused, on opening and on growing.
#include <cstring>

#include "tests/support/cli_support.h"

namespace fs = std::filesystem;

namespace {

using namespace clitest;
using Limits = CliTest;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(Limits, OutOfRangeRequestsAreUsageErrors) {
    fs::path in = MakeWav("in.wav", {"--frames", "1000", "--channels", "2"});
    fs::path out = dir / "out.wav";
    const std::string notAPosition = "is not a position";
    struct Case {
        std::vector<std::string> args;  // after "apply OPERATION INPUT"
        const char* op;
        std::string said;
    } cases[] = {
        // Selections.
        {{"--select", "-5:10"}, "mute", "selection -5:10 is empty"},
        {{"--select", "10:5"}, "mute", "selection 10:5 is empty"},
        {{"--select", "5:5"}, "mute", "is empty"},
        {{"--select", "1001:1002"}, "mute", "outside the document"},
        {{"--select", "1000:"}, "mute", "outside the document"},
        {{"--select", "4294967296:4294967306"}, "mute", "outside the document"},  // 0:10 in 32 bits
        {{"--select", "4294968296:"}, "mute", "outside the document"},            // 1000 in 32 bits
        {{"--select", ":99999999999999999999"}, "mute", notAPosition},
        {{"--select", "48700s:"}, "mute", "outside the document"},  // past 2^31 frames
        {{"--select", "1e30s:"}, "mute", notAPosition},
        {{"--select", "infs:"}, "mute", notAPosition},
        {{"--select", "99999999:00:00.000.."}, "mute", "outside the document"},
        {{"--select", "0:1:99"}, "mute", "is not a selection"},
        // The cursor: 0 to the length (after the last frame) are positions.
        {{"--cursor", "1001"}, "insert-silence", "cursor 1001 is outside the document (0 to 1000 frames)"},
        {{"--cursor", "-1001"}, "insert-silence", "before the start of the document"},
        {{"--cursor", "4294967296"}, "insert-silence", "outside the document"},  // 0 in 32 bits
        {{"--cursor", "-4294967296"}, "insert-silence", "before the start of the document"},
        // Faders take only the values they can show.
        {{"--set", "Scale factor=201"}, "volume", "'201' is not a value for Scale factor"},
        {{"--set", "Scale factor=-1"}, "volume", "the nearest value is 0 %"},
        {{"--set", "Scale factor=99999999999999999999"}, "volume", "is not a value for Scale factor"},
        {{"--set", "Delay out=101"}, "delay-echo", "'101' is not a value for Delay out"},
        {{"--set", "Dry out=-1"}, "delay-echo", "'-1' is not a value for Dry out"},
        {{"--set", "Distorted out=10001"}, "distortion", "is not a value for Distorted out"},
        {{"--set", "Threshold level=0"}, "distortion", "is not a value for Threshold level"},
        // Edits take numbers only.
        {{"--set", "Length=1e999"}, "insert-silence", "'1e999' is not a value for Length (0.00001 - 600.0 seconds)"},
        {{"--set", "Length=nan"}, "insert-silence", "is not a value for Length"},
        {{"--set", "DC Offset=0x10"}, "dc-offset", "is not a value for DC Offset"},
        {{"--set", "Decay time=1"}, "delay-echo", "Decay time is used only with Multiple delays/echoes=on"},
    };
    const std::string before = ReadFile(in);
    for (const Case& c : cases) {
        std::vector<std::string> args = {"apply", c.op, in.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-o", out.string(), "--quiet"});
        Result r = Qwfx(args);
        const std::string what = std::string(c.op) + " " + c.args[0] + " " + c.args[1];
        EXPECT_EQ(r.status, 2) << what << ": " << r.err;
        EXPECT_TRUE(Has(r.err, c.said)) << what << ": " << r.err;
        EXPECT_EQ(r.err.rfind("qwfx: error: ", 0), 0u) << what << ": " << r.err;
        EXPECT_FALSE(fs::exists(out)) << what;
    }
    EXPECT_EQ(ReadFile(in), before);
    EXPECT_EQ(Files(), std::vector<std::string>{"in.wav"});

    // The edges themselves are in range.
    for (std::vector<std::string> edge : {std::vector<std::string>{"mute", "--select", "999:1000"},
                                          {"mute", "--select", "0:1000"},
                                          {"insert-silence", "--cursor", "1000", "--set", "Insert at=Cursor"},
                                          {"volume", "--set", "Scale factor=200"}}) {
        std::vector<std::string> args = {"apply", edge[0], in.string()};
        args.insert(args.end(), edge.begin() + 1, edge.end());
        args.insert(args.end(), {"-o", out.string(), "--quiet"});
        Result r = Qwfx(args);
        EXPECT_EQ(r.status, 0) << edge[0] << " " << edge[2] << ": " << r.err;
        fs::remove(out);
    }
}

// A number given for a dialog's edit outside its range (which the dialog's
// validator would clamp) is a usage error naming the range; inside the range
// a value the dialog shows otherwise is run with a note.
TEST_F(Limits, EditValuesOutsideTheirRangeAreUsageErrors) {
    fs::path in = MakeWav("in.wav", {"--frames", "1000", "--channels", "2"});
    fs::path out = dir / "out.wav";
    struct Case {
        const char* op;
        std::string set;
        int status;
        std::string message;
    } cases[] = {
        {"insert-silence", "Length=600.5", 2, "'600.5' is outside the range of Length (0.00001 - 600.0 seconds)"},
        {"insert-silence", "Length=0", 2, "'0' is outside the range of Length"},
        {"dc-offset", "DC Offset=40000", 2, "'40000' is outside the range of DC Offset (-32,768 - 32,767)"},
        {"dc-offset", "DC Offset=-40000", 2, "'-40000' is outside the range of DC Offset"},
        {"dither-to-8-bit", "Dither depth=5", 2, "'5' is outside the range of Dither depth (0.01 - 2.00 bits)"},
        {"insert-silence", "Length=600", 0, ""},
        {"dc-offset", "DC Offset=-32768", 0, ""},
        {"dither-to-8-bit", "Dither depth=0.01", 0, ""},
        {"insert-silence", "Length=0.000015", 0, "Length: 0.000015 was taken as 0.00001"},
    };
    for (const Case& c : cases) {
        Result r = Qwfx({"apply", c.op, in.string(), "--set", c.set, "-o", out.string()});
        EXPECT_EQ(r.status, c.status) << c.set << ": " << r.err;
        EXPECT_TRUE(Has(r.err, c.message)) << c.set << ": " << r.err;
        EXPECT_EQ(fs::exists(out), c.status == 0) << c.set;
        fs::remove(out);
    }
}

// A WAV header that claims more than 2^31 - 1 bytes of 16-bit data is
// refused before anything is read (the file is sparse: nothing is written
// but the header); and an insertion that would take a document's working
// data past 2^31 - 1 bytes fails with the disk space message, nothing
// written.
TEST_F(Limits, WorkingDataPastTwoGigabytesIsRefused) {
    fs::path huge = dir / "huge.wav";
    {
        fs::path small = MakeWav("small.wav", {"--frames", "10", "--channels", "2"});
        std::string header = ReadFile(small).substr(0, 44);
        ASSERT_EQ(header.compare(36, 4, "data"), 0);
        const uint32_t bytes = 0x80000000u, riff = bytes + 36;
        std::memcpy(header.data() + 4, &riff, 4);
        std::memcpy(header.data() + 40, &bytes, 4);
        std::ofstream(huge, std::ios::binary) << header;
        fs::resize_file(huge, 44 + (uint64_t)bytes);
        fs::remove(small);
    }
    fs::path out = dir / "out.wav";
    Result r = Qwfx({"apply", "mute", huge.string(), "-o", out.string(), "--quiet"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(Has(r.err, "is too long to work on: 3 h 22 min (536870912 frames); a document holds at most 3 h 22 min of 44.1 kHz stereo")) << r.err;
    EXPECT_FALSE(fs::exists(out));
    fs::remove(huge);

    // 600 seconds of silence at a million frames a second in stereo: 2.4e9 bytes.
    fs::path fast = MakeWav("fast.wav", {"--frames", "1000", "--channels", "2", "--rate", "1000000"});
    r = Qwfx({"apply", "insert-silence", fast.string(), "--set", "Length=600", "-o", out.string(), "--quiet"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Has(r.err, "You don't have enough temporary disk space to complete the operation.")) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
