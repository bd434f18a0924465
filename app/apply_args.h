// qwfx apply's words, parsed once for a single run, a chain and a run on
// several files: the first step and the run's options through the table of
// commands (CLI11), the later steps after each standalone ':' by
// ParseChainSteps, and the checks that tell a single run from a batch.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "app/chain.h"
#include "app/commands.h"
#include "app/output_names.h"

namespace qw {

// What apply was asked: the run of each input (for a batch, its output is
// chosen per input); for a batch its inputs (on the command line and from
// --files-from), where their outputs go, how many run at once, and the
// options that each file's run is given; for both, --results and
// --skip-existing.
struct ApplyRequest {
    ChainRun run;
    bool batch = false;
    std::vector<std::filesystem::path> inputs;
    OutputNaming naming;  // --output-dir, --base, --name, --type
    unsigned jobs = 0;
    std::vector<std::string> runWords;  // "--select=1s:", "--quiet", ...
    std::string results;                // --results FILE
    bool skipExisting = false;
};

// Whether an output is there already for --skip-existing: a file (or what a
// link leads to) that is not a directory; never standard output or a
// stream.
bool OutputExists(const std::filesystem::path& output);

// Before CLI11 parses apply's words: the chain's later steps are cut off
// into args.chainWords, args.batch says whether it is a run on several files
// (--output-dir), and a single run's unknown option or second input is
// refused in apply's words. 0, or the exit status of the usage error.
int SplitApplyWords(std::vector<std::string>& words, CommandArgs& args);

// The request that the parsed arguments make. 0, or the exit status of the
// usage error (said).
int ReadApply(const CommandArgs& args, ApplyRequest& request);

// The output must be something that can be written (a file in a directory
// we can write to, or a device, FIFO or socket); checked before any work is
// done so that a bad path fails at once.
bool CheckOutputPath(const std::filesystem::path& output, const std::filesystem::path& input,
                     const std::string& type, std::string& error);

}  // namespace qw
