// Audio files through libsndfile: a document is read from any file that
// libsndfile reads and written in any format that it writes (qwlkrn/formats.h).
//
// Reading (SoundSource, qwlkrn/source.h) takes the header and chunks first;
// a document then streams the samples into its working data file in chunks,
// so that memory stays bounded whatever the file's size. 8-bit and 16-bit PCM keep
// their width (8-bit values are held scaled by 256); every other encoding is
// converted to 16 bits, rounding to nearest with halves away from zero and
// saturating, and a notice names the conversion.
//
// Writing is atomic (qwlkrn/atomicfile.h): a temporary file beside the
// output, written completely, synced and renamed over the output; removed on
// any failure.
#include <fcntl.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qwlkrn/chunks.h"
#include "qwlkrn/cleanup.h"
#include "qwlkrn/document.h"
#include "qwlkrn/faults.h"
#include "qwlkrn/fileio.h"
#include "qwlkrn/formats.h"
#include "qwlkrn/messages.h"
#include "qwlkrn/outputplan.h"
#include "qwlkrn/resample.h"
#include "qwlkrn/pcm.h"
#include "qwlkrn/pcmfinish.h"
#include "qwlkrn/shortway.h"
#include "qwlkrn/source.h"
#include "qwlkrn/widesamples.h"
#include "qwlkrn/widewriter.h"
#include "qwlkrn/widths.h"
#include "win16/lfile.h"

namespace fs = std::filesystem;

namespace qw {

namespace {

constexpr int64_t kChunkFrames = 16384;
// The kernel's copy of a WAV file's samples goes in blocks of this size.
constexpr int64_t kCopyBlockBytes = 64 << 20;

struct SfCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SfHandle = std::unique_ptr<SNDFILE, SfCloser>;

// Short, Int, Double: libsndfile converts. U8, S8, BigEndian16: the file's
// sample bytes as they are (sf_read_raw), converted by qwlkrn/pcm.h.
enum class ReadAs { Short, Int, Double, U8, S8, BigEndian16 };

// The samples of a seekable file in one of the encodings that the host
// converts itself; Short for the rest.
ReadAs RawMethod(int format) {
    const int major = format & SF_FORMAT_TYPEMASK, sub = format & SF_FORMAT_SUBMASK;
    const int endian = format & SF_FORMAT_ENDMASK;
    if (major == SF_FORMAT_WAV && sub == SF_FORMAT_PCM_U8) return ReadAs::U8;
    if (major == SF_FORMAT_AIFF && sub == SF_FORMAT_PCM_S8) return ReadAs::S8;
    if (major == SF_FORMAT_AIFF && sub == SF_FORMAT_PCM_16 && (endian == SF_ENDIAN_FILE || endian == SF_ENDIAN_BIG))
        return ReadAs::BigEndian16;
    return ReadAs::Short;
}

ReadAs ReadMethod(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16: return ReadAs::Short;
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III: return ReadAs::Double;
        default: return ReadAs::Int;
    }
}

// A 16-bit value to 8 bits, nearest, saturated, and back in the 8-bit
// positions of a 16-bit value.
int16_t To8Bit(int16_t x) {
    int v = (x + 128) >> 8;
    return (int16_t)(std::clamp(v, -128, 127) * 256);
}

const char* MajorName(int major) {
    SF_FORMAT_INFO fi{};
    fi.format = major;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi) == 0 && fi.name) return fi.name;
    return "this kind of";
}

}  // namespace

std::string FormatDuration(int64_t frames, uint32_t rate) {
    if (rate == 0) return "?";
    const double seconds = (double)frames / rate;
    char buf[64];
    if (seconds >= 3600) {
        const int64_t m = (int64_t)(seconds / 60);
        std::snprintf(buf, sizeof buf, "%lld h %lld min", (long long)(m / 60), (long long)(m % 60));
    } else if (seconds >= 60) {
        const int64_t s = (int64_t)seconds;
        std::snprintf(buf, sizeof buf, "%lld min %lld s", (long long)(s / 60), (long long)(s % 60));
    } else if (seconds >= 1) {
        std::snprintf(buf, sizeof buf, "%.3g s", seconds);
    } else {
        std::snprintf(buf, sizeof buf, "%.3g ms", seconds * 1000);
    }
    return buf;
}

std::string OverFullScaleText(uint64_t samples, double peak) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%llu sample%s above full scale, up to %+.2f dBFS (%.4g of 1): the operations see %s clipped to full scale",
                  (unsigned long long)samples, samples == 1 ? " is" : "s are", 20.0 * std::log10(peak), peak,
                  samples == 1 ? "it" : "them");
    return buf;
}

std::string DocumentLimitText(uint32_t rate, int channels) {
    char hz[32];
    if (rate % 1000 == 0) std::snprintf(hz, sizeof hz, "%u kHz", rate / 1000);
    else if (rate >= 1000) std::snprintf(hz, sizeof hz, "%.4g kHz", rate / 1000.0);
    else std::snprintf(hz, sizeof hz, "%u Hz", rate);
    return "a document holds at most " + FormatDuration(MaxDocumentFrames(channels), rate) + " of " + hz + " " +
           (channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels");
}

struct SoundSource::Impl {
    UniqueFd in;
    SfHandle sf;
    ReadAs method = ReadAs::Short;
    chunks::ContainerInfo container;
    std::vector<int32_t> ints;
    std::vector<double> doubles;
    std::vector<float> floats;
    std::vector<uint8_t> bytes;
};

SoundSource::SoundSource() : impl_(std::make_unique<Impl>()) {}
SoundSource::~SoundSource() = default;

namespace {

// Opens a FIFO without waiting for its writer, then waits for the first
// bytes (or the writer's end) with a notice, so that a FIFO that nobody
// writes does not hold the program silently.
int OpenFifo(const std::string& path, const std::string& name, std::string& error) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        error = "cannot open " + name + ": " + std::strerror(errno);
        return -1;
    }
    pollfd p{fd.Get(), POLLIN, 0};
    int r = poll(&p, 1, 0);
    if (r == 0) {
        ShowMessage(MessageKind::Information, "waiting for the writer of FIFO " + name);
        do {
            r = poll(&p, 1, -1);
        } while (r == 0);
    }
    if (r < 0) {
        error = errno == EINTR ? "interrupted while waiting for the writer of FIFO " + name
                               : "cannot read " + name + ": " + std::strerror(errno);
        return -1;
    }
    const int flags = fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return -1;
    }
    return fd.Release();
}

