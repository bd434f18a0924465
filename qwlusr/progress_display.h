// The progress display behind PROGRESSPREPARE ... PROGRESSUNPREPARE: the
// host's side for the command line and for tests. The display keeps its
// state per progress record, draws a one-line text bar on standard error
// when enabled, carries stop requests to the plug-in, and counts calls made
// out of order.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/sounddoc.h"

namespace qw {

// Stop requests. RequestStop is async-signal-safe (it only sets a flag) and
// is what a SIGINT handler calls. While a stop is requested every
// PROGRESSUPDATEEX answers 0; the request stays until it is cleared.
void RequestStop() noexcept;
bool StopRequested() noexcept;
void ClearStopRequest() noexcept;

// Fault injection for tests: the n-th PROGRESSUPDATEEX from now (1 being the
// next) answers 0, once. 0 disarms.
void ArmStopAtUpdate(DWORD n);
// The same, but the n-th update requests a stop as the user's Ctrl-C does
// (RequestStop), so that every later update answers 0 too (qwfx's test
// switch).
void ArmStopRequestAtUpdate(DWORD n);
// PROGRESSUPDATEEX calls counted since a stop was armed.
DWORD StopArmedUpdates();

// Calls made out of order since the last reset: PROGRESSUPDATEEX or
// PROGRESSEND outside a phase, PROGRESSINITEX or PROGRESSUNPREPARE without
// PROGRESSPREPARE, PROGRESSPREPARE twice.
DWORD ProgressProtocolErrors();

// Forgets every record's state, the error count and an armed stop, and
// erases the bar. For tests and for a host that starts over.
void ResetProgressDisplay();

// The text bar. Off by default; the command line turns it on when standard
// error is a terminal and it is not asked to be quiet.
void EnableProgressDisplay(bool on);
bool ProgressDisplayEnabled();

// Where the bar's characters go (standard error by default); an empty
// writer restores the default. Returns the previous writer.
using ProgressWriter = std::function<void(std::string_view)>;
ProgressWriter SetProgressWriter(ProgressWriter writer);

// The clock that paces redrawing, in milliseconds (a monotonic clock by
// default); an empty clock restores the default. Returns the previous one.
using ProgressClock = std::function<uint64_t()>;
ProgressClock SetProgressClock(ProgressClock clock);

// Least time between two redraws of the bar.
constexpr uint64_t kProgressRedrawMs = 100;

// The bar's text for a phase: "Caption [=====               ]  25%", or the
// caption alone for a phase of 0 steps. With msLeft the estimated time left
// follows: "Caption [=====               ]  25%  0:12 left". A width (the
// terminal's columns) makes the line fit in width - 1 columns, so that it
// never wraps: the bar grows or shrinks (10 to 60 cells), then the caption
// is cut ("..."), then the time left goes; 0 keeps the bar at 20 cells.
std::string FormatProgressLine(std::string_view caption, DWORD dwPosition, DWORD dwTotal,
                               std::optional<uint64_t> msLeft = std::nullopt, size_t width = 0);

// Text put before each phase's caption ("step 2 of 3: "), empty for none.
void SetProgressPrefix(std::string prefix);

// The width that the bar fits, asked at each drawing: by default the
// terminal's columns on standard error (COLUMNS, else 80, when it is not a
// terminal). The display also redraws at once after a SIGWINCH: while it is
// enabled it handles that signal. An empty function restores the default;
// returns the previous one.
using ProgressWidth = std::function<size_t()>;
ProgressWidth SetProgressWidth(ProgressWidth width);

// A time left as the bar shows it: "0:12", "12:05", "1:02:03" (seconds
// rounded up).
std::string FormatTimeLeft(uint64_t ms);

// The time left of a phase estimated from its rate so far, or nothing while
// there is too little to go on: no step done yet, all done, or less than
// kProgressEstimateMs since the phase began.
std::optional<uint64_t> EstimateTimeLeft(uint64_t msElapsed, DWORD dwPosition, DWORD dwTotal);
constexpr uint64_t kProgressEstimateMs = 1000;

// What the display holds for a record, or nothing when it is not prepared.
struct ProgressState {
    bool fInPhase;
    std::string caption;
    DWORD dwTotal;
    DWORD dwPosition;
};
std::optional<ProgressState> GetProgressState(LPPROGRESSINFO prog);

// An observer of the phases, for a front end that shows progress its own
// way: called (on the thread that runs the plug-in) at each PROGRESSINITEX,
// PROGRESSUPDATEEX and PROGRESSEND with the phase's caption, position and
// total. An empty observer removes it; returns the previous one.
enum class ProgressEvent { Init, Update, End };
using ProgressObserver = std::function<void(ProgressEvent, std::string_view caption, DWORD position, DWORD total)>;
ProgressObserver SetProgressObserver(ProgressObserver observer);

}  // namespace qw
