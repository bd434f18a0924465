/*
 * Reports on a sound file in text and measures the levels of an open document. WriteFileInfo opens
 * a SoundSource, streams its samples once in blocks to gather peaks or per-channel figures, and
 * then prints the report; when the open fails, DescribeRefused reads the header by another route
 * so that the user still sees something. The Document functions serve a run instead:
 * DescribeRunWork states the disk space before it, and MeasureLevels is meant to be called before
 * and after a step so that ClipReport can compare the two results. Samples are on the 16-bit scale
 * throughout, with 32768 as full scale.
 */
#include "app/info.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <vector>

#include "core/plugin_host.h"
#include "qwlkrn/chunks.h"
#include "qwlkrn/document.h"
#include "qwlkrn/messages.h"
#include "qwlkrn/source.h"
#include "qwlusr/progress_display.h"

namespace qw {

// The code packs container and encoding into one integer, so each half is masked out and looked up
// by itself. Byte-order bits fall outside both masks and do not affect the text. The lookup needs
// no open file, hence the null handle, and a half that libsndfile cannot name gets a fixed text
// instead.
std::string FormatName(int format) {
    SF_FORMAT_INFO major{}, sub{};
    major.format = format & SF_FORMAT_TYPEMASK;
    sub.format = format & SF_FORMAT_SUBMASK;
    std::string m = sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 && major.name
                        ? major.name
                        : "unknown container";
    std::string s = sf_command(nullptr, SFC_GET_FORMAT_INFO, &sub, sizeof sub) == 0 && sub.name
                        ? sub.name
                        : "unknown encoding";
    return m + ", " + s;
}

namespace {

const char* LoopModeName(int mode) {
    switch (mode) {
        case kLoopForward: return "forward";
        case kLoopBackward: return "backward";
        case kLoopAlternating: return "alternating";
        default: return "none";
    }
}


// What a number of channels is, for a file that is not mono or stereo: the
// names that its header gives them when it gives any.
std::string ChannelsText(SNDFILE* sf, int channels) {
    // One or two channels return before the map is asked for, so a null sf makes no difference to
    // them. With more channels and no map from the header, the text falls back on the usual layout
    // for that number.
    std::string text = std::to_string(channels);
    switch (channels) {
        case 1: return text + " (mono)";
        case 2: return text + " (stereo)";
        default: break;
    }
    // libsndfile wants room for exactly one int per channel and answers SF_TRUE only when it has a
    // map to give. The count must not be negative, as it becomes the vector's size.
    std::vector<int> map((size_t)channels);
    if (sf && sf_command(sf, SFC_GET_CHANNEL_MAP_INFO, map.data(), (int)(map.size() * sizeof(int))) == SF_TRUE) {
        static const std::map<int, const char*> names = {
            {SF_CHANNEL_MAP_MONO, "mono"}, {SF_CHANNEL_MAP_LEFT, "left"}, {SF_CHANNEL_MAP_RIGHT, "right"},
            {SF_CHANNEL_MAP_CENTER, "centre"}, {SF_CHANNEL_MAP_FRONT_LEFT, "front left"},
            {SF_CHANNEL_MAP_FRONT_RIGHT, "front right"}, {SF_CHANNEL_MAP_FRONT_CENTER, "front centre"},
            {SF_CHANNEL_MAP_REAR_CENTER, "rear centre"}, {SF_CHANNEL_MAP_REAR_LEFT, "rear left"},
            {SF_CHANNEL_MAP_REAR_RIGHT, "rear right"}, {SF_CHANNEL_MAP_LFE, "LFE"},
            {SF_CHANNEL_MAP_SIDE_LEFT, "side left"}, {SF_CHANNEL_MAP_SIDE_RIGHT, "side right"}};
        std::string list;
        for (int c : map) {
            // A position that the table lacks shows as "?", which keeps the list as long as the
            // channel count and the names in channel order.
            auto it = names.find(c);
            list += (list.empty() ? "" : ", ") + std::string(it == names.end() ? "?" : it->second);
        }
        return text + " (" + list + ")";
    }
    switch (channels) {
        case 4: return text + " (quadraphonic, or four separate channels)";
        case 6: return text + " (most often 5.1 surround: front left, front right, centre, LFE, rear left, rear right)";
        case 8: return text + " (most often 7.1 surround)";
        default: return text + " channels";
    }
}

// Bytes of one frame in the file, for the PCM encodings (0: not known).
int FrameBytes(int format, int channels) {
    // Mu-law and A-law store one byte per sample although they decode to more. A 16-bit stereo
    // frame gives 2 * 2 = 4. Callers must test for 0 before they divide by the result.
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: return channels;
        case SF_FORMAT_PCM_16: return 2 * channels;
        case SF_FORMAT_PCM_24: return 3 * channels;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4 * channels;
        case SF_FORMAT_DOUBLE: return 8 * channels;
        default: return 0;
    }
}

// What the header of a file that cannot be processed says, read again
// straight from it (a regular file only: a stream was read once).
void DescribeRefused(const std::filesystem::path& file, std::ostream& out) {
    struct stat st;
    // Standard input, pipes and devices are left alone, since opening them again would not bring
    // back the bytes already read. Each early return here is silent: the reason for the refusal is
    // already in the caller's error text.
    if (file == "-" || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const chunks::ContainerInfo container = chunks::ReadContainer(fd);
    SF_INFO info{};
    SNDFILE* sf = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (!sf) {
        close(fd);
        return;
    }
    out << "file:      " << EscapeControls(file.string()) << "\n";
    out << "format:    " << FormatName(info.format) << "\n";
    out << "rate:      " << info.samplerate << " Hz\n";
    out << "channels:  " << ChannelsText(sf, info.channels) << "\n";
    const int frameBytes = FrameBytes(info.format, info.channels);
    if (container.truncated) {
        out << "data:      " << container.availableBytes << " of the " << container.declaredBytes
            << " bytes of sample data that the header gives";
        // The guard avoids a division by zero. The cast cuts the fraction off, so 999 of 1000
        // bytes shows as 99% and not as a complete file.
        if (container.declaredBytes > 0)
            out << " (" << (int)(100.0 * (double)container.availableBytes / (double)container.declaredBytes) << "%)";
        out << "\n";
        if (frameBytes > 0 && info.samplerate > 0) {
            // An AIFF file's SSND chunk starts with its offset and block size.
            const uint64_t before = container.kind == chunks::Container::Aiff ? 8 : 0;
            // Both operands are unsigned, so a size smaller than the offset has to become 0 before
            // the subtraction could wrap. For 16-bit stereo AIFF, 4008 bytes give (4008 - 8) / 4 =
            // 1000 frames; a part of a frame at the end is dropped.
            auto framesIn = [&](uint64_t bytes) { return (int64_t)((bytes > before ? bytes - before : 0) / (uint64_t)frameBytes); };
            const int64_t have = framesIn(container.availableBytes), want = framesIn(container.declaredBytes);
            out << "length:    " << have << " frames there (" << FormatTime(have, (uint32_t)info.samplerate)
                << "), of " << want << " (" << FormatTime(want, (uint32_t)info.samplerate) << ")\n";
        }
    } else if (info.frames != SF_COUNT_MAX && info.samplerate > 0) {
        // SF_COUNT_MAX stands for a length that libsndfile does not know, so no length line is
        // written for it.
        out << "length:    " << info.frames << " frames, " << FormatTime(info.frames, (uint32_t)info.samplerate)
            << "\n";
    }
    sf_close(sf);
}

// The samples' figures of one channel, gathered in one pass.
struct ChannelStats {
    // An int, because the magnitude of -32768 is 32768, one more than a 16-bit sample can hold.
    int peak = 0;
    // Signed running total: positive and negative samples cancel, and what is left over the frame
    // count is the DC offset.
    int64_t sum = 0;
    // A square is at most 2^30, so the total has room for about 2^34 frames before it could wrap.
    uint64_t squares = 0;
    uint64_t clipped = 0;
};

// Zero is caught first because its logarithm is minus infinity. 16384 gives 20 * log10(0.5) =
// -6.02 dBFS, and 32768 gives 0.00.
std::string Dbfs(double value) {
    if (value <= 0) return "-inf dBFS";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f dBFS", 20.0 * std::log10(value / 32768.0));
    return buf;
}

// The largest scale factor (in percent, as Volume's dialog takes it) that
// keeps a peak below full scale.
int HeadroomPercent(int peak) { return (int)(3276700.0 / peak); }

// Takes one or two entries in stats: the name table has two places, and a lone entry is called
// mono. The column widths in the row format must stay in step with the heading line.
void WriteStats(std::ostream& out, const std::vector<ChannelStats>& stats, int64_t frames, int bits) {
    // An 8-bit document's values are held x 256: its extremes are -32768
    // and 127 x 256, and its DC offset is given in 8-bit steps, as DC
    // Offset's dialog takes it.
    const int scale = bits == 8 ? 256 : 1;
    const char* names[] = {"left", "right"};
    out << "stats:     CHANNEL  PEAK                    RMS           DC OFFSET            CLIPPED\n";
    for (size_t c = 0; c < stats.size(); ++c) {
        const ChannelStats& s = stats[c];
        // A file without frames gives 0 for both figures instead of a division by zero.
        const double rms = frames > 0 ? std::sqrt((double)s.squares / (double)frames) : 0.0;
        const double mean = frames > 0 ? (double)s.sum / (double)frames : 0.0;
        // The offset is rounded to a whole step of the file's width, while the percentage keeps
        // the unscaled mean. An 8-bit mean of 640 is 2.5 steps and prints as +3 (+1.953%).
        const long offset = std::lround(mean / scale);
        char peak[48], dc[48], line[200];
        std::snprintf(peak, sizeof peak, "%s (%d)", Dbfs(s.peak).c_str(), s.peak / scale);
        std::snprintf(dc, sizeof dc, "%+ld (%+.3f%%)", offset, 100.0 * mean / 32768.0);
        std::snprintf(line, sizeof line, "           %-7s  %-22s  %-12s  %-19s  %llu", stats.size() == 1 ? "mono" : names[c],
                      peak, Dbfs(rms).c_str(), dc, (unsigned long long)s.clipped);
        out << line << "\n";
    }
    // The loudest channel sets the headroom for the whole file. Silence gets no such line, as
    // HeadroomPercent divides by the peak. A peak of 16384 gives 6.02 dB and 199%, because 200%
    // would land exactly on 32768.
    int peak = 0;
    for (const ChannelStats& s : stats) peak = std::max(peak, s.peak);
    if (peak > 0) {
        char room[160];
        std::snprintf(room, sizeof room,
                      "           headroom %.2f dB: volume's Scale factor up to %d%% keeps the peak below full scale\n",
                      -20.0 * std::log10(peak / 32768.0), HeadroomPercent(peak));
        out << room;
    }
}

// Names that several markers have: a --select by such a name is refused.
void WarnDuplicateNames(std::ostream& out, const std::vector<Marker>& markers) {
    // Keyed by label, so the warnings come out in name order. Markers without a label are left
    // out, as they have no name to select by.
    std::map<std::string, std::vector<int64_t>> byName;
    for (const Marker& m : markers)
        if (!m.label.empty()) byName[m.label].push_back(m.position);
    for (auto& [name, at] : byName) {
        if (at.size() < 2) continue;
        // Sorting puts the lowest and highest positions at the two ends, which the test of front
        // against back below relies on.
        std::sort(at.begin(), at.end());
        std::string frames;
        // Commas separate the positions and "and" goes before the last: 100, 200 and 300.
        for (size_t k = 0; k < at.size(); ++k)
            frames += (k == 0 ? "" : k + 1 == at.size() ? " and " : ", ") + std::to_string(at[k]);
        out << "warning:   " << at.size() << " markers are named \"" << EscapeControls(name) << "\" (frames " << frames
            << ")";
        // Markers that share both name and position still mean one place, so in that case the
        // warning says nothing of a refusal.
        if (at.front() != at.back()) out << ": a position by that name is refused; give the frame";
        out << "\n";
    }
}
}  // namespace

std::string FormatTime(int64_t frames, uint32_t rate) {
    if (rate == 0) return "?";
    // Rounding to milliseconds comes before the split into fields so that it carries: 59.9996
    // seconds become 60000 ms and print as 01:00.000, not as 59 seconds and 1000 ms. At 44100 Hz,
    // 66150 frames give 1500 ms, "00:01.500".
    const int64_t ms = (int64_t)std::llround((double)frames * 1000.0 / rate);
    const int64_t h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, f = ms % 1000;
    char buf[48];
    if (h > 0)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%03lld", (long long)h, (long long)m, (long long)s,
                      (long long)f);
    else
        std::snprintf(buf, sizeof buf, "%02lld:%02lld.%03lld", (long long)m, (long long)s, (long long)f);
    return buf;
}

