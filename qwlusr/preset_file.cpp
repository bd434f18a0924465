// The user presets' file, and a captured record saved to it.
#include "qwlusr/preset_file.h"

#include <utility>

#include "base/text.h"
#include "qwlusr/dialog_session.h"
#include "qwlusr/presets.h"

namespace fs = std::filesystem;

namespace qw {

namespace {

// A function-local static is built at its first use, so a call made while other files' statics are
// still being set up finds a constructed path. An empty path means that no file was set.
fs::path& StoreFile() {
    static fs::path file;
    return file;
}

}  // namespace

void SetPresetStoreFile(fs::path file) { StoreFile() = std::move(file); }

fs::path PresetStoreFile(std::string& error) {
    if (!StoreFile().empty()) return StoreFile();
    return DefaultPresetFile(error);
}

// The checks run from the name to the format to the file, and the store is opened only after all
// of them pass. Until then replaced stays false.
bool SaveCapturedPreset(const DialogOutcome& captured, const std::string& name, bool& replaced, std::string& error) {
    replaced = false;
    if (!CheckPresetName(name, error)) return false;
    for (const std::string& b : captured.builtInNames) {
        if (EqualsNoCase(b, name)) {
            error = "'" + b + "' is a built-in preset of " + captured.title + "; choose another name";
            return false;
        }
    }
    auto format = PresetFormat::Parse(captured.format, error);
    if (!format) return false;
    // The format turns the record into stored values, so both must have the same length: a format
    // of 12 bytes for a 14-byte record is refused here.
    if (format->RecordSize() != captured.record.size()) {
        error = "the preset format '" + captured.format + "' of " + captured.title + " does not describe its " +
                std::to_string(captured.record.size()) + "-byte record";
        return false;
    }
    fs::path file = PresetStoreFile(error);
    if (file.empty()) return false;
    PresetStore store(file);
    return store.Save({captured.module, captured.title, name, format->Write(captured.record)}, replaced, error);
}

}  // namespace qw
