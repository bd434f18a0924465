// The selector table: the selectors that name native memory for far
// pointers, the resolution of far pointers with their limits and access
// checked, proc instances (far code pointers with a checked signature), and
// the protection fault that a pointer which does not resolve raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "win16/types.h"

// ---------------------------------------------------------------------------
// Selectors and address mapping.

// Kinds of selector-table entries; a tag lets a host find its own object
// behind a record it registered (for example the document behind a SOUNDDOC).
struct SELTAG {
    DWORD dwKind;  // a four-character code chosen by the registering layer, 0 for none
    void* pObject;
};

// Registers [base, base + cbLimit) under a new selector (cbLimit at most
// 65536). The owner is a module instance (its selectors go when it is freed)
// or 0 for the host. Returns 0 when the table is full.
WORD AllocSelectorFor(void* base, DWORD cbLimit, bool fWritable, HINSTANCE hOwner,
                      SELTAG tag = {});
void FreeSelector(WORD wSel);
// Tags a live data selector (a host marks the records it registered);
// FALSE when wSel is not a data selector.
BOOL SetSelectorTag(WORD wSel, SELTAG tag);
// The tag of a live data selector, or a zero tag.
SELTAG GetSelectorTag(WORD wSel);
// Bytes addressable through the selector (0 for a free or invalid selector).
DWORD GetSelectorLimit(WORD wSel);

// Registers a large native range (a module segment) as overlapping tiles:
// tile k starts 32 KiB x k into the range and reaches up to 64 KiB, so that
// every object of up to 32 KiB lies wholly inside one tile.
void RegisterTiledRegion(void* base, DWORD cbSize, bool fWritable, HINSTANCE hOwner);

// Resolves cb bytes at a far pointer for reading or writing. Faults (does not
// return) when the selector is invalid, the range passes the limit, or a
// write is asked of a read-only selector. what names the argument in the
// fault message. A null far pointer with cb 0 resolves to nullptr.
void* ResolveFar(DWORD fp, DWORD cb, bool fWrite, const char* what);

// The byte size of count objects, held back from wrapping: no selector
// reaches past 64 KiB, so anything larger fails the limit check as it should.
constexpr DWORD FarBytes(DWORD count, size_t size) {
    uint64_t bytes = (uint64_t)count * size;
    return bytes > 0x10001 ? 0x10001 : (DWORD)bytes;
}

// Linear (native) address of count objects behind a far pointer. Writable
// access is checked unless T is const.
template <class T>
T* MapSL(FarPtr<T> p, DWORD count = 1, const char* what = "pointer") {
    using U = std::remove_const_t<T>;
    constexpr DWORD size = std::is_void_v<U> ? 1 : (DWORD)sizeof(std::conditional_t<std::is_void_v<U>, char, U>);
    return static_cast<T*>(ResolveFar(p.raw, FarBytes(count, size), !std::is_const_v<T>, what));
}

// A NUL-terminated string behind a far pointer; faults when no NUL lies
// within the selector's limit.
const char* MapSZ(LPCSTR p, const char* what = "string");

// The far pointer of cb bytes of static data of a loaded module (its code or
// data segments) or of a locked global memory block. Faults when the address
// lies in no registered region. Nothing needs to be released.
LPVOID FarStaticRaw(const void* p, DWORD cb);
template <class T>
FarPtr<T> FarStatic(T* p, DWORD count = 1) {
    using U = std::remove_const_t<T>;
    return FarCast<T>(FarStaticRaw(p, FarBytes(count, sizeof(U))));
}
// A static text of a module, with its NUL.
LPCSTR FarText(const char* psz);

// A temporary far pointer to any native object (a record on the stack or a
// host object): a new selector of cb bytes, released by UnMapLS. When p lies
// in a registered region, that region's far pointer is returned instead and
// UnMapLS does nothing.
LPVOID MapLSRaw(void* p, DWORD cb, bool fWritable);
template <class T>
FarPtr<T> MapLS(T* p, DWORD count = 1) {
    using U = std::remove_const_t<T>;
    return FarCast<T>(MapLSRaw(const_cast<U*>(p), FarBytes(count, sizeof(U)), !std::is_const_v<T>));
}
void UnMapLSRaw(DWORD fp);
template <class T>
void UnMapLS(FarPtr<T> p) {
    UnMapLSRaw(p.raw);
}

// ---------------------------------------------------------------------------
// Proc instances: far code pointers with a checked signature.

typedef void (*NATIVEPROC)();

template <class F>
constexpr const char* ProcSignature() {
    return __PRETTY_FUNCTION__;
}

DWORD MakeProcInstanceRaw(NATIVEPROC fn, const char* pszSignature, HINSTANCE hOwner);
// Faults when fp is not a proc instance with that signature.
NATIVEPROC ResolveProcRaw(DWORD fp, const char* pszSignature, const char* what);

template <class F>
FarProc<F> MakeProcInstance(F* fn, HINSTANCE hOwner) {
    return FarProc<F>(MakeProcInstanceRaw(reinterpret_cast<NATIVEPROC>(fn), ProcSignature<F>(), hOwner));
}
template <class F>
F* ResolveProc(FarProc<F> fp, const char* what = "code pointer") {
    return reinterpret_cast<F*>(ResolveProcRaw(fp.raw, ProcSignature<F>(), what));
}

// ---------------------------------------------------------------------------
// Faults.

// Called with the fault's text; must not return. The default prints
// "protection fault: <text>" on standard error and aborts the process.
typedef void (*FAULTHANDLER)(const char* pszMessage);
FAULTHANDLER SetFaultHandler(FAULTHANDLER handler);
[[noreturn]] void Win16Fault(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
