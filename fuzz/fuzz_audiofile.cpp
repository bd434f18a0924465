// The audio file loader and writer: the input is a file that qw::Document::Open
// reads (libsndfile for the samples, qwlkrn/chunks.cpp for WAV cue points and
// labels and AIFF markers and loops). A file that opens is saved as WAV, AIFF,
// FLAC or its own format and read back: what was written must open again
// with the same length, channels, sample width and samples, and a WAV or AIFF
// file saved as its own kind keeps its markers and loops.
//
// The first byte picks the extension of the file written for Open (.wav for
// 'R' of "RIFF", .aif for 'F' of "FORM", .flac for 'f' of "fLaC"; libsndfile
// reads by content all the same); the input's size picks the saved format.
#include <fcntl.h>

#include <fstream>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "qwlkrn/document.h"

namespace {

using qw::Document;

constexpr uint64_t kWorkDirCap = 4u << 20;  // a header that claims more frames is refused quickly

std::string InputExtension(uint8_t first) {
    switch (first) {
        case 'R': return ".wav";
        case 'F': return ".aif";
        case 'f': return ".flac";
        default: return first % 3 == 0 ? ".wav" : first % 3 == 1 ? ".aif" : ".flac";
    }
}

bool WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), (std::streamsize)size);
    return bool(out.flush());
}

std::string Describe(const qw::Marker& m) { return std::to_string(m.position) + " '" + m.label + "'"; }

void CheckSameSamples(Document& a, Document& b) {
    constexpr LONG kChunk = 65536;
    for (int64_t at = 0; at < a.Length(); at += kChunk) {
        std::vector<int16_t> x = a.ReadFrames((LONG)at, kChunk), y = b.ReadFrames((LONG)at, kChunk);
        QWFUZZ_CHECK(x == y, "the samples read back differ from frame " + std::to_string(at));
    }
}

void CheckDocument(const Document& doc) {
    const SOUNDDOC& r = doc.Rec();
    QWFUZZ_CHECK(doc.Channels() == 1 || doc.Channels() == 2, std::to_string(doc.Channels()) + " channels");
    QWFUZZ_CHECK(+r.wBitsPerSample == 8 || +r.wBitsPerSample == 16, std::to_string(+r.wBitsPerSample) + " bits");
    QWFUZZ_CHECK(doc.Length() >= 0 && doc.Length() * doc.Channels() * 2 <= INT32_MAX, "length out of range");
    QWFUZZ_CHECK(+r.dwSamplesPerSec > 0, "no sample rate");
    for (const qw::Loop& l : doc.Loops()) {
        QWFUZZ_CHECK(l.mode >= qw::kLoopForward && l.mode <= qw::kLoopAlternating, "loop mode " + std::to_string(l.mode));
        QWFUZZ_CHECK(l.start < l.end, "loop " + std::to_string(l.start) + " to " + std::to_string(l.end));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qwfuzz::ResetHost();
    qw::testhooks::SetWorkDirCap(kWorkDirCap);
    const std::filesystem::path& tmp = qwfuzz::TempDir();
    qw::HostOptions options;
    options.tempRoot = tmp;

    const std::filesystem::path in = tmp / ("input" + InputExtension(size ? data[0] : 0));
    if (!WriteFile(in, data, size)) qwfuzz::Fail("cannot write " + in.string());

    std::string error;
    std::vector<std::string> notices;
    std::unique_ptr<Document> doc = Document::Open(in, options, error, notices);
    if (!doc) {
        QWFUZZ_CHECK(!error.empty(), "Open failed without a message");
        qwfuzz::ClearTempDir();
        return 0;
    }
    CheckDocument(*doc);

    static const char* const kOut[] = {".wav", ".aif", ".flac", ".au"};
    const std::string ext = kOut[size % 4];
    const std::filesystem::path out = tmp / ("saved" + ext);
    if (!doc->Save(out, error)) {
        QWFUZZ_CHECK(!error.empty(), "Save failed without a message");
    } else if (ext != ".au" && !(ext == ".flac" && doc->Length() == 0)) {
        // (libsndfile writes an empty FLAC sound as a file of 0 bytes, which
        // no reader takes; the command line never saves an empty document.)
        // What the host wrote, it reads again as it was.
        std::string again;
        std::unique_ptr<Document> back = Document::Open(out, options, again, notices);
        QWFUZZ_CHECK(back, "the saved " + ext + " file does not open: " + again);
        CheckDocument(*back);
        QWFUZZ_CHECK(back->Length() == doc->Length(),
                     std::to_string(back->Length()) + " frames read back of " + std::to_string(doc->Length()));
        QWFUZZ_CHECK(back->Channels() == doc->Channels(), "channels differ");
        QWFUZZ_CHECK(+back->Rec().wBitsPerSample == +doc->Rec().wBitsPerSample, "sample width differs");
        // (libsndfile reads an AIFF rate above 800 MHz as 800 MHz.)
        if (ext != ".aif" || +doc->Rec().dwSamplesPerSec <= 800000000)
            QWFUZZ_CHECK(+back->Rec().dwSamplesPerSec == +doc->Rec().dwSamplesPerSec,
                         std::to_string(+back->Rec().dwSamplesPerSec) + " Hz read back of " +
                             std::to_string(+doc->Rec().dwSamplesPerSec));
        CheckSameSamples(*doc, *back);

        // A WAV or AIFF file saved as its own kind.
        const bool sameKind = (data[0] == 'R' && ext == ".wav") || (data[0] == 'F' && ext == ".aif");
        if (sameKind) {
            const auto& a = doc->Markers();
            const auto& b = back->Markers();
            QWFUZZ_CHECK(a.size() == b.size(),
                         std::to_string(b.size()) + " markers read back of " + std::to_string(a.size()));
            for (size_t i = 0; i < a.size(); ++i) {
                // AIFF marker names hold at most 255 bytes.
                std::string label = ext == ".aif" ? a[i].label.substr(0, 255) : a[i].label;
                QWFUZZ_CHECK(a[i].position == b[i].position && label == b[i].label,
                             "marker " + Describe(a[i]) + " read back as " + Describe(b[i]));
            }
            const size_t keep = ext == ".aif" ? 2 : 16;  // AIFF: sustain and release loops only
            if (doc->Loops().size() <= keep)
                QWFUZZ_CHECK(doc->Loops() == back->Loops(), "the loops differ after saving");
        }
    }
    qwfuzz::ClearTempDir();
    return 0;
}
