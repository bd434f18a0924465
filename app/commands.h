// The commands of qwfx in one table: each command's name, its one-line help,
// its synopsis and paragraph for 'qwfx help' and the manual page, its
// options and positionals (app/options.h), and the function that runs it.
// The parser (app/cli.cpp), --help, the overview, the manual page, the bash
// completion and the typo suggestions are all made from it: a new command
// or option is one entry here (and the code that does its work).
#pragma once
#include <vector>

#include "app/command.h"

namespace qw {

// Every command, in the order that the help lists them.
const std::vector<Command>& Commands();
}  // namespace qw
