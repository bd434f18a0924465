/*
 * Binds route tables to the HTTP server and gives handlers their shared way to change a document.
 * Mutate checks for idleness, runs the change through iface.Call, then lets Publish copy the
 * session's documents, clipboard and recoverable work into the shared state. AddRoutes wraps each
 * handler so that whatever it throws goes to SendError.
 */
#include "editor/server/routes.h"

#include "editor/server/answers.h"
#include "editor/server/deadlines.h"

namespace qw::editor {

void EditorContext::Publish(const std::function<void(Shared&)>& also) {
    std::vector<DocView> docs;
    for (const std::string& id : session->Ids()) docs.push_back(session->View(id));
    const ClipboardView clipboard = session->Clipboard();
    std::vector<RecoverableView> recoverable = session->Pending();
    // The session is read before this call; the callback only assigns ready values, and also comes
    // last, so it can override them.
    state.Publish(std::move(docs), session->WorkBytes(), [&](Shared& s) {
        s.clipboard = clipboard;
        s.recoverable = std::move(recoverable);
        if (also) also(s);
    });
}

json EditorContext::Mutate(const std::string& id, const std::function<json()>& f, bool whileReading) {
    state.RequireIdle(whileReading);
    return iface.Call([&] {
        // Checked inside the call, since the document may be closed before it runs. A throw here
        // or in f skips Publish.
        if (!session->Has(id)) throw HttpError{404, "no document " + id};
        json j = f();
        Publish();
        return j;
    });
}

void AddRoutes(httplib::Server& server, EditorContext& ed, std::span<const Route> routes) {
    for (const Route& r : routes) {
        httplib::Server::Handler h = [&ed, fn = r.handler](const httplib::Request& req, httplib::Response& res) {
            RequestDeadlines::Handling();
            try {
                fn(ed, req, res);
            } catch (...) {
                SendError(res, std::current_exception());
            }
        };
        switch (r.method) {
            case Method::Get: server.Get(r.pattern, std::move(h)); break;
            case Method::Post: server.Post(r.pattern, std::move(h)); break;
            case Method::Patch: server.Patch(r.pattern, std::move(h)); break;
            case Method::Delete: server.Delete(r.pattern, std::move(h)); break;
        }
    }
}

std::string DocId(const httplib::Request& req) {
    const std::string id = req.matches[1];
    if (id.size() > 32) throw HttpError{404, "no document " + id};
    return id;
}

}  // namespace qw::editor
