// The state the page shows, published by the interface thread and read by
// the HTTP threads: the documents, the running operation, the open dialog,
// the messages. Every change raises its version; a long-poll of
// /api/state waits for a version newer than the one the page has.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "editor/server/session.h"

namespace qw::editor {

struct Shared {
    uint64_t version = 1;
    std::vector<DocView> docs;
    std::optional<std::string> active;
    nlohmann::json busy;    // null when nothing runs
    nlohmann::json dialog;  // the open parameter dialog, null when none
    std::deque<nlohmann::json> messages;
    uint64_t workBytes = 0;
    ClipboardView clipboard;  // shared by every document and tab
    std::vector<RecoverableView> recoverable;  // unsaved work offered to Recover or Discard
    unsigned messageSerial = 0;
    bool quitting = false;
};

class PublishedState {
public:
    // Runs f on the state under its lock, then raises the version and wakes
    // the long-polls.
    template <class F>
    auto Change(F&& f) {
        std::lock_guard lock(mutex_);
        if constexpr (std::is_void_v<decltype(f(shared_))>) {
            f(shared_);
            BumpLocked();
        } else {
            auto r = f(shared_);
            BumpLocked();
            return r;
        }
    }
    // Runs f on the state under its lock; raises the version when f says
    // it changed something.
    template <class F>
    void ChangeIf(F&& f) {
        std::lock_guard lock(mutex_);
        if (f(shared_)) BumpLocked();
    }
    // Runs f on the state under its lock.
    template <class F>
    auto Read(F&& f) {
        std::lock_guard lock(mutex_);
        return f(static_cast<const Shared&>(shared_));
    }

    // Within Change: a message for the page, the oldest going past 100.
    static void AddMessage(Shared& s, NoticeKind kind, const std::string& text);
    // The documents as the session has them now, the active one kept while
    // it is open (else the newest); also runs under the same lock, so that
    // the page sees both at once.
    void Publish(std::vector<DocView> docs, uint64_t workBytes, const std::function<void(Shared&)>& also);
    // The state's JSON; since >= 0 waits up to `wait` for a newer version
    // (or the editor quitting) first, unless 8 long-polls wait already.
    nlohmann::json Wait(int64_t since, std::chrono::milliseconds wait, const nlohmann::json& fixed);

    DocView ViewOf(const std::string& id);
    // Refuses (409) while an operation runs; whileReading: unless what
    // runs is the reading of an opened document's overview.
    void RequireIdle(bool whileReading = false);
    std::vector<std::string> DirtyNames();

private:
    void BumpLocked();

    std::mutex mutex_;
    std::condition_variable changed_;
    Shared shared_;
    int waiting_ = 0;  // long-polls waiting now
};

// A document's JSON as the page reads it.
nlohmann::json DocJson(const DocView& v);
nlohmann::json MarkerJson(const MarkerView& m);
nlohmann::json RecoverableJson(const RecoverableView& w);

}  // namespace qw::editor
