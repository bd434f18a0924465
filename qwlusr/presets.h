// The host's store of user presets for the preset dialogs.
//
// One text file, by default $XDG_CONFIG_HOME/qwfx/presets.txt (or
// ~/.config/qwfx/presets.txt), one preset a line:
//     MODULE <tab> TITLE <tab> NAME <tab> VALUES
// MODULE and TITLE are the preset dialog's lpszModule and lpszTitle, NAME the
// user's name for the preset, VALUES the parameter record written with the
// operation's preset format string. Empty lines and lines starting with '#'
// are comments. A line that does not have this form is skipped with a
// warning and kept as it is when the file is written again.
//
// Writes replace the file atomically (a temporary file in the same
// directory, then a rename; a link to the file leads to the file replaced,
// qwlkrn/atomicfile.h) under an advisory lock, so that two programs saving
// at once do not lose each other's presets. The file is read only when it is
// a regular file of at most 16 MiB (a FIFO or a device is refused at once).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "win16/win16.h"

namespace qw {

// A preset format string: conversions %d (signed 16-bit), %u (unsigned
// 16-bit) and %ld (signed 32-bit) for the record's fields in order, and the
// literal text around them.
class PresetFormat {
public:
    enum class Field { S16, U16, S32 };

    // nothing, with a reason, for a format with other conversions, control
    // characters, tabs or no conversion at all.
    static std::optional<PresetFormat> Parse(std::string_view format, std::string& error);

    const std::vector<Field>& Fields() const { return fields_; }
    size_t RecordSize() const;

    // The record as text: the format's literal text with each field in
    // decimal. Two conversions with nothing between them are written with
    // one blank between them, so that the text reads back.
    std::string Write(std::span<const BYTE> record) const;
    // The record back from text written by Write: literal text exactly,
    // numbers in decimal within their field's range, nothing left over.
    std::optional<std::vector<BYTE>> Read(std::string_view text) const;

private:
    std::vector<Field> fields_;
    std::vector<std::string> literals_;  // literals_[i] comes before field i; the last one after them all
};

struct UserPreset {
    std::string module;
    std::string title;
    std::string name;
    std::string values;
};

// Names of presets: not empty, at most 39 bytes (the dialog record's limit
// for a preset name), no control characters or tabs, no characters that
// change the direction of text (U+061C, U+200E-F, U+202A-E, U+2066-9), no
// blanks at either end. False with a reason otherwise.
bool CheckPresetName(std::string_view name, std::string& error);

// The default file of the store; empty with a reason when neither
// XDG_CONFIG_HOME (absolute) nor HOME gives a configuration directory.
std::filesystem::path DefaultPresetFile(std::string& error);

class PresetStore {
public:
    explicit PresetStore(std::filesystem::path file) : file_(std::move(file)) {}
    const std::filesystem::path& File() const { return file_; }

    // Every preset in file order. A missing file is an empty store. Lines
    // that are skipped add a warning "FILE:LINE: reason". False with a
    // reason when the file exists but cannot be read.
    bool Load(std::vector<UserPreset>& presets, std::vector<std::string>& warnings, std::string& error) const;

    // Adds the preset, or replaces the one of the same module, title and
    // name (names compared without regard to case); replaced tells which.
    // Creates the directory when it does not exist yet.
    bool Save(const UserPreset& preset, bool& replaced, std::string& error);
    // Removes a preset; found tells whether there was one.
    bool Delete(std::string_view module, std::string_view title, std::string_view name, bool& found,
                std::string& error);

private:
    struct Line {
        std::string text;                 // as read
        std::optional<UserPreset> preset;  // when the line is a preset
    };
    bool ReadLines(std::vector<Line>& lines, std::vector<std::string>* warnings, std::string& error) const;
    bool WriteLines(const std::vector<Line>& lines, std::string& error) const;
    template <class Change>
    bool Update(Change&& change, std::string& error);

    std::filesystem::path file_;
};

}  // namespace qw
