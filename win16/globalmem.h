// Global memory: blocks of up to 64 KiB, each with a selector, locked to get
// a far pointer (the original platform's GlobalAlloc family).
#pragma once
#include "win16.h"

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// 0 when the block cannot be had (more than 65536 bytes, out of memory, or an
// injected allocation fault).
HGLOBAL GlobalAlloc(UINT wFlags, DWORD cbBytes);
// Far pointer to the block's first byte, or null for an invalid handle.
LPVOID GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);
// 0 on success, hMem when the handle is invalid.
HGLOBAL GlobalFree(HGLOBAL hMem);
// Low word: the handle of the block whose selector is wSel; high word: wSel.
// 0 when wSel is not the selector of a global block.
DWORD GlobalHandle(WORD wSel);
DWORD GlobalSize(HGLOBAL hMem);
