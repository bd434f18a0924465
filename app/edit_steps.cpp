/*
 * Builds the table of editing steps at the first call and keeps it for the rest of the run, so the
 * pointers that FindEditStep returns into it stay valid.
 */
#include "app/edit_steps.h"

namespace qw {

const std::vector<EditStep>& EditSteps() {
    static const std::vector<EditStep> steps = {
        {"delete", "delete --select START:END",
         "Removes the selection; the sound after it moves up with its markers, and markers inside it go.",
         "qwfx apply delete in.wav -o out.wav --select 1s:2.5s"},
        {"trim", "trim --select START:END", "Keeps the selection and removes the rest.",
         "qwfx apply trim in.wav -o out.wav --select 10s:40s"},
        {"insert", "insert FILE [--at POS]",
         "Puts FILE's sound in at POS (a position as --cursor takes it; default: the cursor, frame 0 unless "
         "--cursor moves it); FILE has the document's rate and channels.",
         "qwfx apply insert jingle.wav in.wav -o out.wav --at 5s"},
    };
    return steps;
}

// The match is exact and case-sensitive: "trim" is found, "Trim" and "tri" give nullptr, which
// RunHelpCommand takes as its cue to try the plug-in's operations.
const EditStep* FindEditStep(std::string_view word) {
    for (const EditStep& s : EditSteps())
        if (word == s.name) return &s;
    return nullptr;
}

}  // namespace qw
