/*
 * Works out one output path per input and refuses the whole set at the first problem, creating
 * nothing on disk. NameOutputs takes each input's folder relative to the base, lets Fill put the
 * parts into the template, and has StaysUnder check the normalized result before joining it to the
 * output folder. A map of the outputs already given out catches two inputs that meet in one file.
 * After a failure the outputs vector may hold the paths of the earlier inputs, so callers must go
 * by the return value.
 */
#include "app/output_names.h"

#include <map>
#include <system_error>

#include "base/paths.h"

namespace fs = std::filesystem;

namespace qw {

namespace {

// The deepest folder that holds every input.
fs::path CommonFolder(const std::vector<fs::path>& inputs) {
    fs::path common;
    bool first = true;
    // Keeps the leading components that the folders share: /a/b/x.wav and /a/c/y.wav give /a. A
    // single input gives its own folder.
    for (const fs::path& in : inputs) {
        const fs::path folder = AbsoluteNormal(in).parent_path();
        if (first) {
            common = folder;
            first = false;
            continue;
        }
        fs::path shared;
        for (auto a = common.begin(), b = folder.begin(); a != common.end() && b != folder.end() && *a == *b; ++a, ++b)
            shared /= *a;
        common = shared;
    }
    return common;
}

// The template with {dir}, {stem} and {ext} put in; false with error for a
// word in braces that is none of them. An empty {dir} takes the '/' after
// it along.
bool Fill(const std::string& tmpl, const std::string& dir, const std::string& stem, const std::string& ext,
          std::string& out, std::string& error) {
    out.clear();
    for (size_t at = 0; at < tmpl.size();) {
        if (tmpl[at] != '{') {
            out += tmpl[at++];
            continue;
        }
        const size_t end = tmpl.find('}', at);
        // A brace that is never closed takes the rest of the template as its word, which matches
        // none of the three and ends in the error below.
        const std::string word = end == std::string::npos ? tmpl.substr(at) : tmpl.substr(at, end - at + 1);
        if (word == "{dir}") {
            out += dir;
            // With an empty dir, "{dir}/{stem}{ext}" gives "take1.wav"; keeping the slash would
            // give "/take1.wav", an absolute path that StaysUnder refuses.
            if (dir.empty() && end + 1 < tmpl.size() && tmpl[end + 1] == '/') ++at;
        } else if (word == "{stem}") {
            out += stem;
        } else if (word == "{ext}") {
            out += ext;
        } else {
            error = "--name " + tmpl + ": " + word + " is not one of {dir}, {stem} and {ext}";
            return false;
        }
        at += word.size();
    }
    return true;
}

// A path under the output folder: relative, no "..", naming a file.
bool StaysUnder(const fs::path& rel) {
    // A path ending in a slash, such as "sub/", has no filename and is refused here.
    if (rel.empty() || rel.is_absolute() || !rel.has_filename()) return false;
    for (const fs::path& part : rel)
        if (part == "..") return false;
    const std::string name = rel.filename().string();
    return name != "." && name != "..";
}

}  // namespace

bool NameOutputs(const std::vector<fs::path>& inputs, const OutputNaming& naming, std::vector<fs::path>& outputs,
                 std::string& error) {
    const fs::path base = naming.base.empty() ? CommonFolder(inputs) : AbsoluteNormal(naming.base);
    const std::string tmpl = naming.name.empty() ? "{dir}/{stem}{ext}" : naming.name;
    std::map<fs::path, fs::path> taken;  // output -> the input that takes it
    outputs.clear();
    for (const fs::path& in : inputs) {
        const std::string file = in.filename().string();
        if (file.empty() || file == "." || file == "..") {
            error = in.string() + " is not a file name";
            return false;
        }
        // An input directly in the base gives ".", which is passed to Fill as an empty dir; one
        // outside it gives a path starting with "..".
        const fs::path rel = AbsoluteNormal(in).parent_path().lexically_relative(base);
        if (rel.empty() || *rel.begin() == "..") {
            error = in.string() + " is not under --base " + naming.base.string();
            return false;
        }
        const fs::path name(file);
        std::string ext = name.extension().string();
        // "wav" and ".wav" both become ".wav"; without a type the input keeps its own extension.
        if (!naming.type.empty()) ext = naming.type[0] == '.' ? naming.type : "." + naming.type;
        std::string filled;
        if (!Fill(tmpl, rel == "." ? "" : rel.string(), name.stem().string(), ext, filled, error)) return false;
        const fs::path under = fs::path(filled).lexically_normal();
        if (!StaysUnder(under)) {
            error = "--name " + tmpl + " makes '" + filled + "' of " + in.string() +
                    ": not a file under --output-dir";
            return false;
        }
        const fs::path out = naming.dir / under;
        // The key is the absolute, normalized form, so that different spellings of one path
        // collide.
        const fs::path key = AbsoluteNormal(out);
        if (auto it = taken.find(key); it != taken.end()) {
            error = it->second.string() + " and " + in.string() + " would both be written to " + out.string();
            return false;
        }
        taken.emplace(key, in);
        std::error_code ec;
        // equivalent compares the files themselves, so an output that reaches the input through a
        // link is caught too. An output that does not exist yet yields false.
        if (fs::exists(in, ec) && fs::equivalent(in, out, ec)) {
            error = in.string() + " would be written over: choose another --output-dir";
            return false;
        }
        outputs.push_back(out);
    }
    return true;
}

}  // namespace qw
