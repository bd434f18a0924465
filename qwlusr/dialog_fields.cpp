// Fields of a dialog found from its controls, and worked as a person would.
#include "qwlusr/dialog_fields.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/text.h"
#include "qwlkrn/text.h"
#include "qwlusr/controls.h"
#include "qwlusr/presets.h"

namespace qw {

namespace {

// What the field search needs to know of a control; push buttons and unknown classes are Other,
// which names nothing and makes no field.
enum class Kind { TextStatic, OtherStatic, Edit, Fader, Spinner, GroupBox, Check, Radio, Other };

// The longest entry typed into an edit control: the dialogs read their edit
// controls into 12-byte buffers, so a longer entry would be cut short.
constexpr size_t kMaxTyped = 11;
// Faders are scanned over the positions that a scroll message can carry.
constexpr LONG kLowestPos = INT16_MIN;
constexpr LONG kHighestPos = INT16_MAX;

std::string Text(HWND hwnd) {
    const char* s = GetWindowTextNative(hwnd);
    return s ? s : "";
}

// Class names are compared without regard to case. A window whose class cannot be read is Other,
// so callers need not check for a control that has gone.
Kind Classify(HWND hwnd) {
    WINDOWINFO16 info{};
    if (!GetWindowInfo16(hwnd, &info) || !info.pszClass) return Kind::Other;
    const char* c = info.pszClass;
    // A static's or a button's type is in the low four bits of its style.
    WORD low = (WORD)(info.dwStyle & BS_TYPEMASK);
    if (strcasecmp(c, "STATIC") == 0) {
        // Left, centred, right, simple and no-wrap statics show text; the
        // others are frames, rectangles and icons.
        bool text = low == SS_LEFT || low == SS_CENTER || low == SS_RIGHT || low == SS_SIMPLE ||
                    low == SS_LEFTNOWORDWRAP;
        return text ? Kind::TextStatic : Kind::OtherStatic;
    }
    if (strcasecmp(c, "EDIT") == 0) return Kind::Edit;
    if (strcasecmp(c, kFaderClass) == 0) return Kind::Fader;
    if (strcasecmp(c, kSpinnerClass) == 0) return Kind::Spinner;
    if (strcasecmp(c, "BUTTON") == 0) {
        switch (low) {
            case BS_GROUPBOX: return Kind::GroupBox;
            case BS_CHECKBOX:
            case BS_AUTOCHECKBOX:
            case BS_3STATE:
            case BS_AUTO3STATE:
                return Kind::Check;
            case BS_RADIOBUTTON:
            case BS_AUTORADIOBUTTON: return Kind::Radio;
            default: return Kind::Other;
        }
    }
    return Kind::Other;
}

DWORD Style(HWND hwnd) { return (DWORD)GetWindowLong(hwnd, GWL_STYLE); }

// In the order that the window manager lists them, on which Discover and ValueText rely to decide
// which static belongs to which control.
std::vector<HWND> Children(HWND hDlg) {
    std::vector<HWND> v(64);
    WORD n = GetChildWindows(hDlg, v.data(), (WORD)v.size());
    // The count may exceed the buffer, which then grows to it for a second call.
    if (n > v.size()) {
        v.resize(n);
        n = GetChildWindows(hDlg, v.data(), n);
    }
    // The second count could be higher again if a control was added meanwhile; the list never
    // claims more entries than were filled.
    v.resize(std::min<size_t>(n, v.size()));
    return v;
}

// Fields and labels are trimmed of spaces and tabs only.
std::string TrimField(std::string_view s) { return Trim(s, " \t"); }

// Blanks collapsed, letters in lower case.
std::string Normal(std::string_view s) {
    // Used to compare what a person types with what the dialog shows, so "  Dry   MIX " equals
    // "dry mix". Letters outside ASCII keep their case.
    std::string out;
    for (char c : TrimField(s)) {
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() == ' ') continue;
            c = ' ';
        }
        out += (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    }
    return out;
}

// The third state of a three-state box is not zero either and counts as checked.
bool Checked(HWND button) { return SendMessage(button, BM_GETCHECK, 0, 0) != 0; }

// Nothing for any other word, so that the caller can refuse it instead of taking it as off.
std::optional<bool> ParseOnOff(std::string_view v) {
    std::string n = Normal(v);
    for (const char* on : {"on", "yes", "true", "1", "checked"})
        if (n == on) return true;
    for (const char* off : {"off", "no", "false", "0", "unchecked"})
        if (n == off) return false;
    return std::nullopt;
}

std::string Quote(std::string_view s) { return "'" + std::string(s) + "'"; }

}  // namespace