// Whether the bytes at offset start a chunk that fits in the bytes after
// it: an empty sample data chunk followed by others is not a broken length.
bool ChunkFollows(int fd, uint64_t offset, uint64_t available) {
    uint8_t h[8];
    if (available < 8 || !PReadAll(fd, h, 8, (off_t)offset)) return false;
    for (int i = 0; i < 4; ++i)
        if (h[i] < 0x20 || h[i] > 0x7E) return false;
    const uint64_t size = (uint64_t)h[4] | (uint64_t)h[5] << 8 | (uint64_t)h[6] << 16 | (uint64_t)h[7] << 24;
    return size <= available - 8;
}

// Copies a stream to an unnamed file in $TMPDIR (else /tmp), in blocks, so
// that a stop request is answered within one. An invalid descriptor with
// error set on failure.
UniqueFd SpoolStream(int in, const std::string& name, std::string& error) {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string dir = tmpdir && *tmpdir ? tmpdir : "/tmp";
    UniqueFd out(open(dir.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600));
    if (!out) {
        std::string tmpl = dir + "/qwfx-stream-XXXXXX";
        out = UniqueFd(mkostemp(tmpl.data(), O_CLOEXEC));
        if (out) unlink(tmpl.c_str());
    }
    if (!out) {
        error = "cannot read " + name + ": no file for it in " + EscapeControls(dir) + ": " + std::strerror(errno);
        return UniqueFd();
    }
    std::vector<char> buf(1 << 20);
    for (off_t at = 0;;) {
        if (StopChecked()) {
            error = "stopped while reading " + name;
            return UniqueFd();
        }
        const ssize_t r = read(in, buf.data(), buf.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            error = "cannot read " + name + ": " + std::strerror(errno);
            return UniqueFd();
        }
        if (r == 0) break;
        if (!PWriteAll(out.Get(), buf.data(), (size_t)r, at)) {
            error = "cannot read " + name + ": cannot keep it in " + EscapeControls(dir) + ": " + std::strerror(errno);
            return UniqueFd();
        }
        at += r;
    }
    lseek(out.Get(), 0, SEEK_SET);
    return out;
}

}  // namespace

