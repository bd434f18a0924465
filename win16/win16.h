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
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Calling-convention and pointer-size words of the original sources. They have
// no meaning on this platform and are kept so that declarations read as they
// always have.
#define FAR
#define NEAR
#define PASCAL
#define WINAPI
#define CALLBACK
#define EXPORT

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int16_t SHORT;
typedef int32_t LONG;
typedef uint16_t UINT;  // 16 bits wide, as on the original platform
typedef int16_t BOOL;   // 16 bits wide, as on the original platform
typedef WORD HANDLE;
typedef WORD HINSTANCE;
typedef WORD HMODULE;
typedef WORD HGLOBAL;
typedef WORD HWND;
typedef WORD HMENU;
typedef WORD HFONT;
typedef WORD ATOM;
typedef int16_t HFILE;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define HFILE_ERROR ((HFILE)-1)

constexpr WORD LOWORD(DWORD l) { return (WORD)(l & 0xFFFF); }
constexpr WORD HIWORD(DWORD l) { return (WORD)(l >> 16); }
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return (DWORD)lo | ((DWORD)hi << 16); }
constexpr BYTE LOBYTE(WORD w) { return (BYTE)(w & 0xFF); }
constexpr BYTE HIBYTE(WORD w) { return (BYTE)(w >> 8); }

#pragma pack(push, 1)

// A far data pointer to T: 4 bytes, offset in the low word, selector in the
// high word. Plain data, so that it can sit in packed records at any offset.
template <class T>
struct FarPtr {
    DWORD raw;

    constexpr FarPtr() : raw(0) {}
    constexpr FarPtr(std::nullptr_t) : raw(0) {}
    constexpr explicit FarPtr(DWORD value) : raw(value) {}
    // T* converts to const T* and to void*; so do far pointers.
    template <class U, class = std::enable_if_t<!std::is_same_v<U, T> &&
                                                (std::is_convertible_v<U*, T*>)>>
    constexpr FarPtr(FarPtr<U> other) : raw(other.raw) {}

    constexpr WORD offset() const { return LOWORD(raw); }
    constexpr WORD selector() const { return HIWORD(raw); }
    constexpr explicit operator bool() const { return raw != 0; }
    friend constexpr bool operator==(FarPtr a, FarPtr b) { return a.raw == b.raw; }
};

// A far code pointer to a function of type F. It names an entry of a proc
// table made by MakeProcInstance or GetProcAddress and is only callable
// through ResolveProc, which checks the entry and its signature.
template <class F>
struct FarProc {
    DWORD raw;

    constexpr FarProc() : raw(0) {}
    constexpr FarProc(std::nullptr_t) : raw(0) {}
    constexpr explicit FarProc(DWORD value) : raw(value) {}
    constexpr explicit operator bool() const { return raw != 0; }
    friend constexpr bool operator==(FarProc a, FarProc b) { return a.raw == b.raw; }
};

#pragma pack(pop)

static_assert(sizeof(FarPtr<char>) == 4 && alignof(FarPtr<char>) == 1);
static_assert(sizeof(FarProc<void()>) == 4 && alignof(FarProc<void()>) == 1);
static_assert(std::is_trivially_copyable_v<FarPtr<char>>);

typedef FarPtr<void> LPVOID;
typedef FarPtr<const void> LPCVOID;
typedef FarPtr<char> LPSTR;
typedef FarPtr<const char> LPCSTR;
typedef FarPtr<BYTE> LPBYTE;
typedef FarPtr<SHORT> LPSHORT;
typedef FarPtr<LONG> LPLONG;

template <class T>
constexpr FarPtr<T> MAKELP(WORD sel, WORD off) {
    return FarPtr<T>(MAKELONG(off, sel));
}

// An explicit cast between far pointer types (the C cast of the original).
template <class T, class U>
constexpr FarPtr<T> FarCast(FarPtr<U> p) {
    return FarPtr<T>(p.raw);
}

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

// Counts of what is live, for leak checks in tests.
struct WIN16COUNTS {
    DWORD cSelectors;      // every live selector
    DWORD cTempSelectors;  // MapLS selectors not yet released
    DWORD cGlobalBlocks;   // GlobalAlloc blocks not yet freed
    DWORD cOpenFiles;      // HFILEs not yet closed
    DWORD cModules;        // loaded modules
    DWORD cWindows;        // windows not yet destroyed
};
WIN16COUNTS GetWin16Counts();
// The _lread and _lwrite calls that failed so far: an error, a write that
// came back short, or a read shortened by an injected fault (a read that
// stops at the end of the file is not counted). A host compares it before
// and after a handler to learn of failures the handler did not check.
DWORD GetFailedTransfers();
