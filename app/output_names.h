// Where a run on several files writes each input: under --output-dir DIR,
// the input's folder relative to the base (--base, or the inputs' common
// folder) and its name, or the path that --name TEMPLATE makes of {dir},
// {stem} and {ext}. Every output lies under DIR; two inputs that would be
// written to one output, or an input that would be written over, are
// refused before anything runs.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace qw {

struct OutputNaming {
    std::filesystem::path dir;   // --output-dir
    std::filesystem::path base;  // --base; empty: the inputs' common folder
    std::string name;            // --name; empty: {dir}/{stem}{ext}
    std::string type;            // --type: {ext} is its extension
};

// The output of each input, in order. False with a one-line error.
bool NameOutputs(const std::vector<std::filesystem::path>& inputs, const OutputNaming& naming,
                 std::vector<std::filesystem::path>& outputs, std::string& error);

}  // namespace qw
