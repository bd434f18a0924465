#include "editor/server/overview_pass.h"

#include <chrono>
#include <memory>

#include "editor/server/refusal.h"

using json = nlohmann::json;

namespace qw::editor {

namespace {

using Clock = std::chrono::steady_clock;

// A step reads this many frames (a few milliseconds), so that the requests
// queued meanwhile wait no longer than that.
constexpr int64_t kStepFrames = 1 << 20;
// The page is shown the overview as it grows at most this often.
constexpr std::chrono::milliseconds kShowEvery{100};

int Percent(const DocView& v) { return v.length == 0 ? 100 : (int)(v.overviewRead * 100 / v.length); }

json Busy(const DocView& v) {
    return {{"doc", v.id},       {"operation", "Open"}, {"caption", "Reading " + v.name},
            {"percent", Percent(v)}, {"timeLeft", nullptr}, {"reading", true}};
}

struct Pass {
    std::string id;
    Clock::time_point shown = Clock::now();
};

void Step(EditorContext& ed, std::shared_ptr<Pass> pass);

void Queue(EditorContext& ed, std::shared_ptr<Pass> pass) {
    auto job = [&ed, pass] { Step(ed, pass); };
    try {
        if (ed.options.overviewStepDelayForTest > 0)
            ed.iface.PostAfter(std::chrono::milliseconds(ed.options.overviewStepDelayForTest), job);
        else
            ed.iface.Post(job);
    } catch (const HttpError&) {
        // The editor is stopping: the document goes with the session.
    }
}

void Step(EditorContext& ed, std::shared_ptr<Pass> pass) {
    const std::string& id = pass->id;
    if (!ed.session || !ed.session->Has(id)) return;
    const bool ours = ed.state.Read([&](const Shared& s) { return ReadingOf(s, id) || s.busy.is_null(); });
    if (!ours) {
        // A run of another document took the state meanwhile: the reading
        // waits for its end.
        try {
            ed.iface.PostAfter(kShowEvery, [&ed, pass] { Step(ed, pass); });
        } catch (const HttpError&) {
        }
        return;
    }
    std::string error;
    if (!ed.session->ReadOverview(id, kStepFrames, error)) {
        const std::string name = ed.session->View(id).name;
        ed.session->Close(id);
        ed.Publish([&](Shared& s) {
            if (ReadingOf(s, id)) s.busy = nullptr;
            PublishedState::AddMessage(s, NoticeKind::Error, name + " could not be opened: " + error);
        });
        return;
    }
    const DocView v = ed.session->View(id);
    const bool done = v.overviewRead >= v.length;
    if (done || Clock::now() - pass->shown >= kShowEvery) {
        pass->shown = Clock::now();
        ed.Publish([&](Shared& s) {
            // A run of another document that began meanwhile keeps the state.
            if (s.busy.is_null() || ReadingOf(s, id)) s.busy = done ? json(nullptr) : Busy(v);
        });
    }
    if (!done) Queue(ed, pass);
}

}  // namespace

bool ReadingOf(const Shared& s, const std::string& id) {
    return !s.busy.is_null() && s.busy.value("reading", false) && s.busy.value("doc", std::string()) == id;
}

void StartOverviewPass(EditorContext& ed, const std::string& id) {
    const DocView v = ed.session->View(id);
    if (v.overviewRead >= v.length) return;
    ed.state.Change([&](Shared& s) {
        if (s.busy.is_null()) s.busy = Busy(v);
    });
    Queue(ed, std::make_shared<Pass>(Pass{id}));
}

bool CancelOverviewPass(EditorContext& ed, const std::string& id) {
    if (!ed.state.Read([&](const Shared& s) { return ReadingOf(s, id); })) return false;
    if (ed.session->Has(id)) ed.session->Close(id);
    ed.Publish([](Shared& s) { s.busy = nullptr; });
    return true;
}

}  // namespace qw::editor
