// The selector table: every block of memory that crosses a module boundary
// has a selector, and every far pointer is resolved through this table.
#include "win16/selector.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "win16/selector_table.h"

namespace win16 {

namespace {

// Tiles start every 0x8000 bytes but reach up to 0x10000 bytes, so neighbours overlap by half. An
// object of up to 0x8000 bytes therefore fits whole in the tile it starts in, wherever it lies in
// the region.
constexpr DWORD kTileStep = 0x8000;
constexpr DWORD kTileLimit = 0x10000;
// A selector keeps its low three bits for flags, which leaves 13 for the index: index 1 gives
// 0x000F and the last one, 8191, gives 0xFFFF.
constexpr WORD kMaxSelectors = 8192;

// Selector values as on the original platform: index << 3 with the table and
// privilege bits set, so 0 is never a selector.
constexpr WORD IndexToSel(WORD index) { return (WORD)((index << 3) | 7); }
constexpr WORD SelToIndex(WORD sel) { return (WORD)(sel >> 3); }

struct Region {
    DWORD cbSize;
    WORD wFirstSel;  // tiled: tile k is wFirstSel + 8k; single: the selector
    bool fTiled;
};

struct Table {
    std::vector<SelectorEntry> entries = std::vector<SelectorEntry>(1);  // index 0 unused
    std::vector<WORD> freeIndices;
    std::map<uintptr_t, Region> regions;  // by native base
};

// Built on the first call, so code that runs during static initialisation elsewhere still finds a
// constructed table.
Table& table() {
    static Table t;
    return t;
}

[[noreturn]] void DefaultFault(const char* msg) {
    std::fprintf(stderr, "protection fault: %s\n", msg);
    std::fflush(stderr);
    std::abort();
}

// Never null: SetFaultHandler puts DefaultFault in place of a null handler, so Win16Fault can call
// it unchecked.
FAULTHANDLER g_faultHandler = DefaultFault;

// Takes the most recently freed index first and grows the table only when none is free; 0 means
// full. The entry stays marked Free until the caller fills it, so fill it before the next
// AllocIndexRun, which goes by that mark.
WORD AllocIndex() {
    Table& t = table();
    if (!t.freeIndices.empty()) {
        WORD index = t.freeIndices.back();
        t.freeIndices.pop_back();
        return index;
    }
    if (t.entries.size() >= kMaxSelectors) return 0;
    t.entries.emplace_back();
    return (WORD)(t.entries.size() - 1);
}

// Finds count consecutive free indices: a run of freed entries if there is
// one (so that loading and freeing modules again and again does not use up
// the table), else at the end of the table.
WORD AllocIndexRun(WORD count) {
    Table& t = table();
    if (count == 0) return 0;
    size_t run = 0;
    // Starts at 1 so that the unused entry 0 can never become part of a run.
    for (size_t i = 1; i < t.entries.size(); ++i) {
        run = t.entries[i].kind == SelectorKind::Free ? run + 1 : 0;
        if (run == count) {
            // With count 3 and entries 4, 5 and 6 free, the run completes at i = 6 and first is 4.
            // The three indices must also leave freeIndices, or AllocIndex would hand them out a
            // second time.
            size_t first = i + 1 - count;
            std::erase_if(t.freeIndices, [&](WORD index) { return index >= first && index <= i; });
            return (WORD)first;
        }
    }
    if (t.entries.size() + count > kMaxSelectors) return 0;
    WORD first = (WORD)t.entries.size();
    t.entries.resize(t.entries.size() + count);
    return first;
}

const char* KindName(SelectorKind kind) {
    switch (kind) {
        case SelectorKind::Free: return "free";
        case SelectorKind::Data: return "data";
        case SelectorKind::Proc: return "code";
        case SelectorKind::Module: return "module";
    }
    return "?";
}

}  // namespace

// Null for a selector with the wrong low bits, for index 0, past the end of the table or for a
// free entry. The pointer goes into a vector, so it holds only until the table next grows: look
// the selector up again after an allocation.
SelectorEntry* LookupSelector(WORD sel) {
    if ((sel & 7) != 7) return nullptr;
    WORD index = SelToIndex(sel);
    Table& t = table();
    if (index == 0 || index >= t.entries.size()) return nullptr;
    SelectorEntry& e = t.entries[index];
    return e.kind == SelectorKind::Free ? nullptr : &e;
}

WORD AllocEntry(const SelectorEntry& entry) {
    WORD index = AllocIndex();
    if (index == 0) return 0;
    table().entries[index] = entry;
    return IndexToSel(index);
}

// The callback may free the entry it is given, since freeing never moves entries. If it allocates,
// the table may grow and e no longer refers to the entry.
void ForEachSelector(void (*fn)(WORD sel, SelectorEntry& e, void* ctx), void* ctx) {
    Table& t = table();
    for (size_t i = 1; i < t.entries.size(); ++i)
        if (t.entries[i].kind != SelectorKind::Free) fn(IndexToSel((WORD)i), t.entries[i], ctx);
}

// Module entries are skipped, so the module's own handle outlives this call and has to be freed
// separately.
void FreeSelectorsOf(HINSTANCE hOwner) {
    Table& t = table();
    for (size_t i = 1; i < t.entries.size(); ++i) {
        SelectorEntry& e = t.entries[i];
        if (e.kind != SelectorKind::Free && e.hOwner == hOwner && e.kind != SelectorKind::Module)
            FreeSelector(IndexToSel((WORD)i));
    }
    // A region does not record its owner; it is dropped when its first selector no longer
    // resolves. This has to follow the loop above directly, before a new allocation can take the
    // freed indices.
    for (auto it = t.regions.begin(); it != t.regions.end();) {
        SelectorEntry* e = LookupSelector(it->second.wFirstSel);
        if (!e) it = t.regions.erase(it);
        else ++it;
    }
}

// Lets FindInRegions turn native addresses inside the block into far pointers on wSel. The offset
// is the plain distance from base, so the block must fit one selector. Registering the same base
// again replaces the earlier record.
void RegisterRegion(void* base, DWORD cbSize, WORD wSel) {
    table().regions[(uintptr_t)base] = Region{cbSize, wSel, false};
}

void UnregisterRegion(void* base) { table().regions.erase((uintptr_t)base); }

DWORD CountTempSelectors() {
    DWORD n = 0;
    for (const SelectorEntry& e : table().entries)
        if (e.kind == SelectorKind::Data && e.fTemp) ++n;
    return n;
}

DWORD CountSelectors() {
    DWORD n = 0;
    for (const SelectorEntry& e : table().entries)
        if (e.kind != SelectorKind::Free) ++n;
    return n;
}

}  // namespace win16

