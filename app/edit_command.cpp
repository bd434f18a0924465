// qwfx edit: the sound editor in the browser. Built into each executable,
// since qwfx-test has switches of its own here (QWFX_TEST_EDITOR_HOLD holds
// the editor's runs; QWFX_TEST_EDITOR_SEED fixes the tick count as
// `qwfx apply --seed N` does, so that a test can compare the two).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/errors.h"
#include "app/runs.h"
#include "editor/server/editor.h"
#ifdef QWFX_TEST_BUILD
#include "core/requests.h"
#endif

namespace qw {

int RunEdit(const CommandArgs& args) {
    editor::Options options;
    options.file = args.Value("file");
    options.root = args.Value("--root");
    if (args.Given("--port")) options.port = std::stoi(args.Value("--port"));
    options.noBrowser = args.Given("--no-browser");
    if (args.Given("--preview-length")) options.previewSeconds = std::stod(args.Value("--preview-length"));
    const std::string undoLimit = args.Value("--undo-limit", "2G");
    auto limit = editor::ParseSize(undoLimit);
    if (!limit) return Fail("--undo-limit " + undoLimit + ": expected a size such as 512M or 2G", kExitUsage);
    options.undoLimit = *limit;
#ifdef QWFX_TEST_BUILD
    const char* hold = std::getenv("QWFX_TEST_EDITOR_HOLD");
    options.holdRunsForTest = hold && std::string(hold) == "1";
    if (const char* seed = std::getenv("QWFX_TEST_EDITOR_SEED"); seed && *seed)
        FixTickCount((uint32_t)std::strtoul(seed, nullptr, 10));
#endif
    return editor::Run(options);
}

}  // namespace qw
