// qwfx: runs the effects plug-in's operations on audio files.
//
// Exit status: 0 done; 1 the operation did not run or failed; 2 a usage or
// input error; 130 interrupted. On any status but 0 nothing is written.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/icons.h"
#include "app/plugin_host.h"
#include "app/positions.h"
#include "qwlkrn/cleanup.h"
#include "qwlkrn/document.h"
#include "qwlkrn/messages.h"
#include "qwlusr/progress_display.h"
#include "win16/version.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

void Error(const std::string& text) { std::cerr << "qwfx: error: " << text << "\n"; }

volatile sig_atomic_t g_interrupts = 0;

void OnInterrupt(int) {
    // The first Ctrl-C asks the running operation to stop through the
    // progress display; a second one ends the program at once.
    g_interrupts = g_interrupts + 1;
    if (g_interrupts == 1) {
        qw::RequestStop();
        return;
    }
    qw::RunCleanup();
    _exit(kExitInterrupted);
}

void OnFault(const char* message) {
    std::fprintf(stderr, "qwfx: error: protection fault: %s\n", message);
    std::fflush(stderr);
    qw::RunCleanup();
    _exit(kExitFailed);
}

void InstallHandlers() {
    struct sigaction sa = {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    SetFaultHandler(OnFault);
}

std::unique_ptr<qw::PluginModule> LoadPlugin() {
    std::string error;
    auto plugin = qw::PluginModule::Load(qw::PluginModule::DefaultPath(), error);
    if (!plugin) Error(error);
    return plugin;
}

int CmdList(const qw::PluginModule& plugin) {
    VS_FIXEDFILEINFO ffi{};
    std::string version;
    if (VerQueryFixed(plugin.Instance(), &ffi))
        version = ", version " + std::to_string(HIWORD(ffi.dwFileVersionMS)) + "." +
                  std::to_string(LOWORD(ffi.dwFileVersionMS)) + "." + std::to_string(HIWORD(ffi.dwFileVersionLS)) +
                  "." + std::to_string(LOWORD(ffi.dwFileVersionLS));
    std::cout << plugin.Name() << version << "\n\n";
    std::printf("%-18s %-8s %-21s %s\n", "OPERATION", "MENU", "MENU TEXT", "DESCRIPTION");
    for (const qw::Operation& op : plugin.Operations()) {
        std::string desc = op.description;
        if (!op.Built()) desc += " (not built yet)";
        std::printf("%-18s %-8s %-21s %s\n", op.name.c_str(), op.wMenu == 101 ? "Effects" : "Process",
                    op.MenuLabel().c_str(), desc.c_str());
    }
    return 0;
}

int CmdIcons(const qw::PluginModule& plugin, const fs::path& dir, int scale) {
    std::vector<qw::IconRequest> requests;
    for (const qw::Operation& op : plugin.Operations()) requests.push_back({op.name, op.wPicture});
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::string error;
    if (!qw::WriteIcons(plugin.Instance(), requests, dir, error, scale)) {
        Error(error);
        return kExitFailed;
    }
    std::cout << "wrote " << (dir / "strip.bmp").string() << ", " << (dir / "strip.png").string() << " and "
              << requests.size() << " pictures to " << dir.string() << "\n";
    return 0;
}

struct ApplyArgs {
    std::string operation;
    fs::path input;
    fs::path output;
    std::string select;
    std::string channel = "both";
    std::string cursor;
    bool quiet = false;
};

// The output must be a file in a directory we can write to; checked before
// any work is done so that a bad path fails at once.
bool CheckOutputPath(const fs::path& output, std::string& error) {
    std::error_code ec;
    if (fs::is_directory(output, ec)) {
        error = "cannot write " + output.string() + ": it is a directory";
        return false;
    }
    fs::path dir = output.parent_path();
    if (dir.empty()) dir = ".";
    if (!fs::is_directory(dir, ec)) {
        error = "cannot write " + output.string() + ": " + dir.string() + " is not a directory";
        return false;
    }
    // Try it: permissions alone do not tell (a read-only mount, or root).
    std::string probe = (dir / ".qwfx-probe-XXXXXX").string();
    int fd = mkstemp(probe.data());
    if (fd < 0) {
        error = "cannot write " + output.string() + ": " + dir.string() + " is not writable";
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

int CmdApply(const ApplyArgs& args) {
    auto plugin = LoadPlugin();
    if (!plugin) return kExitFailed;
    const qw::Operation* op = plugin->Find(args.operation);
    if (!op) {
        Error("unknown operation '" + args.operation + "' ('qwfx list' shows the operations)");
        return kExitUsage;
    }
    if (!op->Built()) {
        Error(op->name + " is not built yet");
        return kExitFailed;
    }
    std::string error;
    if (!CheckOutputPath(args.output, error)) {
        Error(error);
        return kExitUsage;
    }

    qw::ShowInformation(!args.quiet);
    qw::HostOptions options;
    std::vector<std::string> notices;
    auto doc = qw::Document::Open(args.input, options, error, notices);
    if (!doc) {
        Error(error);
        return kExitUsage;
    }
    for (const std::string& n : notices) qw::ShowMessage(qw::MessageKind::Information, n);

    SOUNDDOC& rec = doc->Rec();
    if (rec.lLength <= 0) {
        Error(args.input.string() + " holds no audio frames");
        return kExitUsage;
    }
    qw::FrameRange range{0, rec.lLength};
    if (!args.select.empty()) {
        auto r = qw::ParseSelection(args.select, rec.dwSamplesPerSec, rec.lLength, error);
        if (!r) {
            Error(error);
            return kExitUsage;
        }
        range = *r;
    }
    WORD channelSel = rec.nChannels == 2 ? 2 : 0;
    if (args.channel != "both") {
        if (rec.nChannels != 2) {
            Error("--channel " + args.channel + " needs a stereo document; " + args.input.string() + " is mono");
            return kExitUsage;
        }
        channelSel = args.channel == "left" ? 0 : 1;
    }
    doc->Select((LONG)range.start, (LONG)range.end - 1, channelSel);
    if (!args.cursor.empty()) {
        auto pos = qw::ParsePosition(args.cursor, rec.dwSamplesPerSec, error);
        if (!pos || *pos > rec.lLength) {
            Error(pos ? "cursor " + args.cursor + " is outside the document (0 to " + std::to_string(rec.lLength) +
                            " frames)"
                      : error);
            return kExitUsage;
        }
        doc->SetCursor((LONG)*pos);
    }

    qw::EnableProgressDisplay(!args.quiet && isatty(STDERR_FILENO));
    SHORT result = plugin->Run(*op, *doc);

    if (qw::StopRequested()) {
        std::string undoError;
        if (doc->CanUndo() && !doc->Undo(undoError)) Error("could not roll back: " + undoError);
        std::cerr << "qwfx: interrupted: " << op->name << " was stopped; nothing was written\n";
        return kExitInterrupted;
    }
    if (result < 0) {
        Error(op->name + " did not run; nothing was written");
        return kExitFailed;
    }
    if (!doc->Save(args.output, error)) {
        Error(error);
        return kExitFailed;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    InstallHandlers();

    CLI::App app{"qwfx runs the operations of the Quillwave effects plug-in on audio files."};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("qwfx ") + QWFX_VERSION);

    CLI::App* list = app.add_subcommand("list", "List the plug-in's operations");

    ApplyArgs a;
    CLI::App* apply = app.add_subcommand("apply", "Run an operation on an audio file");
    apply->add_option("operation", a.operation, "Operation, as 'qwfx list' names it")->required();
    apply->add_option("input", a.input, "Input audio file (never changed)")->required();
    apply->add_option("-o,--output", a.output, "Output file (written completely or not at all)")->required();
    apply->add_option("--select", a.select,
                      "START:END, frames with END exclusive, or seconds with a trailing s; "
                      "either side may be empty (default: the whole document)");
    apply->add_option("--channel", a.channel, "left, right or both (stereo documents)")
        ->check(CLI::IsMember({"left", "right", "both"}));
    apply->add_option("--cursor", a.cursor, "Cursor position, frames or seconds");
    apply->add_flag("-q,--quiet", a.quiet, "No progress display and no notices");

    fs::path iconDir;
    int scale = 1;
    CLI::App* icons = app.add_subcommand("icons", "Write the plug-in's pictures as BMP and PNG files");
    icons->add_option("dir", iconDir, "Directory to write to")->required();
    icons->add_option("--scale", scale, "Enlarge each picture by this factor")->check(CLI::Range(1, 32));

    std::string first = argc >= 2 ? argv[1] : "";
    if (!first.empty() && first[0] != '-' && first != "list" && first != "apply" && first != "icons") {
        Error(std::string("unknown command '") + argv[1] + "' (the commands are list, apply and icons)");
        std::cerr << "Run 'qwfx --help' for usage.\n";
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        Error(e.what());
        std::cerr << "Run 'qwfx --help' for usage.\n";
        return kExitUsage;
    }

    try {
        if (*apply) return CmdApply(a);
        auto plugin = LoadPlugin();
        if (!plugin) return kExitFailed;
        if (*list) return CmdList(*plugin);
        if (*icons) return CmdIcons(*plugin, iconDir, scale);
    } catch (const std::exception& e) {
        Error(e.what());
        return kExitFailed;
    }
    return kExitUsage;
}