namespace {

// The units are decimal: 1500000 reads "1500000 bytes (1.5 MB)", and anything below a million
// stays a plain count.
std::string Bytes(uint64_t n) {
    char buf[64];
    if (n >= 1000000000ull) std::snprintf(buf, sizeof buf, "%llu bytes (%.1f GB)", (unsigned long long)n, (double)n / 1e9);
    else if (n >= 1000000ull) std::snprintf(buf, sizeof buf, "%llu bytes (%.1f MB)", (unsigned long long)n, (double)n / 1e6);
    else std::snprintf(buf, sizeof buf, "%llu bytes", (unsigned long long)n);
    return buf;
}

// Working samples take two bytes whatever the file's own width. The length is widened before it is
// multiplied, so the product is formed in 64 bits. A minute of 44100 Hz stereo is 2646000 * 2 * 2
// = 10584000 bytes.
uint64_t WorkingBytes(const Document& doc) { return (uint64_t)doc.Length() * 2u * (uint64_t)doc.Channels(); }

}  // namespace

Levels MeasureLevels(Document& doc, int64_t first, int64_t end) {
    Levels levels;
    // The top value of an 8-bit document is 32512, so a test against 32767 would miss its positive
    // clipping. WriteFileInfo applies the same test; change both together, or its figures and
    // ClipReport's will no longer agree.
    const int high = doc.Rec().wBitsPerSample == 8 ? 127 * 256 : 32767;
    // The range is clamped to the document. One that is empty or lies wholly outside leaves the
    // loop unentered and returns zeros.
    first = std::max<int64_t>(first, 0);
    end = std::min<int64_t>(end, doc.Length());
    constexpr int64_t kChunk = 65536;
    for (int64_t at = first; at < end; at += kChunk) {
        const std::vector<int16_t> v = doc.ReadFrames((LONG)at, (LONG)std::min(kChunk, end - at));
        for (const int16_t x : v) {
            // Each comparison adds 0 or 1. The samples of both channels go into the same two
            // figures.
            levels.fullScale += x == -32768 || x == high;
            levels.peak = std::max(levels.peak, std::abs((int)x));
        }
    }
    return levels;
}

