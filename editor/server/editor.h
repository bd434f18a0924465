// qwfx edit: the editor's local web server (see docs/editor.md).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qw::editor {

struct Options {
    std::filesystem::path file;  // empty: none opened at start
    std::filesystem::path root;  // empty: see Run
    int port = 0;                // 0: a free port
    bool noBrowser = false;
    uint64_t undoLimit = 2ull << 30;
    // A dialog's preview works on at most this much of the selection's start.
    double previewSeconds = 10;
    // For tests (qwfx-test sets it from QWFX_TEST_EDITOR_HOLD=1): a run waits
    // at its first progress update until it is asked to stop, so that a test
    // can see it running.
    bool holdRunsForTest = false;
    // For tests (qwfx-test sets it from QWFX_TEST_EDITOR_SLOW_OVERVIEW=MS):
    // the steps of reading a document's overview after it opened wait this
    // many milliseconds each, so that a test sees the reading go on.
    int overviewStepDelayForTest = 0;
};

// A size with an optional suffix K, M or G (powers of 1024): "512M", "2G",
// "100000"; nothing when it does not parse or is 0.
std::optional<uint64_t> ParseSize(const std::string& text);

// Runs the editor until File > Quit or Ctrl-C. The first line on standard
// output is the page's URL with its access token. The root is --root, or,
// without it, the current directory when FILE lies under it, else FILE's
// directory; with --root, a FILE outside it is refused. Returns the exit
// status: 0, 1 (the plug-in or the server could not start), 2 (a usage or
// input error).
int Run(const Options& options);

}  // namespace qw::editor
