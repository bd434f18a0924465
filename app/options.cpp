/*
 * Holds the one table that describes apply's options, and the lookups over it. An entry carries an
 * option's spelling, value, scope, help text and completion together, so that code which needs any
 * of these can read them from one place. ApplyOptions hands out the whole table, ApplyOptionOf
 * finds an entry by its id, FindApplyOption finds one by the word typed, and OptionNames joins an
 * entry's two spellings. The table is constant and lives as long as the program, so the references
 * and pointers returned stay valid and need no release.
 */
#include "app/options.h"

#include <string>

namespace qw {

namespace {

using Id = ApplyOptionId;
using S = OptionScope;
using C = CompletionKind;

// The designated initializers must follow the order in which Option declares its members, and a
// member left out takes its default. An option without a short form has an empty shortName, which
// FindApplyOption allows for. Choices are one string with spaces between the words, so a choice
// cannot contain a space. The entries of Batch scope share one group text, which must be spelled
// alike in each. Long help texts are adjacent literals that the compiler joins, so a piece needs
// its own space at the end. Keep --output first: ApplyOptionOf falls back on it.
constexpr Option kApplyOptions[] = {
    {.id = Id::Output,
     .shortName = "-o",
     .longName = "--output",
     .takesValue = true,
     .scope = S::Run,
     .valueName = "OUTPUT",
     .inSynopsis = true,
     .help = "Output file (written completely or not at all; a link leads to the file replaced, a "
             "device, FIFO or socket gets the finished file as a stream; - is standard output); its "
             "extension names its format",
     .completion = C::File,
     .required = true},
    {.id = Id::Type,
     .shortName = "",
     .longName = "--type",
     .takesValue = true,
     .scope = S::Run,
     .valueName = "TYPE",
     .inSynopsis = false,
     .help = "The output's format whatever its extension (wav, aiff, flac, ogg, ...; 'qwfx info --formats' "
             "lists them); an output without an extension that is - or a stream is WAV",
     .completion = C::None},
    {.id = Id::Bits, .shortName = "-b", .longName = "--bits", .takesValue = true, .scope = S::Run,
     .valueName = "BITS", .inSynopsis = false,
     .help = "The output's sample width: 8, 16, 24, 32 (or 64 with -e floating-point); default: the input's "
             "(24-bit stays 24-bit, float stays float); a reduction is dithered",
     .completion = C::Choice, .choices = "8 16 24 32 64", .type = "INT"},
    {.id = Id::Encoding, .shortName = "-e", .longName = "--encoding", .takesValue = true, .scope = S::Run,
     .valueName = "ENCODING", .inSynopsis = false,
     .help = "The output's encoding: signed-integer, unsigned-integer (8-bit only) or floating-point; "
             "default: the input's",
     .completion = C::Choice, .choices = "signed-integer unsigned-integer floating-point"},
    {.id = Id::NoDither, .shortName = "", .longName = "--no-dither", .takesValue = false, .scope = S::Run,
     .valueName = "", .inSynopsis = false,
     .help = "A reduction in width (-b 16 of a 24-bit or float input, -b 8) rounds to nearest instead of "
             "adding TPDF dither"},
    {.id = Id::Rate, .shortName = "-r", .longName = "--rate", .takesValue = true, .scope = S::Run,
     .valueName = "HZ", .inSynopsis = false,
     .help = "Resample the output to HZ (libsoxr); markers and loops keep their times. Before a raw input "
             "(.raw, .pcm), -r, -e, -b and -c CHANNELS say what it holds",
     .completion = C::None, .type = "UINT", .min = 1, .max = 1000000},
    {.id = Id::NoResample, .shortName = "", .longName = "--no-resample", .takesValue = false, .scope = S::Run,
     .valueName = "", .inSynopsis = false,
     .help = "Refuse, before the run, an output whose format does not hold the document's rate (Opus at "
             "44100 Hz) instead of resampling it to the nearest rate it holds"},
    {.id = Id::Compression, .shortName = "-C", .longName = "--compression", .takesValue = true, .scope = S::Run,
     .valueName = "QUALITY", .inSynopsis = false,
     .help = "A FLAC output's compression level (0 to 8), a Vorbis, Opus or MP3 output's quality (-1 to 10, "
             "higher is better)",
     .completion = C::None, .dashValue = true, .type = "FLOAT", .min = -1, .max = 10},
    {.id = Id::OutputDir, .shortName = "", .longName = "--output-dir", .takesValue = true, .scope = S::Batch,
     .valueName = "DIR", .inSynopsis = false,
     .help = "Several inputs: write each under DIR, in the folder it has under the inputs' common folder "
             "(--base, --name say otherwise); the folders are made as needed",
     .completion = C::Directory, .group = "Several files"},
    {.id = Id::Jobs, .shortName = "-j", .longName = "--jobs", .takesValue = true, .scope = S::Batch,
     .valueName = "N", .inSynopsis = false,
     .help = "With --output-dir: run N files at once (default: the number of cores)", .completion = C::None,
     .group = "Several files"},
    {.id = Id::FilesFrom, .shortName = "", .longName = "--files-from", .takesValue = true, .scope = S::Batch,
     .valueName = "FILE", .inSynopsis = false,
     .help = "Several inputs: also the files named in FILE, one a line (- is standard input)",
     .completion = C::File, .group = "Several files"},
    {.id = Id::Null, .shortName = "-0", .longName = "--null", .takesValue = false, .scope = S::Batch,
     .valueName = "", .inSynopsis = false,
     .help = "With --files-from: the names end with a NUL byte, not a newline (find -print0)",
     .group = "Several files"},
    {.id = Id::Base, .shortName = "", .longName = "--base", .takesValue = true, .scope = S::Batch,
     .valueName = "DIR", .inSynopsis = false,
     .help = "With --output-dir: the folder whose tree DIR repeats (default: the inputs' common folder); "
             "every input must lie under it",
     .completion = C::Directory, .group = "Several files"},
    {.id = Id::Name, .shortName = "", .longName = "--name", .takesValue = true, .scope = S::Batch,
     .valueName = "TEMPLATE", .inSynopsis = false,
     .help = "With --output-dir: each output's path under DIR from {dir} (the input's folder under the base), "
             "{stem} (its name without extension) and {ext} (its extension with the dot, or --type's); "
             "default {dir}/{stem}{ext}",
     .completion = C::None, .group = "Several files"},
    {.id = Id::Results, .shortName = "", .longName = "--results", .takesValue = true, .scope = S::Command,
     .valueName = "FILE", .inSynopsis = false,
     .help = "Append one JSON line for each input as it finishes (input, output, status, exit, reason, frames, "
             "seconds, peak memory) to FILE, - for standard output",
     .completion = C::File},
    {.id = Id::SkipExisting, .shortName = "", .longName = "--skip-existing", .takesValue = false,
     .scope = S::Command, .valueName = "", .inSynopsis = false,
     .help = "An input whose output exists already is done: it is not run again (an output only ever appears "
             "whole)"},
    {.id = Id::Select, .shortName = "", .longName = "--select", .takesValue = true, .scope = S::Step,
     .valueName = "START:END", .inSynopsis = true,
     .help = "START:END with END exclusive; a position is frames (44100), seconds (1.5s), "
             "mm:ss.fff, hh:mm:ss.fff or a marker's name; write START..END when a side holds a colon; "
             "either side may be empty (default: the whole document)",
     .dashValue = true},
    {.id = Id::Channel,
     .shortName = "",
     .longName = "--channel",
     .takesValue = true,
     .scope = S::Step,
     .valueName = "left|right|both",
     .inSynopsis = true,
     .help = "left, right or both (stereo documents)",
     .completion = C::Choice,
     .choices = "left right both"},
    {.id = Id::Cursor,
     .shortName = "",
     .longName = "--cursor",
     .takesValue = true,
     .scope = S::Step,
     .valueName = "POS",
     .inSynopsis = true,
     .help = "Cursor position: frames, seconds, mm:ss.fff, hh:mm:ss.fff or a marker's name",
     .dashValue = true},
    {.id = Id::At,
     .shortName = "",
     .longName = "--at",
     .takesValue = true,
     .scope = S::Step,
     .valueName = "POS",
     .help = "insert: where the file's sound goes in, as --cursor (default: the cursor)",
     .dashValue = true},
    {.id = Id::InsertFile,
     .shortName = "",
     .longName = "--file",
     .takesValue = true,
     .scope = S::Step,
     .valueName = "FILE",
     .help = "insert: the file whose sound goes in (also the word after insert: insert FILE)",
     .completion = C::File},
    {.id = Id::Quiet,
     .shortName = "-q",
     .longName = "--quiet",
     .takesValue = false,
     .scope = S::Run,
     .valueName = "",
     .inSynopsis = true,
     .help = "No progress display and no notices"},
    {.id = Id::Verbose,
     .shortName = "-V",
     .longName = "--verbose",
     .takesValue = false,
     .scope = S::Run,
     .valueName = "",
     .inSynopsis = false,
     .help = "Tell what was done: the input's and output's format, each step's selection and channel in "
             "frames and time, the frames it changed or inserted, its preset and field values; and before the "
             "run the work it takes (shown without -V when it passes 2 GiB). SoX's levels are taken: -V0 and "
             "-V1 are --quiet, -V2 the default, -V3 to -V6 are -V"},
    {.id = Id::Preset,
     .shortName = "",
     .longName = "--preset",
     .takesValue = true,
     .scope = S::Step,
     .valueName = "NAME",
     .inSynopsis = true,
     .help = "Load this preset of the operation's dialog first (built-in or saved)",
     .completion = C::PresetName,
     .presetSave = true},
    {.id = Id::Set,
     .shortName = "",
     .longName = "--set",
     .takesValue = true,
     .scope = S::Step,
     .valueName = "FIELD=VALUE",
     .inSynopsis = true,
     .help = "FIELD=VALUE: set a field of the operation's dialog as a person would "
             "(repeatable, after the preset; 'qwfx params OPERATION' shows the fields)",
     .completion = C::FieldName,
     .repeatable = true,
     .presetSave = true},
    {.id = Id::Seed,
     .shortName = "",
     .longName = "--seed",
     .takesValue = true,
     .scope = S::Run,
     .valueName = "N",
     .inSynopsis = true,
     .help = "Fix the tick count that the operation reads (repeatable dither)",
     .type = "UINT"},
};

}  // namespace

// A view of the table, not a copy: the entries come in the order written above, and a caller can
// hold on to the span or to an entry's address for as long as it likes.
std::span<const Option> ApplyOptions() { return kApplyOptions; }

// A plain search from the top, which is cheap for a table this short. The id ties code to an
// entry, so an option can be renamed or moved in the table without touching its callers, apart
// from the first place. If two entries had the same id, the first would be found and the second
// could not be reached this way.
const Option& ApplyOptionOf(ApplyOptionId id) {
    for (const Option& o : kApplyOptions)
        if (o.id == id) return o;
    // Reached when no entry has the id. The function returns a reference and so must name some
    // entry: the caller gets the one for --output and no sign that the search failed. Whoever adds
    // an ApplyOptionId therefore has to add its entry to the table as well.
    return kApplyOptions[0];
}

// The whole word is compared, with case: "-o" and "--output" both find the first entry, while
// "--out", "--output=x.wav" and "-V3" find nothing. Splitting off an attached value or accepting a
// shortened name is up to the caller. Null means that the word is not an option of apply, so the
// result has to be tested before use.
const Option* FindApplyOption(std::string_view word) {
    // Without this test an empty word would equal the empty shortName of the first entry that has
    // no short form, and an empty argument would be taken for --type.
    if (word.empty()) return nullptr;
    for (const Option& o : kApplyOptions)
        if (word == o.longName || word == o.shortName) return &o;
    return nullptr;
}

// Gives both spellings with a comma and no space between them: --output becomes "-o,--output". An
// option that has just the long form, such as --type, gives "--type" alone.
std::string OptionNames(const Option& o) {
    std::string names(o.shortName);
    // The comma depends on the short name being there; otherwise the text would begin with a comma
    // and an empty name before it.
    if (!names.empty()) names += ",";
    return names + std::string(o.longName);
}

}  // namespace qw
