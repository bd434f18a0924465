// qw::editor::ParseSize and qw::editor::Run as the program reaches them:
// through the editor's module (app/editor_module.h), loaded at the first
// call and kept until the process ends.
#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "app/editor_module.h"
#include "core/executable_path.h"

namespace qw::editor {

namespace {

struct Entries {
    ParseSizeEntry* parseSize = nullptr;
    RunEntry* run = nullptr;
};

// Throws std::runtime_error when the module cannot be loaded.
const Entries& Module() {
    static const Entries entries = [] {
        std::string error;
        const std::filesystem::path path = InstalledFile(kModuleFile, "the editor's module", error);
        if (path.empty()) throw std::runtime_error(error);
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            // dlerror's text names the file.
            throw std::runtime_error(std::string("cannot load the editor's module: ") +
                                     (why ? why : path.string()));
        }
        Entries e;
        e.parseSize = reinterpret_cast<ParseSizeEntry*>(::dlsym(handle, kParseSizeEntry));
        e.run = reinterpret_cast<RunEntry*>(::dlsym(handle, kRunEntry));
        if (!e.parseSize || !e.run) throw std::runtime_error("the editor's module " + path.string() + " has no entries");
        return e;
    }();
    return entries;
}

}  // namespace

std::optional<uint64_t> ParseSize(const std::string& text) {
    uint64_t bytes = 0;
    if (!Module().parseSize(text.c_str(), &bytes)) return std::nullopt;
    return bytes;
}

int Run(const Options& options) { return Module().run(&options); }

}  // namespace qw::editor
