// Reading a document's waveform overview after it has opened: the open is
// answered once the first frames are read, and the rest is read in steps
// on the interface thread, between the other jobs, so that the server stays
// responsive and the page draws the overview as it comes. While it reads,
// the state is busy with the reading ("reading": true, its percent): the
// commands that wait for a run wait for it too, the selection and cursor
// do not; Cancel or Close ends it and closes the document.
#pragma once
#include <string>

#include "editor/server/editor_context.h"

namespace qw::editor {

// On the interface thread, just after the document opened: when its
// overview is not read yet, marks the state busy with the reading and
// queues its steps.
void StartOverviewPass(EditorContext& ed, const std::string& id);

// Within the state's lock: whether busy is the reading of document id.
bool ReadingOf(const Shared& s, const std::string& id);

// On the interface thread: ends the reading of document id and closes it
// (nothing of it stays; its file was never changed). False when it is not
// being read.
bool CancelOverviewPass(EditorContext& ed, const std::string& id);

}  // namespace qw::editor
