// Tracing of host services: when enabled (by tests), every service that the
// plug-in calls is recorded with its arguments, in order.
#pragma once
#include <cstdint>
#include <string>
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
    bool Enabled() const { return on_; }
    void Clear();
    void Add(std::string call, std::vector<int64_t> args = {}, std::string text = {});
    const std::vector<TraceEvent>& Events() const { return events_; }
    // The names of the recorded calls, in order.
    std::vector<std::string> Calls() const;

private:
    static bool on_;
    std::vector<TraceEvent> events_;
};

}  // namespace qw
