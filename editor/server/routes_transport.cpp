// The transport's routes: the waveform overview the page draws and the
// audio it plays (a WAV file served in ranges, read in chunks on the
// interface thread while it plays).
#include "editor/server/answers.h"
#include "editor/server/routes.h"

namespace qw::editor {

namespace {

using httplib::Request;
using httplib::Response;

constexpr int64_t kMaxBuckets = 8192;
constexpr int64_t kAudioChunkFrames = 65536;

void Peaks(EditorContext& ed, const Request& req, Response& res) {
    const std::string id = DocId(req);
    const DocView v = ed.state.ViewOf(id);
    const int64_t start = QueryInt(req, "start", 0, v.length, 0);
    const int64_t end = QueryInt(req, "end", 0, v.length, v.length);
    const int64_t n = QueryInt(req, "buckets", 1, kMaxBuckets, std::nullopt);
    if (end <= start)
        throw HttpError{400, "the range " + std::to_string(start) + ".." + std::to_string(end) + " is empty"};
    std::vector<int16_t> out;
    const Overview::Answer a = v.peaks->Query(start, end, n, out, [&] {
        return ed.iface.Call([&] {
            if (!ed.session->Has(id)) throw HttpError{404, "no document " + id};
            return ed.session->ReadFrames(id, start, end - start);
        });
    });
    if (a == Overview::Answer::Changed) throw HttpError{409, "the document changed: ask again"};
    if (a == Overview::Answer::Failed) throw HttpError{500, "the waveform file could not be read"};
    std::string bytes(out.size() * 2, '\0');
    for (size_t i = 0; i < out.size(); ++i) {
        bytes[2 * i] = (char)(out[i] & 0xFF);
        bytes[2 * i + 1] = (char)(((uint16_t)out[i]) >> 8);
    }
    res.set_header("X-Qwfx-Peaks-Version", std::to_string(v.peaksVersion));
    res.set_content(bytes, "application/octet-stream");
}

// The one byte range of a request against a file of whole bytes: false when
// it lies outside (answered 416). Several ranges are answered with the whole
// file, as a server may.
bool PickRange(const Request& req, Response& res, uint64_t whole, uint64_t& from, uint64_t& total) {
    from = 0;
    total = whole;
    if (req.ranges.size() != 1) return true;
    const auto [a, b] = req.ranges[0];
    uint64_t first = 0, last = whole - 1;
    bool ok = true;
    if (a < 0 && b >= 0) {
        first = b == 0 ? whole : whole - std::min<uint64_t>((uint64_t)b, whole);
        ok = b > 0;
    } else if (a >= 0) {
        first = (uint64_t)a;
        if (b >= 0) last = std::min<uint64_t>((uint64_t)b, whole - 1);
        ok = b < 0 || (uint64_t)b >= first;
    } else {
        ok = false;
    }
    if (!ok || first >= whole) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(whole));
        res.set_content(json{{"error", "the range lies outside the audio"}}.dump(), "application/json");
        return false;
    }
    from = first;
    total = last - first + 1;
    res.status = 206;
    res.set_header("Content-Range",
                   "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(whole));
    return true;
}

// Bytes [offset, offset + length) of the WAV file of frames [start, end).
std::string AudioBytes(EditorContext& ed, const std::string& id, const std::string& header, int64_t start,
                       int64_t end, int ch, size_t offset, size_t length) {
    std::string out;
    const size_t stop = offset + length;
    if (offset < header.size()) {
        out = header.substr(offset, std::min(stop, header.size()) - offset);
        offset += out.size();
    }
    if (offset >= stop) return out;
    const uint64_t fb = static_cast<uint64_t>(ch) * 2u;
    const uint64_t b0 = offset - header.size(), b1 = stop - header.size();
    const int64_t f0 = start + (int64_t)(b0 / fb);
    int64_t f1 = start + (int64_t)((b1 + fb - 1) / fb);
    f1 = std::min({f1, end, f0 + kAudioChunkFrames});
    if (f1 <= f0) return {};
    std::vector<int16_t> frames = ed.iface.Call([&] {
        if (!ed.session->Has(id)) return std::vector<int16_t>();
        return ed.session->ReadFrames(id, f0, f1 - f0);
    });
    frames.resize((size_t)((f1 - f0) * ch), 0);  // a document that got shorter: silence
    const char* bytes = reinterpret_cast<const char*>(frames.data());
    const size_t skip = (size_t)(b0 % fb);
    const size_t take = std::min<size_t>(frames.size() * 2 - skip, (size_t)(b1 - b0));
    out.append(bytes + skip, take);
    return out;
}

void Audio(EditorContext& ed, const Request& req, Response& res) {
    const std::string id = DocId(req);
    const DocView v = ed.state.ViewOf(id);
    const int64_t start = QueryInt(req, "start", 0, v.length, 0);
    const int64_t end = QueryInt(req, "end", start, v.length, v.length);
    const int ch = v.channels;
    const std::string header = WavHeader(v.rate, ch, (uint64_t)(end - start));
    const uint64_t whole = header.size() + (uint64_t)(end - start) * (uint64_t)ch * 2;
    res.set_header("Accept-Ranges", "bytes");
    // The range is answered here, checked against the length (the library
    // would pass an end beyond it on). The request is the library's own
    // object, not a const one.
    uint64_t from = 0, total = whole;
    const bool inside = PickRange(req, res, whole, from, total);
    const_cast<Request&>(req).ranges.clear();
    if (!inside) return;
    res.set_content_provider(
        (size_t)total, "audio/wav",
        [&ed, id, header, start, end, ch, from](size_t offset, size_t length, httplib::DataSink& sink) {
            try {
                const std::string out = AudioBytes(ed, id, header, start, end, ch, offset + (size_t)from, length);
                return !out.empty() && sink.write(out.data(), out.size());
            } catch (...) {
                return false;
            }
        });
}

const Route kRoutes[] = {
    {Method::Get, R"(/api/doc/([^/]+)/peaks)", Peaks},
    {Method::Get, R"(/api/doc/([^/]+)/audio\.wav)", Audio},
};

}  // namespace

std::span<const Route> TransportRoutes() { return kRoutes; }

}  // namespace qw::editor
