// The editing commands that both front ends share: they work on a
// document's selection (its frames, and on a stereo document its channel)
// and cursor, with one clipboard (core/clipboard.h). Each command that
// changes the document is one undo step with its own name (EditInfo::undo)
// when the document records undo; a command that fails leaves the document
// as it was.
//
// Where the cursor and selection end up:
// - Cut, Delete: the cursor at the start of what went, nothing selected (on
//   one channel of a stereo document the range is silenced instead and
//   stays selected).
// - Paste: the pasted sound is selected, the cursor at its start. Paste
//   inserts at the cursor, or replaces the selection. Sound of one channel
//   (a mono clipboard) pastes into the selected channel of a stereo
//   document, over what is there from the selection's start (or the
//   cursor), the document growing with silence when it reaches past the
//   end. Sound of another rate or channel count is refused, naming both.
// - Trim to Selection: the whole (trimmed) document selected, cursor at 0.
// - Duplicate: the copy (just after the selection) selected, cursor at its
//   start.
// Cue points inside a cut go into the clipboard and come back with a paste
// (with new ids); cue points after an edit point move by the length that
// went in or out. Copy and Cut of one channel hold no cue points.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clipboard.h"
#include "core/frontend.h"
#include "qwlkrn/document.h"

namespace qw {

enum class EditCommand { Cut, Copy, Paste, Delete, Trim, Duplicate };

struct EditInfo {
    EditCommand command;
    const char* name;  // the command line's word
    const char* undo;  // the undo step's name; nullptr: the document does not change
    bool needsSelection;
};
inline constexpr EditInfo kEditCommands[] = {
    {EditCommand::Cut, "cut", "Cut", true},
    {EditCommand::Copy, "copy", nullptr, true},
    {EditCommand::Paste, "paste", "Paste", false},
    {EditCommand::Delete, "delete", "Delete", true},
    {EditCommand::Trim, "trim", "Trim to Selection", true},
    {EditCommand::Duplicate, "duplicate", "Duplicate", true},
};
const EditInfo& InfoOf(EditCommand command);
const EditInfo* FindEditCommand(std::string_view name);

// Runs the command on the document as it is placed; false with error when
// it cannot (nothing selected, an empty clipboard, a format that does not
// match, no room).
bool RunEdit(EditCommand command, Document& doc, Clipboard& clipboard, std::string& error);
// The same on a front end's document, with its checkpoint (core/recovery.h).
bool RunEdit(EditCommand command, CoreDocument& doc, Clipboard& clipboard, std::string& error);

// Inserts the clipboard at frame position (cursor and selection as Paste
// leaves them), as one undo step named undoText.
bool InsertClip(Document& doc, const Clipboard& clipboard, int64_t position, const char* undoText, std::string& error);

// Paste as New: a new document holding the clipboard, without undo history,
// all of it selected.
std::unique_ptr<Document> PasteAsNew(const Clipboard& clipboard, const HostOptions& options, std::string& error);

}  // namespace qw
