// The plug-in's descriptor and effect table, as the host reads them.
#pragma once
#include <cstddef>

#include "host/sounddoc.h"
#include "win16/win16.h"

// An operation's handler: runs the operation on the document; 0 ran, -1 did
// not run or failed (some operations pass on other results).
typedef SHORT(HANDLERPROC)(LPSOUNDDOC lpDoc);
typedef FarProc<HANDLERPROC> LPHANDLERPROC;

#pragma pack(push, 1)

// The menus that an entry's item goes to (wMenu).
#define PLUGINMENU_PROCESS 100
#define PLUGINMENU_EFFECTS 101

// Bits of an entry's wFlags. PLUGINFLAG_INSERTS: the operation makes the
// frames it works on (it inserts them), so the host offers it on a document
// that has none.
#define PLUGINFLAG_INSERTS 0x0008

struct PLUGINENTRY {
    WORD wFlags;            // PLUGINFLAG_INSERTS on Insert Silence, else 0
    WORD reserved2;
    LPHANDLERPROC lpfnHandler;
    WORD wMenu;             // PLUGINMENU_PROCESS or PLUGINMENU_EFFECTS
    WORD reserved10;
    LPCSTR lpszText;        // menu text
    LPCSTR lpszSubText;     // sub-item text, or null
    WORD wPicture;          // picture index in the bitmap strip
    WORD wDescId;           // string id of the one-line description
    WORD wHelpId;
    BYTE reserved26[8];
};

struct PLUGINDESC {
    WORD cbSize;            // 44
    BYTE reserved2[6];
    char dwMagic[4];        // "QWUF"
    DWORD dwVersionA;
    DWORD dwVersionB;
    BYTE reserved20[8];
    WORD wBitmapId;         // bitmap strip resource id
    BYTE reserved30[6];
    WORD wNameId;           // string id of the plug-in's name
    WORD wCount;            // entries in the table
    FarPtr<const PLUGINENTRY> lpEntries;
};

#pragma pack(pop)

static_assert(sizeof(PLUGINENTRY) == 34);
static_assert(offsetof(PLUGINENTRY, lpfnHandler) == 4);
static_assert(offsetof(PLUGINENTRY, wMenu) == 8);
static_assert(offsetof(PLUGINENTRY, lpszText) == 12);
static_assert(offsetof(PLUGINENTRY, lpszSubText) == 16);
static_assert(offsetof(PLUGINENTRY, wPicture) == 20);
static_assert(offsetof(PLUGINENTRY, wDescId) == 22);
static_assert(offsetof(PLUGINENTRY, wHelpId) == 24);

static_assert(sizeof(PLUGINDESC) == 44);
static_assert(offsetof(PLUGINDESC, dwMagic) == 8);
static_assert(offsetof(PLUGINDESC, dwVersionA) == 12);
static_assert(offsetof(PLUGINDESC, dwVersionB) == 16);
static_assert(offsetof(PLUGINDESC, wBitmapId) == 28);
static_assert(offsetof(PLUGINDESC, wNameId) == 36);
static_assert(offsetof(PLUGINDESC, wCount) == 38);
static_assert(offsetof(PLUGINDESC, lpEntries) == 40);

// The plug-in's one entry point for the host.
typedef DWORD(PLUGINPROC)(WORD wMsg, LPVOID lpData, WORD wArg, DWORD dwArg);

// Its messages (wMsg). PLUGINMSG_DESCRIPTOR answers the far pointer of the
// descriptor. What the others tell is the host's; the plug-in answers each
// with 0: the two ACTIVATE messages carry a record (lpData) whose window's
// menu it remembers and hands to its menu hook as switched on, the two
// DEACTIVATE messages hand the remembered menu to the hook as switched off,
// and PLUGINMSG_NOTIFY asks nothing of it. Any other message is answered
// with 0xFFFFFFFF.
#define PLUGINMSG_NOTIFY 3
#define PLUGINMSG_ACTIVATE 4
#define PLUGINMSG_DEACTIVATE 5
#define PLUGINMSG_ACTIVATE2 6
#define PLUGINMSG_DEACTIVATE2 7
#define PLUGINMSG_DESCRIPTOR 100
