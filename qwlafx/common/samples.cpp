// Sample arithmetic and the channels that an operation processes.
#include "common/common.h"

// Clamps values to the 16-bit range and turns a document's channel count and selection into a
// channel mask, in three ways that agree for mono and for selections 0 to 2.
SHORT Clip16(LONG lValue)
{
    if (lValue > 32767)
        return 32767;
    if (lValue < -32768)
        return -32768;
    return (SHORT)lValue;
}

WORD ChannelsElseBoth(const SOUNDDOC FAR* doc)
{
    if (doc->nChannels != 2)
        return CHANNEL_LEFT;
    if (doc->wChannelSel == 0)
        return CHANNEL_LEFT;
    if (doc->wChannelSel == 1)
        return CHANNEL_RIGHT;
    return CHANNEL_BOTH;
}

WORD ChannelsElseRight(const SOUNDDOC FAR* doc)
{
    if (doc->nChannels != 2 || doc->wChannelSel == 0)
        return CHANNEL_LEFT;
    if (doc->wChannelSel == 2)
        return CHANNEL_BOTH;
    return CHANNEL_RIGHT;
}

WORD ChannelsByBits(const SOUNDDOC FAR* doc)
{
    if (doc->nChannels != 2)
        return CHANNEL_LEFT;
    WORD wChannels = 0;
    // The mask cannot end up empty: 0 passes this test and anything else passes the next one.
    if ((doc->wChannelSel & 1) == 0)
        wChannels |= CHANNEL_LEFT;
    if (doc->wChannelSel != 0)
        wChannels |= CHANNEL_RIGHT;
    return wChannels;
}
