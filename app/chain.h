// qwfx apply: one operation, or a chain of them on one document: qwfx apply
// OP IN -o OUT [options] : OP2 [step options] : OP3 [step options] ...
// A single run is a chain of one step, in the single run's words.
//
// The input is read once, the steps run in order, and the output is written
// once. A step that fails or is stopped ends the run and nothing is written:
// the input is the undo (app/run_options.h), so the steps keep none.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qwlkrn/widths.h"

namespace qw {

// One operation of a chain with what it is asked. Empty select, channel and
// cursor keep what the document has when the step starts (for the first
// step: the whole document, both channels, the cursor at 0).
struct ChainStep {
    std::string operation;
    std::string select;
    std::string channel;
    std::string cursor;
    std::string preset;
    std::vector<std::string> sets;
    std::string at;    // insert: where
    std::string file;  // insert: what
    // The values of any other option of step scope, by its long name: a
    // step option added to the table reaches the step without a word of the
    // parsers.
    std::map<std::string, std::vector<std::string>, std::less<>> other = {};
};

// The command line's editing steps (app/edit_steps.h), run by the core
// (core/editing.h) rather than by the plug-in: "delete" and "trim" of the
// selection, and "insert FILE" at --at (or the cursor).
bool IsEditStep(std::string_view operation);

// The words after the first step, starting with a ":", into steps. A step
// takes the options of step scope (app/options.h: --select, --channel,
// --cursor, --preset and --set, as --opt VALUE or --opt=VALUE). False with
// error set on a malformed chain.
bool ParseChainSteps(const std::vector<std::string>& words, std::vector<ChainStep>& steps, std::string& error);

// Whether a word is an option of apply that takes the next word as its
// value, so that a ":" after it is that value (--select : is the whole
// document) and does not start a step.
bool TakesValue(const std::string& word);

struct ChainRun {
    std::filesystem::path input, output;
    bool quiet = false;
    bool verbose = false;  // show the work the run takes before it starts
    std::optional<uint32_t> seed;
    std::string type;  // --type: the output's format
    OutputRequest outputRequest;  // -b, -e, --no-dither, --rate, --no-resample, -C
    RawInputFormat rawInput;  // -r, -e, -b, -c before a raw input
    std::vector<ChainStep> steps;
    // Checks that the output can be written, before any work is done.
    std::function<bool(const std::filesystem::path&, std::string&)> checkOutput;
};

// Runs the chain over the front-end core (core/frontend.h); the exit
// status as for a single operation (0, 1, 2, 130). A chain of one step is a
// single run, and its messages are a single run's.
int RunChain(const ChainRun& run);

}  // namespace qw
