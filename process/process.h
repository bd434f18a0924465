// The handlers of the processing menu's operations.
#pragma once
#include "plugin/plugindesc.h"

SHORT Mute(LPSOUNDDOC lpDoc);
SHORT InvertFlip(LPSOUNDDOC lpDoc);
