// qwrc: the resource compiler of the build. Compiles a resource script and
// a module-definition file into the binary resource section that is linked
// into the plug-in, and writes the plug-in's linker version script.
//
//   qwrc SCRIPT.rc -o OUT.res [--def FILE.def] [--version-script OUT.map]
//        [--depfile OUT.d]
//
// Exit status: 0 done, 1 bad input or an output that could not be written,
// 2 bad command line. Outputs are replaced whole or not at all.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

#include "qwrc/rc_compiler.h"

namespace fs = std::filesystem;

namespace {

// Writes the file through a temporary beside it and renames it into place.
void WriteWhole(const fs::path& path, const void* data, size_t size) {
    fs::path tmp = path;
    tmp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw qwrc::SourceError(path.string() + ": cannot create the file");
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            throw qwrc::SourceError(path.string() + ": cannot write the file");
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw qwrc::SourceError(path.string() + ": cannot replace the file: " + ec.message());
    }
}

// A path as make reads it in a dependency file.
std::string MakeEscaped(const fs::path& p) {
    std::string out;
    for (char c : fs::absolute(p).lexically_normal().string()) {
        if (c == ' ' || c == '#' || c == '\\') out.push_back('\\');
        if (c == '$') out.push_back('$');
        out.push_back(c);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Compiles a resource script and a module-definition file into a resource section.", "qwrc"};
    std::string script, output, def, versionScript, depfile;
    app.add_option("script", script, "the resource script (.rc)")->required();
    app.add_option("-o,--output", output, "the resource section to write (.res)")->required();
    app.add_option("--def", def, "the module-definition file (.def); adds the module information");
    app.add_option("--version-script", versionScript, "the linker version script to write from the EXPORTS of --def");
    app.add_option("--depfile", depfile, "a make dependency file listing every input read");
    try {
        app.parse(argc, argv);
        if (!versionScript.empty() && def.empty()) throw CLI::ValidationError("--version-script needs --def");
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        std::cerr << "qwrc: " << e.what() << "\n" << "Run with --help for usage.\n";
        return 2;
    }

    try {
        std::vector<fs::path> inputs;
        std::vector<qwrc::Resource> res = qwrc::CompileScriptFile(script, &inputs);
        qwrc::ModuleDef module;
        if (!def.empty()) {
            module = qwrc::ParseModuleDefFile(def);
            inputs.push_back(def);
            res.push_back(qwrc::ModuleInfoResource(module));
        }
        qwrc::Bytes section = qwrc::BuildSection(std::move(res));
        WriteWhole(output, section.data(), section.size());
        if (!versionScript.empty()) {
            std::string text = qwrc::VersionScript(module);
            WriteWhole(versionScript, text.data(), text.size());
        }
        if (!depfile.empty()) {
            std::string text = MakeEscaped(output) + ":";
            for (const fs::path& p : inputs) text += " \\\n  " + MakeEscaped(p);
            text += "\n";
            WriteWhole(depfile, text.data(), text.size());
        }
    } catch (const std::exception& e) {
        std::cerr << "qwrc: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
