/*
 * Assembles the command table as plain data and hands out one shared copy of it. MakeCommands adds
 * the commands one by one, taking common positionals from the constants at the top and apply's
 * options from ApplyOptions(), the list that presets save picks from as well. Commands() builds
 * the table at its first call and returns the same const vector from then on. An entry does no
 * work itself: it names the function that gets the parsed CommandArgs, except for presets, whose
 * sub-commands name theirs. Within an entry the positionals stand before the options, in the order
 * they are typed.
 */
#include "app/commands.h"

#include "app/help.h"
#include "app/runs.h"

namespace qw {

namespace {

using C = CompletionKind;

// Copied into apply, params, presets save and presets delete. The help command and presets list
// write out an entry of their own instead, because this one is required and those two also run
// without an operation.
const Option kOperation = {.longName = "operation", .help = "Operation, as 'qwfx list' names it",
                           .completion = C::Operation, .required = true};
const Option kDialogInput = {.longName = "input",
                             .help = "The document the dialog sees (default: a small 16-bit stereo one)",
                             .completion = C::File};
const Option kPresetName = {.longName = "name", .help = "The preset's name", .required = true};

std::vector<Option> ApplyCommandOptions() {
    // The id is set on a copy, so that the entries of params and presets, made from the same
    // constant, stay without it.
    Option operation = kOperation;
    operation.id = ApplyOptionId::Operation;
    std::vector<Option> out = {
        operation,
        {.id = ApplyOptionId::Input, .longName = "input", .help = "Input audio file (never changed); - is standard input",
         .completion = C::File, .required = true},
    };
    // begin() and end() come from two separate calls, so ApplyOptions() has to return a reference
    // to one and the same list; two temporaries would give iterators that don't belong together.
    out.insert(out.end(), ApplyOptions().begin(), ApplyOptions().end());
    return out;
}

std::vector<Option> PresetSaveOptions() {
    // The order is the command line's: qwfx presets save OPERATION NAME [INPUT]. The input isn't
    // required, so it has to stay behind the two that are. The options after them are those of
    // apply marked presetSave, so a new option of apply reaches this command by that mark alone.
    std::vector<Option> out = {kOperation, kPresetName, kDialogInput};
    for (const Option& o : ApplyOptions())
        if (o.presetSave) out.push_back(o);
    return out;
}

std::string ApplyFooter() {
    // This is fixed text with its lines broken by hand; only the note on positions is fetched. The
    // option names, the order of exit statuses and the -j default in it don't follow the table, so
    // a change to one of those has to be made here too. The std::string around the note is what
    // lets + join it to the literals on both sides.
    return "Chains: several operations in one run, each after a standalone ':' with its own\n"
           "--select, --channel, --cursor, --preset and --set:\n"
           "  qwfx apply normalize in.wav -o out.wav : fade-out --select 10s: : dither-to-8-bit --select :\n"
           "The input is read once and the output written once; -o, --quiet and --seed go before the\n"
           "first ':'. The first step works on the whole document unless it has --select; a later step\n"
           "without --select, --channel or --cursor keeps the selection, channel and cursor that the\n"
           "step before left (Delay/Echo moves them), so '--select :' asks for everything again. A\n"
           "step that fails or is stopped undoes every step done and nothing is written.\n"
           "Positions: frames (44100), seconds (1.5s), mm:ss.fff, hh:mm:ss.fff or a marker's name;\n"
           "in --select write START..END when a side holds a colon (--select 1:30..2:00). A leading -\n"
           "counts from the end (-3s, -0:01.5), +LEN as END is a length from START (1s:+0.5s); an END\n"
           "beyond the document is held at its end.\n" +
           std::string(PositionNotationNote()) +
           "\nPipes: - is standard input as INPUT and standard output for -o (WAV unless --type).\n\n"
           "Several files: qwfx apply OPERATION FILE... --output-dir DIR [-j N] [options as above]\n"
           "  writes each file under DIR as it lies under the files' common folder (DIR/<its name> for\n"
           "  files of one folder), N files at once (default: the number of cores); a file that fails\n"
           "  does not stop the others; a summary follows, and the exit status is the worst run's by\n"
           "  the order 0, 1, 2, 75, then a signal's. --files-from LIST [-0] adds the files a list\n"
           "  names; --results FILE keeps a JSON line for each file as it finishes, and\n"
           "  --skip-existing counts a file whose output is there already as done, so that the same\n"
           "  command run again does only what is left.";
}

// The order of the push_back calls is the order in which the help and the completion script list
// the commands. Designated initializers have to follow the order of the members in Command and
// Option, and a member left out keeps its default: an empty string or list, a null run, false for
// operationFirst.
std::vector<Command> MakeCommands() {
    std::vector<Command> commands;
    commands.push_back({.name = "list",
                        .brief = "List the plug-in's operations",
                        .synopsis = "qwfx list",
                        .summary = "List the plug-in's operations.",
                        .run = RunList});
    // FILE isn't marked required, since --formats is a question that needs no file. With many set
    // the positional takes several files. The two options are flags: takesValue = false also keeps
    // them out of the completion arms for the word after an option.
    commands.push_back(
        {.name = "info",
         .brief = "Show audio files' format, length, peak, markers and loops",
         .synopsis = "qwfx info FILE",
         .summary = "Show a file's format, rate, channels, width, length, peak, markers and loops.",
         .options = {{.longName = "file", .help = "Audio files (- is standard input)", .completion = C::File,
                      .many = true},
                     {.longName = "--formats", .takesValue = false,
                      .help = "List the formats that an output can be written in, by extension"},
                     {.longName = "--stats", .takesValue = false,
                      .help = "Also per channel: peak, RMS, DC offset and clipped samples (for DC Offset and "
                              "Volume)"}},
         .run = RunInfo});
    // The synopsis is completed by ApplySynopsisOptions(), so its options aren't spelled out here;
    // the literal before it ends in a space that keeps the two apart. operationFirst makes the
    // completion script offer operation names until one has been typed.
    commands.push_back(
        {.name = "apply",
         .brief = "Run an operation on an audio file",
         .synopsis = "qwfx apply OPERATION INPUT " + ApplySynopsisOptions(),
         .summary = "Run an operation on an audio file. The input is never changed; the output is written "
                    "completely or not at all. Further steps follow after a standalone ':' (see 'qwfx apply "
                    "--help'); several inputs with --output-dir DIR run as a batch. Besides the plug-in's "
                    "operations, delete and trim work on the selection (--select), and insert FILE --at POS puts "
                    "another file's sound in.",
         .options = ApplyCommandOptions(),
         .footer = ApplyFooter(),
         .run = RunApply,
         .operationFirst = true});
    // The operation is required and the input optional, so their order can't be swapped: with a
    // single word given, that word has to be the operation.
    commands.push_back({.name = "params",
                        .brief = "Show an operation's dialog: fields, ranges, defaults, presets",
                        .synopsis = "qwfx params OPERATION [INPUT]",
                        .summary = "Show an operation's dialog: its fields, ranges, defaults and presets, for "
                                   "INPUT or a small 16-bit stereo document.",
                        .options = {kOperation, kDialogInput},
                        .run = RunParams,
                        .operationFirst = true});
    // There is no run here, so the pointer stays null, and a sub-command has to be chosen before
    // anything can be called. The sub-commands leave synopsis empty, which keeps them out of 'qwfx
    // help' and the manual page. In delete the name has to stay the second positional: the
    // completion script offers the user's presets for the fifth word, as in qwfx presets delete
    // OPERATION NAME.
    commands.push_back(
        {.name = "presets",
         .brief = "Save, list and delete user presets",
         .synopsis = "qwfx presets save|list|delete ...",
         .summary = "Save, list and delete user presets.",
         .subcommands = {{.name = "save",
                          .brief = "Save the dialog's settings as a user preset",
                          .options = PresetSaveOptions(),
                          .run = RunPresetSave},
                         {.name = "list",
                          .brief = "List the user presets",
                          .options = {{.longName = "operation", .help = "Only this operation's",
                                       .completion = C::Operation}},
                          .run = RunPresetList},
                         {.name = "delete",
                          .brief = "Delete a user preset",
                          .options = {kOperation, kPresetName},
                          .run = RunPresetDelete}}});
    // CompletionKind::None makes the script offer nothing after --scale, where it would otherwise
    // fall back to file names that can't be a number.
    commands.push_back({.name = "icons",
                        .brief = "Write the plug-in's pictures as BMP and PNG files",
                        .synopsis = "qwfx icons DIR [--scale N]",
                        .summary = "Write the plug-in's pictures as BMP and PNG files.",
                        .options = {{.longName = "dir", .help = "Directory to write to",
                                     .completion = C::Directory, .required = true},
                                    {.longName = "--scale", .help = "Enlarge each picture by this factor",
                                     .completion = C::None, .type = "INT", .min = 1, .max = 32}},
                        .run = RunIcons});
    // --port and --preview-length carry a type and a range; 65535 is the highest number a 16-bit
    // port can have. --undo-limit carries neither, because its value may end in a letter, as in
    // 2G, and so isn't a plain number.
    commands.push_back(
        {.name = "edit",
         .brief = "Edit audio files in the browser (a local web server)",
         .synopsis = "qwfx edit [FILE] [--root DIR] [--port N] [--no-browser] [--undo-limit SIZE] "
                     "[--preview-length S]",
         .summary = "Edit audio files in the browser: a local web server on 127.0.0.1 that prints its address "
                    "and opens the browser on it.",
         .options = {{.longName = "file", .help = "Audio file to open at start", .completion = C::File},
                     {.longName = "--root",
                      .help = "Folder whose audio files File > Open lists (default: the current directory, or "
                              "FILE's directory when FILE lies outside it)",
                      .completion = C::Directory},
                     {.longName = "--port", .help = "Port on 127.0.0.1 (default: a free one)",
                      .completion = C::None, .type = "INT", .min = 0, .max = 65535},
                     {.longName = "--no-browser", .takesValue = false,
                      .help = "Only print the address; do not open a browser"},
                     {.longName = "--undo-limit",
                      .help = "Most disk space for undo data, with K, M or G (default 2G)", .completion = C::None},
                     {.longName = "--preview-length",
                      .help = "Seconds of the selection that a dialog's Preview plays (default 10)",
                      .completion = C::None, .type = "FLOAT", .min = 0.1, .max = 600.0}},
         .run = RunEdit});
    // The group "-" marks the two build options as hidden: LongNames and CompletionArms both skip
    // it, so the completion script doesn't offer them. They still take a value, the FILE to write
    // to.
    commands.push_back(
        {.name = "help",
         .brief = "Show the commands and operations, or one operation in full",
         .synopsis = "qwfx help [OPERATION]",
         .summary = "Show this overview, or one operation in full.",
         .options = {{.longName = "operation", .help = "Operation, as 'qwfx list' names it",
                      .completion = C::Operation},
                     // For the build: the manual page and the bash completion script.
                     {.longName = "--man", .help = "Write the manual page (roff) to FILE, - for standard output",
                      .group = "-"},
                     {.longName = "--bash-completion", .help = "Write the bash completion script to FILE",
                      .group = "-"}},
         .run = RunHelpCommand,
         .operationFirst = true});
    return commands;
}

}  // namespace

const std::vector<Command>& Commands() {
    // Built at the first call, once, even if several threads get here together. The vector is
    // const and lives until the program exits, so pointers into it, such as those from FindCommand
    // or CommandArgs::command, stay valid for the whole run.
    static const std::vector<Command> commands = MakeCommands();
    return commands;
}

}  // namespace qw
