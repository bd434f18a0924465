// Tracing of host services: when enabled (by tests), every service that the
// plug-in calls is recorded with its arguments, in order.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qw {

struct TraceEvent {
    std::string call;               // the service's name, e.g. "CHECKUNDOOK"
    std::vector<int64_t> args;      // its numeric arguments, in order
    std::string text;               // its text argument (caption, undo text, message), if any
};

class Trace {
public:
    static Trace& Get();
    // Whether the trace records anything, without finding it first.
    static bool On() { return on_; }
    void Enable(bool on);
    void Clear();
    void Add(std::string call, std::vector<int64_t> args = {}, std::string text = {});
    const std::vector<TraceEvent>& Events() const { return events_; }
    // The names of the recorded calls, in order.
    std::vector<std::string> Calls() const;

private:
    static bool on_;
    std::vector<TraceEvent> events_;
};

// Records one call of a host service: its name, its numeric arguments in
// order and its text. Builds nothing unless tracing is on (an event's vector
// costs an allocation); every exported service traces through this.
void TraceCallSlow(const char* name, std::initializer_list<int64_t> args, std::string_view text);
inline void TraceCall(const char* name, std::initializer_list<int64_t> args, std::string_view text = {}) {
    if (Trace::On()) [[unlikely]]
        TraceCallSlow(name, args, text);
}

}  // namespace qw