const char* FieldKindName(FieldKind kind) {
    switch (kind) {
        case FieldKind::Fader: return "fader";
        case FieldKind::Edit: return "number";
        case FieldKind::Check: return "check box";
        case FieldKind::Radio: return "choice";
    }
    return "field";
}

// "&Gain" becomes "Gain" and "A && B" becomes "A & B"; a single ampersand at the end is dropped.
std::string StripMnemonic(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

// Splits a label into its name and the range in its last parentheses: "&Delay (0 - 500 ms):" gives
// "Delay" and "0 - 500 ms". Without a closed pair the range is empty and the text stays in the
// name.
void CleanLabel(std::string_view text, std::string& name, std::string& range) {
    std::string s = StripMnemonic(text);
    for (char& c : s)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    range.clear();
    size_t open = s.rfind('(');
    size_t close = open == std::string::npos ? std::string::npos : s.find(')', open);
    if (close != std::string::npos) {
        range = TrimField(std::string_view(s).substr(open + 1, close - open - 1));
        s.erase(open, close - open + 1);
    }
    std::string t = TrimField(s);
    while (!t.empty() && (t.back() == ':' || t.back() == ' ')) t.pop_back();
    name.clear();
    // Taking out the parentheses can leave two blanks together: "Gain (dB) left" would otherwise
    // be named with a double space.
    for (char c : t) {
        if (c == ' ' && !name.empty() && name.back() == ' ') continue;
        name += c;
    }
}

// "-60 - 12 dB" gives -60 and 12: the dash must have a blank on each side, which keeps it apart
// from a minus sign, and the unit after the second number is cut off. A unit after the first
// number makes it fail. When the result is false, lo or hi may already have been overwritten.
bool ParseRangeBounds(std::string_view range, double& lo, double& hi) {
    const size_t dash = range.find(" - ");
    if (dash == std::string_view::npos) return false;
    std::string_view a = range.substr(0, dash), b = range.substr(dash + 3);
    if (size_t unit = b.find(' '); unit != std::string_view::npos) b = b.substr(0, unit);
    return ParseShownNumber(a, lo) && ParseShownNumber(b, hi) && lo <= hi;
}

// Reads a number with the separators in use, with an optional sign and percent sign. With a comma
// for thousands and a point for decimals, "-1,234.5 %" gives -1234.5, while "12 dB" is no number.
// The value is left alone on failure.
bool ParseShownNumber(std::string_view text, double& value) {
    NumberSeparators sep = GetNumberSeparators();
    std::string s = TrimField(text);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    std::string digits;
    bool fraction = false, any = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            any = true;
        } else if (c == sep.chThousands && !fraction && any && i + 1 < s.size() && s[i + 1] >= '0' &&
                   s[i + 1] <= '9') {
            // Skipped only with a digit on both sides and before the decimal sign, so a trailing
            // separator ends the number and fails below.
            continue;
        } else if (c == sep.chDecimal && !fraction) {
            digits += '.';
            fraction = true;
        } else {
            break;
        }
    }
    // A sign or a decimal sign alone is no number.
    if (!any) return false;
    std::string rest = TrimField(std::string_view(s).substr(i));
    if (!rest.empty() && rest != "%") return false;
    char* end = nullptr;
    double v = std::strtod(digits.c_str(), &end);
    if (!end || *end) return false;
    value = negative ? -v : v;
    return true;
}

// The labels are taken once, here. A static that is empty now never becomes a label of this
// object, even when text appears in it later, and so ValueText may take it for the value of the
// fader before it.
DialogFields::DialogFields(HWND hDlg) : hDlg_(hDlg) {
    for (HWND h : Children(hDlg))
        if (Classify(h) == Kind::TextStatic && !Text(h).empty()) labels_.insert(h);
}

