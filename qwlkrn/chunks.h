// The container chunks that the host reads and writes itself, besides what
// libsndfile does: WAV cue points ("cue ") with their labels (LIST "adtl"
// "labl"), AIFF markers ("MARK") and loops ("INST"), and the size that a
// file's sample data chunk claims, to find truncated files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qwlkrn/document.h"

namespace qw::chunks {

enum class Container { Other, Wav, Aiff };

struct ContainerInfo {
    Container kind = Container::Other;
    // The sample data chunk ("data" or "SSND") claims more bytes than the
    // file holds after it.
    bool truncated = false;
    uint64_t declaredBytes = 0, availableBytes = 0;
    // A read of the file failed (errno as it was then): what the chunks
    // hold is not known, and the file must not be taken as read.
    bool readFailed = false;
    int readErrno = 0;
    // Where the sample data chunk's bytes start (0: no such chunk found).
    uint64_t dataOffset = 0;
    // WAV: the cue points with their labels. AIFF: the markers that no loop
    // uses (a loop's markers come back as the loop).
    std::vector<Marker> markers;
    // AIFF: the sustain and release loops. (WAV loops come through libsndfile.)
    std::vector<Loop> loops;
};

// Reads the chunk headers of a RIFF WAVE or AIFF/AIFC file and the chunks
// above. Any other file gives kind Other and nothing else. Reads with pread,
// so that the descriptor's offset does not move.
ContainerInfo ReadContainer(int fd);

// A WAV or AIFF file spooled from a stream, whose writer could not go back
// to write the sample data's length: 0, 0xFFFFFFFF or the largest length
// there is stand in the header. When the length given is unknown or more
// than the file holds, the header is rewritten to the data there is (the
// data chunk is the last one in such a file). fixed tells whether it was.
struct StreamLength {
    bool fixed = false;
    uint64_t declaredBytes = 0, availableBytes = 0;
};
StreamLength FixStreamLength(int fd);

// The 44 bytes of a 16-bit PCM RIFF WAVE file's header: "fmt " and the
// "data" chunk's header for dataBytes of samples.
std::vector<uint8_t> WavHeader16(int channels, uint32_t rate, uint32_t dataBytes);

// Appends a "cue " chunk and a LIST "adtl" chunk with the labels to a RIFF
// WAVE file just written, and fixes the RIFF size.
bool AppendWavMarkers(int fd, const std::vector<Marker>& markers, std::string& error);

// The most markers that an AIFF file's MARK chunk holds (ids are positive
// 16-bit numbers); each loop kept takes two of them.
constexpr size_t kMaxAiffMarks = 32767;
// Whether an AIFF file can hold these markers and the loops that it keeps;
// false with the reason when it cannot.
bool AiffHolds(const std::vector<Marker>& markers, const std::vector<Loop>& loops, std::string& error);

// Appends "MARK" and "INST" chunks to an AIFF file just written, and fixes
// the FORM size. An AIFF file holds at most two loops (sustain and release),
// forward or forward-backward, without a count: notes says what was left out.
bool AppendAiffMarkers(int fd, const std::vector<Marker>& markers, const std::vector<Loop>& loops,
                       std::string& error, std::vector<std::string>& notes);

// Sets the frame count of an AIFF file just written to frames (COMM) and its
// SSND chunk to exactly those frames. libsndfile counts the pad byte after an
// odd number of 8-bit mono frames as one more frame.
bool FixAiffFrameCount(int fd, uint32_t frames, uint32_t bytesPerFrame, std::string& error);

}  // namespace qw::chunks
