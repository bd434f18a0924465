// Cue points and loops when frames go out (the host's own editing).
#include "qwlkrn/markers.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(MarkerList, FollowRemovalDropsShrinksAndMovesBack) {
    // A 400-frame document; frames [100, 200) go.
    struct Case {
        qw::Loop loop;
        std::vector<std::pair<int64_t, int64_t>> after;  // empty: the loop went
    };
    const Case cases[] = {
        {{qw::kLoopForward, 10, 100, 0}, {{10, 100}}},    // ends where the cut starts: stays
        {{qw::kLoopForward, 50, 150, 0}, {{50, 100}}},    // reaches into the cut: shrinks
        {{qw::kLoopForward, 120, 180, 0}, {}},            // inside the cut: goes
        {{qw::kLoopForward, 150, 250, 0}, {{100, 150}}},  // starts inside: shrinks from the front
        {{qw::kLoopForward, 50, 300, 0}, {{50, 200}}},    // spans the cut
        {{qw::kLoopForward, 200, 300, 0}, {{100, 200}}},  // after it: moves back
        {{qw::kLoopForward, 300, 500, 0}, {{300, 500}}},  // beyond the end: stays where the file put it
    };
    for (const Case& c : cases) {
        qw::MarkerList list{{{1, 99, "a"}, {2, 100, "b"}, {3, 199, "c"}, {4, 200, "d"}, {5, 400, "e"}, {6, 401, "f"}},
                            {c.loop}};
        const auto moved = list.FollowRemoval(100, 100, 400);
        std::vector<std::pair<int64_t, int64_t>> loops;
        for (const qw::Loop& l : list.loops) loops.push_back({l.start, l.end});
        EXPECT_EQ(loops, c.after) << c.loop.start << ".." << c.loop.end;
        EXPECT_TRUE(moved.markers);
        std::vector<std::pair<int64_t, std::string>> marks;
        for (const qw::Marker& m : list.markers) marks.push_back({m.position, m.label});
        EXPECT_EQ(marks, (std::vector<std::pair<int64_t, std::string>>{{99, "a"}, {100, "d"}, {300, "e"}, {401, "f"}}));
    }
}

}  // namespace
