// The page's API as tables of routes, one table per group. A handler is a
// plain function of the editor and the request; what it throws becomes the
// answer through SendError (answers.h).
#pragma once
#include <httplib.h>

#include <span>
#include <string>
#include <vector>

#include "editor/server/editor_context.h"

namespace qw::editor {

enum class Method { Get, Post, Patch, Delete };

using Handler = void (*)(EditorContext&, const httplib::Request&, httplib::Response&);

struct Route {
    Method method;
    const char* pattern;  // a regular expression over the path
    Handler handler;
};

// Registers the routes with the server, each answering its errors.
void AddRoutes(httplib::Server& server, EditorContext& ed, std::span<const Route> routes);

// The groups. Documents: state, open, close, selection, history, saving,
// messages, quit; editing: the Edit menu's commands and Paste as New;
// transport: waveform and audio; operations: runs, cancel
// and the parameter dialogs; markers; files: the root's audio files, the
// pictures and the page's own files (last: their pattern takes any path).
std::span<const Route> DocumentRoutes();
std::span<const Route> EditRoutes();
std::span<const Route> TransportRoutes();
std::span<const Route> OperationRoutes();
std::span<const Route> MarkerRoutes();
std::span<const Route> FileRoutes();

// The plug-in's menus for /api/plugin.
nlohmann::json PluginMenus(const std::string& name, const std::vector<OperationView>& operations);

// The document id of the route's first group (refused when too long).
std::string DocId(const httplib::Request& req);

}  // namespace qw::editor
