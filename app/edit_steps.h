// The editing steps that apply runs beside the plug-in's operations (the
// core's editing, core/editing.h): one table, from which the chain knows
// them and the overview, 'qwfx help STEP', the manual page and the bash
// completion name them.
#pragma once
#include <string_view>
#include <vector>

namespace qw {

struct EditStep {
    const char* name;     // the word in a chain: "insert"
    const char* usage;    // "insert FILE [--at POS]"
    const char* summary;  // one sentence
    const char* example;  // a command that works as written
};

// delete, trim and insert, in the order that the help lists them.
const std::vector<EditStep>& EditSteps();
// The step named word exactly; nullptr when it is none.
const EditStep* FindEditStep(std::string_view word);

}  // namespace qw
