// The markers' routes: add, move or rename, delete, each an undoable step.
#include <charconv>

#include "editor/server/answers.h"
#include "editor/server/routes.h"

namespace qw::editor {

namespace {

using httplib::Request;
using httplib::Response;

// The whole text must be a decimal number that fits 32 bits: "12" gives 12, while "12x", "-1" and
// "4294967296" are answered 404, like a marker that does not exist.
uint32_t MarkerId(const std::string& text) {
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size()) throw HttpError{404, "no marker " + text};
    return v;
}

std::string Label(const json& body) {
    std::string s = Str(body, "label", 255);
    for (char c : s)
        if ((unsigned char)c < 0x20) throw HttpError{400, "a marker's label holds no control characters"};
    return s;
}

void Add(EditorContext& ed, const Request& req, Response& res) {
    const std::string id = DocId(req);
    const json body = Body(req);
    const int64_t frame = Int(body, "frame", 0, INT32_MAX);
    const std::string text = body.contains("label") ? Label(body) : "";
    Send(res, ed.Mutate(id, [&] {
        std::string error;
        auto m = ed.session->AddMarker(id, frame, text, error);
        if (!m) throw HttpError{400, error};
        // Answers with the new marker, not the document as Change and Delete do, so the page
        // learns what was added.
        return MarkerJson(*m);
    }));
}

void Change(EditorContext& ed, const Request& req, Response& res) {
    const std::string id = DocId(req);
    const uint32_t mid = MarkerId(req.matches[2]);
    const json body = Body(req);
    // Optionals keep "not given" apart from real values: frame 0 and an empty label are both
    // changes, and a field left out reaches the session as nullopt.
    std::optional<int64_t> frame;
    std::optional<std::string> text;
    if (body.contains("frame")) frame = Int(body, "frame", 0, INT32_MAX);
    if (body.contains("label")) text = Label(body);
    if (!frame && !text) throw HttpError{400, "give frame or label"};
    Send(res, ed.Mutate(id, [&] {
        std::string error;
        if (!ed.session->ChangeMarker(id, mid, frame, text, error)) throw HttpError{404, error};
        return DocJson(ed.session->View(id));
    }));
}

void Delete(EditorContext& ed, const Request& req, Response& res) {
    const std::string id = DocId(req);
    const uint32_t mid = MarkerId(req.matches[2]);
    Send(res, ed.Mutate(id, [&] {
        std::string error;
        // A refusal throws out of Mutate before it publishes.
        if (!ed.session->DeleteMarker(id, mid, error)) throw HttpError{404, error};
        return DocJson(ed.session->View(id));
    }));
}

// Change and Delete share one pattern and differ by method; group 2 is the marker's id.
const Route kRoutes[] = {
    {Method::Post, R"(/api/doc/([^/]+)/markers)", Add},
    {Method::Patch, R"(/api/doc/([^/]+)/markers/([^/]+))", Change},
    {Method::Delete, R"(/api/doc/([^/]+)/markers/([^/]+))", Delete},
};

}  // namespace

std::span<const Route> MarkerRoutes() { return kRoutes; }

}  // namespace qw::editor
