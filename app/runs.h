// The functions that run qwfx's commands, each in the file of its job; the
// table of commands (app/commands.cpp) names them. Each returns the exit
// status (app/exit_status.h).
#pragma once
#include "app/command.h"

namespace qw {

int RunList(const CommandArgs& args);          // app/plugin_commands.cpp
int RunIcons(const CommandArgs& args);         // app/plugin_commands.cpp
int RunInfo(const CommandArgs& args);          // app/info_command.cpp
int RunApply(const CommandArgs& args);         // app/apply_args.cpp
int RunParams(const CommandArgs& args);        // app/preset_commands.cpp
int RunPresetSave(const CommandArgs& args);    // app/preset_commands.cpp
int RunPresetList(const CommandArgs& args);    // app/preset_commands.cpp
int RunPresetDelete(const CommandArgs& args);  // app/preset_commands.cpp
int RunEdit(const CommandArgs& args);          // app/edit_command.cpp
int RunHelpCommand(const CommandArgs& args);   // app/help.cpp

namespace editor {
struct Options;
}
// qwfx-test's switches for the editor, which app/testfaults.cpp sets; null
// in qwfx.
extern void (*g_editorTestSwitches)(editor::Options& options);

}  // namespace qw
