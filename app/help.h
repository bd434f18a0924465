// qwfx help: the text that explains each operation, and the manual page and
// bash completion script made from the same text.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/edit_steps.h"
#include "core/frontend.h"
#include "qwlusr/dialog_fields.h"

namespace qw {

// What the help says about one operation: the plug-in's own description,
// its dialog's fields and built-in presets, and two example commands.
struct OperationHelp {
    std::string name;         // "fade-in"
    std::string menuLabel;    // "Fade In"
    std::string description;  // from the plug-in's string table
    bool hasHandler = false;
    bool hasDialog = false;
    std::string dialogTitle;
    std::vector<FieldInfo> fields;      // with the values the dialog opens with
    std::vector<SwitchedField> switched;  // fields that a switch shows, renames or enables
    std::string defaults;               // what a run with no --preset or --set does
    std::vector<std::string> presets;   // the named built-in presets
    std::vector<std::string> examples;  // two command lines, each of whose options changes the result
};

// Collects the help of every operation, showing each dialog on a small
// 16-bit stereo document. False with a reason when a dialog fails.
bool CollectHelp(const Core& core, std::vector<OperationHelp>& help, std::string& error);

// apply's options in its synopsis line (app/options.h): "-o OUTPUT
// [--select START:END] ... [-q]", the options with a value first.
std::string ApplySynopsisOptions();

// How positions are written, against the notation that SoX users bring
// with them: one paragraph, for apply --help and the manual page.
const char* PositionNotationNote();

// "qwfx help": the commands and operations. "qwfx help OPERATION": one
// operation in full.
void WriteOverview(std::ostream& out, const std::vector<Command>& commands, const std::vector<OperationHelp>& help);
void WriteOperationHelp(std::ostream& out, const OperationHelp& op);
// "qwfx help STEP" for an editing step.
void WriteEditStepHelp(std::ostream& out, const EditStep& step);

// The manual page qwfx(1) in roff (man macros) and the bash completion
// script, from the same text.
void WriteManPage(std::ostream& out, const std::vector<Command>& commands, const std::vector<OperationHelp>& help,
                  const std::string& version);
void WriteBashCompletion(std::ostream& out, const std::vector<Command>& commands,
                         const std::vector<OperationHelp>& help);

}  // namespace qw
