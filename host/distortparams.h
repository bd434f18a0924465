// DISTORTPARAMS: the parameter record of Distortion, as the preset dialog
// exchanges it and as the host's distortion operation (SAMPLEMODIFY
// operation 9) receives it. Packed, little-endian.
#pragma once
#include <cstddef>

#include "win16/win16.h"

#pragma pack(push, 1)

struct DISTORTPARAMS {   // "%ld%ld%ld%ld%d"
    LONG lThreshold;     // threshold level, percent of full scale, 1..100
    LONG lShape;         // clamp level (fHardClip 1) or curvature (fHardClip 0), percent, 0..100
    LONG lDryOut;        // level of the unprocessed signal, percent, 0..100
    LONG lDistortedOut;  // level of the distorted signal: a fader step 0..65 in the
                         // dialog and presets, a percentage 0..10000 for operation 9
    SHORT fHardClip;     // 1 hard clip, 0 curvature
};

#pragma pack(pop)

static_assert(sizeof(DISTORTPARAMS) == 18);
static_assert(offsetof(DISTORTPARAMS, lThreshold) == 0);
static_assert(offsetof(DISTORTPARAMS, lShape) == 4);
static_assert(offsetof(DISTORTPARAMS, lDryOut) == 8);
static_assert(offsetof(DISTORTPARAMS, lDistortedOut) == 12);
static_assert(offsetof(DISTORTPARAMS, fHardClip) == 16);
