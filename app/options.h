// The options of qwfx's commands, as one record each that the parser
// (CLI11), the chain's splitting, the batch's pass-through, the help, the
// manual page and the bash completion all read. apply's options are the
// table below; the other commands list theirs in the table of commands
// (app/commands.h).
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace qw {

// apply's options, by what a run does with them; Other for the options of
// the other commands and for positionals.
enum class ApplyOptionId {
    Other,
    Operation,  // positionals
    Input,
    Output,
    OutputDir,
    Jobs,
    Select,
    Channel,
    Cursor,
    Quiet,
    Verbose,
    Preset,
    Set,
    Seed,
    Type,
    FilesFrom,
    Null,
    Base,
    Name,
    Results,
    SkipExisting,
    Bits,
    Encoding,
    NoDither,
    Rate,
    NoResample,
    Compression,
    At,          // insert: where
    InsertFile,  // insert: what
};

// Where an option of apply holds: for the whole run (before the first ':'),
// for each step of a chain, only for a run on several files (--output-dir),
// or for the command as a whole, a single run or a batch, which takes it
// itself and does not pass it on to the batch's runs.
enum class OptionScope { Run, Step, Batch, Command };

// What the completion offers for the option's value (or the positional).
enum class CompletionKind {
    Default,     // nothing of its own: files, as for a word with no option
    None,        // nothing
    File,        // files
    Directory,   // directories
    Choice,      // the option's choices
    PresetName,  // the operation's built-in presets
    FieldName,   // the operation's dialog fields, as FIELD=
    Operation,   // an operation's name
};

struct Option {
    ApplyOptionId id = ApplyOptionId::Other;
    std::string_view shortName = "";  // "-o", or empty
    std::string_view longName;        // "--output"; a positional's name ("input")
    bool takesValue = true;           // false for a flag
    OptionScope scope = OptionScope::Run;
    std::string_view valueName = "";  // in the synopsis: "OUTPUT"
    bool inSynopsis = false;          // shown in qwfx help's line for apply
    std::string_view help;            // for COMMAND --help
    CompletionKind completion = CompletionKind::Default;
    std::string_view choices = "";  // the only values it takes, separated by spaces (any case)
    bool required = false;          // (apply: of a single run)
    bool repeatable = false;        // given again, each one is a value (--set)
    bool presetSave = false;        // qwfx presets save takes it too
    bool many = false;              // a positional that takes every word left
    bool dashValue = false;         // its value may begin with '-' (--select -3s:)
    std::string_view type = "TEXT";  // its value as --help names it: TEXT, INT, UINT, FLOAT
    double min = 0, max = 0;         // the range its number must be in, when min < max
    std::string_view group = "";     // its heading in --help when not "Options"; "-" hides it
};

using ApplyOption = Option;

inline bool IsPositional(const Option& o) { return !o.longName.starts_with("-"); }

// apply's options (not its positionals), in the order that apply --help and
// the completion list them.
std::span<const Option> ApplyOptions();
const Option& ApplyOptionOf(ApplyOptionId id);
// The option of apply named word ("-o", "--select"), or null.
const Option* FindApplyOption(std::string_view word);
// "-o,--output", as CLI11 names an option; a positional's name as it is.
std::string OptionNames(const Option& o);

}  // namespace qw
