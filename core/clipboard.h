// The sound that Cut and Copy keep for Paste: one clipboard for every
// document of a front end (an editor's server shares one among all its
// documents and tabs). It holds the frames in a file of its own, in a
// private work directory (qwlkrn/workdir.h), with their format and the cue
// points that lay among them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "qwlkrn/markers.h"

namespace qw {

class Document;
class WorkDir;

class Clipboard {
public:
    // tempRoot: where its work directory goes ($TMPDIR or /tmp when empty).
    explicit Clipboard(std::filesystem::path tempRoot = {});
    ~Clipboard();
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;

    // Nothing was copied yet (a copy holds at least one frame).
    bool Empty() const { return frames_ == 0; }
    uint32_t Rate() const { return rate_; }
    int Channels() const { return channels_; }
    int Bits() const { return bits_; }
    int64_t Frames() const { return frames_; }
    // The cue points, their positions counted from the first frame.
    const std::vector<Marker>& Markers() const { return markers_; }
    // "44,100 Hz stereo": what a refused paste names.
    std::string FormatText() const;
    // The frames, interleaved as a document's working data, from byte 0.
    int Fd() const { return fd_.Get(); }

    // Takes frames [first, end) of doc: every channel (channel -1), with the
    // cue points among them, or one channel of a stereo document as mono
    // sound without cue points. What it held before goes; on failure it is
    // empty.
    bool Take(Document& doc, int64_t first, int64_t end, int channel, std::string& error);
    void Clear();

private:
    bool Ready(std::string& error);

    std::filesystem::path tempRoot_;
    std::unique_ptr<WorkDir> dir_;
    UniqueFd fd_;
    uint32_t rate_ = 0;
    int channels_ = 0, bits_ = 16;
    int64_t frames_ = 0;
    std::vector<Marker> markers_;
};

// "44,100 Hz stereo" for a format.
std::string SoundFormatText(uint32_t rate, int channels);

}  // namespace qw
