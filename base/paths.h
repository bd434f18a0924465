// A path made absolute and normal, as far as the file system lets it be.
#pragma once
#include <filesystem>
#include <system_error>

namespace qw {

// The path itself, normalised, when the current directory cannot be read.
inline std::filesystem::path AbsoluteNormal(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::path a = std::filesystem::absolute(p, ec);
    return (ec ? p : a).lexically_normal();
}

}  // namespace qw
