// qwfx help, its manual page and its bash completion, all from one text.
#include "app/help.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>

#include "app/options.h"
#include "qwlkrn/atomicfile.h"
#include "qwlusr/dialog_session.h"

namespace qw {

namespace {

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::vector<std::string> Examples(const OperationHelp& h) {
    std::vector<std::string> ex;
    ex.push_back("qwfx apply " + h.name + " in.wav -o out.wav");
    if (!h.presets.empty())
        ex.push_back("qwfx apply " + h.name + " in.wav -o out.wav --preset " + Quoted(h.presets.front()) +
                     " --select 1s:3s");
    else if (!h.fields.empty())
        ex.push_back("qwfx apply " + h.name + " in.wav -o out.wav --set " +
                     Quoted(h.fields.front().name + "=" + h.fields.front().value) + " --select 1s:3s");
    else
        ex.push_back("qwfx apply " + h.name + " in.wav -o out.wav --select 0.5s:2s --channel left");
    return ex;
}

// Text for roff: backslashes doubled, a leading dot or apostrophe guarded,
// hyphens made minus signs so that they can be searched and copied.
std::string Roff(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// A word for bash inside $'...'.
std::string BashAnsi(const std::string& s) {
    std::string out = "$'";
    for (char c : s) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string Join(const std::vector<std::string>& v, const char* sep) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : sep) + s;
    return out;
}

// The completion's arms for the words after an option of apply, from its
// table: what each option's value completes to.
std::string CompletionArms() {
    std::string out;
    for (const ApplyOption& o : ApplyOptions()) {
        std::string pattern(o.longName);
        if (!o.shortName.empty()) pattern = std::string(o.shortName) + "|" + pattern;
        std::string action;
        switch (o.completion) {
        case CompletionKind::Default:
            continue;
        case CompletionKind::None:
            action = "COMPREPLY=(); return 0 ;;";
            break;
        case CompletionKind::File:
            action = "compopt -o default 2>/dev/null; COMPREPLY=(); return 0 ;;";
            break;
        case CompletionKind::Directory:
            action = "COMPREPLY=($(compgen -d -- \"$cur\")); return 0 ;;";
            break;
        case CompletionKind::Choice:
            action = "COMPREPLY=($(compgen -W \"" + std::string(o.choices) + "\" -- \"$cur\")); return ;;";
            break;
        case CompletionKind::PresetName:
            action = "_qwfx_reply \"${_qwfx_presets[$op]}\"; return ;;";
            break;
        case CompletionKind::FieldName:
            action = "_qwfx_reply \"${_qwfx_fields[$op]}\"\n" + std::string(8 + pattern.size() + 2, ' ') +
                     "compopt -o nospace 2>/dev/null; return 0 ;;";
            break;
        }
        out += "        " + pattern + ") " + action + "\n";
    }
    return out;
}

// The long names of apply's options (of presets save's alone), for the
// completion.
std::string LongNames(bool presetSave) {
    std::string out;
    for (const ApplyOption& o : ApplyOptions())
        if (!presetSave || o.presetSave) out += (out.empty() ? "" : " ") + std::string(o.longName);
    return out;
}

}  // namespace

std::string ApplySynopsisOptions() {
    std::string out;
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

const std::vector<CommandHelp>& Commands() {
    static const std::vector<CommandHelp> commands = {
        {"list", "qwfx list", "List the plug-in's operations."},
        {"info", "qwfx info FILE", "Show a file's format, rate, channels, width, length, peak, markers and loops."},
        {"apply", "qwfx apply OPERATION INPUT " + ApplySynopsisOptions(),
         "Run an operation on an audio file. The input is never changed; the output is written completely or "
         "not at all. Further steps follow after a standalone ':' (see 'qwfx apply --help'); several inputs "
         "with --output-dir DIR run as a batch."},
        {"params", "qwfx params OPERATION [INPUT]",
         "Show an operation's dialog: its fields, ranges, defaults and presets, for INPUT or a small 16-bit "
         "stereo document."},
        {"presets", "qwfx presets save|list|delete ...", "Save, list and delete user presets."},
        {"icons", "qwfx icons DIR [--scale N]", "Write the plug-in's pictures as BMP and PNG files."},
        {"help", "qwfx help [OPERATION]", "Show this overview, or one operation in full."},
    };
    return commands;
}

bool CollectHelp(const Core& core, std::vector<OperationHelp>& help, std::string& error) {
    help.clear();
    for (const Operation& op : core.Plugin().Operations()) {
        OperationHelp h;
        h.name = op.name;
        h.menuLabel = op.MenuLabel();
        h.description = op.description;
        h.hasHandler = op.HasHandler();
        h.hasDialog = op.HasDialog();
        if (h.hasHandler && h.hasDialog) {
            auto doc = core.Scratch(error);
            if (!doc) return false;
            DialogOutcome out = core.RunDialogOnly(op, *doc, {}, DialogMode::Describe);
            if (!out.description) {
                error = op.name + " did not show its parameter dialog" + (out.error.empty() ? "" : ": " + out.error);
                return false;
            }
            h.dialogTitle = out.description->title;
            h.fields = out.description->fields;
            for (const PresetDescription& p : out.description->builtIn)
                if (!p.name.empty()) h.presets.push_back(p.name);
        }
        h.examples = Examples(h);
        help.push_back(std::move(h));
    }
    return true;
}

void WriteOverview(std::ostream& out, const std::vector<OperationHelp>& help) {
    out << "qwfx runs the operations of the Quillwave effects plug-in on audio files.\n\nCommands:\n";
    for (const CommandHelp& c : Commands()) out << "  " << c.synopsis << "\n      " << c.summary << "\n";
    out << "\nOperations ('qwfx help OPERATION' tells more):\n";
    size_t w = 0;
    for (const OperationHelp& h : help) w = std::max(w, h.name.size());
    for (const OperationHelp& h : help) {
        char line[64];
        std::snprintf(line, sizeof line, "  %-*s  ", (int)w, h.name.c_str());
        out << line << h.description << (h.hasHandler ? "" : " (has no handler)") << "\n";
    }
    out << "\nExit status: 0 done; 1 the operation did not run or failed; 2 a usage or input error; "
           "130 interrupted. On any status but 0 nothing is written.\n"
           "Ctrl-C stops the running operation and rolls the document back; a second Ctrl-C ends qwfx at once. "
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
        size_t wName = 5, wKind = 4, wRange = 5;
        for (const FieldInfo& f : h.fields) {
            wName = std::max(wName, f.name.size());
            wKind = std::max(wKind, std::string(FieldKindName(f.kind)).size());
            wRange = std::max(wRange, f.range.size());
        }
        auto row = [&](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
            std::string line = "  " + a + std::string(wName - a.size() + 2, ' ') + b +
                               std::string(wKind - b.size() + 2, ' ') + c + std::string(wRange - c.size() + 2, ' ') + d;
            out << line << "\n";
        };
        row("FIELD", "KIND", "RANGE", "DEFAULT");
        for (const FieldInfo& f : h.fields) row(f.name, FieldKindName(f.kind), f.range, f.value);
        out << "\nBuilt-in presets (--preset NAME): "
            << (h.presets.empty() ? std::string("none") : Join(h.presets, ", ")) << "\n"
            << "'qwfx params " << h.name << "' also shows each preset's values and your own presets.\n";
    }
    out << "\nExamples:\n";
    for (const std::string& e : h.examples) out << "  " << e << "\n";
}

void WriteManPage(std::ostream& out, const std::vector<OperationHelp>& help, const std::string& version) {
    out << ".TH QWFX 1 \"\" \"qwfx " << Roff(version) << "\" \"User Commands\"\n"
        << ".SH NAME\nqwfx \\- run the Quillwave effects plug-in's operations on audio files\n"
        << ".SH SYNOPSIS\n";
    for (const CommandHelp& c : Commands()) out << ".PP\n.B " << Roff(c.synopsis) << "\n";
    out << ".SH DESCRIPTION\n"
        << "qwfx runs the operations of the Quillwave effects plug-in on audio files, one operation per run.\n"
        << ".SH COMMANDS\n";
    for (const CommandHelp& c : Commands()) out << ".TP\n.B " << Roff(c.synopsis) << "\n" << Roff(c.summary) << "\n";
    out << ".SH OPERATIONS\n";
    for (const OperationHelp& h : help) {
        out << ".SS " << Roff(h.name) << " (" << Roff(h.menuLabel) << ")\n" << Roff(h.description) << "\n";
        if (!h.hasHandler) out << ".PP\nHas no handler.\n";
        if (!h.hasDialog) {
            out << ".PP\nNo parameter dialog.\n";
        } else {
            out << ".PP\nFields of the dialog \"" << Roff(h.dialogTitle) << "\":\n";
            for (const FieldInfo& f : h.fields)
                out << ".TP\n.B " << Roff(f.name) << "\n" << Roff(FieldKindName(f.kind)) << ", range "
                    << Roff(f.range.empty() ? "-" : f.range) << ", default " << Roff(f.value) << ".\n";
            out << ".PP\nBuilt-in presets: "
                << Roff(h.presets.empty() ? std::string("none") : Join(h.presets, ", ")) << ".\n";
        }
        out << ".PP\nExamples:\n";
        for (const std::string& e : h.examples) out << ".RS\n.EX\n" << Roff(e) << "\n.EE\n.RE\n";
    }
    out << ".SH EXIT STATUS\n0 done; 1 the operation did not run or failed; 2 a usage or input error; "
           "130 interrupted. On any status but 0 nothing is written.\n"
        << ".SH SIGNALS\nThe first Ctrl\\-C stops the running operation and rolls the document back; a second "
           "one ends qwfx at once. The output file is only ever written whole, after the operation, so neither "
           "leaves it half\\-written.\n"
        << ".SH FILES\n.TP\n.I $XDG_CONFIG_HOME/qwfx/\nThe user presets (see\n.BR \"qwfx presets\" ).\n";
}

void WriteBashCompletion(std::ostream& out, const std::vector<OperationHelp>& help) {
    std::vector<std::string> commands, ops;
    for (const CommandHelp& c : Commands()) commands.push_back(c.name);
    for (const OperationHelp& h : help) ops.push_back(h.name);
    out << "# bash completion for qwfx, made by 'qwfx help --bash-completion'.\n"
        << "_qwfx_commands='" << Join(commands, " ") << "'\n"
        << "_qwfx_operations='" << Join(ops, " ") << "'\n"
        << "declare -gA _qwfx_presets=(\n";
    for (const OperationHelp& h : help)
        if (!h.presets.empty()) out << "  [" << h.name << "]=" << BashAnsi(Join(h.presets, "\n")) << "\n";
    out << ")\ndeclare -gA _qwfx_fields=(\n";
    for (const OperationHelp& h : help) {
        std::vector<std::string> f;
        for (const FieldInfo& fi : h.fields) f.push_back(fi.name + "=");
        if (!f.empty()) out << "  [" << h.name << "]=" << BashAnsi(Join(f, "\n")) << "\n";
    }
    out << ")\n"
        R"SH(_qwfx_reply() {
    # $1: newline-separated words; matches of the current word, escaped.
    local IFS=$'\n' w
    COMPREPLY=()
    for w in $1; do
        if [[ $w == "$cur"* ]]; then COMPREPLY+=("$(printf '%q' "$w")"); fi
    done
    return 0
}
_qwfx() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local cmd=${COMP_WORDS[1]} op="" i
    if (( COMP_CWORD == 1 )); then
        COMPREPLY=($(compgen -W "$_qwfx_commands --help --version" -- "$cur"))
        return
    fi
    for (( i = 2; i < COMP_CWORD; i++ )); do
        if [[ " $_qwfx_operations " == *" ${COMP_WORDS[i]} "* ]]; then op=${COMP_WORDS[i]}; break; fi
    done
    case $prev in
)SH" << CompletionArms() << R"SH(        icons) compopt -o default 2>/dev/null; COMPREPLY=(); return 0 ;;
    esac
    if [[ $cur == -* ]]; then
        case $cmd in
)SH" << "            apply) COMPREPLY=($(compgen -W \"" << LongNames(false) << " --help\" -- \"$cur\")) ;;\n"
        << "            presets) COMPREPLY=($(compgen -W \"" << LongNames(true) << " --help\" -- \"$cur\")) ;;\n"
        << R"SH(            icons) COMPREPLY=($(compgen -W "--scale --help" -- "$cur")) ;;
            *) COMPREPLY=($(compgen -W "--help" -- "$cur")) ;;
        esac
        return
    fi
    case $cmd in
        apply|params|help)
            if [[ -z $op ]]; then COMPREPLY=($(compgen -W "$_qwfx_operations" -- "$cur")); return; fi ;;
        presets)
            if (( COMP_CWORD == 2 )); then COMPREPLY=($(compgen -W "save list delete" -- "$cur")); return; fi
            if [[ -z $op ]]; then COMPREPLY=($(compgen -W "$_qwfx_operations" -- "$cur")); return; fi ;;
    esac
    compopt -o default 2>/dev/null
    COMPREPLY=()
    return 0
}
complete -F _qwfx qwfx
)SH";
}

