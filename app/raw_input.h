// A raw input (.raw, .pcm: sample data without a header) is described by
// the -r, -e, -b and -c written before its name, as the options before an
// input describe it in SoX; the same options after it describe the output.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "qwlkrn/widths.h"

namespace qw {

// Takes -r, -e, -b and -c (and their long names) written before a single
// run's input out of apply's words when that input is raw, as (long name,
// value) pairs. Nothing is taken for another input. False with a usage
// error for a -c that describes no raw input.
bool TakeRawInputWords(std::vector<std::string>& words, std::vector<std::pair<std::string, std::string>>& taken,
                       std::string& error);

// What the taken words say the input holds. False with a usage error for a
// value that is none, and for a raw input that is not fully described.
bool ReadRawInput(const std::vector<std::pair<std::string, std::string>>& taken, const std::filesystem::path& input,
                  RawInputFormat& raw, std::string& error);

}  // namespace qw
