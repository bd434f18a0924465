#include "core/operation_facts.h"

#include "base/byteorder.h"
#include "host/plugindesc.h"
#include "qwlusr/dialog_session.h"

namespace qw {

namespace {

struct FactsRow {
    WORD wHelpId;
    bool needsStereo;
    bool bothChannels;
    bool grows;
    bool clips;
    std::vector<std::string> levels;
    RecordShape record;
};

// One row per entry of the effect table, in its order.
const std::vector<FactsRow>& Rows() {
    using enum RecordShape;
    static const std::vector<FactsRow> rows = {
        // help id        stereo both   grows  clips  levels                                   record
        {1521 /* Volume */, false, false, false, true, {"Scale factor"}, Fields},
        {1510 /* Insert Silence */, false, true, true, false, {}, Fields},
        {1505 /* DC Offset */, false, false, false, true, {}, PerWidth},
        {2005 /* Delay/Echo */, false, false, true, true, {"Dry out", "Delay out"}, Fields},
        {2006 /* Distortion */, false, false, false, true,
         {"Dry out", "Distorted out", "Threshold level", "Clamp level"}, Fields},
        {1513 /* Normalize */, false, false, false, true, {}, Fields},
        {1511 /* Invert/Flip */, false, false, false, true, {}, Fields},
        {1512 /* Mute */, false, false, false, false, {}, Fields},
        {1518 /* Reverse */, false, false, false, false, {}, Fields},
        {1519 /* Smooth */, false, false, false, true, {}, Fields},
        {1508 /* Fade In */, false, false, false, false, {}, Fields},
        {1509 /* Fade Out */, false, false, false, false, {}, Fields},
        {1515 /* Pan Left to Right */, true, true, false, true, {}, Fields},
        {1516 /* Pan Right to Left */, true, true, false, true, {}, Fields},
        {1504 /* Swap Channels */, true, true, false, false, {}, Fields},
        {1506 /* Dither to 8 Bit */, false, false, false, true, {}, Fields},
    };
    return rows;
}

}  // namespace

OperationFacts FactsOf(WORD wHelpId, WORD wFlags) {
    OperationFacts f;
    f.inserts = (wFlags & PLUGINFLAG_INSERTS) != 0;
    for (const FactsRow& row : Rows()) {
        if (row.wHelpId != wHelpId) continue;
        f.needsStereo = row.needsStereo;
        f.bothChannels = row.bothChannels;
        f.grows = row.grows;
        f.clips = row.clips;
        f.levels = row.levels;
        f.record = row.record;
    }
    return f;
}

const char* MenuTitle(WORD wMenu) { return wMenu == PLUGINMENU_EFFECTS ? "Effects" : "Process"; }

std::optional<WidthValues> RecordWidthValues(const OperationFacts& facts, const DialogOutcome& outcome) {
    if (facts.record != RecordShape::PerWidth || outcome.record.size() < 4) return std::nullopt;
    return WidthValues{(int16_t)Le16(&outcome.record[0]), (int16_t)Le16(&outcome.record[2])};
}

}  // namespace qw
