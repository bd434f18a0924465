#include "app/apply_args.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/batch.h"
#include "app/errors.h"
#include "app/raw_input.h"
#include "app/results.h"
#include "app/runs.h"
#include "app/signals.h"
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
    std::vector<std::string> names;  // the positionals, for the usage line
    bool output = false;
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--") {
            positional += (int)(words.size() - i - 1);
            break;
        }
        if (w.size() < 2 || w[0] != '-') {
            ++positional;
            names.push_back(w);
            continue;
        }
        output = output || w == "-o" || w.starts_with("--output");
        if (w == "--help" || w == "-h") continue;
        const std::string name = w.starts_with("--") ? w.substr(0, w.find('=')) : w.substr(0, 2);
        const Option* o = FindApplyOption(name);
        if (!o) return ApplyUsage("unknown option '" + EscapeControls(name) + "' of apply");
        if (o->takesValue && name == w) ++i;
    }
    // "qwfx apply mute in.wav out.wav": the output wants its -o.
    if (positional == 3 && names.size() == 3 && !output)
        return ApplyUsage("the output is given with -o: qwfx apply " + EscapeControls(names[0]) + " " +
                          EscapeControls(names[1]) + " -o " + EscapeControls(names[2]));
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
// value joined to its name: all but the batch's own, the command's own
// (--results, --skip-existing) and -o.
std::vector<std::string> RunWords(const CommandArgs& args) {
    std::vector<std::string> words;
    for (const Option& o : ApplyOptions()) {
        if (o.scope == OptionScope::Batch || o.scope == OptionScope::Command || o.id == ApplyOptionId::Output)
            continue;
        const std::string name(o.longName);
        if (!o.takesValue)
            for (size_t k = 0; k < args.Count(name); ++k) words.push_back(name);
        for (const std::string& v : args.Values(name)) words.push_back(name + "=" + v);
    }
    return words;
}

// The names in a --files-from list, one a line or (-0) each ending with a
// NUL byte; empty ones are skipped.
int ReadFileList(const std::string& list, bool nul, std::vector<fs::path>& inputs) {
    std::ifstream file;
    if (list != "-") {
        file.open(list, std::ios::binary);
        if (!file) return Fail("--files-from " + list + ": " + std::strerror(errno), kExitUsage);
    }
    std::istream& in = list == "-" ? std::cin : file;
    for (std::string name; std::getline(in, name, nul ? '\0' : '\n');)
        if (!name.empty()) inputs.emplace_back(name);
    if (in.bad()) return Fail("--files-from " + list + ": cannot be read", kExitUsage);
    return 0;
}

// The batch's own words: its inputs, where they go, and the number of runs
// at once.
int ReadBatch(const CommandArgs& args, ApplyRequest& request) {
    if (args.Given("--output")) return ApplyUsage("a run on several files writes to --output-dir DIR, not to -o");
    if (args.Given("--jobs")) {
        const std::string jobs = args.Value("--jobs");
        if (!ParseJobs(jobs, request.jobs))
            return ApplyUsage("-j " + jobs + ": expected a number of processes from 1");
    }
    if (request.run.steps[0].operation.empty()) return ApplyUsage("apply needs an operation and input files");
    for (const std::string& in : args.Values("input")) request.inputs.emplace_back(in);
    if (args.Given("--null") && !args.Given("--files-from"))
        return ApplyUsage("-0 says how the names of --files-from end: it needs --files-from FILE");
    if (args.Given("--files-from"))
        if (int s = ReadFileList(args.Value("--files-from"), args.Given("--null"), request.inputs)) return s;
    if (request.inputs.empty())
        return ApplyUsage("apply " + request.run.steps[0].operation + " --output-dir needs at least one input file");
    for (const fs::path& in : request.inputs)
        if (IsRawInputName(in.string()))
            return ApplyUsage(EscapeControls(in.string()) +
                              " is raw sample data: it is read on a run of its own, with -r, -e, -b and -c before it "
                              "and -o, not in a run on several files");
    request.naming.dir = args.Value("--output-dir");
    if (request.naming.dir.empty()) return ApplyUsage("--output-dir needs a directory");
    request.naming.base = args.Value("--base");
    request.naming.name = args.Value("--name");
    request.naming.type = request.run.type;
    if (request.jobs == 0) request.jobs = std::max(1u, std::thread::hardware_concurrency());
    request.runWords = RunWords(args);
    return 0;
}

}  // namespace

namespace {

// SoX's levels of -V: -V0 and -V1 (errors only) are --quiet, -V2 (warnings,
// SoX's default) is the default, -V3 to -V6 are -V. Left to the parser,
// "-V0" would be -V and -0 (--null).
void TakeVerbosityLevels(std::vector<std::string>& words) {
    std::vector<std::string> kept;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const bool level = w.size() == 3 && w.starts_with("-V") && w[2] >= '0' && w[2] <= '6' &&
                           !(i > 0 && TakesValue(words[i - 1]));
        if (w == "--") {
            kept.insert(kept.end(), words.begin() + (std::ptrdiff_t)i, words.end());
            break;
        }
        if (!level) kept.push_back(w);
        else if (w[2] <= '1') kept.push_back("--quiet");
        else if (w[2] >= '3') kept.push_back("-V");
    }
    words = std::move(kept);
}

}  // namespace

