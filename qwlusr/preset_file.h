// The file of the user presets that the dialogs use, and saving a record
// that a dialog collected (qwlusr/dialog_session.h's Capture) to it.
#pragma once
#include <filesystem>
#include <string>

namespace qw {

struct DialogOutcome;

// The user preset store that the dialog uses (the default file when never
// set; an empty path goes back to it).
void SetPresetStoreFile(std::filesystem::path file);
// The store's file, or empty with a reason.
std::filesystem::path PresetStoreFile(std::string& error);

// Saves a captured record as user preset name, refusing the names of the
// operation's built-in presets.
bool SaveCapturedPreset(const DialogOutcome& captured, const std::string& name, bool& replaced,
                        std::string& error);

}  // namespace qw
