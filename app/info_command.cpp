// qwfx info: what files hold, and the formats an output can be written in.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/errors.h"
#include "app/info.h"
#include "app/runs.h"
#include "qwlkrn/formats.h"
#include "qwlusr/progress_display.h"

namespace qw {

namespace {

int ListFormats() {
    std::cout << "Formats an output can be written in (its extension, or --type NAME):\n";
    for (const OutputFormat& f : WritableFormats()) {
        std::string names = f.extension;
        for (const std::string& x : f.aliases) names += ", " + x;
        // This goes through printf while the heading used std::cout. The order holds as long as
        // the two stay synchronized, which is the default.
        std::printf("  %-18s %s%s\n", names.c_str(), f.description.c_str(), f.lossy ? " (lossy)" : "");
    }
    return 0;
}

}  // namespace

// A file that cannot be read does not end the run: its error is reported, the remaining files
// follow, and the status stays a failure. A stop request does end it at once.
int RunInfo(const CommandArgs& args) {
    if (args.Given("--formats")) return ListFormats();
    const std::vector<std::string>& files = args.Values("file");
    InfoOptions options;
    options.stats = args.Given("--stats");
    if (files.empty()) return Fail("info needs a file (or --formats)", kExitUsage);
    int status = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (i) std::cout << "\n";
        std::string error;
        if (!WriteFileInfo(files[i], std::cout, error, options)) {
            if (StopRequested()) return Interrupted(error);
            // Flushed first so that what was written about this file comes before its error when
            // both streams go to one terminal.
            std::cout.flush();
            Error(error);
            status = kExitUsage;
        }
    }
    return status;
}

}  // namespace qw
