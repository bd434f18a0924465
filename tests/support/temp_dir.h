// A fresh directory under the temporary directory for one test, removed
// with its contents at the end.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace qwtest {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "qwtest") {
        std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp " + tmpl);
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of a file in the directory.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // Writes a file in the directory and answers its path.
    std::filesystem::path Write(const std::string& name, const std::string& text) const {
        std::filesystem::path p = path_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

private:
    std::filesystem::path path_;
};

}  // namespace qwtest