// One pass over the controls in order, where a label or group box names the next field and is then
// used up, followed by passes over the finished list. Reading a fader's value may move the fader
// one step and back the first time, so the dialog can receive scroll messages from this call.
std::vector<FieldInfo> DialogFields::Discover() {
    std::vector<FieldInfo> fields;
    std::vector<HWND> children = Children(hDlg_);
    HWND label = 0;     // the label that names the next value control
    HWND groupBox = 0;  // the group box that names the next radio group
    FieldInfo* group = nullptr;

    auto nameFrom = [&](FieldInfo& f, HWND named, WORD id) {
        if (named) {
            f.label = Text(named);
            CleanLabel(f.label, f.name, f.range);
        }
        // Signed, so that a control with id 65535 is called "control -1", as dialog templates
        // write it.
        if (f.name.empty()) f.name = "control " + std::to_string((SHORT)id);
    };

    for (HWND h : children) {
        Kind kind = Classify(h);
        // Anything between two radio buttons ends their group, even a label. This also keeps the
        // pointer valid: the list grows only after group was cleared, or just before it is set
        // anew.
        if (kind != Kind::Radio) group = nullptr;
        WORD id = (WORD)GetDlgCtrlID(h);
        switch (kind) {
            case Kind::TextStatic:
                if (labels_.count(h)) label = h;
                break;
            case Kind::Fader:
            case Kind::Edit: {
                FieldInfo f;
                f.kind = kind == Kind::Fader ? FieldKind::Fader : FieldKind::Edit;
                f.hwnd = h;
                nameFrom(f, label, id);
                // The link is stored in the spinner, not in the edit control, so all children are
                // searched for one that names this edit as its buddy.
                if (f.kind == FieldKind::Edit)
                    for (HWND s : children)
                        if (Classify(s) == Kind::Spinner && GetSpinnerBuddy(s) == h) f.hwndSpinner = s;
                fields.push_back(std::move(f));
                label = 0;
                groupBox = 0;
                break;
            }
            case Kind::GroupBox:
                groupBox = h;
                label = 0;
                break;
            case Kind::Check: {
                FieldInfo f;
                f.kind = FieldKind::Check;
                f.hwnd = h;
                nameFrom(f, h, id);
                f.label = Text(h);
                fields.push_back(std::move(f));
                label = 0;
                groupBox = 0;
                break;
            }
            case Kind::Radio: {
                // A radio button with WS_GROUP starts a new group even directly after another one.
                // A group box is preferred to a label as the group's name.
                if (!group || (Style(h) & WS_GROUP)) {
                    FieldInfo f;
                    f.kind = FieldKind::Radio;
                    f.hwnd = h;
                    nameFrom(f, groupBox ? groupBox : label, id);
                    fields.push_back(std::move(f));
                    group = &fields.back();
                    label = 0;
                    groupBox = 0;
                }
                // The buttons and their texts are added in pairs, so one index serves both lists
                // in ShownValue and Apply.
                group->radios.push_back(h);
                std::string choice, unused;
                CleanLabel(Text(h), choice, unused);
                group->choices.push_back(choice);
                break;
            }
            default: break;
        }
    }

    // Two fields of one name are told apart by number.
    for (size_t i = 0; i < fields.size(); ++i) {
        int n = 1;
        for (size_t j = 0; j < i; ++j)
            if (EqualsNoCase(fields[j].name, fields[i].name)) ++n;
        if (n > 1) fields[i].name += " " + std::to_string(n);
    }

    for (FieldInfo& f : fields) {
        f.enabled = IsWindowEnabled(f.hwnd) != 0;
        f.value = ShownValue(f);
        // A range written in the label goes before one worked out from the controls.
        if (!f.range.empty()) continue;
        switch (f.kind) {
            case FieldKind::Edit:
                // An edit without a spinner has a zero handle here, for which there is no range,
                // and its range stays empty.
                if (auto r = GetControlRange(f.hwndSpinner))
                    f.range = std::to_string(r->lMin) + " - " + std::to_string(r->lMax);
                break;
            case FieldKind::Check: f.range = "on or off"; break;
            case FieldKind::Radio: {
                for (size_t i = 0; i < f.choices.size(); ++i) f.range += (i ? ", " : "") + f.choices[i];
                break;
            }
            case FieldKind::Fader: break;  // FaderSpan moves the fader: only when asked
        }
    }
    return fields;
}

// The text a person would see. A fader falls back to its bare position when no static shows its
// value, and a radio group with nothing chosen gives "none".
std::string DialogFields::ShownValue(FieldInfo& f) {
    switch (f.kind) {
        case FieldKind::Fader: {
            if (HWND vt = ValueText(f.hwnd)) return Text(vt);
            auto r = GetControlRange(f.hwnd);
            return r ? std::to_string(r->lPos) : "";
        }
        case FieldKind::Edit: return Text(f.hwnd);
        case FieldKind::Check: return Checked(f.hwnd) ? "on" : "off";
        case FieldKind::Radio:
            for (size_t i = 0; i < f.radios.size(); ++i)
                if (Checked(f.radios[i])) return f.choices[i];
            return "none";
    }
    return "";
}

