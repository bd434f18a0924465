// What a batch farm needs of qwfx: exit statuses that say whether to try
// again, a JSON line for each input as it finishes, --skip-existing, lists of
// any length, and output trees.
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>

#include "tests/support/cli_support.h"

namespace {

using namespace clitest;

class ScaleOut : public CliTest {
protected:
    // Runs qwfx-test with environment variables set in the child.
    Result WithEnv(const std::map<std::string, std::string>& env, std::vector<std::string> args) {
        args.insert(args.begin(), (kBin / "qwfx-test").string());
        return Wait(Start(args, [&] {
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        }));
    }
    // The results file's lines, each checked to be whole.
    std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(line.starts_with("{\"input\":") && line.ends_with("}")) << line;
            lines.push_back(line);
        }
        return lines;
    }
    // The line about input, or empty.
    static std::string LineOf(const std::vector<std::string>& lines, const fs::path& input) {
        for (const std::string& l : lines)
            if (l.starts_with("{\"input\":\"" + input.string() + "\"")) return l;
        return "";
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// Each kind of failure has its status: 1 for what would fail again, 2 for
// what the user must mend, 75 for what may work another time or elsewhere.
TEST_F(ScaleOut, StatusesSayWhetherToTryAgain) {
    fs::path stereo = MakeWav("s.wav", {"--frames", "44100"});
    fs::path mono = MakeWav("m.wav", {"--frames", "3000", "--channels", "1"});
    const std::string out = (dir / "o.wav").string();
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"done", {}, {"apply", "reverse", stereo.string(), "-o", out}, 0},
        {"refused by the operation", {}, {"apply", "swap-channels", mono.string(), "-o", out}, 1},
        {"an input that cannot be read", {}, {"apply", "reverse", (dir / "none.wav").string(), "-o", out}, 2},
        {"a usage error", {}, {"apply", "reverse", stereo.string(), "-o", out, "--channel", "middle"}, 2},
        {"TMPDIR missing", {{"TMPDIR", (dir / "missing").string()}}, {"apply", "reverse", stereo.string(), "-o", out}, 75},
        {"a full disk", {{"QWFX_TEST_FAULT", "cap:1"}}, {"apply", "reverse", stereo.string(), "-o", out}, 75},
        {"no memory in a host service", {{"QWFX_TEST_FAULT", "host-alloc:1"}},
         {"apply", "reverse", stereo.string(), "-o", out}, 75},
        {"no memory for the plug-in", {{"QWFX_TEST_FAULT", "alloc:3"}}, {"apply", "reverse", stereo.string(), "-o", out}, 75},
        {"an output the disk refuses", {{"QWFX_TEST_FAULT", "full:3"}}, {"apply", "reverse", stereo.string(), "-o", out}, 75},
        {"an input the disk cannot read", {{"QWFX_TEST_FAULT", "host-read:1"}},
         {"apply", "reverse", stereo.string(), "-o", out}, 2},
    };
    for (const Case& c : cases) {
        Result r = WithEnv(c.env, c.args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        fs::remove(out);
    }
}

// A batch's status is its worst run's by the order 0, 1, 2, 75; its summary
// counts each, and --results has one whole line for each input.
TEST_F(ScaleOut, ABatchCountsEachStatusAndKeepsALineForEachInput) {
    fs::path a = MakeWav("a.wav", {"--frames", "3000", "--seed", "1"});
    fs::path b = MakeWav("b.wav", {"--frames", "2000", "--channels", "1"});
    const fs::path missing = dir / "missing.wav", results = dir / "r.jsonl";
    Result r = Qwfx({"apply", "swap-channels", a.string(), b.string(), missing.string(), "--output-dir",
                     (dir / "o").string(), "--results", results.string(), "-j", "2"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "1 of 3 files done, 2 failed (1 exit 1, 1 exit 2)")) << r.out;
    std::vector<std::string> lines = Lines(ReadFile(results));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(Has(LineOf(lines, a), "\"status\":\"done\",\"exit\":0,\"reason\":\"\",\"frames\":3000,"))
        << LineOf(lines, a);
    EXPECT_TRUE(Has(LineOf(lines, b), "\"status\":\"failed\",\"exit\":1,\"reason\":\"swap-channels")) << LineOf(lines, b);
    EXPECT_TRUE(Has(LineOf(lines, b), "\"frames\":null"));
    EXPECT_TRUE(Has(LineOf(lines, missing), "\"status\":\"usage\",\"exit\":2,")) << LineOf(lines, missing);
    std::regex numbers(R"("seconds":[0-9]+\.[0-9]{3},"peak_rss_kib":[1-9][0-9]*\}$)");
    for (const std::string& l : lines) EXPECT_TRUE(std::regex_search(l, numbers)) << l;

    // A full disk in every run: worth another try, and said so.
    r = WithEnv({{"QWFX_TEST_FAULT", "cap:1"}}, {"apply", "reverse", a.string(), "--output-dir", (dir / "p").string(),
                                                 "--results", "-", "-q"});
    EXPECT_EQ(r.status, 75) << r.err;
    EXPECT_TRUE(Has(r.out, "\"status\":\"temporary\",\"exit\":75,")) << r.out;
    EXPECT_TRUE(Has(r.err, "0 of 1 files done, 1 failed (1 exit 75: worth another try)")) << r.err;

    // A single run keeps its line too; - is standard output.
    r = Qwfx({"apply", "reverse", a.string(), "-o", (dir / "one.wav").string(), "--results", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "{\"input\":\"" + a.string() + "\",\"output\":\"" + (dir / "one.wav").string() +
                               "\",\"status\":\"done\",\"exit\":0,\"reason\":\"\",\"frames\":3000,"))
        << r.out;
    r = Qwfx({"apply", "reverse", a.string(), "-o", "-", "--results", "-"});
    EXPECT_EQ(r.status, 2);
}

