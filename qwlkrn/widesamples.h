// A wide file's own samples, kept beside the working data in a file of the
// work directory: as they were read (left-justified 32-bit integers, 32- or
// 64-bit floats), frame by frame, so that a save can write them back
// exactly where the working data still holds the 16-bit values that they
// were read as.
//
// They stand for the working data's frames at the same positions until
// frames are inserted or removed: from the first such position on, the
// frames are not known to be the file's any more (NoteShift), and a save
// writes the working values there.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "qwlkrn/fileio.h"
#include "qwlkrn/widths.h"

namespace qw {

class WorkDir;

class WideSamples {
public:
    // An empty file "wide.dat" in dir. nullptr with a one-line error on failure.
    static std::unique_ptr<WideSamples> Create(const WorkDir& dir, WideKind kind, int channels, std::string& error);
    WideSamples(const WideSamples&) = delete;
    WideSamples& operator=(const WideSamples&) = delete;

    WideKind Kind() const { return kind_; }
    // The frames that still stand for the working data's.
    int64_t ValidFrames() const { return valid_; }
    // Frames were inserted or removed at frame.
    void NoteShift(int64_t frame) {
        if (frame < valid_) valid_ = frame;
    }

    // Appends frames of samples as this kind holds them (int32_t, float or
    // double, interleaved); false with errno on a failed write.
    bool Append(const void* samples, int64_t frames);
    // Frames [first, first + count), which must lie within ValidFrames(), as
    // doubles with full scale at 1 (exact for every kind: an integer x is
    // x / 2^31).
    bool Read(int64_t first, int64_t count, double* out) const;

private:
    WideSamples() = default;
    UniqueFd fd_;
    WideKind kind_ = WideKind::None;
    int channels_ = 1;
    int64_t frames_ = 0, valid_ = 0;
    const WorkDir* dir_ = nullptr;
};

}  // namespace qw
