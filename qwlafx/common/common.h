// Helpers shared by the operations: undo snapshots, the progress callback,
// the full-disk report, locked memory blocks, a 32-bit multiply-divide, the
// 16-bit clip and the channels that an operation processes.
#pragma once
#include "host/sounddoc.h"
#include "win16/lfile.h"
#include "win16/win16.h"

// Records the undo step for an operation that changes dwSamples samples from
// frame lStartFrame on, named lpszText. 0: go on (with or without undo);
// -1: abandon the operation.
SHORT SnapshotForUndo(LPSOUNDDOC lpDoc, LPCSTR lpszText, LONG lStartFrame, DWORD dwSamples);
// The variant for operations that insert dwInsertedFrames frames at the start
// of the document; the start is given in samples.
SHORT SnapshotForUndoEx(LPSOUNDDOC lpDoc, LPCSTR lpszText, DWORD dwStartSample, DWORD dwInsertedFrames,
                        DWORD dwSamples);

// Given to every long-running host service: mode 0 announces dwValue + 1
// steps, mode 1 advances one step. Answers 0 when the user asked to stop.
WORD ProgressCallback(WORD wMode, DWORD dwValue);

// Tells the user that the temporary disk is full and withdraws the undo name.
void ReportNoDiskSpace(LPSOUNDDOC lpDoc);

// A locked global memory block, or null after the low-memory report.
LPVOID AllocLocked(WORD wAllocFlags, WORD cbBlock);
void FreeLocked(LPVOID lpBlock);

// The far pointer of the document's open-file record of its working data
// file: the record's own far pointer plus the field's offset.
LPOFSTRUCT WorkFileRecord(LPSOUNDDOC lpDoc);
// Reopens the file of an open-file record for reading and writing.
HFILE ReopenFile(LPOFSTRUCT lpOf);
// Seeks to lPos from the start of the file and reads or writes cb bytes;
// FALSE unless all of them moved. A transfer of 0 bytes is not made: on this
// platform a write of 0 bytes cuts the file off at the position.
BOOL ReadAt(HFILE hFile, LONG lPos, LPBYTE lpBuffer, WORD cb);
BOOL WriteAt(HFILE hFile, LONG lPos, LPBYTE lpBuffer, WORD cb);

// (a x b) / c with a 64-bit product, truncating toward zero.
LONG MulDiv32(LONG a, LONG b, LONG c);

// lValue limited to the 16-bit sample range -32768..32767.
SHORT Clip16(LONG lValue);

// The channels that an operation processes, as a mask of CHANNEL_LEFT
// (channel 0) and CHANNEL_RIGHT (channel 1). A mono document has channel 0
// only, whatever wChannelSel says; on a stereo document wChannelSel 0 is the
// left channel, 1 the right one and 2 both. A wChannelSel outside 0..2 is
// taken in one of three ways, each operation keeping its own:
#define CHANNEL_LEFT 1
#define CHANNEL_RIGHT 2
#define CHANNEL_BOTH (CHANNEL_LEFT | CHANNEL_RIGHT)
// as both channels (Dither to 8 Bit, Smooth);
WORD ChannelsElseBoth(const SOUNDDOC FAR* doc);
// as the right channel (Reverse);
WORD ChannelsElseRight(const SOUNDDOC FAR* doc);
// by its bits (the Delay/Echo engine): the left channel when bit 0 is clear,
// the right one when the value is not 0; so an odd value is the right
// channel and an even one both.
WORD ChannelsByBits(const SOUNDDOC FAR* doc);
