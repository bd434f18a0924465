// An audio file opened for reading: what its header and chunks say (format,
// length, cue points, loops) and its samples as a document holds them, read
// in order. It copies nothing anywhere: `qwfx info` describes a file and
// streams its samples through it, and a dialog that only needs a document's
// format gets one from it (Document::CreateFormatOnly); Document::Open fills
// its working data from it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qwlkrn/document.h"
#include "qwlkrn/tags.h"
#include "qwlkrn/widths.h"

namespace qw {

// The sample rates that a file may give: anything outside is not a sound
// that this host can work on (and would make the operations' time-based
// lengths absurd: a second of echo at 2^31 Hz is 8 GB).
constexpr uint32_t kMinSampleRate = 1;
constexpr uint32_t kMaxSampleRate = 1000000;

// The most frames that a document of this many channels holds: its working
// data stops at 2^31 - 1 bytes.
constexpr int64_t MaxDocumentFrames(int channels) { return INT32_MAX / (channels * 2); }
// A length in words: "6 h 45 min", "3 min 12 s", "2.5 s", "12 ms".
std::string FormatDuration(int64_t frames, uint32_t rate);
// "a document holds at most 6 h 45 min of 44.1 kHz mono", the limit of
// what can be worked on, in time at this rate.
std::string DocumentLimitText(uint32_t rate, int channels);

// "1200 samples pass full scale, up to +3.52 dBFS (1.5 of 1): the
// operations see them clipped to full scale".
std::string OverFullScaleText(uint64_t samples, double peak);

class SoundSource {
public:
    // Opens a file and reads its header and chunks. A FIFO (or a character
    // device) without a writer yet is waited for, with the notice "waiting
    // for the writer of FIFO NAME" shown first. nullptr with a one-line
    // error on failure; notices name every conversion that reading makes.
    static std::unique_ptr<SoundSource> Open(const std::filesystem::path& path, std::string& error,
                                             std::vector<std::string>& notices);
    ~SoundSource();
    SoundSource(const SoundSource&) = delete;
    SoundSource& operator=(const SoundSource&) = delete;

    uint32_t Rate() const { return rate_; }
    int Channels() const { return channels_; }
    // The document's width: 8 for 8-bit PCM, else 16.
    int Bits() const { return bits_; }
    // How the file's own samples are wider than the document's (None: they
    // are not), and those of the last Read, interleaved (int32_t, float or
    // double as the kind says).
    WideKind Wide() const { return wide_; }
    const void* LastWide() const;
    // The samples read so far whose value passes full scale (a float file's
    // above 1 or below -1), and the largest magnitude among them.
    uint64_t OverFullScale() const { return overFullScale_; }
    double OverPeak() const { return overPeak_; }
    int64_t Frames() const { return frames_; }
    // libsndfile's format code of the file.
    int Format() const { return format_; }
    const std::vector<Marker>& Markers() const { return markers_; }
    const std::vector<Loop>& Loops() const { return loops_; }
    const std::vector<Tag>& Tags() const { return tags_; }
    // The file's width as qwfx info says it: "24 bits", "32-bit float", or
    // for a compressed encoding what it is decoded to.
    std::string WidthText() const;
    // The file's name as it is safe to print.
    const std::string& Name() const { return name_; }
    // The device and inode of the file opened (an output that is this file
    // may be replaced even when it is read-only).
    unsigned long long Dev() const { return dev_; }
    unsigned long long Ino() const { return ino_; }

    // Reads up to count frames from where the last read stopped, as
    // interleaved 16-bit values (8-bit ones scaled by 256). Returns the
    // frames read, 0 at the end of the file, -1 on a read error (error set).
    int64_t Read(int16_t* out, int64_t count, std::string& error);

private:
    friend class Document;
    struct Impl;
    SoundSource();
    std::unique_ptr<Impl> impl_;
    std::string name_;
    uint32_t rate_ = 0;
    int channels_ = 0, bits_ = 16, format_ = 0;
    WideKind wide_ = WideKind::None;
    uint64_t overFullScale_ = 0;
    double overPeak_ = 0;
    int64_t frames_ = 0;
    unsigned long long dev_ = 0, ino_ = 0;
    std::vector<Marker> markers_;
    std::vector<Loop> loops_;
    std::vector<Tag> tags_;
};

}  // namespace qw
