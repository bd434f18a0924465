// The process that the crash-recovery test kills: opens SOURCE (with new:
// makes a new document of its sound) with a journal in ROOT and takes the
// steps of the script of SEED, writing "K DIGEST" to LOG after each one
// (after its checkpoint). It ends without cleaning up, as if it had been
// killed after the last step.
//   recovery_child ROOT SOURCE SEED STEPS LOG [new]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qwlkrn/faults.h"
#include "qwlkrn/messages.h"
#include "recovery_script.h"

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) return 2;
    const bool fresh = argc == 7 && std::string(argv[6]) == "new";
    const std::filesystem::path root = argv[1], source = argv[2];
    const uint64_t seed = std::strtoull(argv[3], nullptr, 10);
    const int steps = std::atoi(argv[4]);
    const int log = open(argv[5], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    qw::SetMessageSink([](qw::MessageKind, const std::string&) {});
    // Moves of the tail after an edit longer than a few frames are kept as
    // notes of the move, as long ones are in a large document.
    qw::testhooks::SetLongMoveBytes(4096);
    qw::Core core;
    std::string error;
    qw::HostOptions options;
    options.tempRoot = root;
    if (log < 0 || !core.LoadPlugin(error)) return 3;
    auto doc = qwtest::StartDocument(core, source, options, fresh, error);
    if (!doc) return 4;
    qw::Clipboard clip(root);
    auto note = [&](int k) {
        const std::string line = std::to_string(k) + " " + std::to_string(qwtest::Digest(doc->Doc())) + "\n";
        if (write(log, line.data(), line.size()) != (ssize_t)line.size()) std::exit(5);
    };
    note(0);
    for (int k = 1; k <= steps; ++k) {
        qwtest::TakeStep(core, *doc, clip, seed, k, root / "saved.wav");
        note(k);
    }
    // Ends as a killed process does: nothing cleans up.
    _exit(0);
}
