// Cue points and loops (qwlkrn/markers.h).
#include "qwlkrn/markers.h"

#include <algorithm>

namespace qw {

// A cue point at oldEnd itself still counts as inside the document and moves, so an end marker
// stays at the end. With 10 frames inserted at 100, a loop 50 to 100 stays, because its end is
// exclusive, while 50 to 101 becomes 50 to 111.
MarkerList::Moved MarkerList::FollowInsertion(int64_t position, int64_t count, int64_t oldEnd) {
    Moved moved;
    for (Marker& m : markers) {
        if (m.position >= position && m.position <= oldEnd) {
            m.position += count;
            moved.markers = true;
        }
    }
    for (Loop& l : loops) {
        if (l.end > oldEnd) continue;
        if (l.start >= position) {
            l.start += count;
            l.end += count;
            moved.loops = true;
        } else if (l.end > position) {
            l.end += count;
            moved.loops = true;
        }
    }
    return moved;
}

MarkerList::Moved MarkerList::FollowRemoval(int64_t position, int64_t count, int64_t oldEnd) {
    Moved moved;
    const int64_t end = position + count;
    if (count <= 0) return moved;
    const auto before = markers.size();
    // Erased before the later cue points shift: in the other order one at end would land on
    // position and be erased as well.
    std::erase_if(markers, [&](const Marker& m) { return m.position >= position && m.position < end; });
    moved.markers = markers.size() != before;
    for (Marker& m : markers) {
        if (m.position >= end && m.position <= oldEnd) {
            m.position -= count;
            moved.markers = true;
        }
    }
    std::vector<Loop> kept;
    for (Loop l : loops) {
        if (l.end > oldEnd || l.end <= position) {
            kept.push_back(l);
            continue;
        }
        moved.loops = true;
        // Frames inside the removed range collapse onto position. Removing 50 frames at 100 turns
        // a loop 120 to 200 into 100 to 150; a loop 120 to 140 becomes 100 to 100, is empty, and
        // is dropped by the check below.
        auto map = [&](int64_t f) { return f <= position ? f : (f >= end ? f - count : position); };
        l.start = map(l.start);
        l.end = map(l.end);
        if (l.end > l.start) kept.push_back(l);
    }
    loops = std::move(kept);
    return moved;
}

std::vector<Marker> MarkerList::Within(int64_t first, int64_t end) const {
    std::vector<Marker> out;
    for (const Marker& m : markers)
        if (m.position >= first && m.position < end) out.push_back(Marker{m.id, m.position - first, m.label});
    return out;
}

uint32_t MarkerList::FreeId() const {
    uint32_t id = 0;
    for (const Marker& m : markers) id = std::max(id, m.id);
    // One above the highest id in use, so gaps are not filled again; an empty list gives 1.
    return id + 1;
}

}  // namespace qw
