// The resource compiler's core: turns a resource script (.rc), the picture
// source it names and the module-definition file (.def) into the binary
// resource section laid out in win16/resfmt.h, and the export list into a
// linker version script.
//
// Every routine throws SourceError for bad input; its text is
// "FILE:LINE: message" (or "FILE: message" when no line applies).
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qwrc {

class SourceError : public std::runtime_error {
public:
    SourceError(const std::string& file, int line, const std::string& message)
        : std::runtime_error(line > 0 ? file + ":" + std::to_string(line) + ": " + message : file + ": " + message) {}
    explicit SourceError(const std::string& message) : std::runtime_error(message) {}
};

using Bytes = std::vector<uint8_t>;

struct Resource {
    uint16_t type = 0;
    uint16_t id = 0;
    Bytes data;
    std::string origin;  // "FILE:LINE" of the statement that made it, for messages
};

// ---------------------------------------------------------------------------
// Resource scripts.
//
// The accepted language is a small subset of the classic resource-script
// syntax:
//   // and /* */ comments; "#define NAME expression" lines;
//   STRINGTABLE [flags] BEGIN id [,] "text" ... END
//   id BITMAP [flags] "picture source"
//   id VERSIONINFO fixed-info BEGIN BLOCK / VALUE ... END
//   id DIALOG [flags] x, y, cx, cy [STYLE s] [CAPTION "text"] [FONT pt, "face"]
//      BEGIN CONTROL "text", id, "class", style, x, y, cx, cy ... END
// where BEGIN/END may also be written { }, ids and numbers are expressions of
// decimal or 0x numbers (an L suffix makes a 32-bit value), defined names and
// the version constants VOS_*, VFT_*, VFT2_*, VS_FF_*, combined with | & + - ~
// and parentheses. Strings take "" for a quote and the escapes \n \t \r \\ \"
// \'; the script is read as UTF-8 and its strings stored in Windows-1252.
// File names in the script are relative to the script's folder.

// Compiles the script text; name is used in messages, baseDir resolves the
// file names it contains. Every file read is appended to *inputs when given.
std::vector<Resource> CompileScript(std::string_view text, const std::string& name,
                                    const std::filesystem::path& baseDir,
                                    std::vector<std::filesystem::path>* inputs = nullptr);
std::vector<Resource> CompileScriptFile(const std::filesystem::path& path,
                                        std::vector<std::filesystem::path>* inputs = nullptr);

// ---------------------------------------------------------------------------
// Picture sources: character art turned into a packed 4-bit DIB with the
// standard 16-colour palette (see qwlafx/resources/pictures.txt for the format).

Bytes CompilePictures(std::string_view text, const std::string& name);

// The standard 16-colour palette, index order, as {red, green, blue}.
struct Rgb {
    uint8_t r, g, b;
};
extern const Rgb kStandardPalette[16];

// ---------------------------------------------------------------------------
// Module-definition files.

struct Export {
    std::string name;
    int ordinal = 0;  // 0 when none was given; kept for the reader, unused on ELF
};
struct ModuleDef {
    std::string name;         // LIBRARY
    std::string description;  // DESCRIPTION
    std::vector<Export> exports;
};

ModuleDef ParseModuleDef(std::string_view text, const std::string& name);
ModuleDef ParseModuleDefFile(const std::filesystem::path& path);

// RT_MODULEINFO 1: the module name, a NUL, the description, a NUL.
Resource ModuleInfoResource(const ModuleDef& def);
// "{ global: A; B; local: *; };" over the exports, for ld's --version-script.
std::string VersionScript(const ModuleDef& def);

// ---------------------------------------------------------------------------
// The resource section.

// Lays out the section: header, entries sorted by type and id, data each at a
// multiple of 4. Two resources of the same type and id are an error.
Bytes BuildSection(std::vector<Resource> resources);

// Reads a whole file; throws SourceError naming it when it cannot be read.
std::string ReadTextFile(const std::filesystem::path& path);

}  // namespace qwrc
