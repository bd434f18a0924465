#include "app/cli.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "app/apply_args.h"
#include "app/commands.h"
#include "app/errors.h"
#include "app/opnames.h"
#include "app/signals.h"
#include "core/frontend.h"
#include "qwlkrn/messages.h"

namespace qw {

namespace {

// A command as CLI11 holds it, with its options, to read back what was
// given.
struct Defined {
    const Command* command = nullptr;
    CLI::App* app = nullptr;
    std::vector<std::pair<const Option*, CLI::Option*>> options;
    std::vector<Defined> subcommands;
};

std::vector<std::string> Choices(std::string_view text) {
    std::vector<std::string> choices;
    for (size_t at = 0; at < text.size();) {
        size_t sp = std::min(text.find(' ', at), text.size());
        choices.emplace_back(text.substr(at, sp - at));
        at = sp + 1;
    }
    return choices;
}

// One option of the table as CLI11 takes it. In a run on several files
// (batch) nothing is required (the batch says what is missing in its own
// words) and apply's input takes every file.
CLI::Option* DefineOption(CLI::App& app, const Option& o, bool batch) {
    const std::string names = OptionNames(o), help(o.help);
    CLI::Option* opt = o.takesValue ? app.add_option(names, help)->type_name(std::string(o.type))
                                    : app.add_flag(names, help);
    if (o.group == "-") opt->group("");
    else if (!o.group.empty()) opt->group(std::string(o.group));
    if (!o.takesValue) return opt;
    if (o.many || (batch && o.id == ApplyOptionId::Input)) opt->expected(1, -1)->allow_extra_args(true);
    else opt->expected(1);
    if (o.required && !batch) opt->required();
    if (!o.choices.empty()) opt->transform(CLI::IsMember(Choices(o.choices), CLI::ignore_case));
    if (o.min < o.max) {
        if (o.type == "INT") opt->check(CLI::Range((int)o.min, (int)o.max));
        else opt->check(CLI::Range(o.min, o.max));
    }
    if (o.repeatable) opt->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    return opt;
}

Defined Define(CLI::App& parent, const Command& c, bool batch) {
    Defined d;
    d.command = &c;
    d.app = parent.add_subcommand(c.name, c.brief);
    for (const Option& o : c.options) d.options.emplace_back(&o, DefineOption(*d.app, o, batch));
    if (!c.footer.empty()) d.app->footer(c.footer);
    if (!c.subcommands.empty()) d.app->require_subcommand(1);
    for (const Command& s : c.subcommands) d.subcommands.push_back(Define(*d.app, s, batch));
    return d;
}

// A number option's value that is not a number of its kind: CLI11's own
// message for it.
void CheckNumber(const Option& o, CLI::Option& opt) {
    if (o.type != "UINT" && o.type != "INT") return;
    if (o.min < o.max) return;  // its range check has said so
    for (const std::string& v : opt.results()) {
        int64_t n = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        const bool ok = ec == std::errc() && end == v.data() + v.size() &&
                        (o.type == "INT" ? n >= INT32_MIN && n <= INT32_MAX : n >= 0 && n <= UINT32_MAX);
        if (!ok) throw CLI::ConversionError(opt.get_name(), opt.results());
    }
}

// The command that was given (the deepest sub-command) with its arguments.
const Defined* Given(const Defined& d, CommandArgs& args) {
    if (!*d.app) return nullptr;
    for (const Defined& s : d.subcommands)
        if (const Defined* g = Given(s, args)) return g;
    args.command = d.command;
    for (const auto& [o, opt] : d.options) {
        CheckNumber(*o, *opt);
        args.counts[std::string(o->longName)] = opt->count();
        if (o->takesValue) args.values[std::string(o->longName)] = opt->results();
    }
    return &d;
}

// A value from the end ("--select -3s:", "--cursor -0:01.5") starts with a
// minus sign; it is the option's value, not another option.
void JoinDashValues(std::vector<std::string>& words) {
    for (size_t i = 1; i + 1 < words.size(); ++i) {
        const Option* o = FindApplyOption(words[i]);
        if (o && o->dashValue && words[i] == o->longName && words[i + 1].size() > 1 && words[i + 1][0] == '-') {
            words[i] += "=" + words[i + 1];
            words.erase(words.begin() + (std::ptrdiff_t)i + 1);
        }
    }
}

// A first word that is no command: an operation's name ("qwfx reverse
// in.wav ...") gets the apply command that runs it, a typo the nearest
// command. 0 when the words name a command (and sub-command).
int CheckCommandWords(const std::vector<std::string>& words) {
    const std::string first = words.size() >= 2 ? words[1] : "";
    if (first.empty() || first[0] == '-') return 0;
    const Command* command = FindCommand(first, Commands());
    if (!command) {
        std::string suggestion;
        if (Core core; first.find('/') == std::string::npos) {
            std::string ignored;
            if (core.LoadPlugin(ignored))
                suggestion = ApplyCommandFor(core.Plugin(), std::vector<std::string>(words.begin() + 1, words.end()));
        }
        if (!suggestion.empty())
            return Fail("unknown command '" + first + "'; an operation runs with apply: " + suggestion, kExitUsage);
        std::vector<std::string> names;
        for (const Command& c : Commands()) names.push_back(c.name);
        const std::vector<std::string> near = NearestNames(first, names);
        return UsageError("unknown command '" + EscapeControls(first) + "'" +
                              (near.size() == 1 ? "; did you mean " + near.front() + "?" : std::string()) +
                              " (the commands are " + CommandNames(Commands()) + ")",
                          "");
    }
    if (!command->subcommands.empty() && words.size() >= 3 && words[2][0] != '-' &&
        !FindCommand(words[2], command->subcommands))
        return UsageError("unknown " + first + " command '" + words[2] + "' (the commands are " +
                              CommandNames(command->subcommands) + ")",
                          first);
    return 0;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    WatchMessages();
    std::vector<std::string> words(argv, argv + argc);
    JoinDashValues(words);
    if (int s = CheckCommandWords(words)) return s;
    const std::string first = words.size() >= 2 ? words[1] : "";
    CommandArgs args;
    args.table = &Commands();
    if (first == "apply")
        if (int s = SplitApplyWords(words, args)) return s;

    CLI::App app{"qwfx runs the operations of the Quillwave effects plug-in on audio files.", "qwfx"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("qwfx ") + QWFX_VERSION);
    // A first word that names a command is that command's words: only it is
    // defined (defining every command's options cost more than the rest of
    // a short run's parsing). Help, the version and no command see them all.
    std::vector<Defined> defined;
    const Command* named = FindCommand(first, Commands());
    for (const Command& c : Commands())
        if (!named || &c == named) defined.push_back(Define(app, c, args.batch));

    const Defined* given = nullptr;
    try {
        std::vector<std::string> reversed(words.rbegin(), words.rend() - 1);
        app.parse(reversed);
        for (const Defined& d : defined)
            if ((given = Given(d, args))) break;
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return UsageError(e.what(), FindCommand(first, Commands()) ? first : "");
    }
    if (!given || !given->command->run) return kExitUsage;
    int status;
    try {
        status = given->command->run(args);
    } catch (const std::bad_alloc&) {
        status = Fail("out of memory", kExitTempFail);
    } catch (const std::exception& e) {
        status = Fail(e.what());
    }
    return FinalStatus(TemporaryOr(status), given->command->name == "apply");
}

}  // namespace qw
