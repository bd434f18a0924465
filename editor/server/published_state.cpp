/*
 * Keeps the editor's state in one Shared behind one mutex and renders it as JSON. Publish, like
 * other writers, goes through Change, which raises the version and wakes the long-polls. Wait
 * sleeps until the version passes the caller's, then builds its answer under the same lock, so the
 * version it reports matches the content. RequireIdle, ViewOf and DirtyNames are short locked
 * reads.
 */
#include "editor/server/published_state.h"

#include "editor/server/names.h"
#include "editor/server/refusal.h"

using json = nlohmann::json;

namespace qw::editor {

namespace {

constexpr size_t kMaxMessages = 100;
constexpr int kMaxWaiting = 8;

// Any number other than 0 and 1 counts as both channels.
const char* ChannelName(int c) { return c == 0 ? "left" : c == 1 ? "right" : "both"; }

}  // namespace

// The label goes through ShownText because nlohmann::json by default throws when it dumps a string
// that is not UTF-8.
json MarkerJson(const MarkerView& m) { return {{"id", std::to_string(m.id)}, {"frame", m.frame}, {"label", ShownText(m.label)}}; }

// overviewRead counts frames on the same scale as length: the reading is complete once the two are
// equal.
json DocJson(const DocView& v) {
    json markers = json::array();
    for (const MarkerView& m : v.markers) markers.push_back(MarkerJson(m));
    json loops = json::array();
    for (const LoopView& l : v.loops) loops.push_back({{"start", l.start}, {"end", l.end}, {"kind", l.kind}});
    json undo = json::array(), redo = json::array();
    for (const auto& t : v.undo) undo.push_back({{"text", ShownText(t)}});
    for (const auto& t : v.redo) redo.push_back({{"text", ShownText(t)}});
    return {{"id", v.id},
            {"name", ShownText(v.name)},
            {"path", ShownText(v.path.string())},
            {"dirty", v.dirty},
            {"rate", v.rate},
            {"channels", v.channels},
            {"bits", v.bits},
            {"length", v.length},
            {"selection", {{"start", v.selStart}, {"end", v.selEnd}, {"channel", ChannelName(v.channel)}}},
            {"cursor", v.cursor},
            {"markers", markers},
            {"loops", loops},
            {"undo", undo},
            {"redo", redo},
            {"peaksVersion", v.peaksVersion},
            {"overviewRead", v.overviewRead}};
}

json RecoverableJson(const RecoverableView& w) {
    return {{"id", w.id},       {"path", w.file.string()}, {"name", w.file.filename().string()},
            {"rate", w.rate},   {"channels", w.channels},  {"frames", w.frames},
            {"undo", w.undo},   {"when", w.when}};
}

// The caller holds mutex_. Wait tests the version under the same mutex, so a change cannot slip in
// between its test and its sleep. All waiters are woken, as each compares with its own version.
void PublishedState::BumpLocked() {
    ++shared_.version;
    changed_.notify_all();
}

// The title comes from busy as it stands at the call: during an "Open" it is "Open", but a caller
// that clears busy first, in the same change, gets "qwfx".
void PublishedState::AddMessage(Shared& s, NoticeKind kind, const std::string& text) {
    // The serial keeps counting when old messages are dropped, so a new message does not take over
    // a dropped one's id.
    json m = {{"id", "m" + std::to_string(++s.messageSerial)},
              {"kind", kind == NoticeKind::Error ? "error" : kind == NoticeKind::Warning ? "warning" : "information"},
              {"title", s.busy.is_null() ? std::string("qwfx") : s.busy.value("operation", "qwfx")},
              {"text", ShownText(text)},
              {"buttons", {"OK"}}};
    s.messages.push_back(std::move(m));
    while (s.messages.size() > kMaxMessages) s.messages.pop_front();
}

void PublishedState::Publish(std::vector<DocView> docs, uint64_t workBytes,
                             const std::function<void(Shared&)>& also) {
    Change([&](Shared& s) {
        // Runs before the documents are replaced, so it still sees the old list. It may already
        // make a new document active, because the check below uses the new list.
        if (also) also(s);
        s.docs = std::move(docs);
        s.workBytes = workBytes;
        if (s.active) {
            bool there = false;
            for (const DocView& v : s.docs) there = there || v.id == *s.active;
            if (!there) s.active.reset();
        }
        // With documents a, b and c, closing the active c makes b active; closing the last one
        // leaves none active.
        if (!s.active && !s.docs.empty()) s.active = s.docs.back().id;
    });
}

// With the state at version 7, since = 6 is answered at once and since = 7 waits; a negative since
// never waits. When the time runs out the full state is returned all the same, with its version
// unchanged.
json PublishedState::Wait(int64_t since, std::chrono::milliseconds wait, const json& fixed) {
    std::unique_lock lock(mutex_);
    // A waiting long-poll holds one of the server's workers: past a few the
    // state is answered at once (the page asks again), so that the workers
    // stay free for the other requests.
    if (since >= 0 && waiting_ < kMaxWaiting) {
        ++waiting_;
        // The wait releases mutex_, so writers and other polls can go on; it is held again when
        // waiting_ is lowered. The cast keeps the value, as since was found to be at least 0.
        changed_.wait_for(lock, wait, [&] { return shared_.version > (uint64_t)since || shared_.quitting; });
        --waiting_;
    }
    json docs = json::array();
    for (const DocView& v : shared_.docs) docs.push_back(DocJson(v));
    json messages = json::array();
    for (const json& m : shared_.messages) messages.push_back(m);
    json recoverable = json::array();
    for (const RecoverableView& w : shared_.recoverable) recoverable.push_back(RecoverableJson(w));
    json out = {{"version", shared_.version},
                {"documents", docs},
                {"active", shared_.active ? json(*shared_.active) : json(nullptr)},
                {"busy", shared_.busy},
                {"dialog", shared_.dialog},
                {"messages", messages},
                {"workBytes", shared_.workBytes},
                {"recoverable", recoverable},
                {"clipboard", shared_.clipboard.frames == 0
                                  ? json(nullptr)
                                  : json{{"frames", shared_.clipboard.frames},
                                         {"rate", shared_.clipboard.rate},
                                         {"channels", shared_.clipboard.channels}}}};
    // Merged last: a key that is also in the state takes its value from fixed.
    out.update(fixed);
    return out;
}

// Returns a copy, which stays usable after the lock is released and the documents are replaced.
DocView PublishedState::ViewOf(const std::string& id) {
    std::lock_guard lock(mutex_);
    for (const DocView& v : shared_.docs)
        if (v.id == id) return v;
    throw HttpError{404, "no document " + id};
}

// Three outcomes: nothing running passes, a reading passes only with whileReading, and any other
// operation is refused either way. The lock ends with the call, so the answer holds for that
// moment only.
void PublishedState::RequireIdle(bool whileReading) {
    std::lock_guard lock(mutex_);
    if (shared_.busy.is_null()) return;
    if (shared_.busy.value("reading", false)) {
        if (whileReading) return;
        // For a document a.wav being read the text is "busy: Reading a.wav is not finished (Cancel
        // closes it)".
        throw HttpError{409, "busy: " + shared_.busy.value("caption", std::string("the waveform")) +
                                 " is not finished (Cancel closes it)"};
    }
    throw HttpError{409, "busy: " + shared_.busy.value("operation", std::string("an operation")) +
                                 " is running (Cancel stops it)"};
}

// The names are returned as the session holds them, not passed through ShownText.
std::vector<std::string> PublishedState::DirtyNames() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> dirty;
    for (const DocView& v : shared_.docs)
        if (v.dirty) dirty.push_back(v.name);
    return dirty;
}

}  // namespace qw::editor
