// The bash completion script, made from the table of commands and the
// operations' help.
#include <algorithm>
#include <ostream>

#include "app/command.h"
#include "app/edit_steps.h"
#include "app/help.h"
#include "base/text.h"

namespace qw {

namespace {

// A word for bash inside $'...'.
std::string BashAnsi(const std::string& s) {
    // Inside $'...' a backslash starts an escape and a single quote ends the string, so these two
    // get a backslash in front: it's becomes $'it\'s'. A newline goes in unchanged, which lets one
    // array element hold a whole list, one name to a line.
    std::string out = "$'";
    for (char c : s) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

// What an option's value completes to, as the arm of a case on the word
// before the cursor; empty when it has nothing of its own.
std::string CompletionAction(const Option& o) {
    // Each text that isn't empty ends in ;; because CompletionArms adds only the pattern before it
    // and a newline after it. An empty one means that no arm is written, and the script goes on to
    // its rules for the command.
    switch (o.completion) {
    case CompletionKind::Default:
    case CompletionKind::Operation:
        return "";
    case CompletionKind::None:
        return "COMPREPLY=(); return 0 ;;";
    // With COMPREPLY empty, the default option makes readline complete file names by itself, with
    // its own handling of blanks and directories.
    case CompletionKind::File:
        return "compopt -o default 2>/dev/null; COMPREPLY=(); return 0 ;;";
    case CompletionKind::Directory:
        return "COMPREPLY=($(compgen -d -- \"$cur\")); return 0 ;;";
    // compgen -W splits the list at blanks, so choices has to be words separated by spaces, and a
    // single choice can't contain one.
    case CompletionKind::Choice:
        return "COMPREPLY=($(compgen -W \"" + std::string(o.choices) + "\" -- \"$cur\")); return ;;";
    // The built-in presets of the operation come first, then a newline, then the user's. Preset
    // names may hold spaces, so they go through _qwfx_reply, which splits at newlines only and
    // escapes what it returns, and not through compgen -W.
    case CompletionKind::PresetName:
        return "_qwfx_reply \"${_qwfx_presets[$op]}\"$'\\n'\"$(_qwfx_user_presets \"$op\")\"; return 0 ;;";
    // For the word Fade=o, ${cur%%=*} cuts at the first '=' and leaves Fade; if that field has on
    // and off, the candidates are Fade=on and Fade=off, whole words because _qwfx_reply compares
    // with all of $cur. A field without listed values fails the +set test and falls to the field
    // names. There nospace keeps the cursor right behind the '=', ready for the value.
    case CompletionKind::FieldName:
        // FIELD= first; after the '=' the field's values.
        return "if [[ $cur == *=* && -n ${_qwfx_values[$op|${cur%%=*}]+set} ]]; then\n"
               "            local f=${cur%%=*} v; local IFS=$'\\n'\n"
               "            _qwfx_reply \"$(for v in ${_qwfx_values[$op|$f]}; do printf '%s\\n' \"$f=$v\"; done)\"; return 0\n"
               "        fi\n"
               "        _qwfx_reply \"${_qwfx_fields[$op]}\"; compopt -o nospace 2>/dev/null; return 0 ;;";
    }
    return "";
}

// Each command with its sub-commands, the order of the table.
void Flatten(const std::vector<Command>& commands, std::vector<const Command*>& out) {
    // A command goes in before its sub-commands: presets, save, list, delete. The pointers lead
    // into the caller's vector, which has to stay unchanged while out is in use. Results are
    // appended, so LongNames can put the command itself in first.
    for (const Command& c : commands) {
        out.push_back(&c);
        Flatten(c.subcommands, out);
    }
}

// The arms for the words after an option that takes a value, from the
// table (apply's first, then the other commands'; a name once): what each
// option's value completes to.
std::string CompletionArms(const std::vector<Command>& commands) {
    std::vector<const Command*> all;
    Flatten(commands, all);
    std::vector<std::string> seen;
    std::string out;
    auto add = [&](const Option& o) {
        // A flag has no value to complete, a positional has no option word in front of it, and the
        // group "-" is hidden.
        if (!o.takesValue || IsPositional(o) || o.group == "-") return;
        const std::string action = CompletionAction(o);
        std::string pattern(o.longName);
        if (!o.shortName.empty()) pattern = std::string(o.shortName) + "|" + pattern;
        // An option without an action isn't remembered, so a later one with the same pattern can
        // still supply the arm. The whole pattern is compared, short name included.
        if (action.empty() || std::find(seen.begin(), seen.end(), pattern) != seen.end()) return;
        seen.push_back(pattern);
        out += "        " + pattern + ") " + action + "\n";
    };
    // The script's case looks only at the word before the cursor and not at the command, so where
    // two commands share an option the first arm decides for both. Going through apply's options
    // first gives them that precedence over commands that stand earlier in the table; when the
    // loop below meets them again, seen drops them.
    for (const Option& o : ApplyOptions()) add(o);
    for (const Command* c : all)
        for (const Option& o : c->options) add(o);
    return out;
}

// The long names of a command's options and its sub-commands' (not the
// hidden ones).
std::string LongNames(const Command& c) {
    // The script picks the arm by the command's first word alone, so the options of all
    // sub-commands are merged under it: after qwfx presets, those of save are offered whichever
    // sub-command was typed. The search in names keeps a shared option from appearing twice.
    std::vector<const Command*> all = {&c};
    Flatten(c.subcommands, all);
    std::vector<std::string> names;
    for (const Command* s : all)
        for (const Option& o : s->options)
            if (!IsPositional(o) && o.group != "-" &&
                std::find(names.begin(), names.end(), std::string(o.longName)) == names.end())
                names.emplace_back(o.longName);
    return Join(names, " ");
}

// The arms for an option being completed: each command's options.
std::string OptionArms(const std::vector<Command>& commands) {
    std::string out;
    // A command with no visible options, such as list or params, gets no arm and lands in the
    // script's *) arm, which offers --help alone.
    for (const Command& c : commands)
        if (std::string names = LongNames(c); !names.empty())
            out += "            " + c.name + ") COMPREPLY=($(compgen -W \"" + names + " --help\" -- \"$cur\")) ;;\n";
    return out;
}

// "apply|params|help": the commands whose first positional is an operation.
std::string OperationFirstCommands(const std::vector<Command>& commands) {
    // The result is used directly as a case pattern, so at least one command has to have
    // operationFirst set; an empty pattern would be a syntax error in the script.
    std::vector<std::string> names;
    for (const Command& c : commands)
        if (c.operationFirst) names.push_back(c.name);
    return Join(names, "|");
}

// "save list delete".
std::string SubcommandNames(const std::vector<Command>& commands, const std::string& command) {
    std::vector<std::string> names;
    // An unknown command gives an empty string, and the script then offers no words. The name
    // presets is also written out in the script's own case arm, so renaming the command means
    // changing both places.
    if (const Command* c = FindCommand(command, commands))
        for (const Command& s : c->subcommands) names.push_back(s.name);
    return Join(names, " ");
}

// The script's helpers: the words of the line, the candidates that fit,
// the user's presets.
constexpr const char* kHelpers = R"SH(# The words of the line up to the cursor as the shell reads them (quotes
# and backslashes removed) in _qwfx_w, the last being the one completed,
# and in _qwfx_q the quote that is still open in it.
_qwfx_split() {
    local s=$1 w="" c q="" i
    _qwfx_w=()
    for (( i = 0; i < ${#s}; i++ )); do
        c=${s:i:1}
        if [[ -n $q ]]; then
            if [[ $c == "$q" ]]; then q=""
            elif [[ $q == '"' && $c == \\ && $(( i + 1 )) -lt ${#s} ]]; then i=$(( i + 1 )); w+=${s:i:1}
            else w+=$c; fi
        elif [[ $c == \\ ]]; then
            if (( i + 1 < ${#s} )); then i=$(( i + 1 )); w+=${s:i:1}; fi
        elif [[ $c == '"' || $c == "'" ]]; then q=$c
        elif [[ $c == ' ' || $c == $'\t' ]]; then
            if [[ -n $w || ${s:i-1:1} == '"' || ${s:i-1:1} == "'" ]]; then _qwfx_w+=("$w"); fi
            w=""
        else w+=$c; fi
    done
    _qwfx_w+=("$w")
    _qwfx_q=$q
}
_qwfx_reply() {
    # $1: newline-separated candidates for the whole word $cur; those that
    # match, less what the shell keeps before its own word ($word: after a
    # '=' or ':' it splits at, or after an open quote), escaped unless in
    # quotes.
    local IFS=$'\n' w keep=$(( ${#cur} - ${#word} ))
    (( keep < 0 )) && keep=0
    COMPREPLY=()
    for w in $1; do
        if [[ $w == "$cur"* ]]; then
            w=${w:keep}
            if [[ -n $quote ]]; then COMPREPLY+=("$w"); else COMPREPLY+=("$(printf '%q' "$w")"); fi
        fi
    done
    return 0
}
# The user's presets of an operation, from the presets file.
_qwfx_user_presets() {
    local file=${XDG_CONFIG_HOME:-$HOME/.config}/qwfx/presets.txt title=${_qwfx_titles[$1]}
    [[ -n $title && -f $file ]] || return 0
    local IFS=$'\t' module t name rest
    while read -r module t name rest; do
        if [[ $t == "$title" && -n $name ]]; then printf '%s\n' "$name"; fi
    done < "$file"
}
)SH";

}  // namespace

void WriteBashCompletion(std::ostream& out, const std::vector<Command>& commands,
                         const std::vector<OperationHelp>& help) {
    std::vector<std::string> names, ops, steps;
    for (const Command& c : commands) names.push_back(c.name);
    for (const OperationHelp& h : help) ops.push_back(h.name);
    // The editing steps are kept apart from the operations because only apply and help accept
    // them; the script adds them to the candidates for those two commands.
    for (const EditStep& s : EditSteps()) steps.push_back(s.name);
    // The script starts with its data, then come the helpers, then _qwfx. The three lists stand in
    // plain single quotes and are split at blanks, so the names in them can't hold a quote or a
    // space. The -g in declare keeps the arrays global even when the script is sourced from inside
    // a function, as lazy loaders of completions do.
    out << "# bash completion for qwfx, made by 'qwfx help --bash-completion'.\n"
        << "_qwfx_commands='" << Join(names, " ") << "'\n"
        << "_qwfx_operations='" << Join(ops, " ") << "'\n"
        << "_qwfx_steps='" << Join(steps, " ") << "'\n"
        << "declare -gA _qwfx_presets=(\n";
    // An operation without presets gets no element, and looking it up in the script simply yields
    // an empty string.
    for (const OperationHelp& h : help)
        if (!h.presets.empty()) out << "  [" << h.name << "]=" << BashAnsi(Join(h.presets, "\n")) << "\n";
    out << ")\ndeclare -gA _qwfx_titles=(\n";
    // The presets file names an operation by its dialog's title, in the second tab-separated
    // column, so _qwfx_user_presets needs this map from name to title. Without a title it returns
    // at once.
    for (const OperationHelp& h : help)
        if (!h.dialogTitle.empty()) out << "  [" << h.name << "]=" << BashAnsi(h.dialogTitle) << "\n";
    out << ")\ndeclare -gA _qwfx_fields=(\n";
    for (const OperationHelp& h : help) {
        std::vector<std::string> f;
        // The '=' belongs to the candidate, so that a completed name can be followed directly by
        // its value.
        for (const FieldInfo& fi : h.fields) f.push_back(fi.name + "=");
        for (const SwitchedField& sf : h.switched)
            if (!sf.enables) f.push_back(sf.field.name + "=");
        if (!f.empty()) out << "  [" << h.name << "]=" << BashAnsi(Join(f, "\n")) << "\n";
    }
    // The values a field takes by name: a check box's on and off, a
    // choice's texts.
    out << ")\ndeclare -gA _qwfx_values=(\n";
    // Only check boxes and radio choices have a fixed set of values. For other kinds v stays empty
    // and no element is written, which is what the +set test of the FieldName arm relies on. The
    // key joins operation and field with '|' and is quoted, since a field's name may hold
    // characters that bash would interpret.
    for (const OperationHelp& h : help)
        for (const FieldInfo& fi : h.fields) {
            std::vector<std::string> v;
            if (fi.kind == FieldKind::Check) v = {"on", "off"};
            else if (fi.kind == FieldKind::Radio) v = fi.choices;
            if (!v.empty()) out << "  [" << BashAnsi(h.name + "|" + fi.name) << "]=" << BashAnsi(Join(v, "\n")) << "\n";
        }
    // The script splits COMP_LINE itself because readline also breaks words at ':' and '=', which
    // would cut up 1:30..2:00 and FIELD=value. In qwfx apply normalize in.wav : fade-out --preset,
    // with the cursor on the next word, n is 8: i = 2 sets op to normalize, the ':' at i = 4
    // replaces it with fade-out, and prev is --preset. The loop stops before the last word, so a
    // half-typed one isn't taken as the operation. The arms for prev come first, since a value may
    // itself begin with '-'; then options, then positionals, and file names as the last resort.
    out << ")\n" << kHelpers << R"SH(_qwfx() {
    local line word quote
    if [[ -n ${COMP_LINE+set} ]]; then line=${COMP_LINE:0:${COMP_POINT:-${#COMP_LINE}}}; else line="${COMP_WORDS[*]}"; fi
    word=${2-${COMP_WORDS[COMP_CWORD]}}
    _qwfx_split "$line"
    local -a words=("${_qwfx_w[@]}")
    quote=$_qwfx_q
    local n=${#words[@]} i
    local cur=${words[n-1]} prev="" cmd=${words[1]-} op=""
    (( n >= 2 )) && prev=${words[n-2]}
    if (( n == 2 )); then
        COMPREPLY=($(compgen -W "$_qwfx_commands --help --version" -- "$cur"))
        return
    fi
    # The operation of the step the cursor is in: the first operation's
    # word, or the word after the last standalone ':' that is no option's
    # value. apply and help take the editing steps too (insert FILE: a file
    # follows).
    local steps=""
    [[ $cmd == apply || $cmd == help ]] && steps=$_qwfx_steps
    for (( i = 2; i < n - 1; i++ )); do
        if [[ ${words[i]} == : && ${words[i-1]} != --select && ${words[i-1]} != --cursor ]]; then
            op=${words[i+1]-}
            (( i + 1 == n - 1 )) && { op=""; _qwfx_reply "$(printf '%s\n' $_qwfx_operations $steps)"; return 0; }
        elif [[ -z $op && " $_qwfx_operations $steps " == *" ${words[i]} "* ]]; then op=${words[i]}
        fi
    done
    case $prev in
)SH" << CompletionArms(commands) << R"SH(    esac
    if [[ $cur == -* ]]; then
        case $cmd in
)SH" << OptionArms(commands) << R"SH(            *) COMPREPLY=($(compgen -W "--help" -- "$cur")) ;;
        esac
        return
    fi
    case $cmd in
        )SH" << OperationFirstCommands(commands) << R"SH()
            if [[ -z $op ]]; then COMPREPLY=($(compgen -W "$_qwfx_operations $steps" -- "$cur")); return; fi ;;
        presets)
            if (( n == 3 )); then COMPREPLY=($(compgen -W ")SH" << SubcommandNames(commands, "presets") << R"SH(" -- "$cur")); return; fi
            if [[ -z $op ]]; then COMPREPLY=($(compgen -W "$_qwfx_operations" -- "$cur")); return; fi
            if [[ ${words[2]} == delete && $n == 5 ]]; then _qwfx_reply "$(_qwfx_user_presets "$op")"; return 0; fi ;;
    esac
    compopt -o default 2>/dev/null
    COMPREPLY=()
    return 0
}
complete -F _qwfx qwfx
)SH";
}

}  // namespace qw
