// What an output holds: its encoding and width, its rate, and what is said
// about them before the work, from the output's format, the document and
// what was asked (-b, -e, --rate, --no-resample).
//
// Unless asked otherwise, an output keeps the width and encoding of the
// file read: 24-bit PCM stays 24-bit, 32-bit float stays float. A format
// that does not hold them takes the widest PCM it holds, with a warning. A
// format that does not hold the rate is resampled to the nearest rate it
// holds, with a warning, or refused with --no-resample.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qwlkrn/widths.h"

namespace qw {

struct OutputFormat;

struct OutputPlanInput {
    int docBits = 16;       // the working data's width: 8 or 16
    int sourceFormat = 0;   // libsndfile's format of the file read (0: none)
    bool hasWide = false;   // the file's own wider samples are kept
    uint32_t rate = 44100;  // the document's
    int channels = 2;
};

struct OutputPlan {
    int sfFormat = 0;   // container and encoding
    int bits = 16;      // of an integer output; 0: floats (and lossy encoders)
    uint32_t rate = 0;  // the output's
    std::vector<std::string> warnings;
};

// false with a usage error (the request cannot be written in this format).
bool PlanOutput(const OutputFormat& format, const OutputPlanInput& in, const OutputRequest& request, OutputPlan& plan,
                std::string& error);

// libsndfile's compression level (0: least, 1: most) for -C's value in
// this format; false with a usage error when the format takes none or the
// value is out of its range.
bool CompressionLevel(int sfFormat, double value, double& level, std::string& error);

// Whether the plan's samples are the working values as they are (8- or
// 16-bit PCM of the document's width at its rate, no own samples to put
// back): the plain ways of writing them serve then.
bool PlanIsPlainCopy(const OutputPlan& plan, const OutputPlanInput& in);

// -V's words: "24-bit PCM at 48000 Hz (resampled from 44100 Hz), TPDF dither".
std::string DescribePlan(const OutputPlan& plan, const OutputPlanInput& in, const OutputRequest& request);

}  // namespace qw