std::unique_ptr<SoundSource> SoundSource::Open(const fs::path& path, std::string& error,
                                               std::vector<std::string>& notices, const RawInputFormat* raw) {
    std::unique_ptr<SoundSource> src(new SoundSource);
    const bool standardInput = IsStandardStream(path);
    const std::string name = standardInput ? std::string("standard input") : EscapeControls(path.string());
    SF_INFO info{};
    if (!standardInput && IsRawInputName(path.string())) {
        // qwfx apply says what is missing before it opens the input; here
        // is a reader that was not told.
        if (!raw || !MissingRawOptions(*raw).empty()) {
            error = name + " is raw sample data without a header, which is read only when told what it holds "
                           "(qwfx apply -r RATE -e ENCODING -b BITS -c CHANNELS before its name)";
            return nullptr;
        }
        info.format = RawSfFormat(*raw, error);
        if (!info.format) return nullptr;
        info.samplerate = (int)std::min<uint32_t>(raw->rate, INT32_MAX);
        info.channels = raw->channels;
    }
    src->name_ = name;
    Impl& im = *src->impl_;
    struct stat st;
    if (standardInput) {
        if (fstat(STDIN_FILENO, &st) != 0) {
            error = "cannot read standard input: it is closed";
            return nullptr;
        }
        if (isatty(STDIN_FILENO)) {
            error = "standard input is a terminal: give '-' as the input only with a sound piped or redirected into it";
            return nullptr;
        }
        if (S_ISDIR(st.st_mode)) {
            error = "cannot read standard input: it is a directory";
            return nullptr;
        }
        im.in = UniqueFd(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
        if (!im.in) {
            error = std::string("cannot read standard input: ") + std::strerror(errno);
            return nullptr;
        }
    } else {
        if (stat(path.c_str(), &st) != 0) {
            error = "cannot open " + name + ": " + std::strerror(errno);
            return nullptr;
        }
        if (S_ISDIR(st.st_mode)) {
            error = "cannot open " + name + ": it is a directory";
            return nullptr;
        }
        if (S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode)) {
            error = "cannot read " + name + ": it is a " + (S_ISCHR(st.st_mode) ? "character device" : "socket") +
                    ", not a file (qwfx reads files, FIFOs and '-', standard input)";
            return nullptr;
        }
        if (S_ISFIFO(st.st_mode)) {
            im.in = UniqueFd(OpenFifo(path.string(), name, error));
            if (!im.in) return nullptr;
        } else {
            im.in = UniqueFd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
            if (!im.in) {
                error = "cannot open " + name + ": " + std::strerror(errno);
                return nullptr;
            }
        }
    }
    struct stat source;
    if (fstat(im.in.Get(), &source) != 0) source = st;
    src->dev_ = (unsigned long long)source.st_dev;
    src->ino_ = (unsigned long long)source.st_ino;
    // A stream is read once, in order, into a file of its own, which is then
    // read as any file: its chunks after the sample data count too, and a
    // length that its writer could not know is set from the data there is.
    const bool stream = !S_ISREG(source.st_mode) && !S_ISBLK(source.st_mode);
    // A WAV file whose header gives no length, or more than the file holds
    // (a recorder that stopped, a stream saved as a file), is read as a
    // stream is: copied, and its copy's length set from the data there is.
    // The file itself is not changed.
    bool brokenWav = false;
    const bool rawInput = info.format != 0;  // read as raw says: no container to look at
    if (!stream && !rawInput) {
        const chunks::ContainerInfo c = chunks::ReadContainer(im.in.Get());
        if (c.readFailed) {
            error = "cannot read " + name + ": " + std::strerror(c.readErrno);
            return nullptr;
        }
        brokenWav = c.kind == chunks::Container::Wav && c.dataOffset != 0 && c.availableBytes > 0 &&
                    (c.declaredBytes > c.availableBytes ||
                     (c.declaredBytes == 0 && !ChunkFollows(im.in.Get(), c.dataOffset, c.availableBytes)));
    }
    if (stream || brokenWav) {
        UniqueFd spool = SpoolStream(im.in.Get(), name, error);
        if (!spool) return nullptr;
        im.in = std::move(spool);
        const chunks::StreamLength fixed = chunks::FixStreamLength(im.in.Get());
        if (fixed.fixed) {
            const bool unknown = fixed.declaredBytes == 0 || fixed.declaredBytes >= 0xFFFFFFF0u;
            const std::string header =
                name + ": its header gives " +
                (unknown ? std::string("no usable length") + " (" + std::to_string(fixed.declaredBytes) + ")"
                         : "a length of " + std::to_string(fixed.declaredBytes) + " bytes") +
                " for the sample data";
            if (stream)
                notices.push_back(header + ", as a stream's writer does; read to its end: " +
                                  std::to_string(fixed.availableBytes) + " bytes");
            else
                ShowMessage(MessageKind::Warning, header + ", but " + std::to_string(fixed.availableBytes) +
                                                      " bytes follow it in the file: read to its end");
        }
    }
    im.sf.reset(sf_open_fd(im.in.Get(), SFM_READ, &info, SF_FALSE));
    if (!im.sf) {
        error = name + " is not an audio file that can be read (" + sf_strerror(nullptr) + ")";
        return nullptr;
    }
    if (info.channels != 1 && info.channels != 2) {
        error = name + " has " + std::to_string(info.channels) + " channels; only mono and stereo are supported";
        return nullptr;
    }
    if (info.samplerate < (int)kMinSampleRate || info.samplerate > (int)kMaxSampleRate) {
        error = name + " gives a sample rate of " + std::to_string(info.samplerate) +
                " Hz; qwfx works on sample rates from 1 Hz to 1 MHz (1000000 Hz)";
        return nullptr;
    }
    if (!rawInput) {
        im.container = chunks::ReadContainer(im.in.Get());
        if (im.container.readFailed) {
            error = "cannot read " + name + ": " + std::strerror(im.container.readErrno);
            return nullptr;
        }
        if (im.container.truncated) {
            error = name + " is truncated: its sample data stops after " +
                    std::to_string(im.container.availableBytes) + " of the " +
                    std::to_string(im.container.declaredBytes) + " bytes that its header gives";
            return nullptr;
        }
    }
    const int64_t frames = info.frames;
    if (frames == SF_COUNT_MAX) {
        // libsndfile's answer for a stream that does not say how long it is.
        error = name + " does not say how long it is (a stream without a length in its header); it cannot be read";
        return nullptr;
    }
    if (frames < 0) {
        error = name + " gives a negative length (" + std::to_string(frames) + " frames)";
        return nullptr;
    }

    const int subtype = info.format & SF_FORMAT_SUBMASK;
    im.method = ReadMethod(subtype);
    if (im.method == ReadAs::Short && !testhooks::SndfileConversions()) im.method = RawMethod(info.format);
    src->rate_ = (uint32_t)info.samplerate;
    src->channels_ = info.channels;
    src->bits_ = (subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8) ? 8 : 16;
    src->frames_ = frames;
    src->format_ = info.format;
    src->wide_ = WideKindOf(subtype);
    if (src->wide_ != WideKind::None)
        notices.push_back(name + ": " + EncodingName(subtype) +
                          ": the operations see 16-bit values (rounded to nearest, saturated); the file's own samples "
                          "are written back wherever an operation leaves a value as it was");
    else if (im.method == ReadAs::Int || im.method == ReadAs::Double)
        notices.push_back(name + ": " + EncodingName(subtype) + " converted to 16-bit (rounded to nearest, saturated)");

    src->tags_ = ReadTags(im.sf.get());
    src->markers_ = im.container.markers;
    if (im.container.kind == chunks::Container::Aiff) {
        src->loops_ = im.container.loops;
        return src;
    }
    SF_INSTRUMENT inst{};
    if (sf_command(im.sf.get(), SFC_GET_INSTRUMENT, &inst, sizeof inst) == SF_TRUE) {
        for (int i = 0; i < inst.loop_count && i < 16; ++i) {
            const auto& l = inst.loops[i];
            if (l.mode < SF_LOOP_FORWARD || l.mode > SF_LOOP_ALTERNATING || l.end <= l.start) continue;
            src->loops_.push_back(Loop{l.mode - SF_LOOP_NONE, (int64_t)l.start, (int64_t)l.end, l.count});
        }
    }
    return src;
}

std::string SoundSource::WidthText() const {
    const int subtype = format_ & SF_FORMAT_SUBMASK;
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return "8 bits";
        case SF_FORMAT_PCM_16: return "16 bits";
        case SF_FORMAT_PCM_24: return "24 bits (the operations see 16-bit values)";
        case SF_FORMAT_PCM_32: return "32 bits (the operations see 16-bit values)";
        case SF_FORMAT_FLOAT: return "32-bit float (the operations see 16-bit values)";
        case SF_FORMAT_DOUBLE: return "64-bit float (the operations see 16-bit values)";
        default: break;
    }
    return wide_ != WideKind::None ? EncodingName(subtype) + " (the operations see 16-bit values)"
                                   : EncodingName(subtype) + ", decoded to 16-bit values";
}

