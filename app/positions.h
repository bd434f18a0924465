// Positions and ranges on the command line: frames ("44100") or seconds
// ("1.5s").
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qw {

// A position in frames, or nullopt with error set. Seconds are rounded to
// the nearest frame.
std::optional<int64_t> ParsePosition(std::string_view text, uint32_t rate, std::string& error);

// START:END with END exclusive; either side may be empty (the start or the
// end of the document). The range must be non-empty and lie inside
// [0, length].
struct FrameRange {
    int64_t start = 0;
    int64_t end = 0;  // exclusive
};
std::optional<FrameRange> ParseSelection(std::string_view text, uint32_t rate, int64_t length,
                                         std::string& error);

}  // namespace qw
