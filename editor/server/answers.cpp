/*
 * Turns parts of an HTTP request into checked values and turns results or exceptions into JSON
 * answers. Each reader throws HttpError at the first thing that does not fit, so a handler can use
 * what it gets back without testing it again. Once caught, the exception goes to SendError, which
 * picks the status and answers through Send. Nothing here keeps state between calls.
 */
#include "editor/server/answers.h"

#include <charconv>
#include <stdexcept>

namespace qw::editor {

json Body(const httplib::Request& req) {
    if (req.body.empty()) return json::object();
    // With exceptions off, bad syntax gives a discarded value, so it gets the same 400 as valid
    // JSON of another kind, such as [1].
    json j = json::parse(req.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw HttpError{400, "the request body is not a JSON object"};
    return j;
}

int64_t Int(const json& j, const char* key, int64_t lo, int64_t hi) {
    auto it = j.find(key);
    if (it == j.end()) throw HttpError{400, std::string("missing field ") + key};
    // The parser stores 1.0 and 1e3 as floating point, so both are refused here.
    if (!it->is_number_integer())
        throw HttpError{400, std::string(key) + " must be a whole number from " + std::to_string(lo) + " to " +
                                 std::to_string(hi)};
    // Must come before the signed read: 9223372036854775808 would wrap to a negative number there,
    // and the range test would judge the wrong value.
    if (it->is_number_unsigned() && it->get<uint64_t>() > (uint64_t)INT64_MAX)
        throw HttpError{400, std::string(key) + " is too large"};
    int64_t v = it->get<int64_t>();
    if (v < lo || v > hi)
        throw HttpError{400, std::string(key) + " " + std::to_string(v) + " is outside " + std::to_string(lo) +
                                 " to " + std::to_string(hi)};
    return v;
}

std::string Str(const json& j, const char* key, size_t maxBytes) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) throw HttpError{400, std::string("missing text field ") + key};
    std::string s = it->get<std::string>();
    if (s.size() > maxBytes) throw HttpError{400, std::string(key) + " is too long"};
    return s;
}

bool Flag(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return false;
    if (!it->is_boolean()) throw HttpError{400, std::string(key) + " must be true or false"};
    return it->get<bool>();
}

int64_t QueryInt(const httplib::Request& req, const char* key, int64_t lo, int64_t hi, std::optional<int64_t> def) {
    if (!req.has_param(key)) {
        // The default is returned without the range test, so it may lie outside lo to hi.
        if (def) return *def;
        throw HttpError{400, std::string("missing parameter ") + key};
    }
    const std::string s = req.get_param_value(key);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Stopping early is an error too: "12abc" parses as 12 but leaves p at the "a".
    if (ec != std::errc() || p != s.data() + s.size())
        throw HttpError{400, std::string(key) + " must be a whole number"};
    if (v < lo || v > hi)
        throw HttpError{400, std::string(key) + " " + s + " is outside " + std::to_string(lo) + " to " +
                                 std::to_string(hi)};
    return v;
}

void Send(httplib::Response& res, const json& j, int status) {
    res.status = status;
    // A text that is not UTF-8 is answered with U+FFFD in its place, never
    // with a failure.
    res.set_content(j.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// The order of the handlers matters: the JSON and invalid_argument types derive from
// std::exception and would become 500 below it. An invalid_argument from anywhere in a handler
// answers 404.
void SendError(httplib::Response& res, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& e) {
        // The message is set after extra is copied, so it replaces an "error" key in there.
        json j = e.extra;
        j["error"] = e.message;
        Send(res, j, e.status);
    } catch (const json::exception& e) {
        Send(res, {{"error", std::string("bad request: ") + e.what()}}, 400);
    } catch (const std::invalid_argument& e) {
        Send(res, {{"error", e.what()}}, 404);
    } catch (const std::exception& e) {
        Send(res, {{"error", e.what()}}, 500);
    } catch (...) {
        Send(res, {{"error", "internal error"}}, 500);
    }
}

}  // namespace qw::editor
