// The platform's types: the integer and handle types of its interfaces, and
// far data and code pointers (4-byte records of an offset and a selector).
// What they point to is resolved by the selector table (win16/selector.h).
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
