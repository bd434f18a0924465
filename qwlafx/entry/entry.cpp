// The exported entry point QUILLWAVEPLUGIN, the descriptor and the effect
// table.
#include "entry/entry.h"

#include <cstring>

#include "common/common.h"
#include "common/state.h"
#include "dialogs/dialogs.h"
#include "effects/delay.h"
#include "effects/distort.h"
#include "host/plugindesc.h"
#include "process/process.h"
#include "win16/window.h"

// One row of the effect table as written here; BindPluginData turns the rows
// into the PLUGINENTRY records that the host reads. A row without a handler
// is an operation that this build does not have; a row with a dialog names
// the operation's dialog record, which is bound with the row's help id.
struct EFFECTROW {
    const char* pszText;
    const char* pszSubText;
    WORD wMenu;
    WORD wPicture;
    WORD wDescId;
    WORD wHelpId;
    WORD wFlags;
    HANDLERPROC* pfnHandler;
    const DIALOGOP* pDialog;
};

#define NUM_EFFECTS 16

static const EFFECTROW EffectRows[NUM_EFFECTS] = {
    {"Volume...", nullptr, PLUGINMENU_PROCESS, 30, 5010, 1521, 0, Volume, &VolumeDialog},
    {"Insert Silence...", nullptr, PLUGINMENU_PROCESS, 36, 5005, 1510, PLUGINFLAG_INSERTS, InsertSilence, &SilenceDialog},
    {"DC Offset...", nullptr, PLUGINMENU_PROCESS, 26, 5013, 1505, 0, DCOffset, &DCOffsetDialog},
    {"Delay/Echo...", nullptr, PLUGINMENU_EFFECTS, 37, 5000, 2005, 0, DelayEcho, &DelayEchoDialog},
    {"Distortion...", nullptr, PLUGINMENU_EFFECTS, 5, 5015, 2006, 0, Distortion, &DistortionDialog},
    {"Normalize", nullptr, PLUGINMENU_PROCESS, 29, 5014, 1513, 0, Normalize, nullptr},
    {"Invert/Flip", nullptr, PLUGINMENU_PROCESS, 27, 5004, 1511, 0, InvertFlip, nullptr},
    {"Mute", nullptr, PLUGINMENU_PROCESS, 28, 5006, 1512, 0, Mute, nullptr},
    {"Reverse", nullptr, PLUGINMENU_PROCESS, 35, 5008, 1518, 0, Reverse, nullptr},
    {"Smooth", nullptr, PLUGINMENU_PROCESS, 41, 5009, 1519, 0, Smooth, nullptr},
    {"Fade", "In", PLUGINMENU_PROCESS, 32, 5002, 1508, 0, FadeIn, nullptr},
    {"Fade", "Out", PLUGINMENU_PROCESS, 31, 5003, 1509, 0, FadeOut, nullptr},
    {"Pan", "Left to Right", PLUGINMENU_PROCESS, 33, 5017, 1515, 0, PanLeftToRight, nullptr},
    {"Pan", "Right to Left", PLUGINMENU_PROCESS, 34, 5018, 1516, 0, PanRightToLeft, nullptr},
    {"Swap Channels", nullptr, PLUGINMENU_PROCESS, 39, 5019, 1504, 0, SwapChannels, nullptr},
    {"Dither to 8 Bit...", nullptr, PLUGINMENU_PROCESS, 40, 5020, 1506, 0, DitherTo8Bit, &DitherDialog},
};

static PLUGINENTRY Entries[NUM_EFFECTS];

static PLUGINDESC Descriptor = {
    sizeof(PLUGINDESC), {0}, {'Q', 'W', 'U', 'F'}, 0x03000084, 0x03000084, {0},
    10, {0}, 5, NUM_EFFECTS, nullptr,
};

static HMENU hRememberedMenu = 0;

BOOL BindPluginData(HINSTANCE hInst)
{
    for (int i = 0; i < NUM_EFFECTS; i++) {
        const EFFECTROW* row = &EffectRows[i];
        PLUGINENTRY* e = &Entries[i];
        *e = PLUGINENTRY{};
        e->wFlags = row->wFlags;
        e->lpfnHandler = row->pfnHandler ? MakeProcInstance(row->pfnHandler, hInst) : LPHANDLERPROC();
        e->wMenu = row->wMenu;
        e->lpszText = FarText(row->pszText);
        e->lpszSubText = row->pszSubText ? FarText(row->pszSubText) : LPCSTR();
        e->wPicture = row->wPicture;
        e->wDescId = row->wDescId;
        e->wHelpId = row->wHelpId;
    }
    Descriptor.lpEntries = FarStatic<const PLUGINENTRY>(Entries, NUM_EFFECTS);
    lpProgress = FarStatic(&Progress);
    lpfnProgressCallback = MakeProcInstance(ProgressCallback, hInst);
    for (int i = 0; i < NUM_EFFECTS; i++)
        if (EffectRows[i].pDialog && !BindDialogProc(EffectRows[i].pDialog, hInst, EffectRows[i].wHelpId))
            return FALSE;
    return TRUE;
}

// Called with a menu and 1 when a document window becomes active and with 0
// when it stops being active. This library has nothing to change in menus.
static void MenuHook(HMENU /*hMenu*/, WORD /*wOn*/)
{
}

extern "C" __attribute__((visibility("default"))) DWORD QUILLWAVEPLUGIN(WORD wMsg, LPVOID lpData,
                                                                       WORD /*wArg*/, DWORD /*dwArg*/)
{
    if (wMsg == PLUGINMSG_DESCRIPTOR)
        return FarStatic(&Descriptor).raw;
    if (wMsg > PLUGINMSG_DESCRIPTOR)
        return 0xFFFFFFFF;
    if (wMsg == PLUGINMSG_NOTIFY)
        return 0;
    if (wMsg == PLUGINMSG_ACTIVATE || wMsg == PLUGINMSG_ACTIVATE2) {
        if (lpData) {
            // The window handle at offset 2 of the record (hwndDoc of a SOUNDDOC).
            const BYTE* rec = MapSL(FarCast<const BYTE>(lpData), 4, "message record");
            HWND hwnd = (HWND)(rec[2] | (rec[3] << 8));
            hRememberedMenu = GetMenu(hwnd);
            MenuHook(hRememberedMenu, 1);
        }
        return 0;
    }
    if (wMsg == PLUGINMSG_DEACTIVATE || wMsg == PLUGINMSG_DEACTIVATE2) {
        if (hRememberedMenu != 0)
            MenuHook(hRememberedMenu, 0);
        return 0;
    }
    return 0xFFFFFFFF;
}
