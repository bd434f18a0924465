// Distortion: the handler and its dialog record.
#pragma once
#include "host/presetdlg.h"
#include "host/distortparams.h"
#include "host/plugindesc.h"

struct DIALOGOP;
SHORT Distortion(LPSOUNDDOC lpDoc);
extern const DIALOGOP DistortionDialog;

// The distorted-out fader's step (0..65) as a percentage (0..10000).
LONG DistortStepToPercent(LONG lStep);