std::string ClipReport(const Levels& before, const Levels& after) {
    // Equal or fewer full-scale samples count as no clipping, which also keeps the unsigned
    // subtraction below from wrapping. With 3 before and 1203 after, the text says 1200 samples
    // clipped.
    if (after.fullScale <= before.fullScale) return {};
    std::string text = std::to_string(after.fullScale - before.fullScale) + " sample" +
                       (after.fullScale - before.fullScale == 1 ? "" : "s") + " clipped (" +
                       std::to_string(after.fullScale) + " at full scale after it, " +
                       std::to_string(before.fullScale) + " before)";
    // A silent range before the step has no gain to suggest and would divide by zero. A peak of
    // 30000 gives 3276700 / 30000, cut to 109%, and +0.77 dB.
    if (before.peak > 0) {
        char gain[160];
        std::snprintf(gain, sizeof gain, "; a gain of up to %d%% (%+.2f dB) would not have clipped the peak before it",
                      HeadroomPercent(before.peak), -20.0 * std::log10(before.peak / 32768.0));
        text += gain;
    }
    return text;
}

// Counts the working data twice, the second time as an estimate for the output, whose real size
// depends on its format.
uint64_t RunWorkBytes(const Document& doc) { return 2 * WorkingBytes(doc); }

std::string DescribeRunWork(const Document& doc, const std::vector<const Operation*>& operations) {
    const uint64_t working = WorkingBytes(doc);
    std::string text = "work: " + Bytes(working) + " of working data (" + std::to_string(doc.Length()) +
                       " frames) in " + EscapeControls(doc.WorkDirPath().parent_path().string()) +
                       ", and as much again for the output";
    // The working data stops at 2^31 - 1 bytes: an insertion takes at most
    // the rest, and Delay/Echo its delay file besides.
    for (const Operation* op : operations)
        if (op->facts.grows) {
            // The comparison keeps the unsigned difference from wrapping once the limit is
            // reached; the room is then 0. With 10584000 bytes in use, 2136899647 are left. The
            // return ends the loop, so the line names the first operation that grows the document.
            const uint64_t room = working < (uint64_t)INT32_MAX ? (uint64_t)INT32_MAX - working : 0;
            return text + "; " + op->name + " adds the frames it inserts, the working data at most " + Bytes(room) +
                   " more";
        }
    return text;
}

