// The directories that a run makes for its outputs (-o into a directory that
// does not exist yet, --output-dir): made with the missing ones above them,
// registered so that a second interrupt removes them when they are still
// empty, and removed when empty if the outputs are not written.
#pragma once
#include <filesystem>
#include <system_error>
#include <vector>

namespace qw {

class OutputDirs {
public:
    OutputDirs() = default;
    ~OutputDirs();
    OutputDirs(const OutputDirs&) = delete;
    OutputDirs& operator=(const OutputDirs&) = delete;

    // Makes dir and the directories above it that are missing (again and
    // again for a tree of outputs). false (with ec when the system said why)
    // when dir is not a directory afterwards; what this call made is then
    // removed again.
    bool Make(const std::filesystem::path& dir, std::error_code& ec);
    // Removes the directories made that are empty, the deepest first.
    void RemoveEmpty() const;

private:
    std::vector<std::filesystem::path> made_;
    std::vector<int> slots_;
};

}  // namespace qw
