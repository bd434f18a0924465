/*
 * Feeds position and selection texts to the parsers and compares the frames they give, or the
 * reason they refuse, with fixed tables. Both parsers return something false on failure and leave
 * the reason in the caller's string, so each case starts with a fresh one. The last test turns
 * menu texts into operation words.
 */
#include "app/positions.h"

#include <gtest/gtest.h>

#include "app/plugin_host.h"

namespace {

TEST(Positions, FramesAndSeconds) {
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
    // A fraction is accepted only with the s suffix, so 1.5 alone is refused.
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
              {"0.01s:0.02s", 10, 20}};
    for (const Case& c : ok) {
        std::string error;
        // With 1000 for both numbers a frame lasts a millisecond, so 0.01s:0.02s is 10 to 20. The
        // end is exclusive: 999:1000 selects the last frame.
        auto r = qw::ParseSelection(c.text, 1000, 1000, error);
        ASSERT_TRUE(r) << c.text << ": " << error;
        EXPECT_EQ(r->start, c.start) << c.text;
        EXPECT_EQ(r->end, c.end) << c.text;
    }
    struct Bad {
        const char* text;
        const char* why;
    } bad[] = {{"10", "not a selection"},  {"0:1001", "outside"}, {"1000:", "outside"},
               {"5:5", "empty"},           {"6:5", "empty"},      {"x:5", "not a position"},
               {"2s:", "outside"}};
    for (const Bad& b : bad) {
        std::string error;
        EXPECT_FALSE(qw::ParseSelection(b.text, 1000, 1000, error)) << b.text;
        EXPECT_NE(error.find(b.why), std::string::npos) << b.text << ": " << error;
    }
}

TEST(OperationWords, MenuTextsBecomeOneWord) {
    EXPECT_EQ(qw::OperationWord("Volume...", ""), "volume");
    EXPECT_EQ(qw::OperationWord("Insert Silence...", ""), "insert-silence");
    EXPECT_EQ(qw::OperationWord("Delay/Echo...", ""), "delay-echo");
    EXPECT_EQ(qw::OperationWord("Fade", "In"), "fade-in");
    EXPECT_EQ(qw::OperationWord("Pan", "Right to Left"), "pan-right-to-left");
    EXPECT_EQ(qw::OperationWord("Dither to 8 Bit...", ""), "dither-to-8-bit");
}

}  // namespace
