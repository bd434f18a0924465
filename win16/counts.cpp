// The layer's live counts, gathered from each part.
#include "win16/counts.h"

#include "win16/selector_table.h"

WIN16COUNTS GetWin16Counts() {
    WIN16COUNTS c;
    c.cSelectors = win16::CountSelectors();
    c.cTempSelectors = win16::CountTempSelectors();
    c.cGlobalBlocks = win16::CountGlobalBlocks();
    c.cOpenFiles = win16::CountOpenFiles();
    c.cModules = win16::CountModules();
    c.cWindows = win16::CountWindows();
    return c;
}
