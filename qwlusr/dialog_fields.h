// The fields of an operation's dialog as a person sees them, found from its
// controls in template order, and worked as a person works them.
//
// A STATIC label (a static control that has text once WM_INITDIALOG is
// done) names the next value control: a fader, an edit control (with the
// spinner whose buddy it is), or a group of radio buttons (named by the group
// box in front of them, else by the label). A check box is named by its own
// text. Names are the label's text without '&', without the range in
// parentheses and without the colon; the range is kept apart.
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "win16/window.h"

namespace qw {

enum class FieldKind { Fader, Edit, Check, Radio };

// "fader", "number", "check box", "choice".
const char* FieldKindName(FieldKind kind);

struct FieldInfo {
    std::string name;    // as matched by --set
    std::string label;   // the label's text as the dialog shows it
    std::string range;   // the range in the label's parentheses, or what the controls give
    std::string value;   // the value as the dialog shows it
    FieldKind kind = FieldKind::Edit;
    bool enabled = true;
    HWND hwnd = 0;                // the fader, edit control or check box
    HWND hwndSpinner = 0;         // an edit's spinner
    std::vector<HWND> radios;     // a choice's buttons
    std::vector<std::string> choices;  // their texts, cleaned
};

struct FieldValue {
    std::string name;
    std::string value;
    friend bool operator==(const FieldValue&, const FieldValue&) = default;
};

// A label's text made into a field name and its range: "Scale &factor\n(0 -
// 200 %)" gives "Scale factor" and "0 - 200 %".
void CleanLabel(std::string_view text, std::string& name, std::string& range);
// A control's text without its mnemonic marks ("Ha&rd clip" -> "Hard clip").
std::string StripMnemonic(std::string_view text);

// A number as a value text or a person writes it: blanks, a sign, digits
// with the user's thousands separators, the user's decimal separator, and a
// trailing '%' which is ignored (a unit word is no number). False when there
// is none.
bool ParseShownNumber(std::string_view text, double& value);
// The bounds of a range as a field shows it, "LO - HI" with an optional unit
// after HI ("0.00001 - 600.0 seconds", "-32,768 - 32,767"); false when the
// range is not of that form.
bool ParseRangeBounds(std::string_view range, double& lo, double& hi);

class DialogFields {
public:
    // Call once WM_INITDIALOG is done: remembers which statics are labels.
    explicit DialogFields(HWND hDlg);

    // The fields as the dialog is now (labels are read afresh).
    std::vector<FieldInfo> Discover();

    // A field by name: equal without regard to case, else a unique prefix.
    // nullptr with the reason (the names it could be, or all of them).
    static const FieldInfo* Find(const std::vector<FieldInfo>& fields, std::string_view name, std::string& error);

    enum class Result { Done, Disabled, Refused };
    // Works a field to the value: moves a fader position by position until
    // its value text shows the value, types into an edit control, ticks or
    // clears a check box (on/off, yes/no, true/false, 1/0), clicks a radio
    // button by its text (without '&', a unique prefix being enough). An edit
    // control's entry is only typed here; whether the dialog took it shows
    // when it reads its controls. Refused with the reason for a value that
    // does not fit.
    Result Apply(const FieldInfo& field, std::string_view value, std::string& error);

    // The fields' values as shown.
    std::vector<FieldValue> Values();
    // The same fields' values as another dialog of the same template shows
    // them (its controls found by id; nothing in it is moved).
    std::vector<FieldValue> ValuesIn(HWND hOther);
    // The value text of the fader's position whose number is nearest to
    // wanted (the lower one of two as near); the fader is left where it
    // was. False when no position shows a number.
    bool NearestFaderValue(const FieldInfo& field, double wanted, std::string& shown);
    // The value texts at a fader's lowest and highest positions, "0 % to
    // 200 %" (moves the fader and back).
    std::string FaderSpan(const FieldInfo& field);

    // The static that shows a fader's value: the one whose text changes when
    // the fader moves (found by moving it one position and back), else the
    // first static after it that is no label. 0 when there is none.
    HWND ValueText(HWND fader);

private:
    std::string ShownValue(FieldInfo& f);
    Result ApplyFader(const FieldInfo& field, std::string_view value, std::string& error);

    HWND hDlg_;
    std::set<HWND> labels_;
    std::map<HWND, HWND> valueTexts_;
};

}  // namespace qw
