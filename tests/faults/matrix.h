// The fault matrix: every operation run once with each kind of injected fault
// at every point where it can strike, and what each run showed, gathered
// into the table of docs/reliability.md.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace faultmatrix {

enum class Kind {
    Alloc,       // the n-th GlobalAlloc fails
    OpenFile,    // the n-th OpenFile fails
    Read,        // the n-th _lread fails
    ReadShort,   // the n-th _lread reads half
    Write,       // the n-th _lwrite fails
    WriteShort,  // the n-th _lwrite writes half
    HostRead,    // the n-th read of a host file fails
    HostWrite,   // the n-th write of a host file fails
    HostOpen,    // the n-th open of a host file fails
    HostFull,    // the n-th host write finds the disk full
    HostAlloc,   // the n-th allocation of a sample buffer in a host service fails
    Cap,         // the work directory holds at most n bytes
    Stop,        // the user stops at the n-th progress update
    UndoRefused,       // CHECKUNDOOK answers "abandon"
    SnapshotContinue,  // the snapshot fails; the user goes on without undo
    SnapshotAbandon,   // the snapshot fails; the user abandons
    Count
};

inline const char* KindName(Kind k) {
    static const char* const names[] = {"GlobalAlloc", "OpenFile", "_lread", "_lread short", "_lwrite",
                                        "_lwrite short", "host read", "host write", "host open", "disk full",
                                        "host alloc", "work dir cap", "stop", "undo refused", "snapshot fails, go on",
                                        "snapshot fails, abandon"};
    return names[(int)k];
}

// What one run came to.
enum class Outcome {
    Exact,      // success with exactly the samples of the fault-free run
    Unchanged,  // failure, the document as it was
    Restored,   // failure, Undo brings back the original exactly
    Detected,   // the handler answered success over a failed transfer or a
                // failed host service; the host made it a failure, and Undo
                // brings back the original
    Partial,    // stopped: the design's partial result kept, Undo restores it
    StopClean,  // stopped before any change (or failed on the stop): unchanged
    Count
};

inline const char* OutcomeCode(Outcome o) {
    static const char* const codes[] = {"ok", "U", "R", "H", "P", "S"};
    return codes[(int)o];
}

// One cell of the table: the runs of one operation with one fault kind.
struct Cell {
    int runs = 0;            // runs where the fault struck
    bool notReached = false; // the first point was never reached
    std::map<std::string, int> outcomes;  // "U low-mem" -> runs
};

struct Report {
    std::map<std::string, std::map<int, Cell>> cells;  // row -> kind -> cell
    int totalRuns = 0;

    Cell& At(const std::string& row, Kind k) { return cells[row][(int)k]; }
    static Report& Get() {
        static Report r;
        return r;
    }
};

}  // namespace faultmatrix
