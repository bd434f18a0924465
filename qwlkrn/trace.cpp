/*
 * Appends service calls to one process-wide list while tracing is on, and keeps the sample
 * services off their untraced short way meanwhile.
 */
#include "qwlkrn/trace.h"

#include "qwlkrn/shortway.h"

#include <utility>

namespace qw {

Trace& Trace::Get() {
    static Trace trace;
    return trace;
}

bool Trace::on_ = false;

void Trace::Enable(bool on) {
    on_ = on;
    // Without this, a remembered block would answer sample calls unrecorded; passing false lets
    // Find remember documents again.
    ShortWay::TakeNone(on);
}

// Enable keeps earlier events, so a fresh recording needs this first.
void Trace::Clear() { events_.clear(); }

void Trace::Add(std::string call, std::vector<int64_t> args, std::string text) {
    if (!on_) return;
    events_.push_back(TraceEvent{std::move(call), std::move(args), std::move(text)});
}

[[gnu::noinline]] void TraceCallSlow(const char* name, std::initializer_list<int64_t> args, std::string_view text) {
    Trace::Get().Add(name, std::vector<int64_t>(args), std::string(text));
}

std::vector<std::string> Trace::Calls() const {
    std::vector<std::string> calls;
    calls.reserve(events_.size());
    for (const TraceEvent& e : events_) calls.push_back(e.call);
    return calls;
}

}  // namespace qw
