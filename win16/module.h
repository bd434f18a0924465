// Modules: run-time libraries loaded with LoadLibrary, their exported procs
// and their resources.
//
// LoadLibrary maps the library, registers its loaded segments as selector
// tiles (so that its static data has far pointers), reads its resource
// section, and calls the library's start routine, which is the ELF entry
// point of the library (not an exported symbol):
//     BOOL LibEntry(HINSTANCE hInstance, WORD wDataSeg, WORD cbHeapSize, LPSTR lpszCmdLine)
// FreeLibrary calls the exported exit procedure WEP(WEP_FREE_DLL), frees
// every selector that the module owns and unmaps it.
#pragma once
#include "win16.h"

#define WEP_SYSTEM_EXIT 1
#define WEP_FREE_DLL 0

typedef BOOL(LIBENTRYPROC)(HINSTANCE hInstance, WORD wDataSeg, WORD cbHeapSize, LPSTR lpszCmdLine);
typedef SHORT(WEPPROC)(SHORT nExitType);

// An instance handle (> 32) on success; on failure an error code below 32:
// 2 file not found, 11 not a valid library, 14 the start routine failed.
// pszPath is a native path (this call is made by the host, not the plug-in).
HINSTANCE LoadLibrary(const char* pszPath);
void FreeLibrary(HINSTANCE hInstance);
// The reason of the last LoadLibrary failure (empty after a success), for
// the host's messages.
const char* GetLoadLibraryError();

// The module's name (from its module-definition file), description and path.
const char* GetModuleName(HINSTANCE hInstance);
const char* GetModuleDescription(HINSTANCE hInstance);
const char* GetModulePath(HINSTANCE hInstance);

NATIVEPROC GetProcAddressRaw(HINSTANCE hInstance, const char* pszName);
// A far code pointer to the named export with the caller's signature, or null.
template <class F>
FarProc<F> GetProcAddress(HINSTANCE hInstance, const char* pszName) {
    NATIVEPROC fn = GetProcAddressRaw(hInstance, pszName);
    if (!fn) return FarProc<F>();
    return FarProc<F>(MakeProcInstanceRaw(fn, ProcSignature<F>(), hInstance));
}

// Resources. Types as on the original platform.
#define RT_BITMAP 2
#define RT_DIALOG 5
#define RT_STRING 6
#define RT_VERSION 16

// A located resource: its type, id and bytes (valid while the module is loaded).
struct RESOURCEINFO {
    WORD wType;
    WORD wId;
    const BYTE* pData;
    DWORD cbData;
};
// Finds resource id of type; false when the module has none.
bool FindResourceInfo(HINSTANCE hInstance, WORD wType, WORD wId, RESOURCEINFO* pInfo);
// Every resource of the module, in the order of its resource section.
DWORD EnumResourceInfo(HINSTANCE hInstance, RESOURCEINFO* pInfos, DWORD cMax);

// Copies string id into the buffer (at most cbBuffer - 1 characters and a
// NUL); returns its length, 0 when the module has no such string.
SHORT LoadString(HINSTANCE hInstance, UINT wId, char* pszBuffer, SHORT cbBuffer);
