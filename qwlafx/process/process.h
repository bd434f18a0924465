// The handlers of the processing menu's operations.
#pragma once
#include <cstddef>

#include "host/plugindesc.h"

SHORT Mute(LPSOUNDDOC lpDoc);
SHORT InvertFlip(LPSOUNDDOC lpDoc);
SHORT FadeIn(LPSOUNDDOC lpDoc);
SHORT FadeOut(LPSOUNDDOC lpDoc);
SHORT Normalize(LPSOUNDDOC lpDoc);
SHORT PanLeftToRight(LPSOUNDDOC lpDoc);
SHORT PanRightToLeft(LPSOUNDDOC lpDoc);
SHORT SwapChannels(LPSOUNDDOC lpDoc);
SHORT Smooth(LPSOUNDDOC lpDoc);
SHORT Reverse(LPSOUNDDOC lpDoc);

// The parameter records of the processing menu's dialogs, as the host's
// preset dialog exchanges them (packed, little-endian).
#pragma pack(push, 1)

struct VOLUMEPARAMS {    // "%u"
    WORD wScale;         // percent, 0..200
};

struct DCOFFSETPARAMS {  // "%d %d"
    SHORT nOffset8;      // for 8-bit documents, in 8-bit units, -128..127
    SHORT nOffset16;     // for all others, in 16-bit units
};

struct SILENCEPARAMS {   // "%d %ld"
    SHORT nInsertAt;     // 0 start of the document, 1 end, 2 cursor
    LONG lSilenceTime;   // 1/100000 s, 1..60000000
};

struct DITHERPARAMS {    // "%u"
    WORD wDepth;         // hundredths of a bit, 1..200
};

#pragma pack(pop)

static_assert(sizeof(VOLUMEPARAMS) == 2);
static_assert(sizeof(DCOFFSETPARAMS) == 4 && offsetof(DCOFFSETPARAMS, nOffset16) == 2);
static_assert(sizeof(SILENCEPARAMS) == 6 && offsetof(SILENCEPARAMS, lSilenceTime) == 2);
static_assert(sizeof(DITHERPARAMS) == 2);

// Where Insert Silence puts its frames.
#define INSERT_AT_START 0
#define INSERT_AT_END 1
#define INSERT_AT_CURSOR 2

// The parameterised operations of the processing menu and their dialog
// records (dialogs/dialogs.h).
struct DIALOGOP;
SHORT Volume(LPSOUNDDOC lpDoc);
SHORT InsertSilence(LPSOUNDDOC lpDoc);
SHORT DCOffset(LPSOUNDDOC lpDoc);
SHORT DitherTo8Bit(LPSOUNDDOC lpDoc);
extern const DIALOGOP VolumeDialog;
extern const DIALOGOP SilenceDialog;
extern const DIALOGOP DCOffsetDialog;
extern const DIALOGOP DitherDialog;
