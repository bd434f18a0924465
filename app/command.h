// A command of qwfx as the table of commands (app/commands.h) holds it, and
// what the parser hands the command that runs: its options' and
// positionals' values. The parser, the help and each command's function
// read these; only the parser reads the table itself (the help is handed
// it).
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"

namespace qw {

struct Command;

// What the parser took for the command that runs: each option's and
// positional's values by its long name ("--scale", "dir"), and how often
// each was given (a flag's count).
struct CommandArgs {
    const Command* command = nullptr;
    const std::vector<Command>* table = nullptr;  // every command, for the help
    std::map<std::string, std::vector<std::string>, std::less<>> values;
    std::map<std::string, size_t, std::less<>> counts;
    // apply: the words from the first standalone ':' on (the later steps of
    // a chain), and whether it is a run on several files (--output-dir).
    std::vector<std::string> chainWords;
    bool batch = false;

    // The values given, in order (empty when none).
    const std::vector<std::string>& Values(std::string_view name) const;
    // The last value given, or fallback.
    std::string Value(std::string_view name, const std::string& fallback = "") const;
    size_t Count(std::string_view name) const;
    bool Given(std::string_view name) const { return Count(name) > 0; }
};

struct Command {
    std::string name = {};      // "list"; a sub-command's own name ("save")
    std::string brief = {};     // its line in 'qwfx --help', and first in 'qwfx COMMAND --help'
    std::string synopsis = {};  // in 'qwfx help' and the manual page; empty for one not listed there
    std::string summary = {};   // its paragraph there
    std::vector<Option> options = {};  // positionals first, in order
    std::string footer = {};           // after its options in 'qwfx COMMAND --help'
    int (*run)(const CommandArgs&) = nullptr;
    std::vector<Command> subcommands = {};  // one of them is required (presets save|list|delete)
    bool operationFirst = false;       // its first positional is an operation (completion)
};

// The command of that name, or null.
const Command* FindCommand(std::string_view name, const std::vector<Command>& among);
// "a, b and c": words as a message lists them.
std::string ListWithAnd(const std::vector<std::string_view>& words);
// "list, info, apply, ... and help": the names, for messages.
std::string CommandNames(const std::vector<Command>& commands);
// An option of command by its long name (or short name), or null.
const Option* FindOption(const Command& command, std::string_view name);

}  // namespace qw
