/*
 * Puts one pre-routing handler in front of all routes, which either answers a request itself with
 * a JSON error or lets the server go on. The checks run in a fixed order and stop at the first
 * that fails: Host, Origin, the body's framing and size, then the token. The token arrives once in
 * the address, is handed to the browser as a cookie, and is afterwards taken from a header or that
 * cookie. The error and exception handlers give the server's other failures the same JSON shape.
 */
#include "editor/server/security.h"

#include <sys/random.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "editor/server/deadlines.h"

using json = nlohmann::json;

namespace qw::editor {

namespace {

// Used both as the library's payload limit and in the Content-Length check; the refusal messages
// spell out 64 KiB by hand and have to follow a change here.
constexpr size_t kMaxBody = 64 * 1024;
// Each read of a request waits at most this long; an idle kept-alive
// connection is closed after kKeepAlive.
constexpr time_t kReadTimeoutSeconds = 2;
constexpr time_t kKeepAliveSeconds = 3;

// The loop has no early exit, so its time does not tell how many leading characters matched. Only
// the length shows, and a token's length is always 64.
bool SameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= (unsigned char)(a[i] ^ b[i]);
    return diff == 0;
}

// With "x=1; t=ab" and the name "t", the first part "x=1" does not match, the second loses its
// leading space and gives "ab". Comparing with the "=" included keeps a longer name that begins
// alike from matching. The first match wins; none gives an empty string.
std::string CookieValue(const std::string& header, const std::string& name) {
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(pos, end - pos);
        size_t a = part.find_first_not_of(' ');
        if (a != std::string::npos) part = part.substr(a);
        if (part.compare(0, name.size() + 1, name + "=") == 0) return part.substr(name.size() + 1);
        pos = end + 1;
    }
    return {};
}

// Handled tells the library that the answer is complete, so a refused request reaches no route.
httplib::Server::HandlerResponse Refuse(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    // A body that was refused unread must not be taken for the next request.
    if (status == 411 || status == 413) res.set_header("Connection", "close");
    res.set_content(json{{"error", message}}.dump(), "application/json");
    return httplib::Server::HandlerResponse::Handled;
}

}  // namespace

std::string RandomToken() {
    unsigned char bytes[32];
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may deliver fewer bytes than asked for, so the loop goes on behind those it
        // has. A failure throws instead of leaving part of the token unset.
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) throw std::runtime_error("no random bytes for the access token");
        got += (size_t)n;
    }
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xA7 becomes "a7". Hex digits need no escaping in an address
        // or a cookie.
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

void InstallLimits(httplib::Server& server) {
    // The port is this editor's alone: no SO_REUSEPORT, which would let a
    // second server listen on it too and take some of its connections.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_payload_max_length(kMaxBody);
    server.set_read_timeout(kReadTimeoutSeconds, 0);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    // No directive allows inline code, so the page's scripts and styles have to come as files from
    // this server. Its fetches fall under default-src and stay on this server too.
    server.set_default_headers({{"Content-Security-Policy",
                                 "default-src 'self'; img-src 'self' data: blob:; media-src 'self' blob:; "
                                 "style-src 'self'; script-src 'self'; object-src 'none'; frame-ancestors 'none'; "
                                 "base-uri 'none'"},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "no-referrer"}});
}

std::string CookieName(int port) { return "qwfx_token_" + std::to_string(port); }

void InstallSecurity(httplib::Server& server, const std::string& token, int port, std::function<void()> firstUse) {
    const std::string cookie = CookieName(port);
    const std::string hostA = "127.0.0.1:" + std::to_string(port), hostB = "localhost:" + std::to_string(port);
    const std::string originA = "http://" + hostA, originB = "http://" + hostB;
    // The handler outlives this call, so it captures copies of the strings and owns firstUse.
    server.set_pre_routing_handler([=, firstUse = std::move(firstUse)](const httplib::Request& req, httplib::Response& res) {
        RequestDeadlines::HeaderComplete();
        // Set before the checks, so that refusals under /api are not cached either.
        if (req.path.rfind("/api/", 0) == 0 || req.path == "/api") res.set_header("Cache-Control", "no-store");
        const std::string host = req.get_header_value("Host");
        if (host != hostA && host != hostB) return Refuse(res, 421, "this server answers only to " + hostA);
        const bool bodied = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
        const bool changes = bodied || req.method == "DELETE";
        // A request without an Origin header, such as one from a command-line client, passes here
        // and still needs the token.
        if (changes && req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            if (origin != originA && origin != originB)
                return Refuse(res, 403, "requests from " + origin + " are refused");
        }
        // The body's size is checked before it is read, whatever its
        // framing: a length the server does not know beforehand (chunks, or
        // the end of the connection) is refused.
        if (req.has_header("Transfer-Encoding") || (bodied && !req.has_header("Content-Length")))
            return Refuse(res, 411, "a request body needs a Content-Length (at most 64 KiB)");
        // The limit of 12 digits keeps stoull from overflowing, and the leading "0" makes an empty
        // value read as 0 instead of throwing. 65536 passes, 65537 is refused.
        if (req.has_header("Content-Length")) {
            const std::string length = req.get_header_value("Content-Length");
            if (length.size() > 12 || length.find_first_not_of("0123456789") != std::string::npos ||
                std::stoull("0" + length) > kMaxBody)
                return Refuse(res, 413, "the request body is too large (at most 64 KiB)");
        }
        // The redirect to / takes the token out of the address bar, and from then on the cookie
        // carries it.
        if (req.method == "GET" && req.path == "/" && req.has_param("token")) {
            if (!SameSecret(req.get_param_value("token"), token)) return Refuse(res, 403, "wrong access token");
            res.status = 303;
            res.set_header("Set-Cookie", cookie + "=" + token + "; HttpOnly; SameSite=Strict; Path=/");
            // Runs at each visit with the right token, not just the first, so the callback must
            // bear being called again.
            if (firstUse) firstUse();
            res.set_header("Location", "/");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The header goes before the cookie: a wrong header is refused even when the cookie is
        // right.
        std::string given = req.get_header_value("X-Qwfx-Token");
        if (given.empty()) given = CookieValue(req.get_header_value("Cookie"), cookie);
        if (given.empty()) return Refuse(res, 401, "no access token: open the address that qwfx edit printed");
        if (!SameSecret(given, token)) return Refuse(res, 403, "wrong access token");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // A body that is already there came from a route or from Refuse and says more than the
        // texts below.
        if (!res.body.empty()) return;
        std::string message = res.status == 404   ? "no such route"
                              : res.status == 413 ? "the request body is too large (at most 64 KiB)"
                              : res.status == 405 ? "method not allowed"
                                                  : "request refused (HTTP " + std::to_string(res.status) + ")";
        res.set_content(json{{"error", message}}.dump(), "application/json");
    });
    // The client learns only that something failed; the exception's text stays out of the answer.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(json{{"error", "internal error"}}.dump(), "application/json");
    });
}

}  // namespace qw::editor
