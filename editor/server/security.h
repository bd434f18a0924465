// The HTTP security layer: the access token and its cookie, the Host and
// Origin checks, the limits of a request and the headers every answer
// carries (a strict content security policy among them).
#pragma once
#include <httplib.h>

#include <functional>
#include <string>

namespace qw::editor {

// A fresh access token: 32 random bytes in hex.
std::string RandomToken();

// Sets the server's limits and default headers, and refuses, before any
// route, a request to another host name, a change from another origin and
// one without the token (header X-Qwfx-Token or the cookie). GET /?token=
// with the right token sets the cookie and sends the browser on to /, and
// calls firstUse. The cookie's name carries the port (CookieName): cookies
// are not bound to a port, and another server on 127.0.0.1 must not get
// this one's. A body of unknown length (chunked) or over 64 KiB is refused
// before it is read.
void InstallSecurity(httplib::Server& server, const std::string& token, int port, std::function<void()> firstUse);

// The name of the cookie of the editor on port.
std::string CookieName(int port);

// What holds before the server listens: the port taken exclusively, the
// body's size, the reads' deadline, the idle connections' time.
void InstallLimits(httplib::Server& server);

}  // namespace qw::editor
