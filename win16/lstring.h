// Strings of the original platform: lstrcpy and friends, and wsprintf with
// its 16-bit argument sizes (%d, %u, %x, %c take a 16-bit value, %ld, %lu,
// %lx a 32-bit one, %s a far string pointer).
#pragma once
#include <cstdarg>
#include "win16.h"

// Both far pointers are resolved with their limits: a copy that would pass the
// destination's limit is a protection fault, never an overflow.
LPSTR lstrcpy(LPSTR lpDest, LPCSTR lpSrc);
LPSTR lstrcat(LPSTR lpDest, LPCSTR lpSrc);
SHORT lstrlen(LPCSTR lpString);
SHORT lstrcmp(LPCSTR a, LPCSTR b);

// Formats into lpOut (at most 1024 bytes, and never past its limit);
// returns the number of characters written, without the NUL.
SHORT wsprintf(LPSTR lpOut, LPCSTR lpFormat, ...);
SHORT wvsprintf(LPSTR lpOut, LPCSTR lpFormat, va_list args);

// The same formatting into native memory, for host code that formats for
// the plug-in (message boxes, dialog item texts). Returns the length.
int FormatWin16(char* pszOut, size_t cbOut, const char* pszFormat, va_list args);
