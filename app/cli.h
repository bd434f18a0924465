// qwfx's command line: the words into a command of the table
// (app/commands.h) and its arguments, through CLI11, and the command run.
#pragma once

namespace qw {

// Parses argv and runs the command it names; the exit status.
int RunCommandLine(int argc, char** argv);

}  // namespace qw