bool WriteFileInfo(const std::filesystem::path& file, std::ostream& out, std::string& error,
                   const InfoOptions& options) {
    // The file's header and chunks describe it; its samples are streamed
    // from it for the peak. No working data is made.
    std::vector<std::string> notices;
    auto src = SoundSource::Open(file, error, notices);
    if (!src) {
        // After a stop request the failure says nothing about the file, so its header is not
        // described.
        if (!StopRequested()) DescribeRefused(file, out);
        return false;
    }
    const uint32_t rate = src->Rate();
    const int channels = src->Channels();

    // The peak of the values the operations work on.
    int peak = 0;
    // The frame loop fills either these or the single peak above, depending on options.stats. They
    // are merged after the loop, where the unused side is still 0 and changes nothing.
    std::vector<ChannelStats> stats((size_t)channels);
    const int high = src->Bits() == 8 ? 127 * 256 : 32767;
    // Room for 65536 frames, not samples: Read is given the same frame count below, so the two
    // numbers must change together.
    std::vector<int16_t> block((size_t)(65536 * channels));
    int64_t length = 0;
    for (;;) {
        if (StopRequested()) {
            error = "stopped while reading " + src->Name();
            return false;
        }
        // A negative result is a failure, with the reason in error, and 0 is the end of the sound.
        // Nothing has been written to out yet, so a failed or stopped read leaves no half report.
        const int64_t n = src->Read(block.data(), 65536, error);
        if (n < 0) return false;
        if (n == 0) break;
        if (options.stats) {
            for (size_t i = 0; i < (size_t)(n * channels); ++i) {
                const int v = block[i];
                // Samples are interleaved, so the index modulo the channel count picks the
                // channel: in stereo, even indexes are left and odd ones right.
                ChannelStats& c = stats[i % (size_t)channels];
                c.peak = std::max(c.peak, std::abs(v));
                c.sum += v;
                c.squares += (uint64_t)((int64_t)v * v);
                c.clipped += v == -32768 || v == high;
            }
        } else {
            for (size_t i = 0; i < (size_t)(n * channels); ++i) peak = std::max(peak, std::abs((int)block[i]));
        }
        length += n;
    }
    // The header promised more frames than could be read. What is known is still printed, and then
    // the result is a failure; the peak and the markers are left out.
    if (length < src->Frames()) {
        out << "file:      " << src->Name() << "\n";
        out << "format:    " << FormatName(src->Format()) << "\n";
        out << "rate:      " << rate << " Hz\n";
        out << "channels:  " << ChannelsText(nullptr, channels) << "\n";
        out << "length:    " << length << " frames there (" << FormatTime(length, rate) << "), of "
            << src->Frames() << " (" << FormatTime(src->Frames(), rate) << ")\n";
        error = src->Name() + " is truncated: it holds " + std::to_string(length) + " of the " +
                std::to_string(src->Frames()) + " frames that its header gives";
        return false;
    }

    for (const ChannelStats& c : stats) peak = std::max(peak, c.peak);

    out << "file:      " << src->Name() << "\n";
    out << "format:    " << FormatName(src->Format()) << "\n";
    out << "rate:      " << rate << " Hz\n";
    out << "channels:  " << ChannelsText(nullptr, channels) << "\n";
    out << "width:     " << src->WidthText() << "\n";
    out << "length:    " << length << " frames, " << FormatTime(length, rate) << "\n";
    // Too long for apply is not an error here: the line is added and the report goes on.
    if (length > MaxDocumentFrames(channels))
        out << "limit:     too long for apply: " << DocumentLimitText(rate, channels) << "\n";
    char level[64];
    // Silence is worded apart because the logarithm of 0 has no finite value.
    if (peak == 0) std::snprintf(level, sizeof level, "silent (0)");
    else std::snprintf(level, sizeof level, "%.2f dBFS (%d of 32768)", 20.0 * std::log10(peak / 32768.0), peak);
    out << "peak:      " << level << "\n";
    if (options.stats) WriteStats(out, stats, length, src->Bits());
    for (const std::string& n : notices) out << "note:      " << n << "\n";
    if (src->OverFullScale() > 0)
        out << "note:      " << OverFullScaleText(src->OverFullScale(), src->OverPeak()) << "\n";
    out << "tags:      " << src->Tags().size() << "\n";
    for (const Tag& t : src->Tags()) out << "  " << TagName(t.id) << ": " << EscapeControls(t.value) << "\n";

    // By position: the order a person reads the sound in (a file keeps
    // them in the order they were made).
    std::vector<Marker> markers = src->Markers();
    // The stable sort keeps markers at the same frame in the file's order, so the listing does not
    // vary.
    std::stable_sort(markers.begin(), markers.end(),
                     [](const Marker& a, const Marker& b) { return a.position < b.position; });
    out << "markers:   " << markers.size() << "\n";
    for (const Marker& m : markers) {
        out << "  " << m.id << "  frame " << m.position << "  " << FormatTime(m.position, rate);
        if (!m.label.empty()) out << "  \"" << EscapeControls(m.label) << "\"";
        out << "\n";
    }
    WarnDuplicateNames(out, markers);
    out << "loops:     " << src->Loops().size() << "\n";
    for (const Loop& l : src->Loops()) {
        // A count of 0 means that the loop repeats without end, so it is not printed as a number.
        out << "  " << LoopModeName(l.mode) << "  frames " << l.start << " to " << l.end << " (end exclusive), "
            << FormatTime(l.start, rate) << " to " << FormatTime(l.end, rate) << ", "
            << (l.count == 0 ? std::string("for ever") : std::to_string(l.count) + " times") << "\n";
    }
    return true;
}

}  // namespace qw