int RunHelp(const std::string& operation, const std::string& manFile, const std::string& completionFile,
            const std::string& version) {
    auto fail = [](const std::string& text, int status) {
        std::cerr << "qwfx: error: " << text << "\n";
        return status;
    };
    std::string error;
    Core core;
    if (!core.LoadPlugin(error)) return fail(error, 1);
    std::vector<OperationHelp> help;
    if (!CollectHelp(core, help, error)) return fail(error, 1);
    // A generated file is written beside its place and moved there whole.
    auto emit = [&](const std::string& file, auto write) {
        if (file == "-") {
            write(std::cout);
            return std::cout.flush() ? 0 : 1;
        }
        std::ostringstream text;
        write(text);
        std::string why;
        if (!WriteFileAtomically(file, text.str(), why)) return fail(why, 1);
        return 0;
    };
    if (!manFile.empty()) return emit(manFile, [&](std::ostream& o) { WriteManPage(o, help, version); });
    if (!completionFile.empty()) return emit(completionFile, [&](std::ostream& o) { WriteBashCompletion(o, help); });
    if (operation.empty()) {
        WriteOverview(std::cout, help);
        return 0;
    }
    for (const OperationHelp& h : help)
        if (h.name == operation) {
            WriteOperationHelp(std::cout, h);
            return 0;
        }
    return fail("unknown operation '" + operation + "' ('qwfx help' lists the operations)", 2);
}

}  // namespace qw