const void* SoundSource::LastWide() const {
    switch (wide_) {
        case WideKind::Int32: return impl_->ints.data();
        case WideKind::Float32: return impl_->floats.data();
        case WideKind::Float64: return impl_->doubles.data();
        case WideKind::None: break;
    }
    return nullptr;
}

int64_t SoundSource::Read(int16_t* out, int64_t count, std::string& error) {
    Impl& im = *impl_;
    const int ch = channels_;
    const sf_count_t want = (sf_count_t)std::min(count, kChunkFrames);
    if (want <= 0) return 0;
    const size_t n = (size_t)(want * ch);
    sf_count_t got = 0;
    switch (im.method) {
        case ReadAs::Short: got = sf_readf_short(im.sf.get(), out, want); break;
        case ReadAs::Int:
            if (im.ints.size() < n) im.ints.resize(n);
            got = sf_readf_int(im.sf.get(), im.ints.data(), want);
            for (sf_count_t i = 0; i < got * ch; ++i) out[(size_t)i] = WorkFromInt(im.ints[(size_t)i]);
            break;
        case ReadAs::Double:
            if (im.doubles.size() < n) im.doubles.resize(n);
            got = sf_readf_double(im.sf.get(), im.doubles.data(), want);
            for (sf_count_t i = 0; i < got * ch; ++i) {
                const double x = im.doubles[(size_t)i];
                out[(size_t)i] = WorkFromDouble(x);
                if (std::fabs(x) > 1.0) {
                    ++overFullScale_;
                    overPeak_ = std::max(overPeak_, std::fabs(x));
                }
            }
            if (wide_ == WideKind::Float32) {
                im.floats.resize((size_t)(got * ch));
                for (sf_count_t i = 0; i < got * ch; ++i) im.floats[(size_t)i] = (float)im.doubles[(size_t)i];
            }
            break;
        case ReadAs::U8:
        case ReadAs::S8:
            if (im.bytes.size() < n) im.bytes.resize(n);
            got = sf_read_raw(im.sf.get(), im.bytes.data(), (sf_count_t)n) / ch;
            if (im.method == ReadAs::U8) pcm::FromU8(im.bytes.data(), out, (size_t)(got * ch));
            else pcm::FromS8(im.bytes.data(), out, (size_t)(got * ch));
            break;
        case ReadAs::BigEndian16:
            got = sf_read_raw(im.sf.get(), out, (sf_count_t)(2 * n)) / (2 * ch);
            pcm::SwapBytes16(out, (size_t)(got * ch));
            break;
    }
    if (sf_error(im.sf.get()) != SF_ERR_NO_ERROR) {
        error = "cannot read " + name_ + ": " + sf_strerror(im.sf.get());
        return -1;
    }
    return got > 0 ? (int64_t)got : 0;
}

namespace {

// Where the samples of a file that the host converts itself start, when the
// file holds all values of them there: its data chunk's bytes (WAV), or
// after the offset that its SSND chunk gives (AIFF).
bool FoldableSamples(ReadAs method, const chunks::ContainerInfo& c, int fd, uint64_t values, uint64_t& start) {
    const bool wav = method == ReadAs::U8 && c.kind == chunks::Container::Wav;
    const bool aiff = (method == ReadAs::S8 || method == ReadAs::BigEndian16) && c.kind == chunks::Container::Aiff;
    if ((!wav && !aiff) || c.dataOffset == 0 || c.declaredBytes == 0xFFFFFFFFu) return false;
    uint64_t skip = 0;
    if (aiff) {
        uint8_t b[4];
        if (c.declaredBytes < 8 || !PReadAll(fd, b, 4, (off_t)c.dataOffset)) return false;
        skip = 8 + ((uint64_t)b[0] << 24 | (uint64_t)b[1] << 16 | (uint64_t)b[2] << 8 | b[3]);
    }
    const uint64_t bytes = values * (method == ReadAs::BigEndian16 ? 2 : 1);
    if (c.declaredBytes < skip + bytes || c.availableBytes < skip + bytes) return false;
    start = c.dataOffset + skip;
    return true;
}

pcmfinish::Encoding FoldedEncoding(ReadAs method) {
    return method == ReadAs::U8 ? pcmfinish::Encoding::U8
         : method == ReadAs::S8 ? pcmfinish::Encoding::S8
                                : pcmfinish::Encoding::BigEndian16;
}

}  // namespace

