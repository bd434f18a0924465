// The commands of the test module's exported TestModProc(cmd, a, b).
#pragma once
#include <cstddef>

namespace testmod {

typedef long(TESTMODPROC)(int cmd, long a, long b);

enum Command {
    kGetInstance,    // the instance handle that the start routine received
    kGetDataSeg,     // its data segment argument
    kGetHeapSize,    // its heap size argument
    kGetCmdLine,     // its command line argument (raw far pointer)
    kGetStartCalls,  // how often the start routine ran
    kSetWepSink,     // a: long* that WEP sets to 1000 + its argument
    kFarText,        // far pointer of a static text of the module
    kFarCounter,     // far pointer of a writable static long
    kGetCounter,     // the value of that long
    kFarTable,       // far pointer of a constant table of 4 DWORDs {1, 2, 3, 4}
    kFarBig,         // far pointer of b bytes at offset a of a large static array
    kBigAddress,     // native address of offset a of that array
    kOwnName,        // GetModuleName of its own instance (native char*)
};

constexpr size_t kBigSize = 200 * 1024;

}  // namespace testmod
