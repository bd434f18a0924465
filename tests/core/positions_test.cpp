/*
 * Checks how typed text becomes frame positions and selections, and how menu texts become command
 * words. ParsePosition reads one text at a sample rate, with or without a list of markers;
 * ParseSelection reads two such positions and fits them to the document's length. A refusal gives
 * an empty result and a message, and the tests look for a phrase in that message, so changing the
 * wording can break them. Frame ranges are half-open throughout.
 */
#include "core/positions.h"

#include <gtest/gtest.h>

#include "core/plugin_host.h"

namespace {

TEST(Positions, FramesAndSeconds) {
    // A bare whole number is a count of frames; with "s" it is seconds times the rate, rounded. At
    // 44100, 0.00001s is 0.441 of a frame and gives 0, while 0.00002s is 0.882 and gives 1.
    struct Case {
        const char* text;
        uint32_t rate;
        int64_t frames;
    } cases[] = {
        {"0", 44100, 0},          {"44100", 44100, 44100}, {"1.5s", 44100, 66150},
        {"0.5s", 8000, 4000},     {".25s", 8000, 2000},    {"2s", 22050, 44100},
        {"0.00001s", 44100, 0},   {"0.00002s", 44100, 1},  // rounded to the nearest frame
        {"10.000001s", 48000, 480000},
    };
    for (const Case& c : cases) {
        std::string error;
        auto p = qw::ParsePosition(c.text, c.rate, error);
        ASSERT_TRUE(p) << c.text << ": " << error;
        EXPECT_EQ(*p, c.frames) << c.text;
    }
}

TEST(Positions, RejectsWhatIsNotAPosition) {
    // The whole text must be a plain decimal notation: "1e3", "0x10" and "12 " are refused though
    // C's number readers would take all or part of them, and a fraction such as "1.5" needs its
    // "s".
    for (const char* text : {"", "s", "-1", "1.5", "abc", "1e3", "1.2.3s", "12 ", "0x10", "1:2"}) {
        std::string error;
        EXPECT_FALSE(qw::ParsePosition(text, 44100, error)) << text;
        EXPECT_NE(error.find("not a position"), std::string::npos) << text;
    }
}

TEST(Positions, Selections) {
    struct Case {
        const char* text;
        int64_t start, end;
    } ok[] = {{":", 0, 1000}, {"10:", 10, 1000}, {":20", 0, 20}, {"0:1000", 0, 1000}, {"999:1000", 999, 1000},
              {"0.01s:0.02s", 10, 20}, {"0:1001", 0, 1000}};  // an END beyond the end is held there
    for (const Case& c : ok) {
        std::string error;
        // The first 1000 is the rate and the second the length in frames, so 0.01s is frame 10. A
        // side left out stands for the start or the end of the document.
        auto r = qw::ParseSelection(c.text, 1000, 1000, error);
        ASSERT_TRUE(r) << c.text << ": " << error;
        EXPECT_EQ(r->start, c.start) << c.text;
        EXPECT_EQ(r->end, c.end) << c.text;
    }
    // Only the end is held to the length; a start there or beyond is refused. Of 1000 frames the
    // last is 999, so "1000:" is outside, as is "2s:" at frame 2000.
    struct Bad {
        const char* text;
        const char* why;
    } bad[] = {{"10", "not a selection"},  {"1001:1002", "outside"}, {"1000:", "outside"},
               {"5:5", "empty"},           {"6:5", "empty"},      {"x:5", "not a position"},
               {"2s:", "outside"}};
    for (const Bad& b : bad) {
        std::string error;
        EXPECT_FALSE(qw::ParseSelection(b.text, 1000, 1000, error)) << b.text;
        EXPECT_NE(error.find(b.why), std::string::npos) << b.text << ": " << error;
    }
    // A document without frames has the whole of it to select, and nothing else.
    for (const char* text : {":", "0:", "0:0", "..", "0:5"}) {
        std::string error;
        // With a length of 0, a start equal to the length and an empty range are both accepted,
        // though a longer document refuses them. In "0:5" the end is held at 0.
        auto r = qw::ParseSelection(text, 1000, 0, error);
        ASSERT_TRUE(r) << text << ": " << error;
        EXPECT_EQ(r->start, 0) << text;
        EXPECT_EQ(r->end, 0) << text;
    }
    for (const char* text : {"1:", "1:2", "0.5s:"}) {
        std::string error;
        EXPECT_FALSE(qw::ParseSelection(text, 1000, 0, error)) << text;
        EXPECT_NE(error.find("outside"), std::string::npos) << text << ": " << error;
    }
}

TEST(Positions, ClockTimes) {
    // Clock times are minutes and seconds, with hours in front if there are three fields. 1:02:03
    // is 3600 + 120 + 3 = 3723 seconds. The leading field may go past 59: 125:00 is 7500 seconds,
    // or 75000 frames at a rate of 10.
    struct Case {
        const char* text;
        uint32_t rate;
        int64_t frames;
    } cases[] = {
        {"0:00", 44100, 0},           {"1:30", 1000, 90000},          {"1:30.25", 1000, 90250},
        {"0:01.5", 44100, 66150},     {"125:00", 10, 75000},          {"1:02:03", 1, 3723},
        {"1:02:03.5", 1000, 3723500}, {"0:00:00.00002", 44100, 1},  // rounded to the nearest frame
        {"00:59.999", 1000, 59999},
    };
    for (const Case& c : cases) {
        std::string error;
        auto p = qw::ParsePosition(c.text, c.rate, error);
        ASSERT_TRUE(p) << c.text << ": " << error;
        EXPECT_EQ(*p, c.frames) << c.text;
    }
    // Fields after the first need two digits and stay below 60, a point needs digits after it, and
    // a clock time takes no "s".
    for (const char* text : {"1:60", "1:5", "1:05s", "1:60:00", "1:2:03", ":30", "1:", "1:30.", "1:30.x",
                             "1:02:03:04", "a:30"}) {
        std::string error;
        EXPECT_FALSE(qw::ParsePosition(text, 44100, error)) << text;
        EXPECT_NE(error.find("not a position"), std::string::npos) << text;
    }
}

TEST(Positions, MarkerNames) {
    std::vector<qw::Marker> markers = {{1, 100, "verse"}, {2, 700, "chorus 1"}, {3, 900, ""}, {4, 300, "10"}};
    std::string error;
    // An empty result never equals a number, so these comparisons also check that the parse
    // succeeded.
    EXPECT_EQ(qw::ParsePosition("verse", 1000, markers, error), 100) << error;
    EXPECT_EQ(qw::ParsePosition("chorus 1", 1000, markers, error), 700) << error;
    // A notation is read as one even when a marker has it as its name.
    EXPECT_EQ(qw::ParsePosition("10", 1000, markers, error), 10) << error;

    // Names match whole and by case: "chorus" doesn't find "chorus 1". The message lists the
    // markers in their given order and leaves out the one without a name.
    for (const char* name : {"Verse", "bridge", "chorus"}) {
        EXPECT_FALSE(qw::ParsePosition(name, 1000, markers, error)) << name;
        EXPECT_NE(error.find("'" + std::string(name) + "' is not a position"), std::string::npos) << error;
        EXPECT_NE(error.find("the markers are 'verse', 'chorus 1', '10'"), std::string::npos) << error;
    }
    EXPECT_FALSE(qw::ParsePosition("verse", 1000, {}, error));
    EXPECT_NE(error.find("no named markers"), std::string::npos) << error;
}

TEST(Positions, SelectionsWithClockTimesAndMarkers) {
    std::vector<qw::Marker> markers = {{1, 100, "a"}, {2, 700, "b:c"}};
    struct Case {
        // One colon can divide a selection, but with more of them the split is unclear and ".." is
        // required. It leaves each side free to hold colons, so "a..b:c" runs from marker a at 100
        // to marker b:c at 700.
        const char* text;
        int64_t start, end;
    } ok[] = {{"a:b:c", -1, -1},  // two colons: ambiguous, START..END needed
              {"a..b:c", 100, 700}, {"a:", 100, 1000}, {":a", 0, 100},     {"0:00.1..0:00.2", 100, 200},
              {"a..", 100, 1000},   {"..0:00.5", 0, 500}, {"0.1s..0.2s", 100, 200}, {"..", 0, 1000}};
    for (const Case& c : ok) {
        std::string error;
        auto r = qw::ParseSelection(c.text, 1000, 1000, markers, error);
        // A start of -1 marks a row that must be refused with advice on the notation to use.
        if (c.start < 0) {
            EXPECT_FALSE(r) << c.text;
            EXPECT_NE(error.find("START..END"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(r) << c.text << ": " << error;
        EXPECT_EQ(r->start, c.start) << c.text;
        EXPECT_EQ(r->end, c.end) << c.text;
    }
    std::string error;
    // The markers resolve to 700 and 100, and a reversed range counts as empty rather than being
    // swapped.
    EXPECT_FALSE(qw::ParseSelection("b:c..a", 1000, 1000, markers, error));
    EXPECT_NE(error.find("empty"), std::string::npos) << error;
    // A side that can't be read passes on the position's own message, naming just that side.
    EXPECT_FALSE(qw::ParseSelection("a..intro", 1000, 1000, markers, error));
    EXPECT_NE(error.find("'intro' is not a position"), std::string::npos) << error;
}

// Letters become lower case, spaces and slashes become hyphens, the trailing dots go, and a sub
// text is joined on with a hyphen.
TEST(OperationWords, MenuTextsBecomeOneWord) {
    EXPECT_EQ(qw::OperationWord("Volume...", ""), "volume");
    EXPECT_EQ(qw::OperationWord("Insert Silence...", ""), "insert-silence");
    EXPECT_EQ(qw::OperationWord("Delay/Echo...", ""), "delay-echo");
    EXPECT_EQ(qw::OperationWord("Fade", "In"), "fade-in");
    EXPECT_EQ(qw::OperationWord("Pan", "Right to Left"), "pan-right-to-left");
    EXPECT_EQ(qw::OperationWord("Dither to 8 Bit...", ""), "dither-to-8-bit");
}

}  // namespace
