// Files of the original platform: OpenFile with its open-file record, and the
// _lread family. Paths are limited to the record's 128 bytes.
#pragma once
#include "win16.h"

#define OFS_MAXPATHNAME 128

#pragma pack(push, 1)
struct OFSTRUCT {
    BYTE cBytes;      // size of the record, 136
    BYTE fFixedDisk;  // nonzero for a file on a fixed disk
    WORD nErrCode;    // error code of the last failing OpenFile
    WORD reserved1;
    WORD reserved2;
    char szPathName[OFS_MAXPATHNAME];
};
#pragma pack(pop)
static_assert(sizeof(OFSTRUCT) == 136);
static_assert(offsetof(OFSTRUCT, nErrCode) == 2);
static_assert(offsetof(OFSTRUCT, szPathName) == 8);
typedef FarPtr<OFSTRUCT> LPOFSTRUCT;

#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_EXCLUSIVE 0x0010
#define OF_SHARE_DENY_NONE 0x0040
#define OF_PARSE 0x0100
#define OF_DELETE 0x0200
#define OF_CANCEL 0x0800
#define OF_CREATE 0x1000
#define OF_EXIST 0x4000
#define OF_REOPEN 0x8000

// Error codes left in nErrCode.
#define OFERR_NOT_FOUND 2
#define OFERR_PATH_NOT_FOUND 3
#define OFERR_TOO_MANY_OPEN 4
#define OFERR_ACCESS_DENIED 5
#define OFERR_BAD_PATH 0x0F  // path too long for the record, or not usable

// Opens, creates, reopens (OF_REOPEN, from the record's szPathName), deletes
// (OF_DELETE) or tests (OF_EXIST) a file. Returns a file handle, or
// HFILE_ERROR with nErrCode set. On success szPathName holds the full path.
HFILE OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT wStyle);

// The host keeps a header of its own in front of some files' data (a working
// data file that becomes the output file when saved). For the file with this
// device and inode number, every handle that OpenFile gives out shows byte
// `base` as position 0: _llseek's positions, the start after opening, and the
// end of the file are all counted from there. base 0 forgets the file.
void SetFileBase(unsigned long long dev, unsigned long long ino, DWORD base);
// Called with context whenever OpenFile gives out a handle of the file with
// this device and inode number, before the handle is used (the host then
// completes what the file does not hold yet). A null hook forgets the file.
void SetFileOpenHook(unsigned long long dev, unsigned long long ino, void (*hook)(void*), void* context);

// Bytes read or written, or (UINT)HFILE_ERROR on failure.
UINT _lread(HFILE hFile, LPVOID lpBuffer, UINT cbRead);
UINT _lwrite(HFILE hFile, LPCVOID lpBuffer, UINT cbWrite);
// New position from the start of the file, or -1. Origin 0 start, 1 current, 2 end.
LONG _llseek(HFILE hFile, LONG lOffset, SHORT nOrigin);
// 0, or HFILE_ERROR for an invalid handle.
HFILE _lclose(HFILE hFile);
