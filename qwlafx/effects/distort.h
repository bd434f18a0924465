// Distortion: the handler and its dialog procedure.
#pragma once
#include "host/presetdlg.h"
#include "host/distortparams.h"
#include "host/plugindesc.h"

SHORT Distortion(LPSOUNDDOC lpDoc);
BOOL DistortionDlgProc(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam);

// The distorted-out fader's step (0..65) as a percentage (0..10000).
LONG DistortStepToPercent(LONG lStep);
