// qwfx help, the manual page and the bash completion script made from it.
#include <regex>

#include "tests/support/cli_support.h"

namespace {

using namespace clitest;

// The manual page and the completion script are read from the share directory beside the program,
// so these tests need the build to have put them there.
const fs::path kShare = kBin.parent_path() / "share";

// The operations and their descriptions as the overview lists them.
std::vector<std::pair<std::string, std::string>> OverviewOperations(const std::string& overview) {
    std::vector<std::pair<std::string, std::string>> ops;
    size_t at = overview.find("Operations (");
    EXPECT_NE(at, std::string::npos) << overview;
    // The EXPECT above does not leave the function, so it returns here before the missing position
    // is used.
    if (at == std::string::npos) return ops;
    // Reading starts on the line after the heading. It stops at the first line that is not a row,
    // so the rows have to follow one another without a gap.
    std::istringstream in(overview.substr(overview.find('\n', at) + 1));
    // Two blanks at least must separate the name from its text. A usage such as "delete --select
    // START:END" has one blank after its first word and is therefore not taken for an operation.
    std::regex row(R"(^  ([a-z0-9-]+)  +(\S.*)$)");
    std::string line;
    std::smatch m;
    while (std::getline(in, line) && std::regex_match(line, m, row)) ops.emplace_back(m[1], m[2]);
    return ops;
}

class Help : public CliTest {
protected:
    // The names come from the program's own output, so the tests that loop over them take in a new
    // operation without being edited.
    std::vector<std::pair<std::string, std::string>> Operations() {
        Result r = Qwfx({"help"});
        EXPECT_EQ(r.status, 0) << r.err;
        auto ops = OverviewOperations(r.out);
        // The fixed number catches a listing that was cut short or read wrongly, which would
        // otherwise just make the loops shorter. It has to be raised when an operation is added.
        EXPECT_EQ(ops.size(), 16u) << r.out;
        return ops;
    }