int SplitApplyWords(std::vector<std::string>& words, CommandArgs& args) {
    TakeVerbosityLevels(words);
    // insert FILE: the word after the operation is the file, not the input.
    const bool fileGiven = std::any_of(words.begin(), words.end(),
                                       [](const std::string& w) { return w == "--file" || w.starts_with("--file="); });
    if (!fileGiven && words.size() > 3 && words[2] == "insert" && !words[3].starts_with("-") && words[3] != ":")
        words[3] = "--file=" + words[3];
    // The chain: the words from the first standalone ":" are the later
    // steps; the words before it are the first step as a single run has them.
    for (size_t i = 2; i < words.size(); ++i) {
        if (words[i] != ":" || TakesValue(words[i - 1])) continue;
        args.chainWords.assign(words.begin() + (std::ptrdiff_t)i, words.end());
        words.resize(i);
        break;
    }
    args.batch = IsBatchRun(words);
    if (args.batch) return 0;
    if (std::string error; !TakeRawInputWords(words, args.rawInput, error)) return ApplyUsage(error);
    return CheckSingleRunWords(words);
}

// -b, -e, --no-dither, --rate, --no-resample and -C: what the output holds.
int ReadOutputRequest(const CommandArgs& args, OutputRequest& request) {
    if (args.Given("--bits")) request.bits = (int)std::strtol(args.Value("--bits").c_str(), nullptr, 10);
    if (args.Given("--encoding") && !ParseSampleEncoding(args.Value("--encoding"), request.encoding))
        return ApplyUsage("-e takes signed-integer, unsigned-integer or floating-point");
    request.dither = !args.Given("--no-dither");
    if (args.Given("--rate")) request.rate = (uint32_t)std::strtoul(args.Value("--rate").c_str(), nullptr, 10);
    request.noResample = args.Given("--no-resample");
    if (args.Given("--compression")) {
        // Not strtod: a number on the command line does not follow the locale.
        const std::string v = args.Value("--compression");
        double c = 0;
        if (std::from_chars(v.data(), v.data() + v.size(), c).ec != std::errc()) return ApplyUsage("-C needs a number");
        request.compression = c;
    }
    return 0;
}

int ReadApply(const CommandArgs& args, ApplyRequest& request) {
    ChainRun& run = request.run;
    request.batch = args.batch;
    ChainStep first{args.Value("operation"), args.Value("--select"), args.Value("--channel"), args.Value("--cursor"),
                    args.Value("--preset"),  args.Values("--set"),   args.Value("--at"),      args.Value("--file")};
    if (first.channel == "both") first.channel.clear();
    for (const Option& o : ApplyOptions())
        if (o.scope == OptionScope::Step && args.Given(o.longName) && o.id != ApplyOptionId::Select &&
            o.id != ApplyOptionId::Channel && o.id != ApplyOptionId::Cursor && o.id != ApplyOptionId::Preset &&
            o.id != ApplyOptionId::Set)
            first.other[std::string(o.longName)] = o.takesValue ? args.Values(o.longName)
                                                                : std::vector<std::string>(args.Count(o.longName));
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
    request.results = args.Value("--results");
    request.skipExisting = args.Given("--skip-existing");
    run.verbose = args.Given("--verbose");
    run.type = args.Value("--type");
    if (int s = ReadOutputRequest(args, run.outputRequest)) return s;
    if (args.Given("--seed")) run.seed = (uint32_t)std::strtoul(args.Value("--seed").c_str(), nullptr, 10);
    if (args.batch) return ReadBatch(args, request);

    if (args.Given("--jobs"))
        return ApplyUsage("-j sets how many files of a run on several files run at once: it needs --output-dir DIR");
    for (const Option& o : ApplyOptions())
        if (o.scope == OptionScope::Batch && args.Given(o.longName))
            return ApplyUsage(std::string(o.longName) + " is for a run on several files: it needs --output-dir DIR");
    run.input = args.Value("input");
    if (std::string error; !ReadRawInput(args.rawInput, run.input, run.rawInput, error)) return ApplyUsage(error);
    run.output = args.Value("--output");
    if (run.output.empty()) return ApplyUsage("-o needs a file name");
    if (request.results == "-" && run.output == "-")
        return ApplyUsage("--results - and -o - would both write to standard output");
    run.checkOutput = [input = run.input, type = run.type](const fs::path& output, std::string& error) {
        return CheckOutputPath(output, input, type, error);
    };
    return 0;
}

bool OutputExists(const fs::path& output) {
    std::error_code ec;
    if (output.empty() || output == "-") return false;
    const fs::file_status st = fs::status(output, ec);
    return fs::is_regular_file(st);
}

namespace {

// One input's run with what --results and --skip-existing ask of it.
int RunSingle(const ApplyRequest& request) {
    const auto start = std::chrono::steady_clock::now();
    const ChainRun& run = request.run;
    ResultsFile results;
    std::string error;
    if (!request.results.empty() && !results.Open(request.results, error)) return Fail(error, kExitUsage);
    RunResult result;
    if (request.skipExisting && OutputExists(run.output)) {
        result.existed = true;
        if (!run.quiet)
            ShowMessage(MessageKind::Information,
                        EscapeControls(run.output.string()) + " is there already: nothing was run (--skip-existing)");
    } else {
        result.exit = FinalStatus(TemporaryOr(RunChain(run)), true);
    }
    if (!results.IsOpen()) return result.exit;
    result.input = run.input.string();
    result.output = run.output.string();
    if (result.exit != 0) result.reason = LastReason();
    else result.frames = OutputFrames(run.output);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct rusage usage {};
    if (getrusage(RUSAGE_SELF, &usage) == 0) result.peakKiB = usage.ru_maxrss;
    if (!results.Write(result, error)) return Fail(error, result.exit ? result.exit : kExitTempFail);
    return result.exit;
}

}  // namespace

int RunApply(const CommandArgs& args) {
    ApplyRequest request;
    if (int s = ReadApply(args, request)) return s;
    return request.batch ? RunBatch(request) : RunSingle(request);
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
