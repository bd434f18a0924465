// Delay/Echo: the handler and its dialog record, the parameter record and
// the conversion of its times into a delay in frames and a feedback factor.
#pragma once
#include <cstddef>
#include <cmath>

#include "host/presetdlg.h"
#include "host/plugindesc.h"

struct DIALOGOP;
SHORT DelayEcho(LPSOUNDDOC lpDoc);
extern const DIALOGOP DelayEchoDialog;

// The parameter record as the host's preset dialog exchanges it (packed,
// little-endian), preset format "%d%d%ld%ld%d%d".
#pragma pack(push, 1)
struct DELAYPARAMS {
    SHORT fPreDelay;    // 1 pre-delay/echo, 0 delay/echo; 0..1
    SHORT fMultiple;    // nonzero: decaying echoes; not clamped
    LONG lDelayTime;    // 1/100000 s, 1..500000
    LONG lDecayTime;    // 1/100000 s, 1..2000000; used with fMultiple only
    SHORT nDelayOut;    // percent, 0..100
    SHORT nDryOut;      // percent, 0..100
};
#pragma pack(pop)

static_assert(sizeof(DELAYPARAMS) == 16);
static_assert(offsetof(DELAYPARAMS, fPreDelay) == 0 && offsetof(DELAYPARAMS, fMultiple) == 2);
static_assert(offsetof(DELAYPARAMS, lDelayTime) == 4 && offsetof(DELAYPARAMS, lDecayTime) == 8);
static_assert(offsetof(DELAYPARAMS, nDelayOut) == 12 && offsetof(DELAYPARAMS, nDryOut) == 14);

#define DELAY_TIME_MIN 1L
#define DELAY_TIME_MAX 500000L   // 5.0 s
#define DECAY_TIME_MIN 1L
#define DECAY_TIME_MAX 2000000L  // 20.0 s
#define DELAY_LEVEL_MAX 100

// The delay in frames: the delay time in seconds times the rate, truncated
// toward zero. 0 for a delay shorter than one sample period. A count beyond
// the signed 32-bit range (only at rates above 429 MHz) is held at its limit
// rather than wrapped.
inline LONG DelayFrames(LONG lDelayTime, DWORD dwSamplesPerSec)
{
    double dFrames = (0.00001 * (double)lDelayTime) * (double)dwSamplesPerSec;
    if (dFrames >= 2147483647.0)
        return 2147483647L;
    if (dFrames <= -2147483648.0)
        return (LONG)-2147483647L - 1;
    return (LONG)dFrames;
}

// The feedback factor in 1/10000 for a delay of lDelayFrames (at least 1)
// frames: each echo is 0.0316^(D/T) of the one before, T being the decay time
// in frames, so that the echoes have fallen by about 30 dB after the decay
// time. 0 (a single echo) without fMultiple or when the decay time is under a
// tenth of the delay.
inline LONG DecayFactor(SHORT fMultiple, LONG lDecayTime, LONG lDelayFrames, DWORD dwSamplesPerSec)
{
    double dDecay = fMultiple != 0 ? (0.00001 * (double)lDecayTime) * (double)dwSamplesPerSec : 0.0;
    double dRatio = dDecay / (double)lDelayFrames;
    if (dRatio < 0.1)
        return 0;
    return (LONG)(std::pow(0.0316, 1.0 / dRatio) * 10000.0);
}

// Converts the validated record's times for lpDoc's rate and runs the
// engine's variant that the record chooses. 0 done; -1 nothing done (also a
// delay under one sample period) or a failure already reported;
// ECHO_UNDO_REFUSED (-2, effects/echo.h) the undo step refused; QW_STOPPED
// stopped part-way.
SHORT ApplyDelayEcho(LPSOUNDDOC lpDoc, const DELAYPARAMS FAR* p);
