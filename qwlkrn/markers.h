// A document's cue points and loops, as the audio files, the undo store and
// the front ends see them.
#pragma once
#include <cstdint>
#include <string>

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

}  // namespace qw