// Names as JSON holds them: quotes, backslashes and control characters
// escaped, the rest as it is.
TEST_F(ScaleOut, ResultNamesAreEscaped) {
    fs::path odd = MakeWav("q\"u\\o\nt\x01" "e \xc3\xa9.wav", {"--frames", "100"});
    Result r = Qwfx({"apply", "reverse", odd.string(), "-o", (dir / "o.wav").string(), "--results", "-", "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "q\\\"u\\\\o\\nt\\u0001e \xc3\xa9.wav\"")) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
}

// --skip-existing: a second run of the same command does nothing more, and
// says what was there.
TEST_F(ScaleOut, SkipExistingDoesOnlyWhatIsLeft) {
    fs::path a = MakeWav("a.wav", {"--frames", "3000", "--seed", "1"});
    fs::path b = MakeWav("b.wav", {"--frames", "3000", "--seed", "2"});
    const fs::path out = dir / "o";
    Result r = Qwfx({"apply", "reverse", a.string(), "--output-dir", out.string(), "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto before = fs::last_write_time(out / "a.wav");
    const std::string aOut = ReadFile(out / "a.wav");
    r = Qwfx({"apply", "reverse", a.string(), b.string(), "--output-dir", out.string(), "--skip-existing", "-q",
              "--results", (dir / "r.jsonl").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "2 of 2 files done (1 there already)")) << r.out;
    EXPECT_EQ(fs::last_write_time(out / "a.wav"), before);
    EXPECT_EQ(ReadFile(out / "a.wav"), aOut);
    EXPECT_TRUE(fs::exists(out / "b.wav"));
    const std::vector<std::string> lines = Lines(ReadFile(dir / "r.jsonl"));
    EXPECT_TRUE(Has(LineOf(lines, a), "\"status\":\"exists\",\"exit\":0")) << LineOf(lines, a);
    EXPECT_TRUE(Has(LineOf(lines, b), "\"status\":\"done\",\"exit\":0")) << LineOf(lines, b);
    // A single run too.
    r = Qwfx({"apply", "fade-in", a.string(), "-o", (out / "a.wav").string(), "--skip-existing"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "is there already: nothing was run")) << r.err;
    EXPECT_EQ(ReadFile(out / "a.wav"), aOut);
}

// --files-from: names one a line, or ending with NUL bytes (-0), from a file
// or standard input, as well as those on the command line.
TEST_F(ScaleOut, FilesFromAListOfAnyLength) {
    std::vector<fs::path> inputs;
    for (int i = 0; i < 4; ++i) inputs.push_back(MakeWav("in" + std::to_string(i) + ".wav", {"--frames", "500"}));
    fs::path nl = MakeWav("new\nline.wav", {"--frames", "500"});
    {
        std::ofstream list(dir / "list.txt");
        list << inputs[0].string() << "\n\n" << inputs[1].string() << "\n";
        std::ofstream nul(dir / "list.nul", std::ios::binary);
        nul << inputs[2].string() << '\0' << nl.string() << '\0';
    }
    Result r = Qwfx({"apply", "reverse", inputs[3].string(), "--files-from", (dir / "list.txt").string(),
                     "--output-dir", (dir / "o").string(), "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "3 of 3 files done")) << r.out;
    r = Wait(Start({(kBin / "qwfx").string(), "apply", "reverse", "--files-from", "-", "-0", "--output-dir",
                    (dir / "p").string(), "-q"},
                   [&] {
                       const int fd = open((dir / "list.nul").c_str(), O_RDONLY);
                       if (fd >= 0) dup2(fd, 0);
                   }));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "p" / "in2.wav"));
    EXPECT_TRUE(fs::exists(dir / "p" / "new\nline.wav"));
    struct Case {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"apply", "reverse", inputs[0].string(), "-o", (dir / "x.wav").string(), "--files-from", "l"},
         "--files-from is for a run on several files: it needs --output-dir DIR"},
        {{"apply", "reverse", inputs[0].string(), "--output-dir", (dir / "q").string(), "-0"}, "needs --files-from"},
        {{"apply", "reverse", "--files-from", (dir / "none.txt").string(), "--output-dir", (dir / "q").string()},
         "--files-from " + (dir / "none.txt").string() + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        r = Qwfx(c.args);
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_TRUE(Has(r.err, c.said)) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "q"));
}

