// The progress callback of the host's long-running services: mode 0
// announces the units of work (the value), mode 1 reports one more finished
// unit; an answer of 0 asks the service to stop. A null callback is never
// called.
#pragma once
#include "host/sounddoc.h"

namespace qw {

class HostProgress {
public:
    explicit HostProgress(LPPROGRESSPROC cb) : cb_(cb) {}
    // false: the callback asked to stop.
    bool Announce(DWORD units) { return Call(0, units); }
    bool Step() { return Call(1, ++done_); }

private:
    bool Call(WORD mode, DWORD value) {
        if (!cb_) return true;
        return ResolveProc(cb_, "progress callback")(mode, value) != 0;
    }
    LPPROGRESSPROC cb_;
    DWORD done_ = 0;
};

}  // namespace qw
