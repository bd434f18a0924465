// Global memory blocks. Each block has one selector; its handle is the
// selector with the low bit cleared, as moveable handles were on the original
// platform, so GlobalHandle can find a block from a far pointer's segment.
#include "win16/globalmem.h"

#include <cstdlib>
#include <cstring>

#include "win16/faults.h"
#include "win16/selector_table.h"

using namespace win16;

namespace {

DWORD g_cBlocks = 0;

constexpr WORD HandleToSel(HGLOBAL h) { return (WORD)(h | 1); }
constexpr HGLOBAL SelToHandle(WORD sel) { return (HGLOBAL)(sel & ~1u); }

SelectorEntry* BlockOf(HGLOBAL h) {
    if (h == 0 || (h & 1)) return nullptr;
    SelectorEntry* e = LookupSelector(HandleToSel(h));
    return (e && e->kind == SelectorKind::Data && e->hGlobal == h) ? e : nullptr;
}

}  // namespace

DWORD win16::CountGlobalBlocks() { return g_cBlocks; }

HGLOBAL GlobalAlloc(UINT wFlags, DWORD cbBytes) {
    if (Win16FaultStrikes(FAULT_GLOBALALLOC)) return 0;
    if (cbBytes == 0 || cbBytes > 0x10000) return 0;
    void* p = (wFlags & GMEM_ZEROINIT) ? std::calloc(1, cbBytes) : std::malloc(cbBytes);
    if (!p) return 0;
    SelectorEntry e;
    e.kind = SelectorKind::Data;
    e.pBase = static_cast<BYTE*>(p);
    e.cbLimit = cbBytes;
    e.fWritable = true;
    WORD sel = AllocEntry(e);
    if (!sel) {
        std::free(p);
        return 0;
    }
    HGLOBAL h = SelToHandle(sel);
    LookupSelector(sel)->hGlobal = h;
    RegisterRegion(p, cbBytes, sel);
    ++g_cBlocks;
    return h;
}

LPVOID GlobalLock(HGLOBAL hMem) {
    if (!BlockOf(hMem)) return LPVOID();
    return LPVOID(MAKELONG(0, HandleToSel(hMem)));
}

BOOL GlobalUnlock(HGLOBAL hMem) { return BlockOf(hMem) ? FALSE : FALSE; }

HGLOBAL GlobalFree(HGLOBAL hMem) {
    SelectorEntry* e = BlockOf(hMem);
    if (!e) return hMem;
    void* p = e->pBase;
    UnregisterRegion(p);
    FreeSelector(HandleToSel(hMem));
    std::free(p);
    --g_cBlocks;
    return 0;
}

DWORD GlobalHandle(WORD wSel) {
    HGLOBAL h = SelToHandle(wSel);
    return BlockOf(h) ? MAKELONG(h, HandleToSel(h)) : 0;
}

DWORD GlobalSize(HGLOBAL hMem) {
    SelectorEntry* e = BlockOf(hMem);
    return e ? e->cbLimit : 0;
}
