// How qwfx sets up the host for a run that reads one file and writes one.
#pragma once
#include "qwlkrn/document.h"

namespace qw {

// A run that fails or is stopped writes nothing, and the input file stays as
// it was: the input is the undo. So the operations keep no undo snapshots
// (CHECKUNDOOK answers "go on without undo"), which would copy every
// selected sample once more. And the working data keeps room for a WAV
// header, so that a 16-bit WAV output is finished where the samples are,
// and the input is copied in as the pass reads it.
inline HostOptions OutputRunOptions() {
    HostOptions options;
    options.undo = UndoPolicy::Skip;
    options.finishInPlace = true;
    options.runToOutput = true;
    return options;
}

}  // namespace qw