std::unique_ptr<Document> Document::Open(const fs::path& path, const HostOptions& options, std::string& error,
                                         std::vector<std::string>& notices, OpenFailure* failure) {
    auto failed = [failure](OpenFailure what) {
        if (failure) *failure = what;
    };
    failed(OpenFailure::Input);
    auto src = SoundSource::Open(path, error, notices, &options.raw);
    if (!src) return nullptr;
    const std::string& name = src->Name();
    const SoundSource::Impl& im = *src->impl_;
    const int64_t frames = src->Frames();
    if (frames > MaxDocumentFrames(src->Channels())) {
        error = name + " is too long to work on: " + FormatDuration(frames, src->Rate()) + " (" +
                std::to_string(frames) + " frames); " + DocumentLimitText(src->Rate(), src->Channels());
        return nullptr;
    }
    // From here on a failure is the work directory's, but for a read of the
    // input.
    failed(OpenFailure::WorkDir);
    auto doc = Make(src->Rate(), (WORD)src->Channels(), (WORD)src->Bits(), options, error);
    if (!doc) return nullptr;
    doc->sourceFormat_ = src->Format();
    doc->sourceDev_ = src->Dev();
    doc->sourceIno_ = src->Ino();
    doc->hasSource_ = true;
    doc->tags_ = src->Tags();
    if (src->Wide() != WideKind::None) {
        doc->wide_ = WideSamples::Create(*doc->dir_, src->Wide(), src->Channels(), error);
        if (!doc->wide_) return nullptr;
    }

    const int fb = doc->FrameBytes();
    if (int rc = doc->data_.Reserve(doc->data_.Base(), (off_t)(frames * fb))) {
        error = "no room for the working data of " + name + " in " + EscapeControls(doc->dir_->Path().string()) +
                ": " + std::strerror(rc);
        return nullptr;
    }
    // A 16-bit PCM WAV file's sample data is the working data as it stands:
    // the kernel copies it, no sample passes through this process (or the
    // sample buffer reads it from the input, qwlkrn/lazyfill.cpp).
    const int format = src->Format();
    const chunks::ContainerInfo& container = im.container;
    uint64_t foldedStart = 0;  // of samples converted as the pass reads them
    const bool wav16 = container.kind == chunks::Container::Wav && (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 &&
                       (format & SF_FORMAT_ENDMASK) != SF_ENDIAN_BIG && container.dataOffset != 0 &&
                       container.declaredBytes >= (uint64_t)(frames * fb) && container.declaredBytes != 0xFFFFFFFFu;
    if (wav16) {
        // For a run that finishes the working data as its output the copy is
        // folded into the operation's pass.
        if (options.runToOutput)
            doc->StartFill(UniqueFd(fcntl(im.in.Get(), F_DUPFD_CLOEXEC, 3)), container.dataOffset,
                           pcmfinish::Encoding::Little16);
        // In blocks, so that a stop request is answered within one. Where
        // the options ask, only the first frames now (CopyMore: the rest).
        const int64_t whole = doc->fillSource_ ? 0 : frames * fb;
        const int64_t total = options.openCopyFrames < 0 ? whole : std::min(whole, options.openCopyFrames * fb);
        if (total < whole) {
            doc->pending_ = std::make_unique<PendingCopy>(
                PendingCopy{UniqueFd(fcntl(im.in.Get(), F_DUPFD_CLOEXEC, 3)), (int64_t)container.dataOffset, total, whole, name});
            if (!doc->pending_->in) {
                error = "cannot read " + name + ": " + std::strerror(errno);
                return nullptr;
            }
        }
        for (int64_t at = 0; at < total;) {
            if (StopChecked()) {
                failed(OpenFailure::Input);
                error = "stopped while reading " + name;
                return nullptr;
            }
            const int64_t n = std::min(kCopyBlockBytes, total - at);
            if (!CopyRange(im.in.Get(), (off_t)container.dataOffset + (off_t)at, doc->data_.Fd(),
                           doc->data_.At(0) + (off_t)at, (size_t)n)) {
                error = "cannot copy the samples of " + name + " into its working data: " + std::strerror(errno);
                return nullptr;
            }
            at += n;
        }
        // A 16-bit WAV input of a run to an output: the working data is
        // likely to be finished in place as the output.
        if (options.runToOutput) doc->cache_.StartWriteBehind();
    } else if (options.runToOutput && FoldableSamples(im.method, container, im.in.Get(), (uint64_t)(frames * src->Channels()), foldedStart)) {
        // 8-bit WAV, 8- and 16-bit AIFF samples in a run that finishes its
        // working data as the output: converted as the pass first reads them.
        doc->StartFill(UniqueFd(fcntl(im.in.Get(), F_DUPFD_CLOEXEC, 3)), foldedStart, FoldedEncoding(im.method));
    }
    if (!wav16 && !doc->fillSource_) {
        std::vector<int16_t> out((size_t)(kChunkFrames * src->Channels()));
        int64_t total = 0;
        while (total < frames) {
            if (StopChecked()) {
                failed(OpenFailure::Input);
                error = "stopped while reading " + name;
                return nullptr;
            }
            const int64_t got = src->Read(out.data(), frames - total, error);
            if (got < 0) {
                failed(OpenFailure::Input);
                return nullptr;
            }
            if (got == 0) break;
            if (!doc->data_.Write(total, got, out.data()) || (doc->wide_ && !doc->wide_->Append(src->LastWide(), got))) {
                error = "cannot write the working data of " + name + ": " + std::strerror(errno);
                return nullptr;
            }
            total += got;
        }
        if (total < frames) {
            failed(OpenFailure::Input);
            error = name + " is truncated: it holds " + std::to_string(total) + " of the " + std::to_string(frames) +
                    " frames that its header gives";
            return nullptr;
        }
    }
    if (src->OverFullScale() > 0) notices.push_back(name + ": " + OverFullScaleText(src->OverFullScale(), src->OverPeak()));
    doc->SetLength(frames);
    doc->rec_->lSelEnd = (LONG)(frames - 1);
    doc->marks_.markers = src->Markers();
    doc->marks_.loops = src->Loops();
    return doc;
}

void Document::NoteShift(int64_t frame) {
    if (wide_) wide_->NoteShift(frame);
}

std::unique_ptr<Document> Document::CreateFormatOnly(const SoundSource& src, const HostOptions& options,
                                                     std::string& error) {
    if (src.Frames() > MaxDocumentFrames(src.Channels())) {
        error = src.Name() + " is too long to work on: " + FormatDuration(src.Frames(), src.Rate()) + "; " +
                DocumentLimitText(src.Rate(), src.Channels());
        return nullptr;
    }
    auto doc = Make(src.Rate(), (WORD)src.Channels(), (WORD)src.Bits(), options, error);
    if (!doc) return nullptr;
    // The record tells the file's length; the working data stays empty, so
    // that any sample access falls outside the document and reads 0.
    doc->rec_->lLength = (LONG)src.Frames();
    doc->rec_->lSelEnd = (LONG)(src.Frames() - 1);
    doc->sourceFormat_ = src.Format();
    doc->marks_.markers = src.Markers();
    doc->marks_.loops = src.Loops();
    return doc;
}

bool Document::CheckOutputHolds(const fs::path& path, std::string& error) const {
    const OutputFormat* format = ChooseOutputFormat(path, outputType_, error);
    if (!format) return false;
    std::string why;
    if (format->major == SF_FORMAT_AIFF && !chunks::AiffHolds(marks_.markers, marks_.loops, why)) {
        error = "cannot write " + EscapeControls(path.string()) + ": " + why + "; write a WAV file instead";
        return false;
    }
    // The width, encoding and rate too, and what the format makes of them
    // is said now, before the work.
    WriteFormat chosen;
    if (!ChooseWriteFormat(path, chosen, error)) return false;
    SayOutputWarnings(path, chosen);
    return true;
}

void Document::SayOutputWarnings(const fs::path& path, const WriteFormat& chosen) const {
    if (warnedOutput_ == path.string()) return;
    warnedOutput_ = path.string();
    std::vector<std::string> warnings = chosen.warnings;
    if (!tags_.empty()) {
        std::string dropped;
        for (const Tag& t : tags_)
            if (!FormatKeepsTag(chosen.sfFormat, t.id)) dropped += (dropped.empty() ? "" : ", ") + std::string(TagName(t.id));
        if (!dropped.empty()) warnings.push_back(chosen.format->extension + " files do not keep these tags of the input: " + dropped);
    }
    for (const std::string& w : warnings) ShowMessage(MessageKind::Warning, EscapeControls(path.string()) + ": " + w);
}

std::string Document::DescribeOutput(const fs::path& path) const {
    WriteFormat chosen;
    std::string error;
    if (!ChooseWriteFormat(path, chosen, error)) return error;
    OutputPlanInput in{chosen.bits, sourceFormat_, wide_ != nullptr && chosen.bits == 16, rec_->dwSamplesPerSec, Channels()};
    OutputPlan plan{chosen.sfFormat, chosen.outBits, (uint32_t)chosen.rate, {}};
    return DescribePlan(plan, in, outputRequest_);
}

// The working data file already holds the samples as a 16-bit WAV file holds
// them, after room for the header: the header goes in front, the cue chunks
// after, and the file is moved into place. Nothing is written to the
// output's path until the file is complete and synced. On a failure the
// working data is as it was (the header room is not the samples').
bool Document::SaveInPlace(const OutputTarget& target, std::string& error, bool& crossed) {
    crossed = false;
    const std::string name = target.requested.string();
    auto fail = [&](const std::string& why) {
        error = "cannot write " + name + ": " + why;
        return false;
    };
    if (!FlushAndDrop()) return fail("the working data could not be read");
    const int fd = data_.Fd();
    const uint32_t dataBytes = (uint32_t)(Length() * FrameBytes());
    auto undoTail = [&] {
        if (ftruncate(fd, data_.At(Length())) != 0) IoFailure("shrinking the working data");
    };
    if (ftruncate(fd, data_.At(Length())) != 0) return fail(std::strerror(errno));

    const std::vector<uint8_t> h = chunks::WavHeader16(Channels(), rec_->dwSamplesPerSec, dataBytes);
    static_assert(WorkData::kWavHeaderBytes == 44);
    if (!PWriteAll(fd, h.data(), h.size(), 0)) return fail(std::strerror(errno));
    std::string why;
    if (!marks_.markers.empty() && !chunks::AppendWavMarkers(fd, marks_.markers, why)) {
        undoTail();
        return fail(why);
    }
    // The last moment a stop request can keep the output from being written.
    if (StopChecked()) {
        undoTail();
        return fail("stopped before the file was put in place");
    }
    if (!CommitOnto(fd, data_.Path(), target)) {
        const int e = errno;
        undoTail();
        crossed = e == EXDEV;
        return fail(std::strerror(e));
    }
    // The working data file is the output now: nothing may change it.
    ShortWay::ForgetBlock(*this);
    cache_.Attach(-1, Channels(), 0);
    data_.Spend();
    return true;
}

// The container and encoding that Save writes to path.
bool Document::ChooseWriteFormat(const fs::path& path, WriteFormat& chosen, std::string& error) const {
    const std::string name = path.string();
    const WORD bits = rec_->wBitsPerSample;
    if (bits != 8 && bits != 16) {
        error = "cannot write " + name + ": the document's sample width " + std::to_string(bits) +
                " is not 8 or 16 bits";
        return false;
    }
    const OutputFormat* format = ChooseOutputFormat(path, outputType_, error);
    if (!format) return false;
    const int major = format->major;
    if (Length() == 0 && major == SF_FORMAT_FLAC) {
        // libsndfile would leave an empty file that nothing reads.
        error = "cannot write " + name + ": a FLAC file cannot hold a sound without frames";
        return false;
    }

    OutputPlanInput in{bits, sourceFormat_, wide_ != nullptr && bits == 16, rec_->dwSamplesPerSec, Channels()};
    OutputPlan plan;
    std::string why;
    if (!PlanOutput(*format, in, outputRequest_, plan, why)) {
        error = "cannot write " + name + ": " + why;
        return false;
    }
    chosen.format = format;
    chosen.major = major;
    chosen.sfFormat = plan.sfFormat;
    chosen.bits = bits;
    chosen.outBits = plan.bits;
    chosen.rate = plan.rate;
    chosen.widePass = !PlanIsPlainCopy(plan, in);
    chosen.warnings = plan.warnings;
    chosen.markers = marks_.markers;
    chosen.loops = marks_.loops;
    if (plan.rate != rec_->dwSamplesPerSec) {
        // The markers and loops stay at their times.
        const DWORD from = rec_->dwSamplesPerSec;
        for (Marker& m : chosen.markers) m.position = ResampledFrames(m.position, from, plan.rate);
        for (Loop& l : chosen.loops) {
            l.start = ResampledFrames(l.start, from, plan.rate);
            l.end = ResampledFrames(l.end, from, plan.rate);
        }
    }
    return true;
}

// The samples (and a WAV file's loops, which libsndfile writes) into fdOut;
// false with the reason in why.
bool Document::WriteSamples(int fdOut, const WriteFormat& format, std::vector<std::string>& notes,
                            std::string& why) {
    SF_INFO info{};
    info.samplerate = (int)format.rate;
    info.channels = Channels();
    info.format = format.sfFormat;
    SfHandle out(sf_open_fd(fdOut, SFM_WRITE, &info, SF_FALSE));
    if (!out) {
        why = sf_strerror(nullptr);
        return false;
    }
    if (!tags_.empty()) {
        std::string dropped;
        WriteTags(out.get(), format.sfFormat, tags_, dropped);
    }
    if (outputRequest_.compression) {
        double level = 0;
        if (!CompressionLevel(format.sfFormat, *outputRequest_.compression, level, why)) return false;
        if (sf_command(out.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE)
            notes.push_back("its compression could not be set");
    }
    const std::vector<Loop>& loops = format.loops;
    if (format.major == SF_FORMAT_WAV && !loops.empty()) {
        SF_INSTRUMENT inst{};
        inst.basenote = 60;
        inst.key_hi = 127;
        inst.velocity_lo = 1;
        inst.velocity_hi = 127;
        for (const Loop& l : loops) {
            if (inst.loop_count == 16) {
                notes.push_back("WAV files hold at most 16 loops; the rest were not written");
                break;
            }
            auto& o = inst.loops[inst.loop_count++];
            o.mode = SF_LOOP_NONE + l.mode;
            o.start = (uint32_t)l.start;
            o.end = (uint32_t)l.end;
            o.count = l.count;
        }
        if (sf_command(out.get(), SFC_SET_INSTRUMENT, &inst, sizeof inst) != SF_TRUE)
            notes.push_back("the loops could not be written");
    }
    if (!FlushAndDrop()) {
        why = "the working data could not be read";
        return false;
    }
    if (format.widePass) {
        WidePass pass;
        pass.out = out.get();
        pass.channels = Channels();
        pass.frames = Length();
        pass.own = format.bits == 16 ? wide_.get() : nullptr;
        pass.bits = format.outBits;
        pass.dither = outputRequest_.dither;
        pass.rate = rec_->dwSamplesPerSec;
        pass.outRate = format.rate;
        pass.readWork = [this](int64_t first, int64_t count, int16_t* work) { return data_.Read(first, count, work); };
        WideResult result;
        if (!WriteWidePass(pass, result, why)) return false;
        if (result.saturated > 0)
            notes.push_back(std::to_string(result.saturated) + " sample(s) passed the output's full scale and were clipped");
    } else if (!WritePlainSamples(out.get(), format, why)) {
        return false;
    }
    SNDFILE* raw = out.release();
    if (sf_close(raw) != 0) {
        why = "the file could not be completed";
        return false;
    }
    return true;
}

// The working values as they are, in the document's width.
bool Document::WritePlainSamples(SNDFILE* out, const WriteFormat& format, std::string& why) {
    // The PCM encodings of WAV and AIFF files pass as the file's own bytes,
    // made in one pass of qwlkrn/pcm.h (libsndfile still writes the header);
    // the rest through libsndfile's conversion.
    enum class WriteAs { Short, Raw16, BigEndian16, U8, S8 } how = WriteAs::Short;
    const int major = format.major, bits = format.bits;
    const int sub = format.sfFormat & SF_FORMAT_SUBMASK;
    if ((major == SF_FORMAT_WAV || major == SF_FORMAT_AIFF) && !testhooks::SndfileConversions()) {
        if (sub == SF_FORMAT_PCM_U8 && bits == 8) how = WriteAs::U8;
        else if (sub == SF_FORMAT_PCM_S8 && bits == 8) how = WriteAs::S8;
        else if (sub == SF_FORMAT_PCM_16 && bits == 16)
            how = major == SF_FORMAT_WAV ? WriteAs::Raw16 : WriteAs::BigEndian16;
    }
    std::vector<int16_t> buf((size_t)(kChunkFrames * Channels()));
    std::vector<int16_t> conv(how == WriteAs::Short || how == WriteAs::Raw16 ? 0 : buf.size());
    for (int64_t pos = 0; pos < Length();) {
        if (StopChecked()) {
            why = "stopped while it was being written";
            return false;
        }
        const int64_t n = std::min(kChunkFrames, Length() - pos);
        if (!data_.Read(pos, n, buf.data())) {
            why = std::string("reading the working data: ") + std::strerror(errno);
            return false;
        }
        const size_t values = (size_t)(n * Channels());
        uint8_t* bytes = reinterpret_cast<uint8_t*>(conv.data());
        sf_count_t wrote = 0, want = (sf_count_t)values;
        switch (how) {
            case WriteAs::Short:
                if (bits == 8)
                    for (size_t i = 0; i < values; ++i) buf[i] = To8Bit(buf[i]);
                wrote = sf_writef_short(out, buf.data(), n);
                want = n;
                break;
            case WriteAs::Raw16:
                want = (sf_count_t)(2 * values);
                wrote = sf_write_raw(out, buf.data(), want);
                break;
            case WriteAs::BigEndian16:
                pcm::SwapBytes16(buf.data(), conv.data(), values);
                want = (sf_count_t)(2 * values);
                wrote = sf_write_raw(out, conv.data(), want);
                break;
            case WriteAs::U8:
            case WriteAs::S8:
                if (how == WriteAs::U8) pcm::ToU8(buf.data(), bytes, values);
                else pcm::ToS8(buf.data(), bytes, values);
                wrote = sf_write_raw(out, bytes, want);
                break;
        }
        if (wrote != want) {
            why = sf_strerror(out);
            return false;
        }
        pos += n;
    }
    return true;
}

// A 16-bit PCM WAV file of the working values as they are, with nothing
// that libsndfile would write besides the header (no loops, no tags): the
// file libsndfile would make, written as the header and a kernel copy of
// the working data.
bool Document::CopiesAsWav(const WriteFormat& format) const {
    return format.major == SF_FORMAT_WAV && (format.sfFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 &&
           (format.sfFormat & SF_FORMAT_ENDMASK) != SF_ENDIAN_BIG && format.bits == 16 && !format.widePass &&
           format.loops.empty() && tags_.empty() && !testhooks::SndfileConversions();
}

bool Document::CopyWavSamples(int fdOut, std::string& why) {
    if (!FlushAndDrop()) {
        why = "the working data could not be read";
        return false;
    }
    const int64_t bytes = Length() * FrameBytes();
    const std::vector<uint8_t> h = chunks::WavHeader16(Channels(), rec_->dwSamplesPerSec, (uint32_t)bytes);
    if (!PWriteAll(fdOut, h.data(), h.size(), 0)) {
        why = std::strerror(errno);
        return false;
    }
    // In parts, so that a stop request is seen while it runs.
    constexpr int64_t kPart = 64 << 20;
    for (int64_t done = 0; done < bytes;) {
        if (StopChecked()) {
            why = "stopped while it was being written";
            return false;
        }
        const int64_t n = std::min(kPart, bytes - done);
        if (!CopyRange(data_.Fd(), data_.At(0) + (off_t)done, fdOut, (off_t)h.size() + (off_t)done, (size_t)n)) {
            why = std::string("reading the working data: ") + std::strerror(errno);
            return false;
        }
        done += n;
    }
    return true;
}

// The chunks that libsndfile does not write (cue points, AIFF markers and
// loops), after the samples; what the container cannot keep goes to notes.
bool Document::AppendChunks(int fdOut, const WriteFormat& format, std::vector<std::string>& notes,
                            std::string& why) const {
    const std::vector<Marker>& markers = format.markers;
    const std::vector<Loop>& loops = format.loops;
    if (format.major == SF_FORMAT_WAV) return chunks::AppendWavMarkers(fdOut, markers, why);
    if (format.major == SF_FORMAT_AIFF) {
        // libsndfile counts the pad byte after an odd number of 8-bit mono
        // frames as a frame; float AIFC has no such count to mend.
        if (format.outBits > 0) {
            const int64_t frames = format.rate == rec_->dwSamplesPerSec ? Length() : ResampledFrames(Length(), rec_->dwSamplesPerSec, format.rate);
            if (!chunks::FixAiffFrameCount(fdOut, (uint32_t)frames, (uint32_t)(Channels() * (format.outBits / 8)), why))
                return false;
        }
        return chunks::AppendAiffMarkers(fdOut, markers, loops, why, notes);
    }
    if (!markers.empty() || !loops.empty()) {
        notes.push_back(std::string(MajorName(format.major)) + " files do not keep cue points or loops: " +
                        std::to_string(markers.size()) + " cue point(s) and " + std::to_string(loops.size()) +
                        " loop(s) were not written");
    }
    return true;
}

bool Document::Save(const fs::path& path, std::string& error, bool last) {
    const std::string name = path.string();
    if (data_.Spent()) {
        error = "cannot write " + name + ": the document was saved for the last time";
        return false;
    }
    OutputRules rules;
    rules.allowReadOnlyFile = hasSource_;
    rules.readOnlyDev = (dev_t)sourceDev_;
    rules.readOnlyIno = (ino_t)sourceIno_;
    OutputTarget target;
    if (!ResolveOutput(path, target, error, rules)) return false;
    WriteFormat format;
    if (!ChooseWriteFormat(path, format, error)) return false;

    SayOutputWarnings(path, format);
    if (format.format->lossy)
        ShowMessage(MessageKind::Information, EscapeControls(name) + ": " + format.format->description +
                                                  " is a lossy encoding: the file holds an approximation of the sound");
    if (last) {
        bool taken = false;
        if (SaveConverted(target, format, error, taken)) return true;
        if (taken) return false;
    }
    if (last && data_.Base() == WorkData::kWavHeaderBytes && format.major == SF_FORMAT_WAV && format.bits == 16 &&
        marks_.loops.empty() && !target.stream && !format.widePass && format.outBits == 16 && tags_.empty()) {
        // Moving the working data file needs the output's directory on the
        // same file system as the work directory, and on the same mount: a
        // bind mount of the same file system refuses the rename, and the
        // copying way below is taken then.
        fs::path dir = target.path.parent_path();
        if (dir.empty()) dir = ".";
        struct stat ds, ws;
        if (stat(dir.c_str(), &ds) == 0 && fstat(data_.Fd(), &ws) == 0 && ds.st_dev == ws.st_dev) {
            bool crossed = false;
            if (SaveInPlace(target, error, crossed)) return true;
            if (!crossed) return false;
            error.clear();
        }
    }
    // A stream's complete file is made in the work directory first.
    AtomicFile file;
    if (!file.Create(target, error, dir_->Path())) return false;
    std::vector<std::string> notes;
    std::string why;
    const bool wrote = CopiesAsWav(format) ? CopyWavSamples(file.Fd(), why) : WriteSamples(file.Fd(), format, notes, why);
    if (!wrote || !AppendChunks(file.Fd(), format, notes, why)) {
        error = "cannot write " + name + ": " + why;
        return false;
    }
    if (StopChecked()) {
        error = "cannot write " + name + ": stopped before the file was put in place";
        return false;
    }
    if (!file.Commit(error)) return false;
    // What the output could not keep is worth a warning: it is lost in it.
    for (const std::string& n : notes) ShowMessage(MessageKind::Warning, name + ": " + n);
    return true;
}

}  // namespace qw