using namespace win16;

// Returns 0 both for a block over 64K and for a full table. A limit of exactly 0x10000 is allowed
// and covers offsets 0 to 0xFFFF. The block is not entered as a region here; that takes
// RegisterRegion.
WORD AllocSelectorFor(void* base, DWORD cbLimit, bool fWritable, HINSTANCE hOwner, SELTAG tag) {
    if (cbLimit > kTileLimit) return 0;
    SelectorEntry e;
    e.kind = SelectorKind::Data;
    e.pBase = static_cast<BYTE*>(base);
    e.cbLimit = cbLimit;
    e.fWritable = fWritable;
    e.hOwner = hOwner;
    e.tag = tag;
    return AllocEntry(e);
}

// Resetting the entry marks it Free and drops its procs, if it had some. Unknown or already freed
// selectors are ignored, so an index cannot enter freeIndices twice. The region map is left as it
// is.
void FreeSelector(WORD wSel) {
    SelectorEntry* e = LookupSelector(wSel);
    if (!e) return;
    *e = SelectorEntry{};
    table().freeIndices.push_back(SelToIndex(wSel));
}

BOOL SetSelectorTag(WORD wSel, SELTAG tag) {
    SelectorEntry* e = LookupSelector(wSel);
    if (!e || e->kind != SelectorKind::Data) return FALSE;
    e->tag = tag;
    return TRUE;
}

SELTAG GetSelectorTag(WORD wSel) {
    SelectorEntry* e = LookupSelector(wSel);
    return (e && e->kind == SelectorKind::Data) ? e->tag : SELTAG{};
}

DWORD GetSelectorLimit(WORD wSel) {
    SelectorEntry* e = LookupSelector(wSel);
    return (e && e->kind == SelectorKind::Data) ? e->cbLimit : 0;
}

void RegisterTiledRegion(void* base, DWORD cbSize, bool fWritable, HINSTANCE hOwner) {
    if (cbSize == 0) return;
    // Rounds up: 0x14000 bytes need 3 tiles, with limits 0x10000, 0xC000 and 0x4000. The tiles
    // need consecutive indices because FindInRegions computes a tile's selector as the first one
    // plus 8 per tile.
    DWORD tiles = (cbSize + kTileStep - 1) / kTileStep;
    WORD first = AllocIndexRun((WORD)tiles);
    if (first == 0) Win16Fault("selector table full while mapping a module segment");
    for (DWORD k = 0; k < tiles; ++k) {
        SelectorEntry& e = table().entries[first + k];
        e.kind = SelectorKind::Data;
        e.pBase = static_cast<BYTE*>(base) + k * kTileStep;
        DWORD left = cbSize - k * kTileStep;
        e.cbLimit = left < kTileLimit ? left : kTileLimit;
        e.fWritable = fWritable;
        e.hOwner = hOwner;
    }
    table().regions[(uintptr_t)base] = Region{cbSize, IndexToSel(first), true};
}

