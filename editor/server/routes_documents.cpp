// The documents' routes: the state and its long-poll, opening, choosing and
// closing documents, the selection and cursor, undo and redo, saving, the
// messages and quitting.
#include <algorithm>
#include <chrono>
#include <optional>

#include "editor/server/answers.h"
#include "editor/server/confine.h"
#include "editor/server/names.h"
#include "editor/server/overview_pass.h"
#include "editor/server/routes.h"

namespace fs = std::filesystem;

namespace qw::editor {

namespace {

using httplib::Request;
using httplib::Response;

constexpr std::chrono::seconds kLongPoll{25};

void GetState(EditorContext& ed, const Request& req, Response& res) {
    // A request without since gets -1, which lies below the accepted range and so differs from
    // every version number a page can send.
    const int64_t since = QueryInt(req, "since", 0, INT64_MAX, -1);
    Send(res, ed.state.Wait(since, kLongPoll, {{"root", ShownText(ed.root.string())}, {"undoLimit", ed.options.undoLimit}}));
}

void GetPlugin(EditorContext& ed, const Request&, Response& res) { Send(res, ed.plugin); }

// Opens a file, or (when ended editors left unsaved work for it) offers
// that work first: 202 with the work, which Recover or Discard answers.
void Open(EditorContext& ed, const Request& req, Response& res) {
    const json body = Body(req);
    const fs::path file = Resolve(ed.root, Str(body, "path"));
    std::error_code ec;
    // With the error_code overload, a path that cannot be examined counts as no regular file and
    // is answered 404, instead of throwing a filesystem error.
    if (!fs::is_regular_file(file, ec)) throw HttpError{404, "no file " + Str(body, "path") + " under the root"};
    ed.state.RequireIdle();
    json offered = json::array();
    std::optional<DocView> v = ed.iface.Call([&]() -> std::optional<DocView> {
        // A file that is already open is not opened twice: its existing document is returned and
        // becomes the active one. The comparison is between whole paths, so it relies on Resolve
        // giving the same form that the session keeps.
        for (const std::string& id : ed.session->Ids())
            if (ed.session->View(id).path == file) {
                ed.Publish();
                return ed.session->View(id);
            }
        // The offer leaves the call through the captured offered array, while nullopt tells the
        // code below that no document was opened. This comes before session->Open, so the file
        // stays unopened until the page has answered.
        for (const RecoverableView& w : ed.session->FindRecoverable(file)) offered.push_back(RecoverableJson(w));
        if (!offered.empty()) {
            ed.Publish();
            return std::nullopt;
        }
        std::string error;
        const std::string id = ed.session->Open(file, error);
        // An empty id is the session's sign of failure, with the reason in error. The throw leaves
        // before the overview pass and Publish.
        if (id.empty()) throw HttpError{422, error};
        StartOverviewPass(ed, id);
        ed.Publish();
        return ed.session->View(id);
    });
    if (!v) return Send(res, {{"recoverable", offered}}, 202);
    // Set in a second update, after Publish has put the document into the state, so that active
    // does not name a document the page has yet to see.
    ed.state.Change([&](Shared& s) { s.active = v->id; });
    Send(res, DocJson(*v));
}

// The answer to offered unsaved work: "Recover" opens the document as after
// its last finished step; "Discard" removes the work and, when no other
// work is offered for the file, opens the file itself.
void Recover(EditorContext& ed, const Request& req, Response& res) {
    const json body = Body(req);
    const std::string workId = Str(body, "id", 64), answer = Str(body, "answer", 16);
    // The comparison is exact: "recover" in lower case is answered 400 before any work is touched.
    if (answer != "Recover" && answer != "Discard") throw HttpError{400, "answer must be Recover or Discard"};
    ed.state.RequireIdle();
    std::optional<DocView> v = ed.iface.Call([&]() -> std::optional<DocView> {
        std::string error;
        // A local copy of the list, so the iterator into it stays valid while Recover or Discard
        // changes the session's own. The lookup runs inside the call, so work that was settled by
        // an earlier request is answered 404.
        const auto pending = ed.session->Pending();
        auto it = std::find_if(pending.begin(), pending.end(), [&](const RecoverableView& w) { return w.id == workId; });
        if (it == pending.end()) throw HttpError{404, "no unsaved work " + workId};
        const fs::path file = it->file;
        // Stays empty when work was discarded and no document opened; the end of the call turns
        // that into nullopt, and the page is told "discarded" instead of getting a document.
        std::string id;
        if (answer == "Recover") {
            id = ed.session->Recover(workId, error);
            if (id.empty()) throw HttpError{422, error};
        } else {
            if (!ed.session->Discard(workId, error)) throw HttpError{422, error};
            const auto left = ed.session->Pending();
            // Suppose works A and B are both pending for song.wav. Discarding A leaves B, so more
            // is true and nothing opens. Discarding B leaves none, so song.wav itself is opened,
            // provided it still exists as a regular file.
            const bool more = std::any_of(left.begin(), left.end(), [&](const RecoverableView& w) { return w.file == file; });
            std::error_code ec;
            if (!more && fs::is_regular_file(file, ec)) {
                id = ed.session->Open(file, error);
                if (id.empty()) throw HttpError{422, error};
                StartOverviewPass(ed, id);
            }
        }
        ed.Publish();
        if (id.empty()) return std::nullopt;
        return ed.session->View(id);
    });
    if (!v) return Send(res, {{"discarded", workId}});
    ed.state.Change([&](Shared& s) { s.active = v->id; });
    Send(res, DocJson(*v));
}

// File > New: rate, channels and bits asked (44,100 Hz, stereo, 16-bit when
// not given).
void New(EditorContext& ed, const Request& req, Response& res) {
    const json body = Body(req);
    // A key that is absent takes the default; one that is present must pass Int's range check, so
    // a bad value is refused and not replaced by the default.
    auto field = [&](const char* key, int64_t lo, int64_t hi, int64_t def) {
        return body.contains(key) ? Int(body, key, lo, hi) : def;
    };
    const auto rate = (uint32_t)field("rate", kNewRateMin, kNewRateMax, 44100);
    const int channels = (int)field("channels", 1, 2, 2);
    const int bits = (int)field("bits", 8, 16, 16);
    // The range check above lets through everything from 8 to 16, so 12 gets as far as here and is
    // refused.
    if (bits != 8 && bits != 16) throw HttpError{400, "bits must be 8 or 16"};
    ed.state.RequireIdle();
    DocView v = ed.iface.Call([&] {
        std::string error;
        const std::string id = ed.session->New(rate, channels, bits, error);
        if (id.empty()) throw HttpError{422, error};
        ed.Publish();
        return ed.session->View(id);
    });
    ed.state.Change([&](Shared& s) { s.active = v.id; });
    Send(res, DocJson(v));
}

// Changes only the shared state. Which document is active is not the session's concern here, so
// neither iface.Call nor Publish is needed.
void Activate(EditorContext& ed, const Request& req, Response& res) {
    const std::string id = Str(Body(req), "id", 64);
    ed.state.ViewOf(id);
    ed.state.Change([&](Shared& s) { s.active = id; });
    Send(res, {{"active", id}});
}

void Close(EditorContext& ed, const Request& req, Response& res) {
    const json body = Body(req);
    const std::string id = Str(body, "id", 64);
    const bool force = Flag(body, "force");
    // A document still being read closes at once, its reading with it.
    if (ed.iface.Call([&] { return CancelOverviewPass(ed, id); })) return Send(res, {{"closed", id}});
    // Must follow the attempt to cancel: a reading is held in the state as busy, so an idle check
    // placed first would refuse to close a document that is still being read.
    ed.state.RequireIdle();
    ed.iface.Call([&] {
        if (!ed.session->Has(id)) throw HttpError{404, "no document " + id};
        // Without force, a changed document stays open and the 409 carries dirty, so the page can
        // ask the user and send the request again with force set.
        if (ed.session->View(id).dirty && !force)
            throw HttpError{409, ed.session->View(id).name + " has unsaved changes", {{"dirty", true}}};
        ed.session->Close(id);
        ed.Publish();
        return 0;
    });
    Send(res, {{"closed", id}});
}

// The true given to Mutate at the end is whileReading: a selection may be made while the
// document's overview is still being read. Cursor passes it too; History and SaveTo do not.
void Select(EditorContext& ed, const Request& req, Response& res) {
    const std::string id = DocId(req);
    const json body = Body(req);
    // Each end is checked on its own here. Whether the pair suits the document is for
    // session->Select to decide, and its refusal becomes a 400 with its reason.
    const int64_t start = Int(body, "start", 0, INT32_MAX), end = Int(body, "end", 0, INT32_MAX);
    const std::string channel = body.contains("channel") ? Str(body, "channel", 8) : "both";
    if (channel != "left" && channel != "right" && channel != "both")
        throw HttpError{400, "channel must be left, right or both"};
    // The session takes the channel as a number: left is 0, right is 1, both is 2. A request
    // without channel therefore selects with 2.
    const int c = channel == "left" ? 0 : channel == "right" ? 1 : 2;
    Send(res, ed.Mutate(id, [&] {
        std::string error;
        if (!ed.session->Select(id, start, end, c, error)) throw HttpError{400, error};
        return DocJson(ed.session->View(id));
    }, true));
}

void Cursor(EditorContext& ed, const Request& req, Response& res) {
    const std::string id = DocId(req);
    const int64_t frame = Int(Body(req), "frame", 0, INT32_MAX);
    Send(res, ed.Mutate(id, [&] {
        std::string error;
        if (!ed.session->SetCursor(id, frame, error)) throw HttpError{400, error};
        return DocJson(ed.session->View(id));
    }, true));
}

// Turns a typed position into a frame of the document and returns it without moving the cursor. As
// nothing changes, it calls the session directly and not through Mutate, which would publish;
// hence its own check that the document exists.
void Position(EditorContext& ed, const Request& req, Response& res) {
    const std::string id = DocId(req);
    const std::string text = Str(Body(req), "text", 256);
    ed.state.RequireIdle(true);
    const int64_t frame = ed.iface.Call([&] {
        if (!ed.session->Has(id)) throw HttpError{404, "no document " + id};
        std::string error;
        auto pos = ed.session->Position(id, text, error);
        if (!pos) throw HttpError{400, error};
        return *pos;
    });
    Send(res, {{"frame", frame}});
}

void History(EditorContext& ed, const Request& req, Response& res, bool redo) {
    const std::string id = DocId(req);
    Send(res, ed.Mutate(id, [&] {
        std::string error;
        if (!(redo ? ed.session->Redo(id, error) : ed.session->Undo(id, error))) throw HttpError{409, error};
        // Runs inside Mutate's callback, so the limit is applied before the answer is built and
        // before Publish. Each notice it returns is shown to the user as a message.
        for (const std::string& n : ed.session->EnforceUndoLimit())
            ed.state.Change([&](Shared& s) { PublishedState::AddMessage(s, NoticeKind::Information, n); });
        return DocJson(ed.session->View(id));
    }));
}
void Undo(EditorContext& ed, const Request& req, Response& res) { History(ed, req, res, false); }
void Redo(EditorContext& ed, const Request& req, Response& res) { History(ed, req, res, true); }

// What an export leaves out, as the page asks about it first.
json LossJson(const ExportLoss& loss) {
    return {{"format", loss.format}, {"lossy", loss.lossy}, {"markers", loss.markers}, {"loops", loss.loops}};
}

// Save and Save As: through the confined writer, at the moment of writing.
// A Save As that would be an export is refused (409, with what it leaves
// out) unless the request says it is one.
json SaveTo(EditorContext& ed, const std::string& id, std::optional<fs::path> file, bool exportAsked = false) {
    return ed.Mutate(id, [&] {
        const DocView v = ed.session->View(id);
        if (!file && v.path.empty()) throw HttpError{422, v.name + " has no file yet: save it with File > Save As"};
        // Asked only for a Save As. The 409 lists what the format would drop; when the page
        // repeats the request with export set, exportAsked is true and the check is passed over.
        if (file && !exportAsked)
            if (const ExportLoss loss = ed.session->LossOf(id, *file); loss.Any())
                throw HttpError{409, file->filename().string() + " would be an export: " + loss.format +
                                         " cannot hold all of " + v.name + "; ask again with export",
                                {{"export", LossJson(loss)}}};
        ConfinedWriter writer;
        std::string error;
        // The order matters: writer.Target() is used only once Open has succeeded, and either
        // failure leaves its reason in error. Only a plain Save hands over v.file, the document's
        // record of its file, because a Save As may name a different one.
        if (!writer.Open(ed.root, file.value_or(v.path), file ? std::nullopt : std::optional(v.file), error) ||
            !ed.session->Save(id, writer.Target(), error))
            throw HttpError{422, error};
        return DocJson(ed.session->View(id));
    });
}

void Save(EditorContext& ed, const Request& req, Response& res) { Send(res, SaveTo(ed, DocId(req), std::nullopt)); }

void SaveAs(EditorContext& ed, const Request& req, Response& res) {
    const std::string id = DocId(req);
    const json body = Body(req);
    const fs::path file = Resolve(ed.root, Str(body, "path"));
    std::error_code ec;
    if (fs::is_directory(file, ec)) throw HttpError{400, file.string() + " is a directory"};
    // Save As creates no folders: takes/one.wav is refused with 400 unless takes already exists.
    if (!fs::is_directory(file.parent_path(), ec))
        throw HttpError{400, file.parent_path().string() + " is not a directory"};
    Send(res, SaveTo(ed, id, file, Flag(body, "export")));
}

void AnswerMessage(EditorContext& ed, const Request& req, Response& res) {
    const std::string mid = req.matches[1];
    const json body = Body(req);
    // The button is checked for form only; whichever one was pressed, the message is removed.
    if (body.contains("button")) Str(body, "button", 64);
    ed.state.Change([&](Shared& s) {
        // Finding and erasing happen in one Change, so when two tabs answer the same message the
        // second finds it gone and gets 404.
        auto it = std::find_if(s.messages.begin(), s.messages.end(), [&](const json& m) { return m["id"] == mid; });
        if (it == s.messages.end()) throw HttpError{404, "no message " + mid};
        s.messages.erase(it);
    });
    Send(res, {{"answered", mid}});
}

void Quit(EditorContext& ed, const Request& req, Response& res) {
    const bool force = Flag(Body(req), "force");
    json dirty = json::array();
    // The names come from the published state and not from the session, so this check need not
    // wait for an operation that occupies the interface thread.
    for (const std::string& name : ed.state.DirtyNames()) dirty.push_back(name);
    if (!dirty.empty() && !force)
        throw HttpError{409, "unsaved changes in " + std::to_string(dirty.size()) + " document(s)", {{"dirty", dirty}}};
    // The answer is filled in before quit is called, so the page's reply is ready when shutting
    // down begins.
    Send(res, {{"quitting", true}});
    ed.quit();
}

// In the document patterns group 1 is the id that DocId reads; it matches a single path segment,
// since it excludes the slash.
const Route kRoutes[] = {
    {Method::Get, "/api/state", GetState},
    {Method::Get, "/api/plugin", GetPlugin},
    {Method::Post, "/api/open", Open},
    {Method::Post, "/api/recover", Recover},
    {Method::Post, "/api/new", New},
    {Method::Post, "/api/activate", Activate},
    {Method::Post, "/api/close", Close},
    {Method::Post, R"(/api/doc/([^/]+)/select)", Select},
    {Method::Post, R"(/api/doc/([^/]+)/cursor)", Cursor},
    {Method::Post, R"(/api/doc/([^/]+)/position)", Position},
    {Method::Post, R"(/api/doc/([^/]+)/undo)", Undo},
    {Method::Post, R"(/api/doc/([^/]+)/redo)", Redo},
    {Method::Post, R"(/api/doc/([^/]+)/save)", Save},
    {Method::Post, R"(/api/doc/([^/]+)/saveas)", SaveAs},
    {Method::Post, R"(/api/messages/([^/]+)/answer)", AnswerMessage},
    {Method::Post, "/api/quit", Quit},
};

}  // namespace

std::span<const Route> DocumentRoutes() { return kRoutes; }

}  // namespace qw::editor
