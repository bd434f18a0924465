// The last save of a document to an 8-bit WAV, 8-bit AIFF or 16-bit AIFF
// file without a second pass through libsndfile: the working data file's
// values are converted where they are into the file's own bytes
// (qwlkrn/pcmfinish.h), libsndfile's header goes in front, the chunks after,
// and the file is synced and renamed onto the output, as the last save of a
// 16-bit WAV file moves the working data itself. When the work directory
// and the output are on different file systems the values are converted
// into the output's temporary beside it instead (one read and one write of
// every byte, as a copy makes), and the working data stays as it was.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qwlkrn/cleanup.h"
#include "qwlkrn/document.h"
#include "qwlkrn/faults.h"
#include "qwlkrn/messages.h"
#include "qwlkrn/pcmfinish.h"
#include "qwlkrn/shortway.h"
#include "qwlkrn/writebehind.h"

namespace fs = std::filesystem;

namespace qw {

bool Document::SaveConverted(const OutputTarget& target, const WriteFormat& format, std::string& error,
                             bool& taken) {
    taken = false;
    const pcmfinish::Encoding encoding = pcmfinish::EncodingOf(format.sfFormat);
    // libsndfile writes a WAV file's loops and the tags itself.
    if (encoding == pcmfinish::Encoding::None || format.widePass || format.outBits != format.bits ||
        format.rate != rec_->dwSamplesPerSec || data_.Base() != WorkData::kWavHeaderBytes || target.stream ||
        !tags_.empty() || (format.major == SF_FORMAT_WAV && !format.loops.empty()) || outputRequest_.compression ||
        testhooks::SndfileConversions())
        return false;
    const std::vector<uint8_t> header =
        pcmfinish::Header(format.sfFormat, Channels(), rec_->dwSamplesPerSec, Length());
    if (header.empty()) return false;
    taken = true;

    const std::string name = target.requested.string();
    auto fail = [&](const std::string& why) {
        error = "cannot write " + name + ": " + why;
        return false;
    };
    if (!FlushAndDrop()) return fail("the working data could not be read");
    const int fd = data_.Fd();
    const uint64_t values = (uint64_t)Length() * (uint64_t)Channels();
    const off_t end = (off_t)(header.size() + pcmfinish::ConvertedBytes(values, encoding));
    std::vector<std::string> notes;
    std::string why;

    fs::path dir = target.path.parent_path();
    if (dir.empty()) dir = ".";
    struct stat ds, ws;
    if (stat(dir.c_str(), &ds) != 0 || fstat(fd, &ws) != 0 || ds.st_dev != ws.st_dev) {
        // Another file system: the output's temporary gets the converted
        // values; the working data is only read.
        AtomicFile file;
        if (!file.Create(target, error, dir_->Path())) return false;
        if (!pcmfinish::Convert(fd, data_.At(0), file.Fd(), (off_t)header.size(), values, encoding, nullptr) ||
            !PWriteAll(file.Fd(), header.data(), header.size(), 0))
            return fail(std::strerror(errno));
        if (!AppendChunks(file.Fd(), format, notes, why)) return fail(why);
        if (StopChecked()) return fail("stopped before the file was put in place");
        if (!file.Commit(error)) return false;
        for (const std::string& n : notes) ShowMessage(MessageKind::Warning, name + ": " + n);
        return true;
    }

    // The last moment a stop request leaves the working data as it was.
    if (StopChecked()) return fail("stopped before the file was written");
    // From here on the working data file becomes the output, or nothing:
    // whatever happens, the document's samples are given up.
    ShortWay::ForgetBlock(*this);
    cache_.Attach(-1, Channels(), 0);
    struct Spender {
        WorkData& data;
        ~Spender() { data.Spend(); }
    } spender{data_};
    {
        WriteBehind behind;
        behind.Use(fd);
        if (!pcmfinish::Convert(fd, data_.At(0), fd, (off_t)header.size(), values, encoding, &behind))
            return fail(std::strerror(errno));
    }
    if (ftruncate(fd, end) != 0 || !PWriteAll(fd, header.data(), header.size(), 0))
        return fail(std::strerror(errno));
    if (!AppendChunks(fd, format, notes, why)) return fail(why);
    if (StopChecked()) return fail("stopped before the file was put in place");
    if (!CommitOnto(fd, data_.Path(), target)) {
        if (errno != EXDEV) return fail(std::strerror(errno));
        // Two mounts of one file system: the finished file is copied.
        struct stat st;
        AtomicFile file;
        if (fstat(fd, &st) != 0) return fail(std::strerror(errno));
        if (!file.Create(target, error, dir_->Path())) return false;
        if (!CopyRange(fd, 0, file.Fd(), 0, (size_t)st.st_size)) return fail(std::strerror(errno));
        if (!file.Commit(error)) return false;
    }
    for (const std::string& n : notes) ShowMessage(MessageKind::Warning, name + ": " + n);
    return true;
}

}  // namespace qw
