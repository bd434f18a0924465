// Batch runs: one operation on several files, each in a qwfx process of its
// own, at most N at once.
//
//   qwfx apply OPERATION a.wav b.wav ... --output-dir DIR [-j N] [options]
//
// Each input is written to DIR/<its file name>; one failing file does not
// stop the others. A summary at the end names each file with "ok" or its
// error line. Exit 0 when every file was done, else the worst status of the
// runs (1 failed, 2 usage or input error, 130 interrupted).
#pragma once
#include "app/apply_args.h"

namespace qw {

// Runs the batch that the request (a batch's, app/apply_args.h) describes.
int RunBatch(ApplyRequest request);

}  // namespace qw
