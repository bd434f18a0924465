// The host's records as the plug-in sees them: the document record SOUNDDOC,
// the progress record PROGRESSINFO and the undo record UNDOREC. Byte-exact,
// little-endian, packed; the static_asserts pin every named field.
#pragma once
#include <cstddef>

#include "win16/lfile.h"
#include "win16/win16.h"

#pragma pack(push, 1)

// The host's record of one open document. The host's own record is larger;
// this is the part that the plug-in may know of. The plug-in touches only the
// named fields, and writes only dwChanges, wBitsPerSample, lSelStart,
// lSelEnd, lCursor and wCacheState.
struct SOUNDDOC {
    BYTE reserved0[2];
    HWND hwndDoc;             // owner window of the parameter dialogs
    BYTE reserved4[16];
    DWORD dwSamplesPerSec;    // frames per second
    WORD nChannels;           // 1 or 2; channel 0 left, channel 1 right
    WORD wBitsPerSample;      // the document's sample width, 8 or 16
    WORD wDataBits;           // width of the values in the working data file
    BYTE reserved30[4];
    LONG lLength;             // frames
    BYTE reserved38[22];
    LONG lCursor;             // frame index
    BYTE reserved64[90];
    WORD wChannelSel;         // 0 left only, 1 right only, 2 both
    LONG lSelStart;           // first selected frame
    LONG lSelEnd;             // last selected frame, inclusive
    BYTE reserved164[170];
    BYTE bDocFlags;
    BYTE reserved335[3];
    DWORD dwChanges;          // what the last operation changed
    BYTE reserved342[256];
    char szWorkPath[1052];    // a path in the directory for work files
    OFSTRUCT ofWork;          // open-file record of the working data file
    BYTE reserved1786[138];
    LPBYTE lpIoBuffer;        // host buffer lent for direct file access
    WORD cbIoBuffer;          // its size in bytes, a multiple of 4
    BYTE reserved1930[8];
    WORD wCacheState;
};

// The progress record: one per plug-in, zero at load. The host owns it but
// for bit 2 of byte 0 (set by the plug-in around space-inserting steps) and
// reads nothing else the plug-in writes; the host keeps the current position
// at offset 328.
struct PROGRESSINFO {
    BYTE bFlags;
    BYTE hostArea[327];
    DWORD dwPosition;
};

// One undo record (also the insertion record of FIXLISTSANDLOOPS, type 0).
struct UNDOREC {
    WORD wType;
    DWORD dwPosition;
    DWORD dwCount;
};

#pragma pack(pop)

static_assert(offsetof(SOUNDDOC, hwndDoc) == 2);
static_assert(offsetof(SOUNDDOC, dwSamplesPerSec) == 20);
static_assert(offsetof(SOUNDDOC, nChannels) == 24);
static_assert(offsetof(SOUNDDOC, wBitsPerSample) == 26);
static_assert(offsetof(SOUNDDOC, wDataBits) == 28);
static_assert(offsetof(SOUNDDOC, lLength) == 34);
static_assert(offsetof(SOUNDDOC, lCursor) == 60);
static_assert(offsetof(SOUNDDOC, wChannelSel) == 154);
static_assert(offsetof(SOUNDDOC, lSelStart) == 156);
static_assert(offsetof(SOUNDDOC, lSelEnd) == 160);
static_assert(offsetof(SOUNDDOC, bDocFlags) == 334);
static_assert(offsetof(SOUNDDOC, dwChanges) == 338);
static_assert(offsetof(SOUNDDOC, szWorkPath) == 598);
static_assert(offsetof(SOUNDDOC, ofWork) == 1650);
static_assert(offsetof(SOUNDDOC, lpIoBuffer) == 1924);
static_assert(offsetof(SOUNDDOC, cbIoBuffer) == 1928);
static_assert(offsetof(SOUNDDOC, wCacheState) == 1938);
static_assert(sizeof(SOUNDDOC) == 1940);

static_assert(sizeof(PROGRESSINFO) == 332);
static_assert(offsetof(PROGRESSINFO, dwPosition) == 328);

static_assert(sizeof(UNDOREC) == 10);
static_assert(offsetof(UNDOREC, dwPosition) == 2);
static_assert(offsetof(UNDOREC, dwCount) == 6);

typedef FarPtr<SOUNDDOC> LPSOUNDDOC;
typedef FarPtr<PROGRESSINFO> LPPROGRESSINFO;
typedef FarPtr<const UNDOREC> LPCUNDOREC;

// bDocFlags bits.
#define DOCF_PRESETFLAG 0x01   // add 0x08000000 to the preset dialog's options
#define DOCF_NOSPACEMARK 0x40  // with 0x80 clear: mark progress around space insertion
#define DOCF_NOLISTS 0x80      // do not move markers after insertions

// dwChanges bits, as the plug-in means them; what the host does with each is
// its own. Every operation that changed samples writes DCH_PROCESSED; the
// ones that may also have changed the document's length or sample width
// (Insert Silence, Delay/Echo, a finished Dither to 8 Bit), and Distortion,
// write DCH_RELAYOUT. The bits above these come only from FIXLISTSANDLOOPS,
// whose answer the operations that insert frames add.
#define DCH_SAMPLES 0x00000001L  // sample values changed
#define DCH_VIEW 0x00000002L     // what the document's window shows changed
#define DCH_LAYOUT 0x00000004L   // length, sample width or other layout may have changed
#define DCH_PROCESSED (DCH_SAMPLES | DCH_VIEW)
#define DCH_RELAYOUT (DCH_PROCESSED | DCH_LAYOUT)

// PROGRESSINFO.bFlags bit set around the space-inserting steps.
#define PIF_INSERTING 0x04

// Undo record types.
#define UNDO_NEWSTEP 1
#define UNDO_SNAPSHOT 2
#define UNDO_INSERTED 4
#define UNDO_FORMAT 6

// The progress callback that the plug-in hands to long-running host services:
// mode 0 announces dwValue + 1 steps, mode 1 reports one more; 0 = stop.
typedef WORD(PROGRESSPROC)(WORD wMode, DWORD dwValue);
typedef FarProc<PROGRESSPROC> LPPROGRESSPROC;

// The host's answer for a stop requested through the progress display.
#define QW_STOPPED (-20)
// Its failures.
#define QW_ERR_REQUEST (-1)  // a bad request: range, channel, count or operation
#define QW_ERR_NOSPACE (-2)  // no room on the temporary disk
#define QW_ERR_IO (-3)       // a read or write of a temporary file failed
