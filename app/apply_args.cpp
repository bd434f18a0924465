#include "app/apply_args.h"

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "app/batch.h"
#include "app/errors.h"
#include "app/runs.h"
#include "qwlkrn/atomicfile.h"
#include "qwlkrn/formats.h"
#include "qwlkrn/messages.h"

namespace fs = std::filesystem;

namespace qw {

namespace {

int ApplyUsage(const std::string& text) { return UsageError(text, "apply"); }

// A run on several files: --output-dir before any "--".
bool IsBatchRun(const std::vector<std::string>& words) {
    for (size_t i = 2; i < words.size(); ++i) {
        if (words[i] == "--") break;
        if (words[i] == "--output-dir" || words[i].starts_with("--output-dir=")) return true;
    }
    return false;
}

// What CLI11 would call an unexpected argument, in apply's words: an option
// that apply does not have, or a second input without --output-dir.
int CheckSingleRunWords(const std::vector<std::string>& words) {
    int positional = 0;
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--") {
            positional += (int)(words.size() - i - 1);
            break;
        }
        if (w.size() < 2 || w[0] != '-') {
            ++positional;
            continue;
        }
        if (w == "--help" || w == "-h") continue;
        const std::string name = w.starts_with("--") ? w.substr(0, w.find('=')) : w.substr(0, 2);
        const Option* o = FindApplyOption(name);
        if (!o) return ApplyUsage("unknown option '" + EscapeControls(name) + "' of apply");
        if (o->takesValue && name == w) ++i;
    }
    if (positional > 2)
        return ApplyUsage("several inputs need --output-dir DIR (each is written to DIR/<its name>); one input takes -o");
    return 0;
}

bool ParseJobs(const std::string& text, unsigned& jobs) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno || end == text.c_str() || *end || v < 1 || v > 1024) return false;
    jobs = (unsigned)v;
    return true;
}

// The options given that each file of a batch passes on to its run, each
// value joined to its name: all but the batch's own and -o.
std::vector<std::string> RunWords(const CommandArgs& args) {
    std::vector<std::string> words;
    for (const Option& o : ApplyOptions()) {
        if (o.scope == OptionScope::Batch || o.id == ApplyOptionId::Output) continue;
        const std::string name(o.longName);
        if (!o.takesValue)
            for (size_t k = 0; k < args.Count(name); ++k) words.push_back(name);
        for (const std::string& v : args.Values(name)) words.push_back(name + "=" + v);
    }
    return words;
}

// The batch's own words: its inputs, directory and number of runs at once.
int ReadBatch(const CommandArgs& args, ApplyRequest& request) {
    if (args.Given("--output")) return ApplyUsage("a run on several files writes to --output-dir DIR, not to -o");
    if (args.Given("--jobs")) {
        const std::string jobs = args.Value("--jobs");
        if (!ParseJobs(jobs, request.jobs))
            return ApplyUsage("-j " + jobs + ": expected a number of processes from 1");
    }
    if (request.run.steps[0].operation.empty()) return ApplyUsage("apply needs an operation and input files");
    for (const std::string& in : args.Values("input")) request.inputs.emplace_back(in);
    if (request.inputs.empty())
        return ApplyUsage("apply " + request.run.steps[0].operation + " --output-dir needs at least one input file");
    request.outputDir = args.Value("--output-dir");
    if (request.outputDir.empty()) return ApplyUsage("--output-dir needs a directory");
    if (request.jobs == 0) request.jobs = std::max(1u, std::thread::hardware_concurrency());
    request.runWords = RunWords(args);
    return 0;
}

}  // namespace

int SplitApplyWords(std::vector<std::string>& words, CommandArgs& args) {
    // The chain: the words from the first standalone ":" are the later
    // steps; the words before it are the first step as a single run has them.
    for (size_t i = 2; i < words.size(); ++i) {
        if (words[i] != ":" || TakesValue(words[i - 1])) continue;
        args.chainWords.assign(words.begin() + (std::ptrdiff_t)i, words.end());
        words.resize(i);
        break;
    }
    args.batch = IsBatchRun(words);
    return args.batch ? 0 : CheckSingleRunWords(words);
}

int ReadApply(const CommandArgs& args, ApplyRequest& request) {
    ChainRun& run = request.run;
    request.batch = args.batch;
    ChainStep first{args.Value("operation"), args.Value("--select"), args.Value("--channel"),
                    args.Value("--cursor"),  args.Value("--preset"), args.Values("--set")};
    if (first.channel == "both") first.channel.clear();
    run.steps.push_back(std::move(first));
    if (!args.chainWords.empty()) {
        std::string error;
        std::vector<ChainStep> later;
        if (!ParseChainSteps(args.chainWords, later, error)) return ApplyUsage(error);
        run.steps.insert(run.steps.end(), later.begin(), later.end());
        if (args.batch) return Fail("a run on several files (--output-dir) takes one operation, not a chain", kExitUsage);
    }
    for (const char* name : {"--select", "--cursor"})
        if (args.Given(name) && args.Value(name).empty())
            return ApplyUsage(std::string("an empty ") + name +
                              " (a variable that is not set?); write --select : for everything");
    run.quiet = args.Given("--quiet");
    run.verbose = args.Given("--verbose");
    run.type = args.Value("--type");
    if (args.Given("--seed")) run.seed = (uint32_t)std::strtoul(args.Value("--seed").c_str(), nullptr, 10);
    if (args.batch) return ReadBatch(args, request);

    if (args.Given("--jobs"))
        return ApplyUsage("-j sets how many files of a run on several files run at once: it needs --output-dir DIR");
    run.input = args.Value("input");
    run.output = args.Value("--output");
    if (run.output.empty()) return ApplyUsage("-o needs a file name");
    run.checkOutput = [input = run.input, type = run.type](const fs::path& output, std::string& error) {
        return CheckOutputPath(output, input, type, error);
    };
    return 0;
}

int RunApply(const CommandArgs& args) {
    ApplyRequest request;
    if (int s = ReadApply(args, request)) return s;
    return request.batch ? RunBatch(request) : RunChain(request.run);
}

// The input may be written over even when it is read-only: the user named
// it. An output in a directory that does not exist yet has it made, as
// --output-dir is, once the run has succeeded (RunChain): here the nearest
// directory that exists must take it.
bool CheckOutputPath(const fs::path& output, const fs::path& input, const std::string& type, std::string& error) {
    std::error_code ec;
    fs::path dir = output.parent_path();
    if (output != "-" && !dir.empty() && !fs::exists(fs::symlink_status(dir, ec))) {
        fs::path base = dir;
        while (!base.empty() && base != base.parent_path() && !fs::exists(fs::symlink_status(base, ec)))
            base = base.parent_path();
        if (base.empty()) base = ".";
        if (!fs::is_directory(base, ec)) {
            error = "cannot write " + output.string() + ": " + base.string() + " is not a directory";
            return false;
        }
        if (!CheckOutput(base / output.filename(), error)) {
            error = "cannot write " + output.string() + ": " + base.string() +
                    " is not writable, so the missing directories cannot be made";
            return false;
        }
        return ChooseOutputFormat(output, type, error) != nullptr;
    }
    if (!CheckOutput(output, error, RulesForInput(input))) return false;
    return ChooseOutputFormat(output, type, error) != nullptr;
}

}  // namespace qw