// Turns a far pointer into a native one after checking that cb bytes from it lie within the
// selector's limit. Null is accepted only with cb 0; other failures end in Win16Fault, which does
// not return here.
void* ResolveFar(DWORD fp, DWORD cb, bool fWrite, const char* what) {
    if (fp == 0) {
        if (cb == 0) return nullptr;
        Win16Fault("null far pointer used as %s (%lu bytes)", what, (unsigned long)cb);
    }
    WORD sel = HIWORD(fp), off = LOWORD(fp);
    SelectorEntry* e = LookupSelector(sel);
    if (!e)
        Win16Fault("%s %04X:%04X: selector %04X is not allocated", what, sel, off, sel);
    if (e->kind != SelectorKind::Data)
        Win16Fault("%s %04X:%04X: selector %04X is a %s selector, not data", what, sel, off, sel,
                   KindName(e->kind));
    // Testing cb first keeps the subtraction from wrapping below zero. With a limit of 0x100 and
    // cb 4, the last valid offset is 0xFC.
    if (cb > e->cbLimit || off > e->cbLimit - cb)
        Win16Fault("%s %04X:%04X: %lu bytes pass the selector's limit of %lu bytes", what, sel, off,
                   (unsigned long)cb, (unsigned long)e->cbLimit);
    if (fWrite && !e->fWritable)
        Win16Fault("%s %04X:%04X: write through a read-only selector", what, sel, off);
    return e->pBase + off;
}

const char* MapSZ(LPCSTR p, const char* what) {
    // Asking for one byte rejects null and an offset at the limit, so the entry looked up next
    // exists and avail is at least 1.
    const char* base = static_cast<const char*>(ResolveFar(p.raw, 1, false, what));
    SelectorEntry* e = LookupSelector(p.selector());
    DWORD avail = e->cbLimit - p.offset();
    if (!std::memchr(base, 0, avail))
        Win16Fault("%s %04X:%04X: no terminating NUL within the selector's limit", what,
                   p.selector(), p.offset());
    return base;
}

namespace {

// The far pointer of [p, p + cb) inside a registered region, or 0.
DWORD FindInRegions(const void* p, DWORD cb) {
    Table& t = table();
    uintptr_t a = (uintptr_t)p;
    // upper_bound finds the first region that starts above the address; the one before it is the
    // only candidate, provided that regions do not overlap.
    auto it = t.regions.upper_bound(a);
    if (it == t.regions.begin()) return 0;
    --it;
    uintptr_t base = it->first;
    const Region& r = it->second;
    if (a + cb > base + r.cbSize) return 0;
    DWORD delta = (DWORD)(a - base);
    if (!r.fTiled) return MAKELONG((WORD)delta, r.wFirstSel);
    // For delta 0x12345, k is 2, the offset is 0x2345 and the selector is the first one plus 16.
    DWORD k = delta / kTileStep;
    DWORD off = delta - k * kTileStep;
    WORD sel = (WORD)(r.wFirstSel + 8 * k);
    SelectorEntry* e = LookupSelector(sel);
    // An object of more than 0x8000 bytes can lie inside the region and still pass the end of its
    // tile; it then gets no far pointer here.
    if (!e || off + cb > e->cbLimit) return 0;
    return MAKELONG((WORD)off, sel);
}

}  // namespace

// For memory that must already belong to a registered region: unlike MapLSRaw it never makes a
// temporary selector, so there is nothing to unmap afterwards.
LPVOID FarStaticRaw(const void* p, DWORD cb) {
    DWORD fp = FindInRegions(p, cb);
    if (!fp) Win16Fault("address %p (%lu bytes) lies in no module segment or global block", p,
                        (unsigned long)cb);
    return LPVOID(fp);
}

// The extra byte takes in the NUL, so the terminator must lie in the same region as the text.
LPCSTR FarText(const char* psz) { return FarCast<const char>(FarStaticRaw(psz, (DWORD)std::strlen(psz) + 1)); }

