// Fault injection in the host's own file transfers and buffers, for tests:
// the n-th read, write or open of a working data, snapshot or output file
// made by the host (not by the plug-in, whose calls go through the
// platform's OpenFile, _lread and _lwrite) fails as the disk would fail it,
// and the n-th allocation of a sample buffer inside the host's services
// (a block of the sample buffer, a bulk pass's unit or value table, a
// snapshot's or an insertion's unit) throws std::bad_alloc, as the heap
// would. Counting starts when the fault is armed; 1 is the next call.
// Switched from test code only (and from qwfx's test switch, see
// app/testfaults.h).
#pragma once
#include <cstdint>

namespace qw::testhooks {

enum class HostFault {
    Read,   // a read fails with EIO
    Write,  // a write fails with EIO
    Full,   // a write fails with ENOSPC
    Open,   // opening or creating a file fails with EIO
    Alloc,  // a sample buffer's allocation throws std::bad_alloc
    Count
};

// sticky: the n-th call fails and every call after it, as on a heap that
// stays exhausted (the calls go on being counted).
void ArmHostFault(HostFault kind, uint64_t n, bool sticky = false);
void DisarmHostFaults();
// Calls of the kind since it was armed.
uint64_t HostFaultCalls(HostFault kind);
// The transfers call this; true (once, with errno set) for the call that must
// fail.
bool HostFaultStrikes(HostFault kind);
// The host's sample buffers call this just before they allocate: throws
// std::bad_alloc for the allocation that must fail.
void HostAllocation();

// Sends every sample of a file read or written through libsndfile's own
// conversions (sf_readf_short, sf_writef_short) instead of the host's
// (qwlkrn/pcm.h), so that tests can compare the two.
void UseSndfileConversions(bool on);
bool SndfileConversions();

// A move of frames inside the working data by this many bytes or more
// (1 MiB; 0 sets that back) goes by the kernel's copy and, under a journal,
// is kept as a note of the move (qwlkrn/journal.h) instead of a copy made
// first: tests lower it to take that way with small documents.
void SetLongMoveBytes(int64_t bytes);
int64_t LongMoveBytes();

}  // namespace qw::testhooks