// Inputs in a tree keep their folders under --output-dir, relative to their
// common folder or --base; --name makes other paths; two inputs that would
// be written to one output, or an output outside DIR, are refused before
// anything runs. Each output is what a single run of its input writes.
TEST_F(ScaleOut, TreesAndNames) {
    fs::create_directories(dir / "lib" / "a" / "deep");
    fs::create_directories(dir / "lib" / "b");
    const fs::path x1 = MakeWav("lib/a/x.wav", {"--frames", "800", "--seed", "4"});
    const fs::path x2 = MakeWav("lib/b/x.wav", {"--frames", "900", "--seed", "5"});
    const fs::path y = MakeWav("lib/a/deep/y.aif", {"--frames", "700", "--format", "aiff", "--seed", "6"});
    const std::vector<std::string> in = {x1.string(), x2.string(), y.string()};
    auto batch = [&](const fs::path& out, std::vector<std::string> more) {
        std::vector<std::string> args = {"apply", "fade-in"};
        args.insert(args.end(), in.begin(), in.end());
        args.insert(args.end(), {"--output-dir", out.string(), "-q"});
        args.insert(args.end(), more.begin(), more.end());
        return Qwfx(args);
    };
    // What a plain run writes for an output of that extension.
    auto single = [&](const fs::path& input, const std::string& ext) {
        const fs::path one = dir / ("single" + ext);
        EXPECT_EQ(Qwfx({"apply", "fade-in", input.string(), "-o", one.string(), "-q"}).status, 0);
        const std::string bytes = ReadFile(one);
        fs::remove(one);
        return bytes;
    };
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> outputs;  // under DIR, in the inputs' order
    } cases[] = {
        {{}, {"a/x.wav", "b/x.wav", "a/deep/y.aif"}},
        {{"--base", (dir).string()}, {"lib/a/x.wav", "lib/b/x.wav", "lib/a/deep/y.aif"}},
        {{"--name", "{stem}-{dir}{ext}", "--type", "flac"}, {"x-a.flac", "x-b.flac", "y-a/deep.flac"}},
        {{"--name", "{dir}/{stem}/take{ext}"}, {"a/x/take.wav", "b/x/take.wav", "a/deep/y/take.aif"}},
    };
    for (const Case& c : cases) {
        const fs::path out = dir / ("out" + std::to_string(&c - cases));
        Result r = batch(out, c.options);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        for (size_t k = 0; k < in.size(); ++k) {
            SCOPED_TRACE(c.outputs[k]);
            ASSERT_TRUE(fs::exists(out / c.outputs[k])) << r.out;
            EXPECT_TRUE(ReadFile(out / c.outputs[k]) == single(in[k], fs::path(c.outputs[k]).extension().string()));
        }
    }
    struct Refused {
        std::vector<std::string> options;
        std::string said;
    } refused[] = {
        {{"--name", "{stem}{ext}", "--type", "wav"}, "would both be written to"},
        {{"--name", "../{stem}{ext}"}, "not a file under --output-dir"},
        {{"--name", "{dir}/"}, "not a file under --output-dir"},
        {{"--name", "{base}{ext}"}, "{base} is not one of {dir}, {stem} and {ext}"},
        {{"--base", (dir / "lib" / "a").string()}, x2.string() + " is not under --base"},
    };
    for (const Refused& c : refused) {
        Result r = batch(dir / "refused", c.options);
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_TRUE(Has(r.err, c.said)) << r.err;
        EXPECT_FALSE(fs::exists(dir / "refused")) << c.said;
    }
}

}  // namespace