// Finds the static that shows a fader's value by moving the fader one step and seeing which text
// changes. If several change, the first one after the fader wins, then the first changed anywhere.
// If none does, the first static after the fader that is no label is taken. The answer is kept, 0
// included, so the fader is moved for this only once.
HWND DialogFields::ValueText(HWND fader) {
    if (auto it = valueTexts_.find(fader); it != valueTexts_.end()) return it->second;
    std::vector<HWND> children = Children(hDlg_);
    std::vector<HWND> statics;
    HWND after = 0;  // the first static after the fader that is no label
    bool seen = false;
    for (HWND h : children) {
        if (h == fader) seen = true;
        if (Classify(h) != Kind::TextStatic) continue;
        statics.push_back(h);
        if (seen && !after && !labels_.count(h)) after = h;
    }
    HWND found = 0;
    auto r = GetControlRange(fader);
    // A fader whose limits are equal or crossed has no other position to try.
    if (r && r->lMin < r->lMax) {
        std::vector<std::string> before;
        for (HWND h : statics) before.push_back(Text(h));
        LONG pos = r->lPos;
        // At the top of the range the step goes down, since a step up would be clamped and change
        // nothing.
        MoveFader(fader, pos < r->lMax ? pos + 1 : pos - 1);
        HWND firstChanged = 0;
        for (size_t i = 0; i < statics.size(); ++i) {
            if (Text(statics[i]) == before[i]) continue;
            if (!firstChanged) firstChanged = statics[i];
            // Prefer the one after the fader in template order.
            bool behind = false;
            for (HWND h : children) {
                if (h == fader) behind = true;
                if (h == statics[i]) break;
            }
            if (behind && !found) found = statics[i];
        }
        if (!found) found = firstChanged;
        // Puts the fader back, which also lets the dialog show the old value again.
        MoveFader(fader, pos);
    }
    if (!found) found = after;
    // A static that shows a fader's value names nothing, whatever text it
    // had when the dialog opened.
    if (found) labels_.erase(found);
    valueTexts_[fader] = found;
    return found;
}

// The texts shown at both ends, read by moving the fader there and back. Without a value text the
// limits themselves are the answer and the fader stays still.
std::string DialogFields::FaderSpan(const FieldInfo& field) {
    auto r = GetControlRange(field.hwnd);
    if (!r) return "";
    HWND vt = ValueText(field.hwnd);
    if (!vt) return std::to_string(r->lMin) + " to " + std::to_string(r->lMax);
    LONG pos = r->lPos;
    MoveFader(field.hwnd, r->lMin);
    std::string lo = Text(vt);
    MoveFader(field.hwnd, r->lMax);
    std::string hi = Text(vt);
    MoveFader(field.hwnd, pos);
    return lo + " to " + hi;
}

// The result points into the caller's list and lives no longer than it. An error is set only when
// nullptr is returned.
const FieldInfo* DialogFields::Find(const std::vector<FieldInfo>& fields, std::string_view name, std::string& error) {
    std::string want = Normal(name);
    std::vector<const FieldInfo*> prefixed;
    for (const FieldInfo& f : fields) {
        std::string have = Normal(f.name);
        // A full match wins at once, even over earlier fields that merely begin with the name:
        // with "Gain left" and "Gain", asking for "gain" finds the second.
        if (have == want) return &f;
        if (!want.empty() && have.starts_with(want)) prefixed.push_back(&f);
    }
    // A beginning is enough when just one field has it; an empty name never counts as a beginning.
    if (prefixed.size() == 1) return prefixed.front();
    std::string list;
    const std::vector<const FieldInfo*>* from = nullptr;
    std::vector<const FieldInfo*> all;
    for (const FieldInfo& f : fields) all.push_back(&f);
    from = prefixed.empty() ? &all : &prefixed;
    for (const FieldInfo* f : *from) list += (list.empty() ? "" : ", ") + f->name;
    if (fields.empty())
        error = "unknown field " + Quote(name) + " (the dialog has no fields)";
    else if (prefixed.empty())
        error = "unknown field " + Quote(name) + " (fields: " + list + ")";
    else
        error = "field " + Quote(name) + " is ambiguous (it could be: " + list + ")";
    return nullptr;
}

