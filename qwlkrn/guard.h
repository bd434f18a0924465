// The guard of every service the host exports to the plug-in (the kernel's
// and the user library's): nothing is thrown across it, and whatever it
// catches is a failure of the handler call in progress, counted here the way
// the platform counts its failed transfers. PluginModule::Run makes a
// handler's success over such a failure a failure, so that the result is
// not kept.
//
// After the first failure, until the host ends the handler call
// (ResetServiceFailing), the per-sample services answer failure at once:
// a handler that walks every sample and ignores their results would
// otherwise try the failing allocation again for each sample.
#pragma once
#include <cstdint>

namespace qw {

// From inside a catch block: records the exception being handled as the
// failure of service (shown once per handler call as an error message).
void RecordServiceFailure(const char* service) noexcept;

// Failures recorded since the program started.
uint64_t ServiceFailures() noexcept;
// Whether a failure was recorded since the last ResetServiceFailing.
bool ServiceFailing() noexcept;
// The host calls this before and after each handler call.
void ResetServiceFailing() noexcept;

// The boundary of an exported service, written once: runs f; on an
// exception records it and answers failure. A service's body is then
//     return GuardService<SHORT>("NAME", failure, [&] {
//         TraceCall("NAME", {args...});
//         ...
//     });
template <class R, class F>
R GuardService(const char* service, R failure, F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        RecordServiceFailure(service);
        return failure;
    }
}

// The same, and after recording a failure calls onFailure (which must not
// throw: what it throws is dropped) before answering failure.
template <class R, class F, class G>
R GuardService(const char* service, R failure, F&& f, G&& onFailure) noexcept {
    try {
        return f();
    } catch (...) {
        RecordServiceFailure(service);
        try {
            onFailure();
        } catch (...) {
        }
        return failure;
    }
}

}  // namespace qw
