// Every example command that the documentation shows (README.md, qwfx help
// and each operation's help, apply --help, the manual page) runs as written
// on a small file and changes the sound.
#include <regex>
#include <map>
#include <set>

#include "tests/support/cli_support.h"

namespace {

using namespace clitest;

const fs::path kShare = kBin.parent_path() / "share";

// The words of a command line as a shell splits them (quotes, no
// expansions), without a trailing '# comment'.
std::vector<std::string> ShellWords(const std::string& line) {
    std::vector<std::string> words;
    std::string w;
    bool in = false;
    char quote = 0;
    for (char c : line) {
        if (quote) {
            if (c == quote) quote = 0;
            else w += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            in = true;
        } else if (c == ' ') {
            if (in) words.push_back(w);
            w.clear();
            in = false;
        } else if (c == '#' && !in) {
            break;
        } else {
            w += c;
            in = true;
        }
    }
    if (in) words.push_back(w);
    return words;
}

// The 'qwfx apply' lines of a text: the lines that begin with the command
// after blanks (a README code block, a help text's example lines).
std::vector<std::string> ApplyLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find_first_not_of(' ');
        if (at == std::string::npos || line.compare(at, 11, "qwfx apply ") != 0) continue;
        line = line.substr(at);
        // The synopsis lines, with their placeholders, are no examples.
        if (line.find("OPERATION") != std::string::npos || line.find('[') != std::string::npos) continue;
        lines.push_back(line);
    }
    return lines;
}

// The manual page's example blocks, as text.
std::vector<std::string> ManExamples(const std::string& roff) {
    std::vector<std::string> lines;
    std::regex block(R"(\.EX\n([^\n]*)\n\.EE)");
    for (std::sregex_iterator it(roff.begin(), roff.end(), block), end; it != end; ++it) {
        std::string t = (*it)[1];
        t = std::regex_replace(t, std::regex(R"(\\-)"), "-");
        t = std::regex_replace(t, std::regex(R"(\\e)"), "\\");
        lines.push_back(t);
    }
    return lines;
}

class Examples : public CliTest {
protected:
    // A stereo file of 12 seconds with the markers "verse" and "chorus",
    // as the README's examples expect.
    fs::path LabelledWav(const std::string& name) {
        fs::path p = MakeWav(name, {"--seconds", "12", "--channels", "2", "--seed", "5"});
        AppendLabelledCues(p, {{2 * 44100, "verse"}, {5 * 44100, "chorus"}});
        return p;
    }

    // Runs one example in a fresh working folder: the inputs it names are
    // copies of the fixture; then every output it names must differ from
    // its input.
    void RunExample(const std::string& line) {
        SCOPED_TRACE(line);
        std::vector<std::string> words = ShellWords(line);
        ASSERT_GE(words.size(), 3u);
        fs::path work = dir / ("run" + std::to_string(++runs_));
        fs::create_directories(work);
        std::vector<std::string> args;
        std::vector<std::pair<fs::path, fs::path>> written;  // output, its input
        std::vector<fs::path> inputs;
        fs::path outputDir;
        auto input = [&](const std::string& name) {
            fs::path p = work / name;
            if (!fs::exists(p)) fs::copy_file(name.ends_with(".aif") ? aiff_ : wav_, p);
            inputs.push_back(p);
            return p.string();
        };
        for (size_t k = 1; k < words.size(); ++k) {
            const std::string& w = words[k];
            const std::string prev = args.empty() ? "" : args.back();
            if (prev == "-o" || prev == "--output") {
                args.push_back((work / w).string());
                written.push_back({work / w, inputs.empty() ? fs::path() : inputs.front()});
            } else if (prev == "--output-dir") {
                outputDir = work / w;
                args.push_back(outputDir.string());
            } else if (w == "*.wav") {
                args.push_back(input("song.wav"));
                args.push_back(input("take1.wav"));
            } else if (w.ends_with(".wav") || w.ends_with(".aif")) {
                args.push_back(input(w));
            } else {
                args.push_back(w);
            }
        }
        if (!outputDir.empty())
            for (const fs::path& in : inputs) written.push_back({outputDir / in.filename(), in});
        // Each input as it was, before the run (an output may be its input).
        std::map<fs::path, std::vector<short>> before;
        for (const fs::path& in : inputs) before[in] = ReadAudio(in).samples;
        Result r = Qwfx(args);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_FALSE(written.empty());
        for (const auto& [out, in] : written) {
            ASSERT_TRUE(fs::exists(out)) << out;
            EXPECT_NE(ReadAudio(out).samples, before[in]) << out << " is its input " << in;
        }
    }

