// The operations' routes: the plug-in's menus, running an operation (on the
// interface thread, its progress in the state), Cancel, and the parameter
// dialog an operation's handler opens.
#include <thread>

#include "editor/server/answers.h"
#include "editor/server/overview_pass.h"
#include "editor/server/routes.h"

namespace qw::editor {

json PluginMenus(const std::string& name, const std::vector<OperationView>& operations) {
    json items = json::array(), menus = json::array();
    std::map<int, json> byMenu;
    std::map<int, std::string> titles;
    for (const OperationView& op : operations) {
        json item = {{"index", op.index},         {"text", op.menuText},         {"sub", op.subText},
                     {"label", op.label},         {"name", op.name},             {"description", op.description},
                     {"picture", op.picture},     {"dialog", op.dialog},         {"stereoOnly", op.needsStereo},
                     {"runsEmpty", op.runsEmpty}, {"built", op.built}};
        items.push_back(item);
        byMenu[op.menu].push_back(item);
        titles[op.menu] = op.menuTitle;
    }
    for (auto& [id, list] : byMenu) menus.push_back({{"id", id}, {"title", titles[id]}, {"items", list}});
    return {{"name", name}, {"menus", menus}, {"items", items}};
}

namespace {

using httplib::Request;
using httplib::Response;

// The run's progress into the state. With Options::holdRunsForTest the
// first update waits until a stop is asked for (at most two minutes), so
// that a test sees the run in progress.
void ShowProgress(EditorContext& ed, bool& hold, const RunProgress& p) {
    if (hold && p.event == RunProgress::Update) {
        ed.state.Change([](Shared& s) { s.busy["held"] = true; });
        for (int i = 0; i < 12000 && !RunStopRequested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        hold = false;
    }
    ed.state.ChangeIf([&](Shared& s) {
        if (s.busy.is_null()) return false;
        json next = s.busy;
        next["caption"] = p.caption;
        next["percent"] = p.percent;
        next["timeLeft"] = p.timeLeft ? json(*p.timeLeft) : json(nullptr);
        if (next == s.busy) return false;
        s.busy = std::move(next);
        return true;
    });
}

// On the interface thread: the run itself, then its outcome into the state.
void RunJob(EditorContext& ed, const std::string& id, int index, const std::string& label) {
    bool hold = ed.options.holdRunsForTest;
    RunOutcome out;
    try {
        ed.dialogs->SetOperation(id, label, index);
        out = ed.session->Run(id, index, [&](const RunProgress& p) { ShowProgress(ed, hold, p); });
        // A dialog closed with Cancel is no failure: nothing ran.
        if (out.kind == RunOutcome::Failed && ed.dialogs->Cancelled() && !RunStopRequested()) out = {};
    } catch (const std::exception& e) {
        out = {RunOutcome::Failed, label + " could not run: " + e.what()};
    }
    std::vector<std::string> notices = ed.session->EnforceUndoLimit();
    ed.Publish([&](Shared& s) {
        if (out.kind == RunOutcome::Stopped) PublishedState::AddMessage(s, NoticeKind::Information, out.text);
        if (out.kind == RunOutcome::Failed) PublishedState::AddMessage(s, NoticeKind::Error, out.text);
        for (const std::string& n : notices) PublishedState::AddMessage(s, NoticeKind::Information, n);
        s.busy = nullptr;
    });
}

void RunOperation(EditorContext& ed, const Request& req, Response& res) {
    const std::string id = DocId(req);
    const int64_t index = Int(Body(req), "index", 0, 1000);
    const auto& ops = ed.plugin["items"];
    if (index >= (int64_t)ops.size()) throw HttpError{400, "no operation " + std::to_string(index)};
    const json& op = ops[(size_t)index];
    if (!op["built"].get<bool>()) throw HttpError{409, op["label"].get<std::string>() + " has no handler"};
    ed.state.ViewOf(id);
    const std::string label = op["label"].get<std::string>();
    ed.state.RequireIdle();
    ed.state.Change([&](Shared& s) {
        if (!s.busy.is_null()) throw HttpError{409, "busy: another operation is running"};
        s.busy = {{"doc", id}, {"operation", label}, {"caption", label}, {"percent", 0}, {"timeLeft", nullptr}};
    });
    try {
        ed.iface.Post([&ed, id, index, label] { RunJob(ed, id, (int)index, label); });
    } catch (...) {
        ed.state.Change([](Shared& s) { s.busy = nullptr; });
        throw;
    }
    Send(res, {{"started", index}}, 202);
}

void Cancel(EditorContext& ed, const Request&, Response& res) {
    const std::string reading = ed.state.Read([](const Shared& s) {
        if (s.busy.is_null()) throw HttpError{409, "nothing is running"};
        if (s.busy.value("reading", false)) return s.busy.value("doc", std::string());
        RequestRunStop();
        return std::string();
    });
    // The reading of an opened document's overview: Cancel closes it.
    if (!reading.empty()) ed.iface.Call([&] { return CancelOverviewPass(ed, reading); });
    Send(res, {{"stopping", true}});
}

// A dialog request on the interface thread: the body (none for GET) to the
// dialog, its answer to the page.
template <json (*F)(DialogHost&, const json&)>
void OnDialog(EditorContext& ed, const Request& req, Response& res) {
    const json body = req.method == "GET" ? json::object() : Body(req);
    Send(res, ed.iface.Call([&] { return F(*ed.dialogs, body); }));
}

std::string PresetName(const json& body) {
    auto it = body.find("name");
    if (it == body.end() || !it->is_string()) throw HttpError{400, "missing text field name"};
    std::string n = it->get<std::string>();
    if (n.size() > 255) throw HttpError{400, "the name is too long"};
    return n;
}

json Describe(DialogHost& d, const json&) { return d.Describe(); }
json Controls(DialogHost& d, const json&) { return d.Controls(); }
json Act(DialogHost& d, const json& b) { return d.Act(b); }
json SavePreset(DialogHost& d, const json& b) { return d.SavePreset(PresetName(b)); }
json DeletePreset(DialogHost& d, const json& b) { return d.DeletePreset(PresetName(b)); }
json Preview(DialogHost& d, const json&) { return d.Preview(); }
json CloseDialog(DialogHost& d, const json& b) {
    auto it = b.find("ok");
    if (it == b.end() || !it->is_boolean()) throw HttpError{400, "ok must be true or false"};
    d.Close(it->get<bool>());
    return {{"closed", true}, {"ok", it->get<bool>()}};
}

// ?after=N: the first preview newer than N, waited for (a live preview's
// sound is asked for with the change that makes it, so that the audio
// element gets ready while the preview is made).
void PreviewWav(EditorContext& ed, const Request& req, Response& res) {
    constexpr std::chrono::seconds kWait{3};
    const int64_t after = QueryInt(req, "after", 0, INT64_MAX, 0);
    uint64_t serial = 0;
    std::string wav = ed.dialogs->PreviewWav(serial, (uint64_t)after, req.has_param("after") ? kWait : std::chrono::seconds{0});
    if (wav.empty()) throw HttpError{404, "no preview yet"};
    res.set_header("X-Qwfx-Preview", std::to_string(serial));
    res.set_content(std::move(wav), "audio/wav");
}

const Route kRoutes[] = {
    {Method::Post, R"(/api/doc/([^/]+)/run)", RunOperation},
    {Method::Post, "/api/cancel", Cancel},
    {Method::Get, "/api/dialog", OnDialog<Describe>},
    {Method::Get, "/api/dialog/controls", OnDialog<Controls>},
    {Method::Post, "/api/dialog/action", OnDialog<Act>},
    {Method::Post, "/api/dialog/presets", OnDialog<SavePreset>},
    {Method::Post, "/api/dialog/presets/delete", OnDialog<DeletePreset>},
    {Method::Post, "/api/dialog/preview", OnDialog<Preview>},
    {Method::Post, "/api/dialog/close", OnDialog<CloseDialog>},
    {Method::Get, "/api/dialog/preview.wav", PreviewWav},
};

}  // namespace

std::span<const Route> OperationRoutes() { return kRoutes; }

}  // namespace qw::editor
