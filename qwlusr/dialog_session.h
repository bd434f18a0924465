// What the host's preset dialog (PRESETDIALOGBOX) does when an operation's
// handler calls it, as the command line, the tests and later front ends ask
// for it.
//
// Headless, the dialog is worked by requests set before the handler runs:
// a preset to load (built-in or the user's), then fields to set, each as a
// person would (moving a fader until its value text shows the value, typing
// into an edit, ticking a check box, choosing a radio button). The dialog
// then closes with OK, or with Cancel when asked. What happened is in the
// outcome afterwards.
//
// A session can also only look at the dialog (describe: its fields, ranges,
// defaults and presets) or collect the record without running the operation
// (capture: to save it as a user preset). In both the preset dialog answers
// as cancelled, so the handler returns without changing anything.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qwlusr/dialog_fields.h"
#include "qwlusr/presets.h"
#include "win16/win16.h"

namespace qw {

struct DialogRequests {
    std::optional<std::string> preset;                         // a preset's name, loaded first
    std::vector<std::pair<std::string, std::string>> sets;     // FIELD, VALUE in order
    bool cancel = false;                                       // close with Cancel
    // A number outside its field's range is refused (a usage error naming
    // the range), as the command line wants, instead of being left to the
    // dialog's validator to clamp, as a person at the dialog sees it.
    bool strictRanges = false;
    // The dialog's faders that hold a level as a percentage, by field name:
    // they also take a level in decibels ("-3dB"), set to the nearest value
    // they show.
    std::vector<std::string> levels;
};

enum class DialogMode {
    Run,       // apply the requests and close with OK (or Cancel)
    Describe,  // fill a DialogDescription and close with Cancel
    Capture,   // apply the requests, collect the record and close with Cancel
};

struct PresetDescription {
    std::string name;                 // empty for the defaults (row 0)
    bool user = false;                // from the user's store
    std::vector<FieldValue> values;   // the fields as the dialog shows them with this preset
};

// A field that the dialog shows only with a switch set otherwise than it
// opens (a check box ticked, another choice), or a field's other name then.
struct SwitchedField {
    FieldInfo field;        // as the dialog shows it then
    std::string shownWith;  // "Hard clip for maximum speaker thrashing=on"
    std::string replaces;   // the field it is shown in place of, or empty
    bool enables = false;   // a field the dialog has, disabled until then
};

struct DialogDescription {
    std::string title;
    std::string module;
    std::string format;
    std::vector<FieldInfo> fields;           // with the values the dialog opens with
    std::vector<SwitchedField> switched;     // the fields that other switch settings show
    std::vector<PresetDescription> builtIn;  // row 0 first
    std::vector<PresetDescription> user;
};

struct DialogOutcome {
    bool shown = false;      // a preset dialog was called
    bool accepted = false;   // it closed with OK
    std::string error;       // why the requests could not be applied (a usage error), or why the dialog failed
    bool usageError = false; // error is about the requests, not a failure of the dialog
    std::vector<std::string> notes;     // values that the dialog took otherwise than typed
    std::vector<std::string> warnings;  // e.g. skipped lines of the preset file
    std::vector<FieldValue> fields;     // the fields as a dialog shows the collected record
    // The parameter record as collected, with what describes it.
    std::vector<BYTE> record;
    std::string title, module, format;
    std::vector<std::string> builtInNames;  // named built-in presets
    std::optional<DialogDescription> description;  // Describe mode
};

// The requests and mode for the next preset dialog; the dialog consumes
// them (later dialogs run with none, in Run mode).
void SetDialogRequests(DialogRequests requests, DialogMode mode = DialogMode::Run);
// The outcome of the last preset dialog, cleared by SetDialogRequests and
// by taking it.
DialogOutcome TakeDialogOutcome();


}  // namespace qw
