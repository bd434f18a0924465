// The record that a parameterised operation hands to the host's preset
// dialog, the dialog's private messages and the host controls' messages.
#pragma once
#include <cstddef>

#include "host/sounddoc.h"
#include "win16/window.h"

#pragma pack(push, 1)

struct PRESETDLGINFO {
    DWORD cbSize;              // 394
    DWORD dwFlags;             // option bits for the host
    HINSTANCE hInstance;       // the module that holds the template
    LPCSTR lpszTemplate;       // MAKEINTRESOURCE form: template id in the low word
    FarProc<DLGPROC> lpfnDlgProc;
    LPSOUNDDOC lpDoc;          // the document being processed
    DWORD cbParams;            // size of the parameter record
    LPVOID lpParams;           // defaults on the call, the user's settings on return
    LPSOUNDDOC lpPreviewDoc;   // 0 from the plug-in; the host's preview document
    BYTE reserved34[16];
    LPCSTR lpszFormat;         // preset format string, e.g. "%d %ld"
    LPCSTR lpszModule;         // "qwlafx"
    LPCSTR lpszTitle;          // the operation's title, as the template's caption
    BYTE reserved62[4];
    DWORD dwHelpId;
    char szPresetName[324];    // a built-in preset's name (at most 40 bytes), then the host's area
};

#pragma pack(pop)

static_assert(sizeof(PRESETDLGINFO) == 394);
static_assert(offsetof(PRESETDLGINFO, dwFlags) == 4);
static_assert(offsetof(PRESETDLGINFO, hInstance) == 8);
static_assert(offsetof(PRESETDLGINFO, lpszTemplate) == 10);
static_assert(offsetof(PRESETDLGINFO, lpfnDlgProc) == 14);
static_assert(offsetof(PRESETDLGINFO, lpDoc) == 18);
static_assert(offsetof(PRESETDLGINFO, cbParams) == 22);
static_assert(offsetof(PRESETDLGINFO, lpParams) == 26);
static_assert(offsetof(PRESETDLGINFO, lpPreviewDoc) == 30);
static_assert(offsetof(PRESETDLGINFO, lpszFormat) == 50);
static_assert(offsetof(PRESETDLGINFO, lpszModule) == 54);
static_assert(offsetof(PRESETDLGINFO, lpszTitle) == 58);
static_assert(offsetof(PRESETDLGINFO, dwHelpId) == 66);
static_assert(offsetof(PRESETDLGINFO, szPresetName) == 70);

typedef FarPtr<PRESETDLGINFO> LPPRESETDLGINFO;

#define PRESET_NAME_MAX 40  // with the NUL

// Option bits of dwFlags.
#define PDF_INSERTS 0x00000001L
#define PDF_PREVIEW 0x00000008L
#define PDF_DOCFLAG 0x08000000L  // added when bit 0 of bDocFlags is set
#define PDF_HIGH 0x80000000L

// Private messages of the preset dialog, answered by the operation's dialog
// procedure with TRUE and a 0 or 1 in DWL_MSGRESULT.
#define PDM_GETPARAMS 0x0600  // wParam n: built-in preset n; 0xFFFF: read the controls
#define PDM_SETPARAMS 0x0601
#define PDM_VALIDATE 0x0602
#define PDM_PREVIEW 0x0604
#define PDM_READCONTROLS 0xFFFF

// Messages of the host's QwFader and QwSpinner controls.
#define CTLM_GETPOS 0x0600
#define CTLM_SETMIN 0x0604
#define CTLM_SETMAX 0x0605
#define CTLM_SETPOS 0x0606
#define CTLM_SETBUDDY 0x060D

// The host controls' second end-of-scroll code, which a dialog takes as it
// takes SB_ENDSCROLL.
#define QWSB_ENDSCROLL 9

// Progress options of a dialog's preview.
#define PROGRESS_PREVIEW_OPTIONS 18
