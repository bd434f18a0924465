// The server's requests and answers: reading a request's JSON body and
// parameters (refusing what does not fit with HttpError), and the one
// mapping from what a handler throws to the HTTP answer the page gets.
#pragma once
#include <httplib.h>

#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "editor/server/refusal.h"

namespace qw::editor {

using json = nlohmann::json;

// The body as a JSON object (empty: an empty object).
json Body(const httplib::Request& req);
// A whole number field in [lo, hi].
int64_t Int(const json& j, const char* key, int64_t lo, int64_t hi);
// A text field of at most maxBytes.
std::string Str(const json& j, const char* key, size_t maxBytes = 4096);
// A true/false field; absent or null: false.
bool Flag(const json& j, const char* key);
// A whole number query parameter in [lo, hi]; def when absent (none: refused).
int64_t QueryInt(const httplib::Request& req, const char* key, int64_t lo, int64_t hi, std::optional<int64_t> def);

// A JSON answer.
void Send(httplib::Response& res, const json& j, int status = 200);
// The answer to a handler's exception: an HttpError with its status, a
// malformed JSON field 400, an unknown document 404, anything else 500.
void SendError(httplib::Response& res, std::exception_ptr error);

}  // namespace qw::editor
