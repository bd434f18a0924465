// The editing routes: the Edit menu's commands on a document, with the one
// clipboard that every document and tab shares, and Paste as New.
#include "editor/server/answers.h"
#include "editor/server/routes.h"

namespace qw::editor {

namespace {

using httplib::Request;
using httplib::Response;

// POST /api/doc/ID/edit/COMMAND: cut, copy, paste, delete, trim, duplicate.
// A command that cannot run (nothing selected, an empty clipboard, sound of
// another format) is 409 with the reason; the document is as it was.
void Edit(EditorContext& ed, const Request& req, Response& res) {
    const std::string id = DocId(req);
    const std::string command = req.matches[2];
    if (!Session::IsEditCommand(command)) throw HttpError{404, "no editing command " + command};
    Send(res, ed.Mutate(id, [&] {
        std::string error;
        if (!ed.session->Edit(id, command, error)) throw HttpError{409, error};
        for (const std::string& n : ed.session->EnforceUndoLimit())
            ed.state.Change([&](Shared& s) { PublishedState::AddMessage(s, NoticeKind::Information, n); });
        return DocJson(ed.session->View(id));
    }));
}

void PasteAsNew(EditorContext& ed, const Request&, Response& res) {
    ed.state.RequireIdle();
    DocView v = ed.iface.Call([&] {
        std::string error;
        const std::string id = ed.session->PasteAsNew(error);
        if (id.empty()) throw HttpError{409, error};
        ed.Publish();
        return ed.session->View(id);
    });
    ed.state.Change([&](Shared& s) { s.active = v.id; });
    Send(res, DocJson(v));
}

const Route kRoutes[] = {
    {Method::Post, R"(/api/doc/([^/]+)/edit/([a-z]{1,16}))", Edit},
    {Method::Post, "/api/pasteasnew", PasteAsNew},
};

}  // namespace

std::span<const Route> EditRoutes() { return kRoutes; }

}  // namespace qw::editor
