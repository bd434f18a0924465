// The entries of the editor's module (app/editor_module.h).
#include <type_traits>

#include "app/editor_module.h"

extern "C" __attribute__((visibility("default"))) bool QwfxEditorParseSize(const char* text, uint64_t* bytes) {
    std::optional<uint64_t> size = qw::editor::ParseSize(text);
    if (!size) return false;
    *bytes = *size;
    return true;
}

extern "C" __attribute__((visibility("default"))) int QwfxEditorRun(const qw::editor::Options* options) {
    return qw::editor::Run(*options);
}

// The types the program calls them by.
static_assert(std::is_same_v<decltype(QwfxEditorParseSize), qw::editor::ParseSizeEntry>);
static_assert(std::is_same_v<decltype(QwfxEditorRun), qw::editor::RunEntry>);
