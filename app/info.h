// qwfx info FILE: what a file holds as the operations see it.
#pragma once
#include <filesystem>
#include <ostream>
#include <cstdint>
#include <string>
#include <vector>

namespace qw {

// Writes the file's container and encoding, rate, channels, sample width,
// length in frames and time, peak level, markers and loops to out. The
// header and chunks are read and the samples streamed as the operations see
// them (qw::SoundSource), without a working data file. false with a one-line
// error when the file cannot be read.
// A file that cannot be processed (truncated, more than two channels, a
// rate out of range) is described as far as its header goes, and then
// false is returned with the reason. Markers are listed by position, and
// names that several markers have are warned about (a --select by such a
// name is refused). stats adds per channel the peak, RMS, DC offset and
// clipped samples, from the same single pass over the samples.
struct InfoOptions {
    bool stats = false;
};
bool WriteFileInfo(const std::filesystem::path& file, std::ostream& out, std::string& error,
                   const InfoOptions& options = {});

class Document;
struct Operation;

// The work that a run on doc takes on disk: the working data (a copy of the
// samples in the temporary directory) and the output, as bytes.
uint64_t RunWorkBytes(const Document& doc);
// Work of this size or more is shown before a run even without -V.
constexpr uint64_t kLargeRunWork = 2ull << 30;
// One line for standard error: the bytes of working data and where, the
// output, and when an operation may make the document longer (its facts'
// grows: insert-silence, delay-echo) how much more the working data may
// take at most. (Reverse and the others work in place: qwfx keeps no undo
// copies.)
std::string DescribeRunWork(const Document& doc, const std::vector<const Operation*>& operations);

// The full-scale samples (as qwfx info --stats counts them: -32768 and the
// top value of the width) and the peak of frames [first, end) of doc.
struct Levels {
    uint64_t fullScale = 0;
    int peak = 0;
};
Levels MeasureLevels(Document& doc, int64_t first, int64_t end);
// After a step that clipped (more samples at full scale after it than
// before): "1200 samples clipped (at full scale, 3 before); a gain of up to
// 109% (+0.75 dB) would not have clipped the selection's peak", the
// figure of qwfx info --stats's headroom; empty when nothing clipped.
std::string ClipReport(const Levels& before, const Levels& after);

// "WAV (Microsoft), Signed 16 bit PCM": a libsndfile format code's
// container and encoding.
std::string FormatName(int format);

// A frame position as h:mm:ss.fff (hours only when there are any).
std::string FormatTime(int64_t frames, uint32_t rate);

}  // namespace qw