// Memory in a registered region gets its lasting far pointer; other memory gets a new temporary
// selector on each call, even for the same address. Pair each call with UnMapLSRaw, or the
// temporary entries pile up, which CountTempSelectors shows.
LPVOID MapLSRaw(void* p, DWORD cb, bool fWritable) {
    if (!p) return LPVOID();
    if (DWORD fp = FindInRegions(p, cb)) return LPVOID(fp);
    SelectorEntry e;
    e.kind = SelectorKind::Data;
    e.pBase = static_cast<BYTE*>(p);
    e.cbLimit = cb;
    e.fWritable = fWritable;
    e.fTemp = true;
    if (cb > kTileLimit) Win16Fault("MapLS of %lu bytes: more than one selector can address", (unsigned long)cb);
    WORD sel = AllocEntry(e);
    if (!sel) Win16Fault("selector table full");
    return LPVOID(MAKELONG(0, sel));
}

void UnMapLSRaw(DWORD fp) {
    SelectorEntry* e = LookupSelector(HIWORD(fp));
    // Only temporary selectors are freed, so callers can unmap whatever MapLSRaw returned,
    // including null and pointers into registered regions.
    if (e && e->kind == SelectorKind::Data && e->fTemp) FreeSelector(HIWORD(fp));
}

// ---------------------------------------------------------------------------
// Proc instances. One code selector per owner; the offset indexes its procs.

DWORD MakeProcInstanceRaw(NATIVEPROC fn, const char* pszSignature, HINSTANCE hOwner) {
    Table& t = table();
    WORD sel = 0;
    for (size_t i = 1; i < t.entries.size(); ++i) {
        SelectorEntry& e = t.entries[i];
        if (e.kind == SelectorKind::Proc && e.hOwner == hOwner) {
            sel = IndexToSel((WORD)i);
            break;
        }
    }
    if (!sel) {
        SelectorEntry e;
        e.kind = SelectorKind::Proc;
        e.hOwner = hOwner;
        sel = AllocEntry(e);
        if (!sel) Win16Fault("selector table full");
    }
    // Looked up only now because AllocEntry may have moved the entries.
    SelectorEntry* e = LookupSelector(sel);
    // The same function with the same signature gets its earlier far pointer back, so repeated
    // calls do not lengthen the list. Offsets count from 1, which leaves offset 0 invalid.
    for (size_t i = 0; i < e->procs.size(); ++i)
        if (e->procs[i].fn == fn && std::strcmp(e->procs[i].pszSignature, pszSignature) == 0)
            return MAKELONG((WORD)(i + 1), sel);
    // The signature is kept as a pointer, so the string must live as long as the entry; a string
    // literal does.
    e->procs.push_back(ProcEntry{fn, pszSignature});
    return MAKELONG((WORD)e->procs.size(), sel);
}

NATIVEPROC ResolveProcRaw(DWORD fp, const char* pszSignature, const char* what) {
    WORD sel = HIWORD(fp), off = LOWORD(fp);
    if (fp == 0) Win16Fault("call through a null %s", what);
    SelectorEntry* e = LookupSelector(sel);
    if (!e) Win16Fault("call through %s %04X:%04X: selector %04X is not allocated", what, sel, off, sel);
    if (e->kind != SelectorKind::Proc)
        Win16Fault("call through %s %04X:%04X: selector %04X is a %s selector, not code", what, sel, off,
                   sel, KindName(e->kind));
    if (off == 0 || off > e->procs.size())
        Win16Fault("call through %s %04X:%04X: no proc at that offset", what, sel, off);
    const ProcEntry& p = e->procs[off - 1];
    // Compares the text, not the address, since equal signature strings from separate modules can
    // lie at different addresses.
    if (std::strcmp(p.pszSignature, pszSignature) != 0)
        Win16Fault("call through %s %04X:%04X: the proc there has another signature", what, sel, off);
    return p.fn;
}

// ---------------------------------------------------------------------------
// Faults.

FAULTHANDLER SetFaultHandler(FAULTHANDLER handler) {
    // Handing back the previous handler lets a caller install its own for a while and then restore
    // the old one.
    FAULTHANDLER old = g_faultHandler;
    g_faultHandler = handler ? handler : DefaultFault;
    return old;
}

void Win16Fault(const char* pszFormat, ...) {
    char msg[512];
    va_list ap;
    va_start(ap, pszFormat);
    // A message longer than 511 characters is cut off, and still ends in a NUL.
    std::vsnprintf(msg, sizeof msg, pszFormat, ap);
    va_end(ap);
    g_faultHandler(msg);
    DefaultFault(msg);  // a handler that returns still ends the process
}
