// Positions and ranges on the command line: frames ("44100"), seconds
// ("1.5s"), clock times ("1:30.25" as mm:ss.fff, "1:02:03.5" as
// hh:mm:ss.fff) and the names of the document's markers (cue labels).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qwlkrn/document.h"

namespace qw {

// A position in frames, or nullopt with error set. Seconds and clock times
// are rounded to the nearest frame.
std::optional<int64_t> ParsePosition(std::string_view text, uint32_t rate, std::string& error);

// As above, and a text that is none of the notations names a marker: the
// position of the marker with exactly that label. A name that no marker has
// is an error that lists the names there are.
std::optional<int64_t> ParsePosition(std::string_view text, uint32_t rate, const std::vector<Marker>& markers,
                                     std::string& error);

// As above in a document of length frames: a position with a leading '-'
// counts back from the end ("-3s", "-0:01.5", "-4410"). An empty text is an
// error (an unset shell variable), not a default.
std::optional<int64_t> ParsePosition(std::string_view text, uint32_t rate, int64_t length,
                                     const std::vector<Marker>& markers, std::string& error);

// For a position written as seconds ("30s") or a clock time ("0:30") that
// came to frame, beyond a document of length frames: a notice that says
// what it means in frames and how long the document is (a plain number is
// frames). Empty for the other notations.
std::string TimeBeyondNotice(std::string_view text, int64_t frame, uint32_t rate, int64_t length);

// START:END with END exclusive; either side may be empty (the start or the
// end of the document), and either may count from the end ("-3s"); END may
// be a length from START ("+0.5s"). When a side is a clock time or a marker
// name that holds a colon, START..END separates the sides instead. The
// range must be non-empty, but for the whole of a document without frames
// (START 0); START must lie inside the document, and an END beyond it is
// held at its end (notices, when given, says so). An empty text is an
// error.
struct FrameRange {
    int64_t start = 0;
    int64_t end = 0;  // exclusive
};
std::optional<FrameRange> ParseSelection(std::string_view text, uint32_t rate, int64_t length,
                                         std::string& error);
std::optional<FrameRange> ParseSelection(std::string_view text, uint32_t rate, int64_t length,
                                         const std::vector<Marker>& markers, std::string& error,
                                         std::vector<std::string>* notices = nullptr);

}  // namespace qw
