/*
 * Turns a time typed with a unit, such as 250ms, into the number a dialog field takes in its own
 * unit. The field's unit is the last word of its range text and its precision comes from its
 * present value text, so both must be filled in beforehand. Text without a number followed by a
 * unit word is handed back unconverted, while a unit that does not suit a time field is refused
 * with a reason.
 */
#include "qwlusr/field_times.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "base/text.h"
#include "qwlkrn/text.h"

namespace qw {

namespace {

// How many seconds a unit word means; nothing for a word that is no time.
std::optional<double> SecondsPer(std::string_view word) {
    for (const char* s : {"s", "sec", "secs", "second", "seconds"})
        if (EqualsNoCase(word, s)) return 1.0;
    for (const char* ms : {"ms", "msec", "msecs", "millisecond", "milliseconds"})
        if (EqualsNoCase(word, ms)) return 0.001;
    return std::nullopt;
}

bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The digits after the decimal separator in a shown value ("1.00000": 5).
int DecimalsShown(std::string_view shown) {
    const size_t dot = shown.find(GetNumberSeparators().chDecimal);
    if (dot == std::string_view::npos) return 0;
    int n = 0;
    for (size_t i = dot + 1; i < shown.size() && shown[i] >= '0' && shown[i] <= '9'; ++i) ++n;
    return n;
}

std::string Quote(std::string_view s) { return "'" + std::string(s) + "'"; }

}  // namespace

std::string TimeUnitOf(const FieldInfo& field) {
    std::string_view range = field.range;
    while (!range.empty() && range.back() == ' ') range.remove_suffix(1);
    size_t start = range.size();
    while (start > 0 && Letter(range[start - 1])) --start;
    // "0 - 10 seconds" yields "seconds"; a range ending in '%' or a digit yields an empty word,
    // which is no time.
    const std::optional<double> per = SecondsPer(range.substr(start));
    if (!per) return "";
    return *per == 1.0 ? "seconds" : "milliseconds";
}

FieldTime TimeForField(const FieldInfo& field, std::string_view value) {
    FieldTime out;
    const std::string text = Trim(value, " \t");
    size_t word = text.size();
    while (word > 0 && Letter(text[word - 1])) --word;
    double number = 0;
    if (word == text.size() || word == 0 || !ParseShownNumber(std::string_view(text).substr(0, word), number) ||
        !std::isfinite(number))
        return out;
    const std::string_view unit = std::string_view(text).substr(word);
    const std::optional<double> given = SecondsPer(unit);
    const std::string wanted = TimeUnitOf(field);
    auto refuse = [&](const std::string& why) {
        out.kind = FieldTime::Kind::Refused;
        out.error = Quote(value) + " is not a value for " + field.name + " (" + why + ")";
        return out;
    };
    // An unknown word on a field that is no time is not judged here; only a real time unit is
    // refused.
    if (wanted.empty()) {
        if (!given) return out;
        return refuse(field.name + " is no time" + (field.range.empty() ? "" : ": " + field.range));
    }
    const std::string example = wanted == "seconds" ? "2s, 250ms or a number of seconds"
                                                    : "250ms, 2s or a number of milliseconds";
    if (!given) return refuse(field.name + " is in " + wanted + ": write " + example);
    // Goes through seconds: 250ms in a seconds field is 250 * 0.001 / 1 = 0.25, and 2s in a
    // milliseconds field is 2 * 1 / 0.001 = 2000.
    const double inField = number * *given / (wanted == "seconds" ? 1.0 : 0.001);
    const int decimals = DecimalsShown(field.value);
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.*f", decimals, inField);
    std::string entry = shown;
    // snprintf's point is replaced because ParseShownNumber expects the user's decimal separator.
    for (char& c : entry)
        if (c == '.') c = GetNumberSeparators().chDecimal;
    double lo = 0, hi = 0, rounded = 0;
    ParseShownNumber(entry, rounded);
    // The rounded number is checked, since that is what gets entered: with two decimals 1004ms
    // becomes 1.00 and passes an upper bound of 1.
    if (ParseRangeBounds(field.range, lo, hi) && (rounded < lo || rounded > hi)) {
        out.kind = FieldTime::Kind::Refused;
        out.error = Quote(value) + " is " + entry + " " + wanted + ", outside the range of " + field.name + " (" +
                    field.range + ")";
        return out;
    }
    // The tolerance hides floating-point noise, so the note appears only for real rounding, such
    // as 260ms entered as 0.3.
    if (std::fabs(rounded - inField) > 1e-9 * std::max(1.0, std::fabs(inField)))
        out.note = field.name + ": " + std::string(value) + " is " + entry + " " + wanted + " as the field shows it";
    out.kind = FieldTime::Kind::Converted;
    out.entry = entry;
    return out;
}

}  // namespace qw