    // What the completion function offers for the words, the last being the
    // one completed.
    std::string Complete(const std::vector<std::string>& words) {
        // The script does what bash does on a Tab: it fills COMP_WORDS, calls the function and
        // prints COMPREPLY, one <...> a line. complete -p comes first and fails if nothing is
        // registered for qwfx; its own line opens the output. The words are put in single quotes,
        // so they must not contain one.
        std::string script = "source " + (kShare / "bash-completion/completions/qwfx").string() +
                             " && complete -p qwfx && COMP_WORDS=(";
        for (const std::string& w : words) script += "'" + w + "' ";
        // COMP_CWORD counts from 0, so {"qwfx", "pa"} completes word 1; words must not be empty.
        // With no offers printf still runs once, and the result is "<>".
        script += ") && COMP_CWORD=" + std::to_string(words.size() - 1) +
                  " && _qwfx && printf '<%s>\\n' \"${COMPREPLY[@]}\"";
        Result r = Run({"/bin/bash", "--norc", "-c", script});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
};

TEST_F(Help, EveryOperationHasItsDescriptionFieldsAndExamplesThatRun) {
    // This is four seconds at 44100 Hz; the examples in the help run on this file as they are
    // written.
    fs::path in = MakeWav("in.wav", {"--frames", "176400", "--channels", "2"});
    for (const auto& [name, description] : Operations()) {
        SCOPED_TRACE(name);
        Result r = Qwfx({"help", name});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(description), std::string::npos) << r.out;
        Result p = Qwfx({"params", name});
        ASSERT_EQ(p.status, 0) << p.err;
        // An operation without parameters has no table to compare, so its help just has to say
        // that there is no dialog.
        if (p.out.find("has no parameters") != std::string::npos) {
            EXPECT_NE(r.out.find("no parameter dialog"), std::string::npos) << r.out;
        } else {
            // Every field that 'qwfx params' shows, with its range and default.
            std::istringstream rows(p.out.substr(p.out.find("FIELD")));
            std::string header, row;
            // The header is taken off first; the place of KIND in it gives the width of the column
            // of names.
            std::getline(rows, header);
            int fields = 0;
            while (std::getline(rows, row) && !row.empty()) {
                // Names may contain blanks, so the row is cut at the column and not at the first
                // blank. "Length     number" is cut at 11, and the next line takes off the five
                // blanks of padding.
                std::string field = row.substr(0, header.find("KIND"));
                field.erase(field.find_last_not_of(' ') + 1);
                // The two blanks on either side make the name match as a whole column, not as a
                // part of a longer name.
                EXPECT_NE(r.out.find("  " + field + "  "), std::string::npos) << field << "\n" << r.out;
                ++fields;
            }
            // A table without rows would pass the loop unchecked, so at least one field is
            // required.
            EXPECT_GT(fields, 0) << p.out;
            EXPECT_NE(r.out.find("Built-in presets"), std::string::npos);
        }
        // Two examples, each a command that works as written.
        std::regex example("\n  (qwfx apply " + name + " [^\n]*)");
        int examples = 0;
        for (std::sregex_iterator it(r.out.begin(), r.out.end(), example), end; it != end; ++it, ++examples) {
            std::vector<std::string> args;
            // A word is either a quoted text, kept without its quotes in group 1, or a run of
            // non-blanks in group 2. So --set "Scale factor=50" gives two arguments, the second
            // with its blank.
            std::regex word(R"x("([^"]*)"|(\S+))x");
            // The line is copied into a named string because the iterator below points into it and
            // needs it to stay alive.
            std::string cmd = (*it)[1];
            for (std::sregex_iterator w(cmd.begin(), cmd.end(), word), e; w != e; ++w)
                args.push_back((*w)[1].matched ? (*w)[1].str() : (*w)[2].str());
            // The first word is qwfx itself, which the Qwfx helper already stands for.
            args.erase(args.begin());
            for (std::string& a : args) {
                // The file names in the examples are replaced by paths in the test's directory, so
                // the input is found and the output is not written wherever the test was started.
                if (a == "in.wav") a = in.string();
                if (a == "out.wav") a = (dir / "out.wav").string();
            }
            Result run = Qwfx(args);
            EXPECT_EQ(run.status, 0) << cmd << "\n" << run.err;
        }
        // The count also notices examples that the pattern no longer matches, which would
        // otherwise go unrun without a word.
        EXPECT_EQ(examples, 2) << r.out;
    }
}

TEST_F(Help, DefaultsAndSwitchedFieldsAreSaidInTheHelpAndTheManualPage) {
    const std::string man = ReadFile(kShare / "man/man1/qwfx.1");
    struct Case {
        // says is looked for in the help of op. manSays is the manual page's wording, where a
        // hyphen may be written \- and a field's name has its own .B line.
        std::string op, says, manSays;
    } cases[] = {
        {"volume", "So Volume with no --set scales to 50 %", "So Volume with no \\-\\-set scales to 50 %"},
        {"insert-silence", "at the cursor, which is frame 0 (the start) unless --cursor places it",
         "which is frame 0 (the start) unless \\-\\-cursor places it"},
        {"distortion", "Clamp level                              fader      0 - 100 %     in place of Curvature with "
                       "Hard clip for maximum speaker thrashing=on",
         ".B Clamp level\nfader, range 0 \\- 100 %, in place of Curvature with Hard clip for maximum speaker "
         "thrashing=on."},
        {"distortion", "With no --preset and no --set it runs as the dialog opens: Dry out=0 %, Distorted out=10 %",
         "Distortion bends what lies above 80 % of full scale"},
        {"delay-echo", "1.00000 (used only with Multiple delays/echoes=on)",
         "default 1.00000 (used only with Multiple delays/echoes=on)."},
        {"dc-offset", "The offset is 0, so a run without --set changes nothing.", "The offset is 0"},
    };
    for (const Case& c : cases) {
        Result r = Qwfx({"help", c.op});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        // The whole page is searched, so this shows that the text is there but not under which
        // operation.
        EXPECT_NE(man.find(c.manSays), std::string::npos) << c.manSays;
    }
}

TEST_F(Help, UnknownOperationIsAUsageError) {
    Result r = Qwfx({"help", "fade-sideways"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown operation 'fade-sideways'"), std::string::npos) << r.err;
    // The name is looked up before any help is printed, so nothing but the error comes out.
    EXPECT_EQ(r.out, "");
}

TEST_F(Help, ManualPageIsMadeAtBuildTimeAndNamesEveryOperation) {
    std::string man = ReadFile(kShare / "man/man1/qwfx.1");
    ASSERT_FALSE(man.empty());
    EXPECT_EQ(man.rfind(".TH QWFX 1", 0), 0u);
    for (const auto& [name, description] : Operations()) {
        // A backslash has no special meaning in the replacement text, so fade-in becomes fade\-in,
        // as the page's headings have it.
        std::string roffName = std::regex_replace(name, std::regex("-"), "\\-");
        // The blank after the name keeps a longer name with the same beginning from passing for
        // it.
        EXPECT_NE(man.find(".SS " + roffName + " "), std::string::npos) << name;
    }
    // It is the same text as the program gives now.
    Result r = Qwfx({"help", "--man", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The comparison is exact, so a page left over from an earlier build fails here.
    EXPECT_EQ(r.out, man);
    // The page's markup is checked where groff is installed and skipped elsewhere. -ww turns on
    // its warnings and -z drops the formatted text, so whatever is left on stderr is a complaint.
    if (fs::exists("/usr/bin/groff")) {
        Result g = Run({"/usr/bin/groff", "-man", "-Tutf8", "-ww", "-z", (kShare / "man/man1/qwfx.1").string()});
        EXPECT_EQ(g.status, 0);
        EXPECT_EQ(g.err, "") << "groff warnings";
    }
}

TEST_F(Help, CompletionOffersCommandsOperationsPresetsAndFields) {
    // offered has one <...> a line in the order the function gives them. Blanks in an offer are
    // escaped with a backslash, as the word being completed has no open quote.
    struct Case {
        std::vector<std::string> words;
        std::string offered;
    } cases[] = {
        {{"qwfx", "pa"}, "<params>\n"},
        {{"qwfx", "apply", "fade-"}, "<fade-in>\n<fade-out>\n"},
        {{"qwfx", "help", "rev"}, "<reverse>\n"},
        {{"qwfx", "apply", "volume", "in.wav", "--set", "Sc"}, "<Scale\\ factor=>\n"},
        {{"qwfx", "apply", "distortion", "in.wav", "-o", "x.wav", "--preset", "Fu"}, "<Fuzz>\n"},
        {{"qwfx", "apply", "distortion", "--preset", "50"}, "<50%\\ limiter>\n"},
        {{"qwfx", "apply", "reverse", "in.wav", "--set", ""}, "<>\n"},  // no fields
        // A field that the dialog shows only with Hard clip on.
        {{"qwfx", "apply", "distortion", "in.wav", "--set", "Cl"}, "<Clamp\\ level=>\n"},
        {{"qwfx", "apply", "mute", "a.wav", "b.wav", "--output"}, "<--output>\n<--output-dir>\n"},
        {{"qwfx", "apply", "mute", "a.wav", "--j"}, "<--jobs>\n"},
        // The editing steps, where a step goes: apply and help, not params.
        {{"qwfx", "apply", "de"}, "<delay-echo>\n<delete>\n"},
        {{"qwfx", "help", "ins"}, "<insert-silence>\n<insert>\n"},
        {{"qwfx", "params", "d"}, "<dc-offset>\n<delay-echo>\n<distortion>\n<dither-to-8-bit>\n"},
    };
    for (const Case& c : cases) {
        std::string out = Complete(c.words);
        // The first line is what complete -p printed; the offers follow it.
        EXPECT_EQ(out, "complete -F _qwfx qwfx\n" + c.offered) << c.words.back();
    }
}

// delete, trim and insert FILE --at POS are in the overview, the manual
// page and 'qwfx help STEP', whose example works as written.
TEST_F(Help, EditingStepsAreInTheOverviewTheManualPageAndTheirOwnHelp) {
    // The steps' examples name positions in in.wav and are run unchanged, so the document is made
    // 45 seconds long.
    const fs::path in = MakeWav("in.wav", {"--seconds", "45", "--channels", "2"});
    const fs::path jingle = MakeWav("jingle.wav", {"--seconds", "1", "--channels", "2"});
    const std::string overview = Qwfx({"help"}).out, man = ReadFile(kShare / "man/man1/qwfx.1");
    const std::pair<const char*, const char*> steps[] = {
        {"delete", "delete --select START:END"}, {"trim", "trim --select START:END"}, {"insert", "insert FILE [--at POS]"}};
    for (const auto& [name, usage] : steps) {
        SCOPED_TRACE(name);
        // The line break before and the blanks around the usage make it match as the start of a
        // row, not as words within a sentence.
        EXPECT_NE(overview.find(std::string("\n  ") + usage + "  "), std::string::npos) << overview;
        EXPECT_NE(man.find(".SS " + std::regex_replace(usage, std::regex("-"), "\\-")), std::string::npos);
        Result h = Qwfx({"help", name});
        ASSERT_EQ(h.status, 0) << h.err;
        // The help has to open with this line exactly, the step's name followed by the usage that
        // the overview shows.
        EXPECT_EQ(h.out.rfind(std::string(name) + ": " + usage + "\n", 0), 0u) << h.out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(h.out, m, std::regex("\n  qwfx (apply [^\n]*)"))) << h.out;
        std::vector<std::string> args;
        // The example is split at blanks alone, without regard to quotes, so this holds for
        // examples whose arguments have no blanks.
        std::istringstream words(m[1].str());
        for (std::string w; words >> w;)
            args.push_back(w == "in.wav" ? in.string() : w == "jingle.wav" ? jingle.string()
                           : w == "out.wav" ? (dir / "out.wav").string() : w);
        Result run = Qwfx(args);
        EXPECT_EQ(run.status, 0) << m[1] << "\n" << run.err;
    }
}

// A line as typed, up to the cursor, with the word that readline hands the
// function (after an open quote, or after a '=' or ':' that bash splits at).
TEST_F(Help, CompletionReadsTheLineAsTheShellDoes) {
    // The preset is saved by the program itself, so the completion is tested against the store as
    // qwfx writes it.
    fs::create_directories(config / "qwfx");
    // A user preset of Volume, as the store keeps it.
    Result saved = Qwfx({"presets", "save", "volume", "My loud", "--set", "Scale factor=150"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    struct Case {
        std::string line, word, offered;
    } cases[] = {
        {"qwfx apply insert-silence a.wav --set \"Insert at=St", "Insert at=St", "<Insert at=Start of sample>\n"},
        {"qwfx apply insert-silence a.wav --set Insert\\ at=C", "C", "<Cursor>\n"},
        {"qwfx apply delay-echo a.wav --set \"Multiple delays/echoes=o", "Multiple delays/echoes=o",
         "<Multiple delays/echoes=on>\n<Multiple delays/echoes=off>\n"},
        {"qwfx apply volume a.wav --set \"Sc", "Sc", "<Scale factor=>\n"},
        {"qwfx apply volume a.wav -o b.wav : fade-", "fade-", "<fade-in>\n<fade-out>\n"},
        {"qwfx apply reverse a.wav -o b.wav : insert-silence --set In", "In", "<Insert\\ at=>\n"},
        {"qwfx apply mute a.wav --select : vol", "vol", "<>\n"},  // a value of --select, not a step
        {"qwfx apply volume a.wav -o b.wav : tr", "tr", "<trim>\n"},
        {"qwfx apply insert j.wav a.wav -o b.wav : mu", "mu", "<mute>\n"},
        {"qwfx apply volume a.wav --preset My", "My", "<My\\ loud>\n"},
        {"qwfx presets delete volume ", "", "<My\\ loud>\n"},
        {"qwfx presets delete volume \"My", "My", "<My loud>\n"},
    };
    for (const Case& c : cases) {
        // The line and the word arrive as $1 and $2, so their quotes and backslashes need no
        // escaping here. COMP_POINT is the length of the line, which puts the cursor at its end.
        // COMP_WORDS holds a mere x, so a right answer can come only from COMP_LINE.
        std::string script = "source " + (kShare / "bash-completion/completions/qwfx").string() +
                             " && COMP_LINE=$1 && COMP_POINT=${#1} && COMP_WORDS=(x) && COMP_CWORD=0 && _qwfx qwfx \"$2\" x"
                             " && printf '<%s>\\n' \"${COMPREPLY[@]}\"";
        // With bash -c the first argument after the script becomes $0, so "_" fills that place and
        // the line is $1.
        Result r = Run({"/bin/bash", "--norc", "-c", script, "_", c.line, c.word});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.offered) << c.line;
    }
}

// Every command that qwfx --help lists, and every option that its own
// --help shows, is in the overview, the manual page, the completion and the
// typo suggestions: they are made from one table, and none may miss one.
TEST_F(Help, EveryCommandAndOptionIsInEveryListing) {
    Result top = Qwfx({"--help"});
    ASSERT_EQ(top.status, 0) << top.err;
    std::vector<std::string> commands;
    // A command's row is two blanks, a word in small letters, and a description after at least one
    // blank.
    std::regex row(R"(^  ([a-z]+) +\S)");
    std::smatch m;
    std::istringstream lines(top.out.substr(top.out.find("Subcommands:")));
    for (std::string line; std::getline(lines, line);)
        if (std::regex_search(line, m, row)) commands.push_back(m[1]);
    // A lower bound is enough: it catches a listing that was not read, and a new command does not
    // break it.
    ASSERT_GE(commands.size(), 8u) << top.out;
    const std::string overview = Qwfx({"help"}).out, man = ReadFile(kShare / "man/man1/qwfx.1");
    const std::string script = ReadFile(kShare / "bash-completion/completions/qwfx");
    for (const std::string& c : commands) {
        SCOPED_TRACE(c);
        EXPECT_NE(overview.find("\n  qwfx " + c), std::string::npos);
        EXPECT_NE(man.find(".B qwfx " + c), std::string::npos);
        // The last letter is left off, so list is completed from lis. The offer is searched for
        // and not compared, as another command may share the beginning.
        EXPECT_NE(Complete({"qwfx", c.substr(0, c.size() - 1)}).find("<" + c + ">\n"), std::string::npos);
        // Two letters swapped: the typo names the command.
        std::string typo = c;
        // The first two letters change places: apply becomes paply.
        std::swap(typo[0], typo[1]);
        Result t = Qwfx({typo});
        EXPECT_EQ(t.status, 2);
        EXPECT_NE(t.err.find("did you mean " + c + "?"), std::string::npos) << t.err;
        EXPECT_NE(t.err.find("(the commands are list, "), std::string::npos) << t.err;
        // Each option of its --help, and of its sub-commands', is offered
        // after a '-'.
        Result h = Qwfx({c, "--help"});
        ASSERT_EQ(h.status, 0) << h.err;
        std::string text = h.out;
        // The options of presets belong to its sub-commands, so their help texts are added before
        // the options are collected.
        if (c == "presets")
            for (const char* sub : {"save", "list", "delete"}) text += Qwfx({c, sub, "--help"}).out;
        const std::string offered = Complete({"qwfx", c, "--"});
        // A short form before the long one is passed over: from "-o,--output" the name taken is
        // --output.
        std::regex option(R"(\n  (?:-\w,)?(--[a-z-]+))");
        for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
            EXPECT_NE(offered.find("<" + (*it)[1].str() + ">"), std::string::npos) << (*it)[1] << "\n" << offered;
    }
    // The list in the script starts with the command that --help shows first.
    EXPECT_NE(script.find("_qwfx_commands='" + commands[0]), std::string::npos);
}

}  // namespace