    void SetUp() override {
        CliTest::SetUp();
        wav_ = LabelledWav("fixture.wav");
        aiff_ = MakeWav("fixture.aif", {"--seconds", "12", "--channels", "2", "--format", "aiff", "--seed", "6"});
    }

    fs::path wav_, aiff_;
    int runs_ = 0;
};

TEST_F(Examples, EveryDocumentedExampleRunsAndChangesTheSound) {
    std::vector<std::string> lines;
    auto add = [&](const std::vector<std::string>& found, const char* where, size_t atLeast) {
        EXPECT_GE(found.size(), atLeast) << where;
        lines.insert(lines.end(), found.begin(), found.end());
    };
    add(ApplyLines(ReadFile(fs::path(QW_TEST_SOURCE_DIR) / "README.md")), "README.md", 10);
    Result overview = Qwfx({"help"});
    ASSERT_EQ(overview.status, 0) << overview.err;
    add(ApplyLines(overview.out), "qwfx help", 0);
    Result apply = Qwfx({"apply", "--help"});
    ASSERT_EQ(apply.status, 0) << apply.err;
    add(ApplyLines(apply.out), "qwfx apply --help", 1);
    std::regex row(R"(\n  ([a-z0-9-]+)  )");
    std::set<std::string> ops;
    for (std::sregex_iterator it(overview.out.begin(), overview.out.end(), row), end; it != end; ++it)
        ops.insert((*it)[1]);
    ASSERT_EQ(ops.size(), 16u) << overview.out;
    for (const std::string& op : ops) {
        Result h = Qwfx({"help", op});
        ASSERT_EQ(h.status, 0) << h.err;
        add(ApplyLines(h.out), op.c_str(), 2);
    }
    add(ManExamples(ReadFile(kShare / "man/man1/qwfx.1")), "the manual page", 32);
    // A pipe's example needs the programs on its sides.
    std::erase_if(lines, [](const std::string& l) { return l.find('|') != std::string::npos; });
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    for (const std::string& line : lines) RunExample(line);
}

// The help's examples use only options that change the result: each run
// without one of them makes something else.
TEST_F(Examples, EveryOptionOfTheHelpsExamplesChangesTheResult) {
    Result overview = Qwfx({"help"});
    ASSERT_EQ(overview.status, 0) << overview.err;
    std::regex row(R"(\n  ([a-z0-9-]+)  )");
    for (std::sregex_iterator it(overview.out.begin(), overview.out.end(), row), end; it != end; ++it) {
        Result h = Qwfx({"help", (*it)[1]});
        for (const std::string& line : ApplyLines(h.out)) {
            SCOPED_TRACE(line);
            std::vector<std::string> words = ShellWords(line);
            auto run = [&](std::vector<std::string> w, const std::string& out) {
                for (std::string& a : w) {
                    if (a == "in.wav") a = wav_.string();
                    if (a == "out.wav") a = (dir / out).string();
                }
                w.erase(w.begin());
                w.push_back("-q");
                Result r = Qwfx(w);
                EXPECT_EQ(r.status, 0) << r.err;
                return ReadAudio(dir / out).samples;
            };
            const std::vector<short> full = run(words, "full.wav");
            // The options after "qwfx apply OP in.wav -o out.wav", each with its value.
            for (size_t k = 6; k + 1 < words.size(); k += 2) {
                std::vector<std::string> without = words;
                without.erase(without.begin() + (std::ptrdiff_t)k, without.begin() + (std::ptrdiff_t)k + 2);
                EXPECT_NE(run(without, "without.wav"), full) << "without " << words[k];
            }
        }
    }
}

}  // namespace
