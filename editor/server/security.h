// The HTTP security layer: the access token and its cookie, the Host and
// Origin checks, the limits of a request and the headers every answer
// carries (a strict content security policy among them).
#pragma once
#include <httplib.h>

#include <string>

namespace qw::editor {

// A fresh access token: 32 random bytes in hex.
std::string RandomToken();

// Sets the server's limits and default headers, and refuses, before any
// route, a request to another host name, a change from another origin and
// one without the token (header X-Qwfx-Token or the cookie). GET /?token=
// with the right token sets the cookie and sends the browser on to /.
void InstallSecurity(httplib::Server& server, const std::string& token, int port);

// The limits that hold before the server listens (the body's size).
void InstallLimits(httplib::Server& server);

}  // namespace qw::editor
