// qwfx edit: the sound editor in the browser.
#include <string>

#include "app/errors.h"
#include "app/runs.h"
#include "editor/server/editor.h"

namespace qw {

// Null by default, and RunEdit then skips it. When set, it gets the options after the command line
// has filled them in and just before editor::Run, so whatever it changes wins.
void (*g_editorTestSwitches)(editor::Options& options) = nullptr;

int RunEdit(const CommandArgs& args) {
    editor::Options options;
    options.file = args.Value("file");
    options.root = args.Value("--root");
    if (args.Given("--port")) options.port = std::stoi(args.Value("--port"));
    options.noBrowser = args.Given("--no-browser");
    if (args.Given("--preview-length")) options.previewSeconds = std::stod(args.Value("--preview-length"));
    // The default goes through the same parser as a typed value, and the text is kept so that the
    // error can quote it.
    const std::string undoLimit = args.Value("--undo-limit", "2G");
    auto limit = editor::ParseSize(undoLimit);
    if (!limit) return Fail("--undo-limit " + undoLimit + ": expected a size such as 512M or 2G", kExitUsage);
    options.undoLimit = *limit;
    if (g_editorTestSwitches) g_editorTestSwitches(options);
    return editor::Run(options);
}

}  // namespace qw
