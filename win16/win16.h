// The 16-bit platform layer: the types, far pointers and services that the
// plug-in and the host libraries were written against, rebuilt on Linux.
//
// Records that cross between modules hold far pointers: 32-bit values with a
// 16-bit offset in the low word and a 16-bit selector in the high word. A
// selector names an entry of this layer's selector table (base, limit, access,
// owner). Every far pointer is resolved through that table with its limit
// checked; one that does not resolve is a protection fault, reported with a
// clear message through the fault handler, never undefined behaviour.
//
// The layer belongs to one thread, the user-interface thread of the host.
//
// This header gathers the types (win16/types.h), the selector table
// (win16/selector.h) and the layer's counts (win16/counts.h).
#pragma once

#include "win16/counts.h"
#include "win16/selector.h"
#include "win16/types.h"
