// --results FILE: one JSON line for each input as it finishes, appended and
// flushed at once, so that the file of a job that is killed holds every
// input that finished and no line half-written.
//
//   {"input":"a.wav","output":"out/a.wav","status":"done","exit":0,"reason":"",
//    "frames":44100,"seconds":0.214,"peak_rss_kib":23120}
//
// status is "done", "exists" (--skip-existing: done before), "failed" (1),
// "usage" (2), "temporary" (75: worth another try) or "stopped" (a signal,
// exit 128 + N). frames is the output's length (null when it was not
// written or is a stream). Names are written as they are where they are
// UTF-8, with JSON's escapes for quotes, backslashes and control
// characters; bytes that are not UTF-8 are written as they are.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/unique_fd.h"

namespace qw {

struct RunResult {
    std::string input, output;
    int exit = 0;
    bool existed = false;  // --skip-existing found the output
    std::string reason;
    std::optional<int64_t> frames;
    double seconds = 0;
    long peakKiB = 0;
};

// "done", "failed", ...: the status word of an exit status.
const char* ResultStatus(int exit, bool existed);

// The line for a result, with its newline.
std::string ResultLine(const RunResult& result);

// An audio file's length in frames, when it is a regular file that can be
// read as one.
std::optional<int64_t> OutputFrames(const std::filesystem::path& file);

class ResultsFile {
public:
    // Opens file ("-": standard output) for appending; false with error.
    bool Open(const std::string& file, std::string& error);
    bool IsOpen() const { return fd_ >= 0; }
    // Appends the result's line in one write and flushes it to the disk
    // (a regular file). False with error when it could not be written.
    bool Write(const RunResult& result, std::string& error);

private:
    UniqueFd owned_;
    int fd_ = -1;
    bool regular_ = false;
};

}  // namespace qw
