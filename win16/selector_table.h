// Internal view of the selector table, shared by the platform layer's own
// sources (global memory, modules). Not for the plug-in or the host.
#pragma once
#include <vector>

#include "win16/selector.h"

namespace win16 {

enum class SelectorKind { Free, Data, Proc, Module };

struct ProcEntry {
    NATIVEPROC fn;
    const char* pszSignature;
};

struct SelectorEntry {
    SelectorKind kind = SelectorKind::Free;
    BYTE* pBase = nullptr;
    DWORD cbLimit = 0;
    bool fWritable = false;
    bool fTemp = false;      // made by MapLS, released by UnMapLS
    HINSTANCE hOwner = 0;
    SELTAG tag{};
    HGLOBAL hGlobal = 0;     // the global block behind the selector, if any
    std::vector<ProcEntry> procs;  // Proc selectors
    void* pModule = nullptr;       // Module selectors: the module record
};

// The live entry of a selector, or nullptr.
SelectorEntry* LookupSelector(WORD sel);
// Allocates a selector for the entry; 0 when the table is full.
WORD AllocEntry(const SelectorEntry& entry);
void ForEachSelector(void (*fn)(WORD sel, SelectorEntry& e, void* ctx), void* ctx);
// Frees every data and code selector of the owner (not its module selector).
void FreeSelectorsOf(HINSTANCE hOwner);
// A single-selector region that FarStatic and MapLS find by native address.
void RegisterRegion(void* base, DWORD cbSize, WORD wSel);
void UnregisterRegion(void* base);
DWORD CountTempSelectors();
DWORD CountSelectors();

}  // namespace win16

// Live counts kept by the other parts of the layer.
namespace win16 {
DWORD CountGlobalBlocks();
DWORD CountOpenFiles();
DWORD CountModules();
DWORD CountWindows();
}  // namespace win16
