// qwfx: runs the effects plug-in's operations on audio files. The commands
// and their options are the table in app/commands.cpp; the exit statuses
// are named in app/exit_status.h.
#include <exception>

#include "app/cli.h"
#include "app/exit_status.h"
#include "app/signals.h"
#include "qwlkrn/text.h"
#include "qwlkrn/workdir.h"
#ifdef QWFX_TEST_BUILD
#include "app/testfaults.h"
#endif

int main(int argc, char** argv) {
    qw::InstallSignalHandlers();
    // What runs that were killed outright (SIGKILL, a power loss) left.
    try {
        qw::RemoveStaleWorkDirs();
    } catch (const std::exception&) {
    }
#ifdef QWFX_TEST_BUILD
    // qwfx-test only: the tests' switches (QWFX_TEST_FAULT, QWFX_TEST_NO_PROC).
    if (!qw::ArmTestFaultFromEnvironment()) return qw::kExitUsage;
#endif

    // The command line has one notation for numbers whatever the locale:
    // '.' before the decimals, ',' between thousands. The dialogs show their
    // values and ranges in it, and --set reads it (and the locale's decimal
    // comma where it cannot be read otherwise).
    qw::SetNumberSeparators('.', ',');
    return qw::RunCommandLine(argc, argv);
}
