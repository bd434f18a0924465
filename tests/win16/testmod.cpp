// A small run-time module for the loader's tests: a start routine that keeps
// what the loader passed, static data with far pointers, a resource section
// made by hand, one exported function and the exit procedure.
//
// Variants, chosen when it is compiled:
//   TESTMOD_FAIL_START    the start routine reports failure
//   TESTMOD_NO_RESOURCES  the module has no resource section
#include <cstdint>

#include "tests/win16/resbuild.h"
#include "tests/win16/testmod.h"
#include "win16/module.h"
#include "win16/win16.h"

#ifndef TESTMOD_NO_RESOURCES
__attribute__((section(".qwrsrc"), used)) constinit const std::array<BYTE, testres::kSectionSize> kResources =
    testres::MakeTestSection().b;
#endif

namespace {

struct StartArgs {
    HINSTANCE hInstance;
    WORD wDataSeg;
    WORD cbHeapSize;
    DWORD lpszCmdLine;
    long cCalls;
};

StartArgs g_start = {0, 0, 0, 0, 0};
long* g_wepSink = nullptr;
long g_counter = 0;
const char kText[] = "static text of the test module";
const DWORD kTable[4] = {1, 2, 3, 4};
BYTE g_big[testmod::kBigSize];

}  // namespace

extern "C" BOOL LibEntry(HINSTANCE hInstance, WORD wDataSeg, WORD cbHeapSize, LPSTR lpszCmdLine) {
    g_start.hInstance = hInstance;
    g_start.wDataSeg = wDataSeg;
    g_start.cbHeapSize = cbHeapSize;
    g_start.lpszCmdLine = lpszCmdLine.raw;
    ++g_start.cCalls;
#ifdef TESTMOD_FAIL_START
    return 0;
#else
    return 1;
#endif
}

extern "C" __attribute__((visibility("default"))) SHORT WEP(SHORT nExitType) {
    if (g_wepSink) *g_wepSink = 1000 + nExitType;
    g_start.hInstance = 0;
    return 1;
}

// Not exported: the loader must not find it.
extern "C" long HiddenProc() { return 7; }

extern "C" __attribute__((visibility("default"))) long TestModProc(int cmd, long a, long b) {
    using namespace testmod;
    switch (cmd) {
        case kGetInstance: return g_start.hInstance;
        case kGetDataSeg: return g_start.wDataSeg;
        case kGetHeapSize: return g_start.cbHeapSize;
        case kGetCmdLine: return (long)g_start.lpszCmdLine;
        case kGetStartCalls: return g_start.cCalls;
        case kSetWepSink: g_wepSink = reinterpret_cast<long*>(a); return 0;
        case kFarText: return (long)FarText(kText).raw;
        case kFarCounter: return (long)FarStatic(&g_counter).raw;
        case kGetCounter: return g_counter;
        case kFarTable: return (long)FarStatic(kTable, 4).raw;
        case kFarBig: return (long)FarStaticRaw(g_big + a, (DWORD)b).raw;
        case kBigAddress: return (long)reinterpret_cast<intptr_t>(g_big + a);
        case kOwnName: return (long)reinterpret_cast<intptr_t>(GetModuleName(g_start.hInstance));
        default: return -1;
    }
}
