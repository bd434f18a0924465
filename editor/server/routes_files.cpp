// The files' routes: the audio files under the root, the formats Save As
// writes, the operations' pictures, and the page's own files (found beside the executable).

#include <algorithm>
#include <iterator>

#include "base/text.h"
#include "base/whole_file.h"
#include "editor/server/answers.h"
#include "editor/server/confine.h"
#include "editor/server/names.h"
#include "editor/server/routes.h"
#include "editor/server/session.h"

namespace fs = std::filesystem;

namespace qw::editor {

namespace {

using httplib::Request;
using httplib::Response;

// Applied during the walk, before sorting: in a larger root the list holds the first 5000 audio
// files met, not the first in chooser order.
constexpr size_t kMaxFiles = 5000;

// Folders first at each level, then by name: the order of a file chooser.
bool ChooserOrder(const fs::path& a, const fs::path& b) {
    auto i = a.begin(), j = b.begin();
    for (; i != a.end() && j != b.end(); ++i, ++j) {
        if (*i == *j) continue;
        // At the first differing part, a path with more parts after it is in a folder there. So
        // b/x.wav comes before a.wav, although a sorts before b.
        const bool aFolder = std::next(i) != a.end(), bFolder = std::next(j) != b.end();
        if (aFolder != bFolder) return aFolder;
        return i->string() < j->string();
    }
    // Reached when one path is the beginning of the other, or both are equal. Equal paths give
    // false, as std::sort requires of its ordering.
    return j != b.end();
}

// The page's files by extension.
struct Mime {
    const char* extension;
    const char* type;
};
constexpr Mime kMimeTypes[] = {
    {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
    {".png", "image/png"}, {".svg", "image/svg+xml"}, {".json", "application/json"},
    {".map", "application/json"}, {".ico", "image/x-icon"}, {".woff2", "font/woff2"},
};

const char* MimeType(const fs::path& p) {
    // The comparison is case-sensitive: .PNG is not in the table and gets the general binary type.
    const std::string ext = p.extension().string();
    for (const Mime& m : kMimeTypes)
        if (ext == m.extension) return m.type;
    return "application/octet-stream";
}

// An executable in /usr/bin gives /usr/bin/../share/qwfx/editor. If the link cannot be read, the
// path starts from the current directory instead.
fs::path PageDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return (ec ? fs::path(".") : exe.parent_path()) / ".." / "share" / "qwfx" / "editor";
}

void Files(EditorContext& ed, const Request&, Response& res) {
    std::vector<std::pair<fs::path, uintmax_t>> found;
    std::error_code ec;
    auto it = fs::recursive_directory_iterator(ed.root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator() && found.size() < kMaxFiles; it.increment(ec)) {
        // Entries directly in the root have depth 0. A folder at depth 17 is not entered, so the
        // deepest files listed are at depth 17 themselves.
        if (it.depth() > 16) it.disable_recursion_pending();
        // Separate from ec, which ends the walk: a failure on one entry only skips that entry.
        std::error_code e2;
        if (!it->is_regular_file(e2) || !IsAudioFileName(it->path())) continue;
        // Resolves symbolic links, so a link leading out of the root is left out. A link that
        // stays inside is listed under its own path with its target's size.
        fs::path real = fs::canonical(it->path(), e2);
        if (e2 || !Under(real, ed.root)) continue;
        found.emplace_back(fs::relative(it->path(), ed.root, e2), fs::file_size(real, e2));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return ChooserOrder(a.first, b.first); });
    json files = json::array();
    for (const auto& [path, size] : found) files.push_back({{"path", ShownText(path.string())}, {"size", size}});
    Send(res, {{"root", ShownText(ed.root.string())}, {"files", files}});
}

void Picture(EditorContext& ed, const Request& req, Response& res) {
    // The route's pattern admits one to four digits, so the conversion cannot fail or overflow.
    const int picture = std::stoi(req.matches[1]);
    const int scale = (int)QueryInt(req, "scale", 1, 3, 1);
    auto it = ed.pictures.find({picture, scale});
    if (it == ed.pictures.end()) throw HttpError{404, "no picture " + std::to_string(picture)};
    res.set_content(it->second, "image/png");
}

void Index(EditorContext&, const Request&, Response& res) {
    const fs::path page = PageDir();
    std::string html;
    // A missing page still gets an HTML answer that names the folder searched.
    if (!ReadWholeFile(page / "index.html", html))
        html = "<!doctype html><meta charset=utf-8><title>qwfx</title><p>The editor's page is not built ("
               "no index.html in " + page.string() + ").";
    res.set_content(html, "text/html; charset=utf-8");
}

void PageFile(EditorContext&, const Request& req, Response& res) {
    const fs::path page = PageDir();
    const std::string rel = req.matches[1];
    // This route's pattern also matches unknown GET paths under api, which are answered here and
    // not looked up as files.
    if (rel.rfind("api/", 0) == 0 || rel == "api") throw HttpError{404, "no such route"};
    std::string body;
    // Two dots in a row are refused anywhere, even within a name such as a..b.js.
    if (rel.find("..") != std::string::npos || !ReadWholeFile(page / rel, body) || fs::is_directory(page / rel))
        throw HttpError{404, "no file " + rel};
    res.set_content(body, MimeType(rel));
}

// What Save As can write: every format of the command line.
void Formats(EditorContext& ed, const Request&, Response& res) {
    json out = json::array();
    for (const FormatView& f : ed.iface.Call([&] { return ed.session->SaveFormats(); }))
        out.push_back({{"extension", f.extension}, {"aliases", f.aliases}, {"description", f.description},
                       {"lossy", f.lossy}});
    Send(res, {{"formats", out}});
}

// Order counts: httplib takes the first pattern that matches, so PageFile must stay below the api
// routes.
const Route kRoutes[] = {
    {Method::Get, "/api/files", Files},
    {Method::Get, "/api/formats", Formats},
    {Method::Get, R"(/api/picture/(\d{1,4}))", Picture},
    {Method::Get, "/", Index},
    {Method::Get, R"(/([A-Za-z0-9_][A-Za-z0-9_.\-]*(?:/[A-Za-z0-9_][A-Za-z0-9_.\-]*)*))", PageFile},
};

}  // namespace

std::span<const Route> FileRoutes() { return kRoutes; }

}  // namespace qw::editor
