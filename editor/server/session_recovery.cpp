// The session's crash recovery: the work that ended editors left for a
// file, or for a new document, offered until it is recovered or discarded.
#include <algorithm>
#include <chrono>

#include "editor/server/session.h"
#include "editor/server/session_impl.h"

namespace fs = std::filesystem;

namespace qw::editor {

namespace {

// Keeps the unsaved work found on disk as offers that a caller answers by id. The searches hand
// their results to Offer, which files each piece in the session's pending map; Recover and Discard
// look the id up there and throw std::invalid_argument when it is unknown. When RecoverWork or
// DiscardWork fails, the entry stays, so the same id can be tried again.
RecoverableView ViewOf(const std::string& id, const RecoverableWork& w) {
    RecoverableView v;
    v.id = id;
    v.file = w.source;
    v.rate = w.rate;
    v.channels = w.channels;
    v.frames = w.frames;
    v.undo = w.undo;
    // file_clock has an epoch of its own, so the time goes through the system clock before it is
    // cut to whole seconds since 1970.
    v.when = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::file_clock::to_sys(w.when).time_since_epoch())
                 .count();
    return v;
}

}  // namespace

std::vector<RecoverableView> Session::Impl::Offer(std::vector<RecoverableWork> found) {
    std::vector<RecoverableView> out;
    for (RecoverableWork& w : found) {
        // The directory identifies a piece of work: a second search that finds it again gives back
        // the id already handed out.
        auto known = std::find_if(pending.begin(), pending.end(), [&](const auto& p) { return p.second.dir == w.dir; });
        if (known != pending.end()) {
            out.push_back(ViewOf(known->first, known->second));
            continue;
        }
        // The serial only rises, so an answered id is not given to other work later.
        const std::string id = "w" + std::to_string(++workSerial);
        // The view is made first, since the move below takes w's contents.
        out.push_back(ViewOf(id, w));
        pending.emplace(id, std::move(w));
    }
    return out;
}

std::vector<RecoverableView> Session::FindRecoverable(const fs::path& file) {
    return impl_->Offer(FindRecoverableWork(file, impl_->tempRoot));
}

std::vector<RecoverableView> Session::FindUntitled() { return impl_->Offer(FindUntitledWork(impl_->tempRoot)); }

std::vector<RecoverableView> Session::Pending() const {
    std::vector<RecoverableView> out;
    for (const auto& [id, w] : impl_->pending) out.push_back(ViewOf(id, w));
    return out;
}

std::string Session::Recover(const std::string& workId, std::string& error) {
    auto it = impl_->pending.find(workId);
    if (it == impl_->pending.end()) throw std::invalid_argument("no unsaved work " + workId);
    auto doc = RecoverWork(impl_->core, it->second, impl_->DocOptions(), error);
    if (!doc) return "";
    // Copied out because the erase destroys the record that it points to.
    const fs::path file = it->second.source;
    impl_->pending.erase(it);
    const std::string id = impl_->Add(std::move(doc), file, error);
    // What was recovered is not in the user's file yet, so the document starts as unsaved.
    if (!id.empty()) impl_->Get(id).dirty = true;
    return id;
}

bool Session::Discard(const std::string& workId, std::string& error) {
    auto it = impl_->pending.find(workId);
    if (it == impl_->pending.end()) throw std::invalid_argument("no unsaved work " + workId);
    if (!DiscardWork(it->second, error)) return false;
    impl_->pending.erase(it);
    return true;
}

}  // namespace qw::editor
