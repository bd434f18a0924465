// A time written with its unit through --set ("2s", "250ms", "1.5 s") for a
// field that holds a time: the entry to type in the field's own unit, which
// the end of its range names ("0.00001 - 600.0 seconds").
#pragma once
#include <string>
#include <string_view>

#include "qwlusr/dialog_fields.h"

namespace qw {

struct FieldTime {
    enum class Kind {
        None,       // no time unit written: the value goes to the field as it is
        Converted,  // entry holds the time in the field's unit
        Refused,    // error says why, naming the unit the field wants
    };
    Kind kind = Kind::None;
    std::string entry;
    std::string note;  // when the entry is rounded to the decimals the field shows
    std::string error;
};

// A field's time unit from its range: "seconds" or "milliseconds" (the
// range's last word in any of their spellings), else empty.
std::string TimeUnitOf(const FieldInfo& field);

// value is a number followed by a word. A field in seconds or milliseconds
// takes "s" and "ms" (rounded as its shown value is) and refuses any other
// word; another field refuses "s" and "ms" and leaves other words to the
// dialog.
FieldTime TimeForField(const FieldInfo& field, std::string_view value);

}  // namespace qw
