// A request the editor refuses: the HTTP status and the message the page
// shows, with any further fields of the answer. Thrown by the session and
// the server alike; answers.cpp turns it into the answer.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace qw::editor {

struct HttpError {
    int status;
    std::string message;
    nlohmann::json extra = nlohmann::json::object();
};

}  // namespace qw::editor
