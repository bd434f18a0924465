// Cue points and loops (qwlkrn/markers.h).
#include "qwlkrn/markers.h"

namespace qw {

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

}  // namespace qw