// Works the control as a person would and checks the outcome where it can be read back. The error
// is filled in for Refused, while Disabled leaves it as it was.
DialogFields::Result DialogFields::Apply(const FieldInfo& field, std::string_view value, std::string& error) {
    if (!IsWindowEnabled(field.hwnd)) return Result::Disabled;
    auto refuse = [&](const std::string& why) {
        error = Quote(value) + " is not a value for " + field.name + " (" + why + ")";
        return Result::Refused;
    };
    switch (field.kind) {
        case FieldKind::Fader: return ApplyFader(field, value, error);
        case FieldKind::Edit: {
            std::string text(value);
            // This also refuses an embedded NUL, which would cut the text short when it is passed
            // on as a C string. The cast keeps bytes above 0x7F from comparing as negative.
            for (char c : text)
                if ((unsigned char)c < 0x20 || c == 0x7F) return refuse("control characters cannot be typed");
            if (text.size() > kMaxTyped)
                return refuse("at most " + std::to_string(kMaxTyped) + " characters fit");
            if (!TypeTextNative(field.hwnd, text.c_str())) return Result::Disabled;
            return Result::Done;
        }
        case FieldKind::Check: {
            std::optional<bool> want = ParseOnOff(value);
            if (!want) return refuse("on or off");
            // An automatic three-state box steps through three states.
            for (int i = 0; i < 3 && Checked(field.hwnd) != *want; ++i)
                if (!ClickButtonNative(field.hwnd)) return Result::Disabled;
            // The state is read back because the dialog may have a say in it. A three-state box at
            // 1 that should be off goes to 2, which still counts as on, and then to 0 with the
            // second click.
            if (Checked(field.hwnd) != *want) {
                error = "the dialog did not let " + field.name + " change to " + std::string(*want ? "on" : "off");
                return Result::Refused;
            }
            return Result::Done;
        }
        case FieldKind::Radio: {
            std::string want = Normal(value);
            std::vector<size_t> prefixed;
            std::optional<size_t> exact;
            for (size_t i = 0; i < field.choices.size(); ++i) {
                std::string have = Normal(field.choices[i]);
                if (have == want) exact = i;
                if (!want.empty() && have.starts_with(want)) prefixed.push_back(i);
            }
            // A unique beginning is accepted in place of the whole text, as Find does for names.
            if (!exact && prefixed.size() == 1) exact = prefixed.front();
            if (!exact) {
                std::string list;
                for (const std::string& c : field.choices) list += (list.empty() ? "" : ", ") + c;
                return refuse((prefixed.size() > 1 ? "it could be: " : "one of: ") + list);
            }
            HWND button = field.radios[*exact];
            // A single button can be disabled although the first one, which stands for the group,
            // is not.
            if (!IsWindowEnabled(button)) return Result::Disabled;
            if (!Checked(button)) ClickButtonNative(button);
            if (!Checked(button)) {
                error = "the dialog did not let " + field.name + " change to " + field.choices[*exact];
                return Result::Refused;
            }
            return Result::Done;
        }
    }
    return Result::Refused;
}

// Gives the shown text nearest to the wanted number and leaves the fader where it was. Returns
// false, with shown untouched, when no position shows a number.
bool DialogFields::NearestFaderValue(const FieldInfo& field, double wanted, std::string& shown) {
    auto r = GetControlRange(field.hwnd);
    if (!r) return false;
    HWND vt = ValueText(field.hwnd);
    // With the upper end at 32767 or less, the loop's counter cannot overflow a LONG.
    const LONG lo = std::max(r->lMin, kLowestPos), hi = std::min(r->lMax, kHighestPos), start = r->lPos;
    std::optional<double> best;
    for (LONG p = lo; p <= hi; ++p) {
        std::string text = std::to_string(p);
        if (vt) {
            MoveFader(field.hwnd, p);
            text = Text(vt);
        }
        double v = 0;
        // Positions whose text is no number are passed over. On equal distance the lower position
        // stays: for 2.5 between 2 and 3 the answer is 2.
        if (ParseShownNumber(text, v) && (!best || std::fabs(v - wanted) < *best)) {
            best = std::fabs(v - wanted);
            shown = text;
        }
    }
    if (vt) MoveFader(field.hwnd, start);
    return best.has_value();
}

