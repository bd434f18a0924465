// The Delay/Echo engine: the echo variant (the delayed copy follows the
// sound) and the two pre-echo variants (the copy precedes it), each with its
// undo wrapper and its processing pass.
//
// Results of the wrappers: 0 done; -1 nothing done, or a failure already
// reported to the user; ECHO_UNDO_REFUSED the undo step was refused or
// failed, nothing processed; QW_STOPPED the user cancelled while the data
// was processed (the data is partly processed). The passes answer 0, -1 or
// QW_STOPPED.
#pragma once
#include "host/sounddoc.h"
#include "win16/win16.h"

#define ECHO_UNDO_REFUSED (-2)

// The list-change bits of the last wrapper's FIXLISTSANDLOOPS call, or 0 when
// it made none. 0 at load.
extern DWORD dwListChanges;

// The echo: mixes the signal delayed by lDelayFrames frames into the
// selection, which grows by lTailFrames frames at its end. lDecayFactor is
// the feedback gain in 1/10000 (0: a single echo); nDelayOut and nDryOut are
// the levels of the delayed and of the dry signal in percent. lpszTitle names
// the undo step.
SHORT EchoWithUndo(LPSOUNDDOC lpDoc, LONG lDelayFrames, LONG lTailFrames, LPCSTR lpszTitle,
                   LONG lDecayFactor, SHORT nDelayOut, SHORT nDryOut);
SHORT EchoPass(LPSOUNDDOC lpDoc, LONG lDelayFrames, LONG lTailFrames, LPPROGRESSPROC lpfnProgress,
               LONG lDecayFactor, SHORT nDelayOut, SHORT nDryOut);

// The pre-echo with feedback: the region starts lDelayFrames frames before
// the selection (silence is inserted at the start of the document when the
// selection starts earlier than that) and the selection becomes the region.
SHORT PreEchoWithUndo(LPSOUNDDOC lpDoc, LONG lDelayFrames, LONG lDecayFactor, SHORT nDelayOut,
                      SHORT nDryOut);
SHORT PreEchoPass(LPSOUNDDOC lpDoc, LONG lDelayFrames, LPPROGRESSPROC lpfnProgress, LONG lDecayFactor,
                  SHORT nDelayOut, SHORT nDryOut);

// The single pre-echo: as above with one echo; the selection stays the one
// the user made (moved back by any inserted frames).
SHORT SinglePreEchoWithUndo(LPSOUNDDOC lpDoc, LONG lDelayFrames, SHORT nDelayOut, SHORT nDryOut);
SHORT SinglePreEchoPass(LPSOUNDDOC lpDoc, LONG lDelayFrames, LPPROGRESSPROC lpfnProgress,
                        SHORT nDelayOut, SHORT nDryOut);

// ---------------------------------------------------------------------------
// Shared by the engine's passes (echo.cpp and preecho.cpp).

// The name of the delay file, made beside the working data file.
#define DELAY_FILE_NAME "QUILLWRK.TMP"
// The size of the path buffers of the delay file.
#define DELAY_PATH_SIZE 260

// The percent scaling P(v, p) and the feedback F(w) = w x G / 10000, both
// truncating toward zero; the saturation to 16 bits is Clip16.
LONG EchoPercent(LONG lValue, LONG lPercent);
LONG EchoFeedback(LONG lValue, LONG lDecayFactor);

// Whether channel wChannel (0 or 1) of a frame is processed: in a mono
// document every sample; in a stereo one the left sample when bit 0 of
// wChannelSel is clear, the right one when wChannelSel is not 0
// (ChannelsByBits).
BOOL EchoChannelProcessed(const SOUNDDOC FAR* doc, WORD wChannel);

// Mixes the processed samples of a block of cb bytes: x from lpData, the
// delayed values w from lpDelay; y goes back into lpData and, when
// fFeedback, w' = clip(x + F(w)) into lpDelay.
void EchoMixBlock(const SOUNDDOC FAR* doc, LPBYTE lpData, LPBYTE lpDelay, WORD cb, BOOL fFeedback,
                  LONG lDecayFactor, SHORT nDelayOut, SHORT nDryOut);
// Replaces each processed sample of a block by P(x, nDryOut).
void EchoDryBlock(const SOUNDDOC FAR* doc, LPBYTE lpData, WORD cb, SHORT nDryOut);

// Far pointer cb bytes into a block.
LPBYTE EchoFarAt(LPBYTE lpBlock, WORD cb);

// Makes the delay file's path in lpszPath (DELAY_PATH_SIZE bytes) and
// creates the file into lpOf. On failure the user has been told, with the
// full path, and the answer is HFILE_ERROR.
HFILE EchoCreateDelayFile(LPSOUNDDOC lpDoc, LPSTR lpszPath, LPOFSTRUCT lpOf);
// Deletes the delay file named by its record.
void EchoDeleteDelayFile(LPOFSTRUCT lpOf);

// Tells the user that a transfer of a work file failed.
void EchoReportIoError(void);
