// Layout of a module's resource section (ELF section ".qwrsrc"), written by
// the resource compiler and read by LoadLibrary. Little-endian, packed.
//
//   QWRESHEADER, then cEntries QWRESENTRY records, then the resources' bytes,
//   each starting at a multiple of 4 from the start of the section.
//
// Resource formats, as on the original platform's 16-bit resources:
//   RT_STRING  block n (n = id / 16 + 1) holds strings 16(n-1) .. 16(n-1)+15,
//              each a length byte followed by that many characters (no NUL);
//              a missing string has length 0.
//   RT_BITMAP  a packed device-independent bitmap: BITMAPINFOHEADER, colour
//              table, bits (bottom-up rows, each padded to 4 bytes).
//   RT_VERSION id 1: VS_VERSIONINFO in the 16-bit layout (blocks of wLength,
//              wValueLength, NUL-terminated ANSI key padded to 4, value padded
//              to 4, children; no wType field).
//   RT_DIALOG  a dialog template in the 16-bit layout.
//   RT_MODULEINFO id 1: the module name, a NUL, the module description, a NUL
//              (the LIBRARY and DESCRIPTION lines of the module-definition file).
#pragma once
#include "win16/win16.h"

#define QWRES_SECTION ".qwrsrc"
#define RT_MODULEINFO 0x7F00

#pragma pack(push, 1)
struct QWRESHEADER {
    char szMagic[4];  // "QWRS"
    WORD wVersion;    // 1
    WORD cEntries;
};
struct QWRESENTRY {
    WORD wType;
    WORD wId;
    DWORD dwOffset;  // from the start of the section
    DWORD cbSize;
};

struct BITMAPINFOHEADER {
    DWORD biSize;  // 40
    LONG biWidth;
    LONG biHeight;  // positive: bottom-up
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;  // 0: none
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS, dwFileVersionLS;
    DWORD dwProductVersionMS, dwProductVersionLS;
    DWORD dwFileFlagsMask, dwFileFlags;
    DWORD dwFileOS;    // VOS_DOS_WINDOWS16
    DWORD dwFileType;  // VFT_DLL
    DWORD dwFileSubtype;
    DWORD dwFileDateMS, dwFileDateLS;
};
#pragma pack(pop)
static_assert(sizeof(QWRESHEADER) == 8);
static_assert(sizeof(QWRESENTRY) == 12);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

#define VOS_DOS_WINDOWS16 0x00010001u
#define VFT_DLL 0x00000002u
#define VS_FFI_SIGNATURE 0xFEEF04BDu
