// qwfx help, its manual page and its bash completion, all from one text.
#include "app/help.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "app/command.h"
#include "app/edit_steps.h"
#include "app/errors.h"
#include "app/opnames.h"
#include "app/runs.h"
#include "app/options.h"
#include "base/text.h"
#include "qwlkrn/atomicfile.h"
#include "qwlusr/dialog_session.h"

namespace qw {

namespace {


// Two examples of each operation, each option of which changes what the
// run makes of a stereo file of a few seconds (the help's test runs each
// without each of its options in turn).
std::vector<std::string> Examples(const OperationHelp& h) {
    // An operation that is not listed gets the bare command and a second example with a selection
    // on the left channel. An entry with one string replaces that second example, and an entry
    // with two strings replaces both.
    static const std::map<std::string, std::vector<std::string>> kSecond = {
        {"volume", {"--set \"Scale factor=-12dB\" --select 1s:3s"}},
        {"insert-silence", {"--set Length=0.5 --cursor 2s"}},
        {"dc-offset", {"--set \"DC Offset=500\"", "--set \"DC Offset=-200\" --select 1s:3s --channel left"}},
        {"delay-echo", {"--preset \"Echo chamber\" --select 1s:3s"}},
        {"distortion", {"--preset Fuzz --select 1s:3s"}},
        {"dither-to-8-bit", {"--set \"Dither depth=0.5\" --seed 42"}},
        {"pan-left-to-right", {"--select 0.5s:2s"}},
        {"pan-right-to-left", {"--select 0.5s:2s"}},
        {"swap-channels", {"--select 0.5s:2s"}},
    };
    const std::string run = "qwfx apply " + h.name + " in.wav -o out.wav";
    std::vector<std::string> ex;
    auto it = kSecond.find(h.name);
    // With two strings the bare command is left out, as for dc-offset, whose opening offset of 0
    // would change nothing. Its examples are the bare command followed by --set "DC Offset=500",
    // and by --set "DC Offset=-200" --select 1s:3s --channel left.
    if (it != kSecond.end() && it->second.size() == 2) {
        for (const std::string& options : it->second) ex.push_back(run + " " + options);
        return ex;
    }
    ex.push_back(run);
    // front() relies on every entry of the table holding at least one string. For volume this line
    // ends in --set "Scale factor=-12dB" --select 1s:3s.
    ex.push_back(run + " " + (it != kSecond.end() ? it->second.front() : std::string("--select 0.5s:2s --channel left")));
    return ex;
}

// What a run with no --preset and no --set does, said plainly: the values
// the dialog opens with, and for some what they come to.
std::string Defaults(const OperationHelp& h) {
    // These sentences repeat values of the dialogs by hand, such as 50 % or 0.1 seconds, so they
    // have to be changed together with the plug-in's defaults. The FIELD=VALUE list built below
    // comes from the dialog itself and follows by itself.
    static const std::map<std::string, std::string> kMeaning = {
        {"volume", "So Volume with no --set scales to 50 %, halving the level: the dialog opens at its preset row."},
        {"distortion",
         "Distortion bends what lies above 80 % of full scale (Curvature 95 %) and gives the result at 10 % "
         "of its level with none of the dry signal: about 20 dB quieter."},
        {"insert-silence",
         "Insert Silence inserts 1 second of silence at the cursor, which is frame 0 (the start) unless --cursor "
         "places it."},
        {"dc-offset", "The offset is 0, so a run without --set changes nothing."},
        {"delay-echo", "Delay/Echo adds one echo 0.1 seconds later, the dry and the delayed signal at 50 % each."},
    };
    // The empty text is not shown: WriteOperationHelp and WriteManPage print the defaults only for
    // an operation with a dialog.
    if (!h.hasDialog) return "";
    std::string values;
    // Fields that are disabled as the dialog opens are left out. With A=1 and B=2 enabled and C
    // disabled the list reads "A=1, B=2"; DefaultShown tells which switch a field such as C waits
    // for.
    for (const FieldInfo& f : h.fields)
        if (f.enabled) values += (values.empty() ? "" : ", ") + f.name + "=" + f.value;
    std::string out = "With no --preset and no --set it runs as the dialog opens: " + values + ".";
    if (auto it = kMeaning.find(h.name); it != kMeaning.end()) out += " " + it->second;
    return out;
}

// "1.00000 (used only with Multiple delays/echoes=on)" for a field that a
// switch enables; the value as it is for the others.
std::string DefaultShown(const OperationHelp& h, const FieldInfo& f) {
    // The match is by field name, and the first entry that enables the field decides. Entries
    // without enables are passed over because the writers give those fields a row of their own,
    // worded by ShownWhen.
    for (const SwitchedField& s : h.switched)
        if (s.enables && s.field.name == f.name) return f.value + " (used only with " + s.shownWith + ")";
    return f.value;
}

// "in place of Curvature with Hard clip ...=on" for a field that a switch shows.
std::string ShownWhen(const SwitchedField& s) {
    // With nothing to replace, the text reads "shown with" and the switch's setting.
    return (s.replaces.empty() ? std::string("shown") : "in place of " + s.replaces) + " with " + s.shownWith;
}

// Text for roff: backslashes doubled, a leading dot or apostrophe guarded,
// hyphens made minus signs so that they can be searched and copied.
std::string Roff(const std::string& s) {
    std::string out;
    for (char c : s) {
        // Each character of the input is looked at once and the escapes go to a separate string,
        // so the backslash added for a hyphen is not escaped again: "-3dB" becomes "\-3dB". A
        // backslash becomes \e, which roff prints as a backslash.
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    // Roff takes a dot or an apostrophe as the start of a request only at the beginning of a line,
    // and \& is a character without width that moves it off that place. Only the first character
    // of the whole text is guarded, so text with line breaks inside would need more than this.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

}  // namespace

// The line breaks suit a terminal, and there is none at the end, so the caller adds it.
// WriteManPage joins the lines before it uses the text.
const char* PositionNotationNote() {
    return "Unlike SoX, a plain number is frames and a trailing s means seconds: 100s is 100 seconds\n"
           "(SoX: 100 samples) and 100 is 100 frames (SoX: 100 seconds); clock times read alike (0:30\n"
           "is thirty seconds). A time that lands beyond the document is shown in frames, with the\n"
           "document's length.";
}

// Goes over the options twice, so that those with a value come first and the plain switches after
// them, each group in the order of ApplyOptions().
std::string ApplySynopsisOptions() {
    std::string out;
    // The order of these steps shapes the result: the value goes inside the brackets and the dots
    // outside. An optional, repeatable option with the long name --set, no short name and the
    // value name FIELD=VALUE grows from "--set" to "--set FIELD=VALUE", "[--set FIELD=VALUE]" and
    // "[--set FIELD=VALUE]...". A short name, where there is one, is shown in place of the long
    // one.
    auto add = [&](const ApplyOption& o) {
        std::string word(o.shortName.empty() ? o.longName : o.shortName);
        if (o.takesValue) word += " " + std::string(o.valueName);
        if (!o.required) word = "[" + word + "]";
        if (o.repeatable) word += "...";
        out += (out.empty() ? "" : " ") + word;
    };
    for (const ApplyOption& o : ApplyOptions())
        if (o.inSynopsis && o.takesValue) add(o);
    for (const ApplyOption& o : ApplyOptions())
        if (o.inSynopsis && !o.takesValue) add(o);
    return out;
}

// When this returns false, help still holds the operations gathered before the one that failed, so
// a caller has to check the result before using the list.
bool CollectHelp(const Core& core, std::vector<OperationHelp>& help, std::string& error) {
    help.clear();
    for (const Operation& op : core.Plugin().Operations()) {
        OperationHelp h;
        h.name = op.name;
        h.menuLabel = op.MenuLabel();
        h.description = op.description;
        h.hasHandler = op.HasHandler();
        h.hasDialog = op.HasDialog();
        // An operation without a handler is not asked for its dialog; its title, fields, switched
        // fields and presets stay empty.
        if (h.hasHandler && h.hasDialog) {
            auto doc = core.Scratch(error);
            if (!doc) return false;
            // The field names, ranges and defaults in the help come from running the plug-in's own
            // dialog in Describe mode on a scratch document, so they are not kept in a second list
            // that could drift from it.
            DialogOutcome out = core.RunDialogOnly(op, *doc, {}, DialogMode::Describe);
            // Success is judged by the description and not by the error text, which is added only
            // when there is some. The message is then "volume did not show its parameter dialog:
            // REASON", or the same without the colon and the reason.
            if (!out.description) {
                error = op.name + " did not show its parameter dialog" + (out.error.empty() ? "" : ": " + out.error);
                return false;
            }
            h.dialogTitle = out.description->title;
            h.fields = out.description->fields;
            h.switched = out.description->switched;
            // A preset without a name is dropped, since it could not be asked for with --preset
            // NAME and would leave a gap in the joined list.
            for (const PresetDescription& p : out.description->builtIn)
                if (!p.name.empty()) h.presets.push_back(p.name);
        }
        h.examples = Examples(h);
        // This has to come after the dialog has been described, because Defaults reads h.fields;
        // earlier, the list of values would be empty.
        h.defaults = Defaults(h);
        help.push_back(std::move(h));
    }
    return true;
}

void WriteOverview(std::ostream& out, const std::vector<Command>& commands, const std::vector<OperationHelp>& help) {
    out << "qwfx runs the operations of the Quillwave effects plug-in on audio files.\n\nCommands:\n";
    // An empty synopsis keeps a command out of this list and out of the manual page, although it
    // is still in the table.
    for (const Command& c : commands)
        if (!c.synopsis.empty()) out << "  " << c.synopsis << "\n      " << c.summary << "\n";
    out << "\nOperations ('qwfx help OPERATION' tells more):\n";
    size_t w = 0;
    for (const OperationHelp& h : help) w = std::max(w, h.name.size());
    for (const OperationHelp& h : help) {
        char line[64];
        // The width that * stands for must be an int, and a variadic call does not convert a
        // size_t to one, hence the cast.
        std::snprintf(line, sizeof line, "  %-*s  ", (int)w, h.name.c_str());
        out << line << h.description << (h.hasHandler ? "" : " (has no handler)") << "\n";
    }
    out << "\nEditing steps, run and chained as operations are ('qwfx help STEP' tells more):\n";
    // Measured from the table, so a new step widens the column by itself. The longest usage now is
    // "delete --select START:END" with 25 characters, so the 22 characters of insert's usage get 3
    // blanks of padding before the 2 that separate the columns.
    size_t ws = 0;
    for (const EditStep& s : EditSteps()) ws = std::max(ws, std::string_view(s.usage).size());
    for (const EditStep& s : EditSteps()) {
        // snprintf writes at most 63 characters here and cuts the rest. With two blanks on either
        // side, a column of up to 59 characters fits whole.
        char line[64];
        std::snprintf(line, sizeof line, "  %-*s  ", (int)ws, s.usage);
        out << line << s.summary << "\n";
    }
    // The rule for a run on several files is worded again under EXIT STATUS in WriteManPage, so a
    // change to the order of the statuses has to be made in both texts.
    out << "\nExit status: " << ExitStatusList()
        << ", 128 + N when another signal N stopped it. On any status but 0 nothing is written. A run on several "
           "files (--output-dir) exits 0 when all were done, else with the worst run's status by that order (0, 1, "
           "2, 75, then a signal's: runs not yet started when a signal stopped the batch are listed as not run).\n"
           "Ctrl-C stops the running operation; a second Ctrl-C ends qwfx at once. "
           "Either way the output file is not written (it is only ever written whole, after the operation).\n";
}

void WriteOperationHelp(std::ostream& out, const OperationHelp& h) {
    out << h.name << ": " << h.menuLabel << "\n\n" << h.description << "\n";
    if (!h.hasHandler) out << "\nHas no handler.\n";
    out << "\n";
    if (!h.hasDialog) {
        out << "It has no parameter dialog: --preset and --set do not apply to it.\n";
    } else {
        out << "Dialog \"" << h.dialogTitle << "\" fields (--set \"FIELD=VALUE\"):\n";
        // The starting widths are the lengths of the headings FIELD, KIND and RANGE, so that the
        // headings fit even when the values below them are shorter.
        size_t wName = 5, wKind = 4, wRange = 5;
        // The switched fields are measured along with the others, also those that get no row of
        // their own; measuring too many can only make a column wider.
        std::vector<FieldInfo> all = h.fields;
        for (const SwitchedField& sf : h.switched) all.push_back(sf.field);
        for (const FieldInfo& f : all) {
            wName = std::max(wName, f.name.size());
            wKind = std::max(wKind, std::string(FieldKindName(f.kind)).size());
            wRange = std::max(wRange, f.range.size());
        }
        // The padding is computed with unsigned numbers, so a cell longer than its column would
        // wrap round to a huge count. Whatever is passed as one of the first three cells must
        // therefore have been measured above. With wName 12, the name "Length" is followed by 12 -
        // 6 + 2 = 8 blanks. The last cell is not padded and may have any length.
        auto row = [&](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
            std::string line = "  " + a + std::string(wName - a.size() + 2, ' ') + b +
                               std::string(wKind - b.size() + 2, ' ') + c + std::string(wRange - c.size() + 2, ' ') + d;
            out << line << "\n";
        };
        row("FIELD", "KIND", "RANGE", "DEFAULT");
        for (const FieldInfo& f : h.fields) row(f.name, FieldKindName(f.kind), f.range, DefaultShown(h, f));
        // A field that a switch merely enables is covered by DefaultShown in the rows above. The
        // others are listed here, and their last column tells when they appear instead of giving a
        // default.
        for (const SwitchedField& sf : h.switched)
            if (!sf.enables) row(sf.field.name, FieldKindName(sf.field.kind), sf.field.range, ShownWhen(sf));
        out << "\n" << h.defaults << "\n";
        out << "\nBuilt-in presets (--preset NAME): "
            << (h.presets.empty() ? std::string("none") : Join(h.presets, ", ")) << "\n"
            << "'qwfx params " << h.name << "' also shows each preset's values and your own presets.\n";
    }
    out << "\nExamples:\n";
    for (const std::string& e : h.examples) out << "  " << e << "\n";
}

// A step has no dialog to describe, so what varies on this page comes straight from its table
// entry.
void WriteEditStepHelp(std::ostream& out, const EditStep& s) {
    out << s.name << ": " << s.usage << "\n\n"
        << s.summary << "\n\nIt has no parameter dialog: --preset and --set do not apply to it.\n\nExample:\n  "
        << s.example << "\n";
}

// Text from the tables and the dialogs goes through Roff, while the requests are written raw,
// since their leading dots have to reach roff as they are. Literal text that is not passed through
// Roff escapes its own hyphens, as in "half\-written". A request is read only at the start of a
// line, so every piece has to end with a line break before the next one begins.
void WriteManPage(std::ostream& out, const std::vector<Command>& commands, const std::vector<OperationHelp>& help,
                  const std::string& version) {
    out << ".TH QWFX 1 \"\" \"qwfx " << Roff(version) << "\" \"User Commands\"\n"
        << ".SH NAME\nqwfx \\- run the Quillwave effects plug-in's operations on audio files\n"
        << ".SH SYNOPSIS\n";
    for (const Command& c : commands)
        if (!c.synopsis.empty()) out << ".PP\n.B " << Roff(c.synopsis) << "\n";
    out << ".SH DESCRIPTION\n"
        << "qwfx runs the operations of the Quillwave effects plug-in on audio files, one operation per run.\n"
        << ".SH COMMANDS\n";
    // After .TP the next line is the tag and what follows is its indented text, so a synopsis has
    // to stay on one line to be shown whole as the tag.
    for (const Command& c : commands)
        if (!c.synopsis.empty()) out << ".TP\n.B " << Roff(c.synopsis) << "\n" << Roff(c.summary) << "\n";
    out << ".SH OPERATIONS\n";
    for (const OperationHelp& h : help) {
        out << ".SS " << Roff(h.name) << " (" << Roff(h.menuLabel) << ")\n" << Roff(h.description) << "\n";
        if (!h.hasHandler) out << ".PP\nHas no handler.\n";
        if (!h.hasDialog) {
            out << ".PP\nNo parameter dialog.\n";
        } else {
            out << ".PP\nFields of the dialog \"" << Roff(h.dialogTitle) << "\":\n";
            // An empty range is shown as "-", because the sentence would otherwise read "range ,
            // default". The table of WriteOperationHelp leaves the cell blank instead.
            for (const FieldInfo& f : h.fields)
                out << ".TP\n.B " << Roff(f.name) << "\n" << Roff(FieldKindName(f.kind)) << ", range "
                    << Roff(f.range.empty() ? "-" : f.range) << ", default " << Roff(DefaultShown(h, f)) << ".\n";
            // As in the table of WriteOperationHelp, only the fields that a switch does not merely
            // enable get an entry here, with the condition in place of a default.
            for (const SwitchedField& sf : h.switched)
                if (!sf.enables)
                    out << ".TP\n.B " << Roff(sf.field.name) << "\n" << Roff(FieldKindName(sf.field.kind))
                        << ", range " << Roff(sf.field.range.empty() ? "-" : sf.field.range) << ", "
                        << Roff(ShownWhen(sf)) << ".\n";
            out << ".PP\n" << Roff(h.defaults) << "\n";
            out << ".PP\nBuilt-in presets: "
                << Roff(h.presets.empty() ? std::string("none") : Join(h.presets, ", ")) << ".\n";
        }
        out << ".PP\nExamples:\n";
        // .EX and .EE switch filling off, so that roff does not wrap a command as it would prose,
        // and .RS and .RE indent it.
        for (const std::string& e : h.examples) out << ".RS\n.EX\n" << Roff(e) << "\n.EE\n.RE\n";
    }
    out << ".SH EDITING STEPS\n"
        << Roff("Beside the plug-in's operations apply runs these steps of its own, alone or in a chain, with "
                "no parameter dialog.")
        << "\n";
    for (const EditStep& s : EditSteps())
        out << ".SS " << Roff(s.usage) << "\n" << Roff(s.summary) << "\n.PP\nExample:\n.RS\n.EX\n" << Roff(s.example)
            << "\n.EE\n.RE\n";
    std::string note = PositionNotationNote();
    // Roff guards only the very first character of its text, so with the breaks left in, a later
    // line that began with a dot would be taken as a request. The page is filled to its own width
    // anyway.
    std::replace(note.begin(), note.end(), '\n', ' ');
    // The adjacent literals of each section are joined before Roff sees them, so the prose can be
    // written with plain hyphens, and a piece that begins with a dot or a hyphen inside a section
    // needs no care.
    out << ".SH POSITIONS\n"
        << Roff("A position is frames (44100), seconds with a trailing s (1.5s), a clock time mm:ss.fff or "
                "hh:mm:ss.fff, or the name of one of the file's markers, exactly as 'qwfx info' shows it (a name "
                "that several markers at different frames have is refused). A leading - counts from the end "
                "(-3s); END may be a length from START (--select 1s:+0.5s). --select START:END has END exclusive, "
                "either side may be empty; write START..END when a side holds a colon. An END beyond the document "
                "is held at its end.")
        << "\n.PP\n" << Roff(note)
        << "\n.SH FIELDS AND PRESETS\n"
        << Roff("--set FIELD=VALUE sets a control of the operation's dialog as a person would, after --preset: "
                "check boxes and choices first, then the fields they enable, whatever the order given. FIELD is the "
                "control's label in any case (a unique beginning is enough), VALUE a number as the dialog writes it "
                "(decibels such as -3dB for a fader that holds a level, a time such as 2s or 250ms for a field in "
                "seconds), on or off for a check box, or a choice's "
                "text. 'qwfx params OPERATION' "
                "shows the fields, ranges, defaults and presets; 'qwfx presets save' keeps the user's own.")
        << "\n.SH CHAINS\n"
        << Roff("Further operations follow a standalone ':' with their own --select, --channel, --cursor, --preset "
                "and --set: qwfx apply normalize in.wav -o out.wav : fade-out --select 10s: . The input is read "
                "once, the output written once; a later step without --select keeps what the step before left. A "
                "step that fails writes nothing.")
        << "\n.SH SEVERAL FILES\n"
        << Roff("qwfx apply OPERATION FILE... --output-dir DIR [-j N] writes each input under DIR in the folder "
                "it has under the inputs' common folder, or under --base BASE (DIR/<its file name> for inputs of "
                "one folder); --name TEMPLATE makes each output's path under DIR of {dir} (that folder), {stem} and "
                "{ext}. Two inputs that would be written to one output are refused before anything runs. DIR and "
                "its folders are made as needed, N runs at once; a file that fails does not stop the others; a "
                "summary names each file with ok or its error and counts each exit status. On a terminal each file "
                "is told as it finishes, with its count. --files-from LIST (- for standard input; -0 for names "
                "that end with a NUL byte) adds the files that LIST names, any number of them. --results FILE (- "
                "for standard output) appends a JSON line for each input as it finishes: input, output, status, "
                "exit, reason, frames, seconds and peak_rss_kib. --skip-existing counts an input whose output is "
                "there already as done: outputs appear only whole, so a job run again does only what is left. "
                "docs/scale-out.md tells how to run thousands of files on a cluster.")
        << "\n.SH FORMATS\n"
        << Roff("Any file that libsndfile reads is an input, as 16-bit values (8-bit for 8-bit PCM); mono and "
                "stereo only. The output's container and encoding follow its extension, or --type; 'qwfx info "
                "--formats' lists them. - is standard input or output.")
        << "\n.SH MARKERS AND LOOPS\n"
        << Roff("Cue points with their labels and loops are kept in WAV and AIFF; Insert Silence and Delay/Echo "
                "move those after the frames they insert. 'qwfx info' lists them by position.")
        << "\n.SH OUTPUT\n"
        << Roff("The output is written completely or not at all, beside its place and renamed into it. An output "
                "in a directory that does not exist has it made once the run has succeeded, as --output-dir is; a "
                "run that fails makes no directory.")
        << "\n.SH ENVIRONMENT\n.TP\n.B TMPDIR\n"
        << Roff("Each document is worked on in a private directory qwfx-XXXXXX there (else /tmp): about the size of "
                "its 16-bit PCM data (10.6 MB a minute of 44.1 kHz stereo), twice that for Reverse of a long "
                "selection, more for Insert Silence and Delay/Echo, as much again for -V's count of changed frames. "
                "At most 102 bytes long. -V shows what a run takes.")
        << "\n.TP\n.B XDG_CONFIG_HOME\n" << Roff("Where the user presets are kept (else ~/.config).") << "\n"
        << ".SH EXIT STATUS\n" << Roff(ExitStatusList()) << "; 128 + N when another signal N stopped it (129 SIGHUP, 143 SIGTERM, ...). "
           "On any status but 0 nothing is written. A run on several files exits 0 when all were done, else with "
           "the worst run's status by that order (0, 1, 2, 75, then a signal's); its summary counts each.\n"
        << ".SH SIGNALS\nThe first Ctrl\\-C stops the running operation; a second "
           "one ends qwfx at once. The output file is only ever written whole, after the operation, so neither "
           "leaves it half\\-written.\n"
        << ".SH FILES\n.TP\n.I $XDG_CONFIG_HOME/qwfx/presets.txt\nThe user presets (see\n.BR \"qwfx presets\" ).\n"
        << ".TP\n.I $TMPDIR/qwfx\\-XXXXXX/\nA run's working data, removed when it ends.\n";
}

// The requests are tried in a fixed order: --man, then --bash-completion, then the named step or
// operation, and the overview when nothing is named. The plug-in is loaded and all its dialogs are
// described before any of them, so a failure there ends each kind of request with status 1.
// args.table has to point to the command table.
int RunHelpCommand(const CommandArgs& args) {
    const std::string operation = args.Value("operation"), manFile = args.Value("--man"),
                      completionFile = args.Value("--bash-completion");
    // Default arguments do not carry over to a function pointer, so every call through this one
    // has to name its status.
    const auto fail = Fail;
    std::string error;
    Core core;
    if (!core.LoadPlugin(error)) return fail(error, kExitFailed);
    std::vector<OperationHelp> help;
    if (!CollectHelp(core, help, error)) return fail(error, kExitFailed);
    // A generated file is written beside its place and moved there whole.
    auto emit = [&](const std::string& file, auto write) -> int {
        // Standard output cannot be replaced as a whole, so the text goes straight to it. The
        // flush brings out a write that failed late, such as on a full disk, and turns it into
        // status 1.
        if (file == "-") {
            write(std::cout);
            return std::cout.flush() ? kExitDone : kExitFailed;
        }
        // The text is complete in memory before the file is touched, since WriteFileAtomically
        // takes it as one string.
        std::ostringstream text;
        write(text);
        std::string why;
        if (!WriteFileAtomically(file, text.str(), why)) return fail(why, kExitFailed);
        return 0;
    };
    if (!manFile.empty()) return emit(manFile, [&](std::ostream& o) { WriteManPage(o, *args.table, help, QWFX_VERSION); });
    if (!completionFile.empty()) return emit(completionFile, [&](std::ostream& o) { WriteBashCompletion(o, *args.table, help); });
    if (operation.empty()) {
        WriteOverview(std::cout, *args.table, help);
        return 0;
    }
    // The steps are asked first, so a step's exact word would win over an operation of the same
    // name.
    if (const EditStep* step = FindEditStep(operation)) {
        WriteEditStepHelp(std::cout, *step);
        return 0;
    }
    // The typed word is resolved first and the entry is then looked up by the operation's own
    // name, the one that CollectHelp copied into each entry.
    const Operation* op = ResolveOperation(core.Plugin(), operation, error);
    if (!op) return fail(error, kExitUsage);
    for (const OperationHelp& h : help)
        if (h.name == op->name) {
            WriteOperationHelp(std::cout, h);
            return 0;
        }
    // CollectHelp adds an entry for each of the plug-in's operations, so a resolved one is
    // normally found above; this return covers the case that it is not.
    return fail("unknown operation '" + operation + "'", kExitUsage);
}

}  // namespace qw
