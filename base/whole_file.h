// A whole file read into memory.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qw {

// False when the file cannot be opened.
inline bool ReadWholeFile(const std::filesystem::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

}  // namespace qw
