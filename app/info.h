// qwfx info FILE: what a file holds as the operations see it.
#pragma once
#include <filesystem>
#include <ostream>
#include <string>

#include "qwlkrn/document.h"

namespace qw {

// Writes the file's container and encoding, rate, channels, sample width,
// length in frames and time, peak level, markers and loops to out. The
// audio is read as the operations read it (qw::Document::Open). false with
// a one-line error (and in failure, when given, what failed) when the file
// cannot be read.
bool WriteFileInfo(const std::filesystem::path& file, std::ostream& out, std::string& error,
                   OpenFailure* failure = nullptr);

// A frame position as h:mm:ss.fff (hours only when there are any).
std::string FormatTime(int64_t frames, uint32_t rate);

}  // namespace qw
