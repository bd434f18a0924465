// A document's cue points and loops, as the audio files, the undo store and
// the front ends see them, and how they follow frames that go in.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qw {

// A cue point: a frame position with an optional label.
struct Marker {
    uint32_t id = 0;
    int64_t position = 0;
    std::string label;
    friend bool operator==(const Marker&, const Marker&) = default;
};

// Loop modes.
enum LoopMode { kLoopNone = 0, kLoopForward = 1, kLoopBackward = 2, kLoopAlternating = 3 };

// A loop over the frames [start, end): end is one past the loop's last
// frame. count 0 loops for ever.
struct Loop {
    int mode = kLoopForward;
    int64_t start = 0, end = 0;
    uint32_t count = 0;
    friend bool operator==(const Loop&, const Loop&) = default;
};

// The cue points and loops of one document.
struct MarkerList {
    std::vector<Marker> markers;
    std::vector<Loop> loops;

    // What FollowInsertion moved.
    struct Moved {
        bool markers = false, loops = false;
    };
    // count frames went in at position of a document whose end was oldEnd
    // before: cue points from position on move behind them, a loop that
    // starts there moves and one that spans position grows. Whatever lies
    // beyond oldEnd points at no frame of the document and stays where the
    // file put it, rather than moving on towards the 32-bit limit of the
    // file's fields.
    Moved FollowInsertion(int64_t position, int64_t count, int64_t oldEnd);
    // The frames [position, position + count) went out of a document whose
    // end was oldEnd before: cue points inside them go, later ones move
    // back; a loop inside them goes, one that overlaps them shrinks, a later
    // one moves back. Beyond oldEnd, as above.
    Moved FollowRemoval(int64_t position, int64_t count, int64_t oldEnd);
    // The cue points in [first, end), their positions counted from first.
    std::vector<Marker> Within(int64_t first, int64_t end) const;
    // An id that no cue point has.
    uint32_t FreeId() const;
};

}  // namespace qw