// Moves the fader until its text equals the wanted value. The scale need not be linear or even
// numeric, because the dialog's own text is compared and nothing is computed from the position.
DialogFields::Result DialogFields::ApplyFader(const FieldInfo& field, std::string_view value, std::string& error) {
    auto r = GetControlRange(field.hwnd);
    if (!r) {
        error = field.name + " is not a fader any more";
        return Result::Refused;
    }
    HWND vt = ValueText(field.hwnd);
    LONG lo = std::max(r->lMin, kLowestPos), hi = std::min(r->lMax, kHighestPos);
    double wanted = 0;
    bool numeric = ParseShownNumber(value, wanted);
    // Equal text or an equal number will do: "50" matches "50 %", and a word such as "off" matches
    // by its text.
    auto matches = [&](const std::string& shown) {
        if (Normal(shown) == Normal(value)) return true;
        double v = 0;
        return numeric && ParseShownNumber(shown, v) && v == wanted;
    };
    // Without a value text this only writes out the number and leaves the fader alone. Otherwise
    // the fader is moved, unless it is there already.
    auto shownAt = [&](LONG p) {
        if (!vt) return std::to_string(p);
        auto now = GetControlRange(field.hwnd);
        if (now && p != now->lPos) MoveFader(field.hwnd, p);
        return Text(vt);
    };

    LONG start = r->lPos;
    // Tried first, so a value that already shows sends no scroll message, and a fader on one of
    // several positions with the same text stays on it.
    if (matches(shownAt(start))) return Result::Done;
    // Position by position, as a person drags it, until the value shows.
    std::optional<double> below, above;
    std::string belowText, aboveText, loText, hiText;
    for (LONG p = lo; p <= hi; ++p) {
        std::string shown = shownAt(p);
        if (p == lo) loText = shown;
        if (p == hi) hiText = shown;
        if (matches(shown)) {
            auto now = GetControlRange(field.hwnd);
            if (now && now->lPos != p) MoveFader(field.hwnd, p);  // a fader without a value text
            return Result::Done;
        }
        double v = 0;
        if (numeric && ParseShownNumber(shown, v)) {
            // Keeps the nearest number on each side for the error text, in whatever order they
            // appear: for 5 among 2, 4 and 7 these are 4 and 7.
            if (v < wanted && (!below || v > *below)) {
                below = v;
                belowText = shown;
            }
            if (v > wanted && (!above || v < *above)) {
                above = v;
                aboveText = shown;
            }
        }
    }
    // A refused value leaves the fader at its old position, after the scan may have moved it to
    // the end.
    MoveFader(field.hwnd, start);
    std::string why;
    // One side is missing when the number lies outside the scale: 12 on a scale of 0 to 10 names
    // 10 as the nearest and adds the range.
    if (below && above)
        why = "the nearest values are " + belowText + " and " + aboveText;
    else if (below || above)
        why = "the nearest value is " + (below ? belowText : aboveText) + "; the range is " + loText + " to " + hiText;
    else
        why = "a value from " + loText + " to " + hiText;
    error = Quote(value) + " is not a value for " + field.name + " (" + why + ")";
    return Result::Refused;
}

// Reads another dialog made from the same template, pairing controls by their ids. Names and value
// texts are found in this object's own dialog, so the faders of the other one are read without
// being moved.
std::vector<FieldValue> DialogFields::ValuesIn(HWND hOther) {
    auto twin = [&](HWND h) { return h ? GetDlgItem(hOther, GetDlgCtrlID(h)) : (HWND)0; };
    std::vector<FieldValue> out;
    for (FieldInfo& f : Discover()) {
        FieldInfo t = f;
        t.hwnd = twin(f.hwnd);
        for (HWND& r : t.radios) r = twin(r);
        std::string value;
        if (f.kind == FieldKind::Fader) {
            // ShownValue is not used for faders, as it would look for the value text among this
            // dialog's controls and try to move a fader of the other.
            HWND vt = twin(ValueText(f.hwnd));
            auto r = GetControlRange(t.hwnd);
            value = vt ? Text(vt) : r ? std::to_string(r->lPos) : "";
        } else {
            value = ShownValue(t);
        }
        out.push_back({f.name, value});
    }
    return out;
}

// Searches the dialog afresh, so the values are those shown at the time of the call.
std::vector<FieldValue> DialogFields::Values() {
    std::vector<FieldValue> out;
    for (const FieldInfo& f : Discover()) out.push_back({f.name, f.value});
    return out;
}

}  // namespace qw
