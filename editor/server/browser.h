// Opening the page in the person's browser.
#pragma once
#include <string>

namespace qw::editor {

// Starts xdg-open on url, its output thrown away; says on standard error
// when it cannot.
void OpenBrowser(const std::string& url);

}  // namespace qw::editor
