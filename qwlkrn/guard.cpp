#include "qwlkrn/guard.h"

#include <exception>
#include <new>
#include <string>

#include "qwlkrn/shortway.h"
#include "qwlkrn/messages.h"

namespace qw {

namespace {

uint64_t g_failures = 0;
bool g_failing = false;

}  // namespace

void RecordServiceFailure(const char* service) noexcept {
    ++g_failures;
    const bool first = !g_failing;
    g_failing = true;
    // The sample services' short way must not go on serving the buffer
    // either: from now on every call takes the long way, which fails fast.
    ShortWay::CloseAll();
    if (!first) return;
    try {
        std::string text;
        try {
            throw;
        } catch (const std::bad_alloc&) {
            text = std::string("out of memory in the host service ") + service;
        } catch (const std::exception& e) {
            text = std::string("the host service ") + service + " failed: " + e.what();
        } catch (...) {
            text = std::string("the host service ") + service + " failed";
        }
        ShowMessage(MessageKind::Error, text);
    } catch (...) {
        // Not even the message could be made; Run still sees the failure.
    }
}

uint64_t ServiceFailures() noexcept { return g_failures; }

bool ServiceFailing() noexcept { return g_failing; }

void ResetServiceFailing() noexcept { g_failing = false; }

}  // namespace qw
