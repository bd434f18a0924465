// The options of qwfx apply, in one table that its definition (CLI11), the
// chain's splitting, the batch's pass-through, the help and the bash
// completion all read.
#pragma once
#include <span>
#include <string_view>

namespace qw {

enum class ApplyOptionId { Output, OutputDir, Jobs, Select, Channel, Cursor, Quiet, Verbose, Preset, Set, Seed, Type };

// Where an option holds: for the whole run (before the first ':'), for each
// step of a chain, or only for a run on several files (--output-dir).
enum class OptionScope { Run, Step, Batch };

// What the completion offers for the option's value.
enum class CompletionKind {
    Default,     // nothing of its own: files, as for a word with no option
    None,        // nothing
    File,        // files
    Directory,   // directories
    Choice,      // the option's choices
    PresetName,  // the operation's built-in presets
    FieldName,   // the operation's dialog fields, as FIELD=
};

struct ApplyOption {
    ApplyOptionId id;
    std::string_view shortName;  // "-o", or empty
    std::string_view longName;   // "--output"
    bool takesValue;
    OptionScope scope;
    std::string_view valueName;  // in the synopsis: "OUTPUT"
    bool inSynopsis;             // shown in qwfx help's line for apply
    std::string_view help;       // empty: not an option of a single run (CLI11 does not see it)
    CompletionKind completion = CompletionKind::Default;
    std::string_view choices = "";  // the only values it takes, separated by spaces
    bool required = false;          // of a single run
    bool repeatable = false;
    bool presetSave = false;  // qwfx presets save takes it too
};

// In the order that apply --help and the completion list them.
std::span<const ApplyOption> ApplyOptions();
const ApplyOption& ApplyOptionOf(ApplyOptionId id);
// The option named word ("-o", "--select"), or null.
const ApplyOption* FindApplyOption(std::string_view word);
// "-o,--output", as CLI11 names an option.
std::string ApplyOptionNames(const ApplyOption& o);

}  // namespace qw
