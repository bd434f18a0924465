// Library start and exit. The loader calls LibEntry (the library's entry
// point) with the instance handle; it binds the far pointers of the static
// records, which only exist once the loader has given the library's segments
// their selectors, and then runs LibMain.
#include "common/state.h"
#include "entry/entry.h"

static BOOL LibMain(HINSTANCE hInst, WORD /*wDataSeg*/, WORD /*cbHeapSize*/, LPSTR /*lpszCmdLine*/)
{
    hInstance = hInst;
    return 1;
}

extern "C" BOOL LibEntry(HINSTANCE hInst, WORD wDataSeg, WORD cbHeapSize, LPSTR lpszCmdLine)
{
    if (!BindPluginData(hInst))
        return 0;
    return LibMain(hInst, wDataSeg, cbHeapSize, lpszCmdLine);
}

// The exit procedure, called when the library is unloaded.
extern "C" __attribute__((visibility("default"))) SHORT WEP(SHORT /*nExitType*/)
{
    hInstance = 0;
    return 1;
}
