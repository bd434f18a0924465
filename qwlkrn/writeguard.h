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

protected:
    ~WriteGuard() = default;
};

}  // namespace qw
