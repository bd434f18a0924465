#include "app/info.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "qwlkrn/document.h"
#include "qwlusr/progress_display.h"

namespace qw {

namespace {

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

// The container and encoding as libsndfile names them; empty when it cannot
// tell (the document's reader then fails with its own message).
std::string ReadFormat(const std::filesystem::path& file) {
    SF_INFO info{};
    SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &info);
    if (!sf) return {};
    std::string name = FormatName(info.format);
    sf_close(sf);
    return name;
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

bool WriteFileInfo(const std::filesystem::path& file, std::ostream& out, std::string& error) {
    std::vector<std::string> notices;
    auto doc = Document::Open(file, HostOptions{}, error, notices);
    if (!doc) return false;
    const SOUNDDOC& rec = doc->Rec();
    const uint32_t rate = rec.dwSamplesPerSec;
    const int64_t length = doc->Length();

    // The peak of the values the operations work on, in blocks.
    int peak = 0;
    constexpr LONG kBlock = 65536;
    for (int64_t at = 0; at < length; at += kBlock) {
        if (StopRequested()) {
            error = "stopped while reading " + file.string();
            return false;
        }
        const LONG n = (LONG)std::min<int64_t>(kBlock, length - at);
        for (int16_t v : doc->ReadFrames((LONG)at, n)) peak = std::max(peak, std::abs((int)v));
    }

    std::string format = ReadFormat(file);
    out << "file:      " << file.string() << "\n";
    out << "format:    " << (format.empty() ? std::string("unknown") : format) << "\n";
    out << "rate:      " << rate << " Hz\n";
    out << "channels:  " << doc->Channels() << (doc->Channels() == 2 ? " (stereo)" : " (mono)") << "\n";
    out << "width:     " << rec.wBitsPerSample << " bits\n";
    out << "length:    " << length << " frames, " << FormatTime(length, rate) << "\n";
    char level[64];
    if (peak == 0) std::snprintf(level, sizeof level, "silent (0)");
    else std::snprintf(level, sizeof level, "%.2f dBFS (%d of 32768)", 20.0 * std::log10(peak / 32768.0), peak);
    out << "peak:      " << level << "\n";
    for (const std::string& n : notices) out << "note:      " << n << "\n";

    out << "markers:   " << doc->Markers().size() << "\n";
    for (const Marker& m : doc->Markers()) {
        out << "  " << m.id << "  frame " << m.position << "  " << FormatTime(m.position, rate);
        if (!m.label.empty()) out << "  \"" << m.label << "\"";
        out << "\n";
    }
    out << "loops:     " << doc->Loops().size() << "\n";
    for (const Loop& l : doc->Loops()) {
        out << "  " << LoopModeName(l.mode) << "  frames " << l.start << " to " << l.end << " (end exclusive), "
            << FormatTime(l.start, rate) << " to " << FormatTime(l.end, rate) << ", "
            << (l.count == 0 ? std::string("for ever") : std::to_string(l.count) + " times") << "\n";
    }
    return true;
}

}  // namespace qw
