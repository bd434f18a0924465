// The test switches of qwfx-test, the test build of qwfx (qwfx itself is
// built without this file and ignores these variables). The environment
// variable QWFX_TEST_FAULT arms one injected fault for the whole run, so that
// tests can watch the command line meet a failing allocation, file,
// transfer, full disk or a stop; QWFX_TEST_NO_PROC (any value) makes
// /proc/self/exe look missing, as in a chroot without /proc, so that the
// program must find its own path by its name. Neither is a user option nor
// shown in the help.
//
//   QWFX_TEST_FAULT=KIND:N
//     alloc:N         the N-th GlobalAlloc fails
//     openfile:N      the N-th OpenFile fails
//     lread:N         the N-th _lread fails       lread-short:N   ... reads half
//     lwrite:N        the N-th _lwrite fails      lwrite-short:N  ... writes half
//     host-read:N     the N-th read of a host file (working data, snapshot, output) fails
//     host-write:N    the N-th write of a host file fails
//     host-open:N     the N-th open of a host file fails
//     full:N          the N-th host write finds the disk full
//     host-alloc:N    the N-th allocation of a sample buffer in a host service fails
//     cap:BYTES       a work directory holds at most BYTES bytes
//     stop:N          the user stops the run at the N-th progress update
//
// Counting starts when the program starts; 1 is the first call.
//
// QWFX_TEST_EDITOR_HOLD=1 and QWFX_TEST_EDITOR_SEED=N are qwfx edit's
// (app/testfaults.cpp says what they do).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qw {

enum class TestFaultKind {
    Alloc, OpenFile, Read, ReadShort, Write, WriteShort,
    HostRead, HostWrite, HostOpen, HostFull, HostAlloc, Cap, Stop
};

struct TestFault {
    TestFaultKind kind = TestFaultKind::Alloc;
    uint64_t n = 0;
};

// The fault that a QWFX_TEST_FAULT text names; nothing (with error) when the
// text is not one.
std::optional<TestFault> ParseTestFault(const std::string& text, std::string& error);
void ArmTestFault(const TestFault& fault);

// Arms the fault that QWFX_TEST_FAULT names, if it is set, and
// QWFX_TEST_NO_PROC. False (after an error message) when QWFX_TEST_FAULT's
// text is not a fault.
bool ArmTestFaultFromEnvironment();

}  // namespace qw
