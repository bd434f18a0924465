// The editor's server (qwfx edit) is a module of its own, qwedit.so, loaded
// only when qwfx edit runs: the HTTP library and what it brings (TLS, its
// start-up work) would otherwise be loaded and started by every run of
// every command. The module exports these two entries, unmangled, for
// qw::editor::ParseSize and qw::editor::Run (editor/server/editor.h); the
// program's definitions of those two load the module and call them.
#pragma once
#include <cstdint>

#include "editor/server/editor.h"

namespace qw::editor {

inline constexpr const char* kModuleFile = "qwedit.so";
inline constexpr const char* kParseSizeEntry = "QwfxEditorParseSize";
inline constexpr const char* kRunEntry = "QwfxEditorRun";

// ParseSize: true and *bytes set when text is a size.
using ParseSizeEntry = bool(const char* text, uint64_t* bytes);
// Run.
using RunEntry = int(const Options* options);

}  // namespace qw::editor
