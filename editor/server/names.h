// Names as the page shows them. A file name is bytes: one that is not UTF-8
// (from an old disk) is shown decoded as Windows-1252, and kept byte for
// byte on disk. Control characters and the bidirectional controls, which
// would make the page show something other than the text, are shown
// escaped (\u202E). Every text of the state goes through ShownText, so that
// no name can make the state fail.
#pragma once
#include <string>
#include <string_view>

namespace qw::editor {

// text as UTF-8 with its controls escaped.
std::string ShownText(std::string_view text);

// Whether text is well-formed UTF-8.
bool IsUtf8(std::string_view text);

}  // namespace qw::editor
