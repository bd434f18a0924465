// What the front ends know of each of the plug-in's operations, written once
// for the command line and the editor alike.
//
// The plug-in's descriptor states most of it, and what it states is taken
// from there (core/plugin_host.h's Operation): the menu (wMenu) and its
// title here, the picture (wPicture), whether a dialog comes first (a menu
// text ending in "..."), and whether the operation makes the frames it works
// on and so runs on a document with none (PLUGINFLAG_INSERTS). The rest
// is this file's table, one row per entry, keyed by the entry's help id.
// Nothing here is taken from an operation's name.
//
// What holds for every operation and so is no column: it runs on a single
// frame, on mono and on stereo documents (those that need stereo refuse mono
// in the plug-in's own message box), and on the selection, or on the whole
// document when nothing is selected (CoreDocument::Run, which refuses what
// does not run: RefusalOf in core/frontend.h).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win16/win16.h"

namespace qw {

struct DialogOutcome;

// How an operation's parameter record shows to a person.
enum class RecordShape {
    Fields,    // as its dialog's fields show it
    PerWidth,  // one signed 16-bit value per sample width, 8-bit then 16-bit; a dialog edits its document's
};

struct OperationFacts {
    // Makes the frames it works on (PLUGINFLAG_INSERTS): it runs on a
    // document with no frames, and one that made none did nothing.
    bool inserts = false;
    // Refuses a mono document.
    bool needsStereo = false;
    // Works on both channels whatever the selection's channel.
    bool bothChannels = false;
    // May make the document longer (frames inserted, an echo's tail).
    bool grows = false;
    // May put a sample at full scale that was not (a gain, an offset, a
    // mix): the command line counts what clipped. One that only moves,
    // silences or lowers the samples never clips.
    bool clips = true;
    // The faders of its dialog that hold a level as a percentage of the
    // signal or of full scale: they also take decibels ("-3dB").
    std::vector<std::string> levels;
    RecordShape record = RecordShape::Fields;
};

// The facts of the effect table's entry with this help id and flags; an
// entry that the table does not know has the descriptor's facts alone.
OperationFacts FactsOf(WORD wHelpId, WORD wFlags);

// The title of a menu of the descriptor (PLUGINMENU_PROCESS, ..._EFFECTS).
const char* MenuTitle(WORD wMenu);

// The values of a record that a dialog of an operation with these facts
// collected, when its shape is RecordShape::PerWidth; nothing for another
// shape or a record too short.
struct WidthValues {
    int16_t eight = 0, sixteen = 0;
};
std::optional<WidthValues> RecordWidthValues(const OperationFacts& facts, const DialogOutcome& outcome);

}  // namespace qw
