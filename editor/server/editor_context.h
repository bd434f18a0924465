// What the routes of one editor share: its options and root, the interface
// thread, the session and its dialogs (made, used and destroyed on the
// interface thread), the published state and the plug-in's menus.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "editor/server/editor.h"
#include "editor/server/interface_thread.h"
#include "editor/server/published_state.h"
#include "editor/server/session.h"
#include "editor/server/session_dialog.h"

namespace qw::editor {

struct EditorContext {
    Options options;
    std::filesystem::path root;
    int port = 0;  // the one the server listens on
    InterfaceThread iface;
    std::unique_ptr<Session> session;
    std::unique_ptr<DialogHost> dialogs;
    PublishedState state;
    nlohmann::json plugin;                                  // the menus, /api/plugin
    std::map<std::pair<int, int>, std::string> pictures;    // (picture, scale) -> PNG
    std::function<void()> quit;                             // File > Quit

    // On the interface thread: copies the documents' state for the page;
    // also runs under the state's lock.
    void Publish(const std::function<void(Shared&)>& also = {});
    // A change of one document on the interface thread (refused while an
    // operation runs, unless whileReading and what runs is the reading of
    // an opened document's overview, or when the document is not open),
    // then the state.
    nlohmann::json Mutate(const std::string& id, const std::function<nlohmann::json()>& f, bool whileReading = false);
};

}  // namespace qw::editor
