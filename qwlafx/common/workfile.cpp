// Positioned transfers of the document's working data file and of the
// plug-in's own work files.
#include <cstddef>

#include "common/common.h"

// Wraps file access so that a transfer counts as done only when the seek landed on the requested
// position and the full byte count moved.
LPOFSTRUCT WorkFileRecord(LPSOUNDDOC lpDoc)
{
    return MAKELP<OFSTRUCT>(lpDoc.selector(), (WORD)(lpDoc.offset() + offsetof(SOUNDDOC, ofWork)));
}

HFILE ReopenFile(LPOFSTRUCT lpOf)
{
    return OpenFile(LPCSTR(), lpOf, OF_REOPEN | OF_READWRITE);
}

BOOL ReadAt(HFILE hFile, LONG lPos, LPBYTE lpBuffer, WORD cb)
{
    if (cb == 0)
        return TRUE;
    // A failed open may be passed straight in: HFILE_ERROR answers FALSE before any seek.
    if (hFile == HFILE_ERROR || _llseek(hFile, lPos, 0) != lPos)
        return FALSE;
    return _lread(hFile, lpBuffer, cb) == cb;
}

BOOL WriteAt(HFILE hFile, LONG lPos, LPBYTE lpBuffer, WORD cb)
{
    if (cb == 0)
        return TRUE;
    if (hFile == HFILE_ERROR || _llseek(hFile, lPos, 0) != lPos)
        return FALSE;
    return _lwrite(hFile, lpBuffer, cb) == cb;
}
