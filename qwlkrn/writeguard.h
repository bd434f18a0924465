// What is told before frames of a working data file change in place, so
// that they can be kept first (crash recovery, qwlkrn/journal.h).
#pragma once
#include <cstdint>

namespace qw {

class WriteGuard {
public:
    // Frames [first, first + count) are about to change (or go, when the
    // file is cut): count may reach past the file's end.
    virtual void BeforeChange(int64_t first, int64_t count) = 0;
    // Frames [src, src + count) are about to move to dst (the frames past
    // the range, a file's tail), in parts of at most |dst - src| frames,
    // each told first by MoveReaches. True: the guard keeps what the move
    // overwrites by these notes, and is told no BeforeChange of it; false:
    // the move's frames are to be kept as any change.
    virtual bool BeginMove(int64_t /*src*/, int64_t /*dst*/, int64_t /*count*/) { return false; }
    // The move goes on to move frames until done of them have moved, from
    // the range's front for a move to lower frames, from its back for one
    // to higher frames.
    virtual void MoveReaches(int64_t /*done*/) {}
    // Every frame of the move is at its new place.
    virtual void EndMove() {}

protected:
    ~WriteGuard() = default;
};

}  // namespace qw
