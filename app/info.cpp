/*
 * Turns an audio file or an open document into text for the user. The file report opens a
 * SoundSource, reads it once to the end for the peak and true frame count, and then prints header
 * facts, markers and loops. The work estimate reads no samples: it multiplies a document's length
 * and channels and words the result as one line. Both build on small formatters for times, byte
 * counts and libsndfile format codes, which keep no state between calls.
 */
#include "app/info.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <vector>

#include "qwlkrn/document.h"
#include "qwlkrn/messages.h"
#include "qwlkrn/source.h"
#include "qwlusr/progress_display.h"

namespace qw {

namespace {

// A libsndfile code packs container and encoding into separate bit fields, so each is masked out
// and looked up by itself. The lookup needs no open file, hence the null handle, and returns 0 on
// success. A failed lookup only replaces its own half of the text.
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

const char* LoopModeName(int mode) {
    switch (mode) {
        case kLoopForward: return "forward";
        case kLoopBackward: return "backward";
        case kLoopAlternating: return "alternating";
        default: return "none";
    }
}

}  // namespace

std::string FormatTime(int64_t frames, uint32_t rate) {
    if (rate == 0) return "?";
    // Rounding to whole milliseconds comes before the split, so a carry reaches every field:
    // 59.9996 s becomes 60000 ms and prints as 01:00.000, not 00:59 with 1000 ms.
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

// Units are decimal, not powers of 1024: 1500000 gives "1500000 bytes (1.5 MB)". Below a million
// only the exact count is shown.
std::string Bytes(uint64_t n) {
    char buf[64];
    if (n >= 1000000000ull) std::snprintf(buf, sizeof buf, "%llu bytes (%.1f GB)", (unsigned long long)n, (double)n / 1e9);
    else if (n >= 1000000ull) std::snprintf(buf, sizeof buf, "%llu bytes (%.1f MB)", (unsigned long long)n, (double)n / 1e6);
    else std::snprintf(buf, sizeof buf, "%llu bytes", (unsigned long long)n);
    return buf;
}

// Counts two bytes per sample, so 44100 stereo frames take 176400 bytes. The casts make the
// product 64-bit, which keeps long documents from overflowing.
uint64_t WorkingBytes(const Document& doc) { return (uint64_t)doc.Length() * 2u * (uint64_t)doc.Channels(); }

}  // namespace

// The factor 2 counts the output as being as large as the working data.
uint64_t RunWorkBytes(const Document& doc) { return 2 * WorkingBytes(doc); }

std::string DescribeRunWork(const Document& doc, const std::vector<std::string>& operations) {
    const uint64_t working = WorkingBytes(doc);
    std::string text = "work: " + Bytes(working) + " of working data (" + std::to_string(doc.Length()) +
                       " frames) in " + EscapeControls(doc.WorkDirPath().parent_path().string()) +
                       ", and as much again for the output";
    // The working data stops at 2^31 - 1 bytes: an insertion takes at most
    // the rest, and Delay/Echo its delay file besides.
    for (const std::string& op : operations)
        if (op == "insert-silence" || op == "delay-echo") {
            // The test keeps the unsigned subtraction from wrapping round when the data already
            // fills the limit. With 176400 bytes in use, 2147307247 remain.
            const uint64_t room = working < (uint64_t)INT32_MAX ? (uint64_t)INT32_MAX - working : 0;
            // Returning here means that the first such operation in the list is the one named.
            return text + "; " + op + " adds the frames it inserts, the working data at most " + Bytes(room) +
                   " more";
        }
    return text;
}

// Nothing goes to out until the whole file has been read and its length checked, so a false return
// leaves out untouched and the reason in error.
bool WriteFileInfo(const std::filesystem::path& file, std::ostream& out, std::string& error) {
    // The file's header and chunks describe it; its samples are streamed
    // from it for the peak. No working data is made.
    std::vector<std::string> notices;
    auto src = SoundSource::Open(file, error, notices);
    if (!src) return false;
    const uint32_t rate = src->Rate();
    const int channels = src->Channels();

    // The peak of the values the operations work on.
    int peak = 0;
    // Room for 65536 frames with their channels interleaved; Read is asked for frames, not
    // samples.
    std::vector<int16_t> block((size_t)(65536 * channels));
    int64_t length = 0;
    for (;;) {
        // Checked once per block, so a stop request ends even a long file's scan soon.
        if (StopRequested()) {
            error = "stopped while reading " + src->Name();
            return false;
        }
        const int64_t n = src->Read(block.data(), 65536, error);
        if (n < 0) return false;
        if (n == 0) break;
        // Widening to int comes first because the magnitude of -32768 does not fit in 16 bits. The
        // peak can therefore reach 32768, which prints as 0.00 dBFS.
        for (size_t i = 0; i < (size_t)(n * channels); ++i) peak = std::max(peak, std::abs((int)block[i]));
        length += n;
    }
    if (length < src->Frames()) {
        error = src->Name() + " is truncated: it holds " + std::to_string(length) + " of the " +
                std::to_string(src->Frames()) + " frames that its header gives";
        return false;
    }

    out << "file:      " << src->Name() << "\n";
    out << "format:    " << FormatName(src->Format()) << "\n";
    out << "rate:      " << rate << " Hz\n";
    out << "channels:  " << channels << (channels == 2 ? " (stereo)" : " (mono)") << "\n";
    out << "width:     " << src->Bits() << " bits\n";
    out << "length:    " << length << " frames, " << FormatTime(length, rate) << "\n";
    char level[64];
    // Silence is a case of its own because the logarithm of 0 is minus infinity. Otherwise a peak
    // of 16384 gives -6.02 dBFS.
    if (peak == 0) std::snprintf(level, sizeof level, "silent (0)");
    else std::snprintf(level, sizeof level, "%.2f dBFS (%d of 32768)", 20.0 * std::log10(peak / 32768.0), peak);
    out << "peak:      " << level << "\n";
    for (const std::string& n : notices) out << "note:      " << n << "\n";

    out << "markers:   " << src->Markers().size() << "\n";
    for (const Marker& m : src->Markers()) {
        out << "  " << m.id << "  frame " << m.position << "  " << FormatTime(m.position, rate);
        if (!m.label.empty()) out << "  \"" << EscapeControls(m.label) << "\"";
        out << "\n";
    }
    out << "loops:     " << src->Loops().size() << "\n";
    for (const Loop& l : src->Loops()) {
        // A count of 0 stands for an endless loop.
        out << "  " << LoopModeName(l.mode) << "  frames " << l.start << " to " << l.end << " (end exclusive), "
            << FormatTime(l.start, rate) << " to " << FormatTime(l.end, rate) << ", "
            << (l.count == 0 ? std::string("for ever") : std::to_string(l.count) + " times") << "\n";
    }
    return true;
}

}  // namespace qw
