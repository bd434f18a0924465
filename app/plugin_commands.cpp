// qwfx list and qwfx icons: the plug-in's operations and its pictures.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/errors.h"
#include "app/runs.h"
#include "core/frontend.h"
#include "core/icons.h"
#include "win16/version.h"

namespace fs = std::filesystem;

namespace qw {

// Prints the plug-in's name, its version when it has a fixed version record, and a table row per
// operation. Operations without a handler are listed too, marked in the description.
int RunList(const CommandArgs&) {
    Core core;
    if (!LoadPlugin(core)) return kExitFailed;
    const PluginModule& plugin = core.Plugin();
    VS_FIXEDFILEINFO ffi{};
    std::string version;
    // Each 32-bit half holds two parts, high word first: 0x00010002 and 0x00030004 print as
    // 1.2.3.4.
    if (VerQueryFixed(plugin.Instance(), &ffi))
        version = ", version " + std::to_string(HIWORD(ffi.dwFileVersionMS)) + "." +
                  std::to_string(LOWORD(ffi.dwFileVersionMS)) + "." + std::to_string(HIWORD(ffi.dwFileVersionLS)) +
                  "." + std::to_string(LOWORD(ffi.dwFileVersionLS));
    // cout and printf are mixed from here on; their order holds only while the streams stay
    // synchronized with stdio, as they are by default.
    std::cout << plugin.Name() << version << "\n\n";
    std::printf("%-18s %-8s %-21s %s\n", "OPERATION", "MENU", "MENU TEXT", "DESCRIPTION");
    for (const Operation& op : plugin.Operations()) {
        std::string desc = op.description;
        if (!op.HasHandler()) desc += " (has no handler)";
        std::printf("%-18s %-8s %-21s %s\n", op.name.c_str(), MenuTitle(op.wMenu),
                    op.MenuLabel().c_str(), desc.c_str());
    }
    return 0;
}

int RunIcons(const CommandArgs& args) {
    const fs::path dir = args.Value("dir");
    // std::stoi throws on text that does not start with a number, so the value has to be numeric
    // by now.
    const int scale = std::stoi(args.Value("--scale", "1"));
    Core core;
    if (!LoadPlugin(core)) return kExitFailed;
    const PluginModule& plugin = core.Plugin();
    std::vector<IconRequest> requests;
    // Each picture is requested under its operation's name, whether or not the operation has a
    // handler.
    for (const Operation& op : plugin.Operations()) requests.push_back({op.name, op.wPicture});
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::string error;
    if (!WriteIcons(plugin.Instance(), requests, dir, error, scale)) {
        return Fail(error);
    }
    std::cout << "wrote " << (dir / "strip.bmp").string() << ", " << (dir / "strip.png").string() << " and "
              << requests.size() << " pictures to " << dir.string() << "\n";
    return 0;
}

}  // namespace qw
