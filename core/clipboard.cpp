/*
 * Keeps copied sound in a file rather than in memory. Take empties the old contents, has Ready
 * make the work directory and the file on first use, reserves room and lets the document write its
 * frames there. The descriptor stays open between copies, so the next one uses the same file.
 */
#include "core/clipboard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qwlkrn/document.h"
#include "qwlkrn/fileio.h"
#include "qwlkrn/workdir.h"

namespace qw {

std::string SoundFormatText(uint32_t rate, int channels) {
    std::string digits = std::to_string(rate), grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits still to come are a multiple of three: 44100 gets one
        // before index 2, as 5 - 2 = 3.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    const std::string shape = channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + "-channel";
    return grouped + " Hz " + shape;
}

Clipboard::Clipboard(std::filesystem::path tempRoot) : tempRoot_(std::move(tempRoot)) {}

Clipboard::~Clipboard() { fd_.Reset(); }

std::string Clipboard::FormatText() const { return SoundFormatText(rate_, channels_); }

void Clipboard::Clear() {
    frames_ = 0;
    markers_.clear();
    // When the file cannot be shortened its descriptor is closed, and the next Ready opens it
    // afresh with O_TRUNC.
    if (fd_ && ftruncate(fd_.Get(), 0) != 0) fd_.Reset();
}

bool Clipboard::Ready(std::string& error) {
    if (!dir_) dir_ = WorkDir::Make(tempRoot_, error);
    if (!dir_) return false;
    if (!fd_) {
        const std::string path = (dir_->Path() / "clipboard.dat").string();
        fd_ = UniqueFd(OpenFd(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!fd_) {
            error = "cannot make the clipboard's file " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool Clipboard::Take(Document& doc, int64_t first, int64_t end, int channel, std::string& error) {
    Clear();
    if (!Ready(error)) return false;
    const int channels = channel < 0 || doc.Channels() == 1 ? doc.Channels() : 1;
    const int64_t count = end - first;
    // Two bytes a sample: 1,000 stereo frames reserve 4,000 bytes.
    if (int rc = dir_->Reserve(fd_.Get(), 0, (off_t)(count * 2 * channels))) {
        error = "no room for the clipboard in " + dir_->Path().string() + ": " + std::strerror(rc);
        return false;
    }
    if (!doc.CopyRangeTo(first, count, channels == doc.Channels() ? -1 : channel, fd_.Get(), 0, error)) {
        Clear();
        return false;
    }
    // Set only once the copy is complete: while frames_ is 0 the clipboard counts as empty, which
    // is what a failed Take must leave.
    rate_ = doc.Rec().dwSamplesPerSec;
    channels_ = channels;
    bits_ = doc.Rec().wBitsPerSample;
    frames_ = count;
    if (channels == doc.Channels()) markers_ = MarkerList{doc.Markers(), {}}.Within(first, end);
    return true;
}

}  // namespace qw
