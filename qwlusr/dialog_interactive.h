// The host's preset dialog worked by a person through a front end.
//
// A front end that shows the dialogs installs an interactive session. When
// an operation's handler then calls PRESETDIALOGBOX (with no headless
// requests set), the dialog is created from the plug-in's template, as
// always, and handed to the session's Run on the calling thread. Run stays
// inside the call, working the open dialog (typing, clicks, scrolling,
// presets, previews) as the person asks, until the person closes it with OK
// (Run answers true) or Cancel. The plug-in's dialog procedure does all the
// work: the session only delivers what the platform would.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "host/presetdlg.h"
#include "qwlusr/controls.h"
#include "qwlusr/dialog_fields.h"
#include "qwlusr/presets.h"
#include "win16/window.h"

namespace qw {

// One control as the template gives it (read before WM_INITDIALOG).
struct TemplateControl {
    std::string cls;   // "STATIC", "EDIT", "BUTTON", "QwFader", "QwSpinner"
    DWORD style = 0;
    WORD id = 0;
    std::string text;  // the template's text
    SHORT x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::string name;  // the field name it belongs to ("" for labels)
    std::string kind;  // "static", "group", "edit", "check", "radio", "button", "fader", "spinner"
};

struct DialogTemplateInfo {
    std::string caption;
    DWORD style = 0;
    SHORT cx = 0, cy = 0;  // dialog units
    std::string face;
    SHORT points = 0;
    std::vector<TemplateControl> controls;  // in template order
};

// One control as it is now.
struct ControlNow {
    WORD id = 0;
    std::string text;
    bool enabled = true;
    UINT check = 0;                      // buttons
    std::optional<ControlRange> range;   // faders and spinners
    WORD buddy = 0;                      // a spinner's edit control
};

class InteractiveDialog {
public:
    InteractiveDialog(HWND hDlg, PRESETDLGINFO& info, DialogTemplateInfo tmpl);

    const DialogTemplateInfo& Template() const { return tmpl_; }
    DWORD Flags() const { return info_.dwFlags; }
    bool CanPreview() const { return (info_.dwFlags & PDF_PREVIEW) != 0; }
    const std::string& Title() const { return title_; }
    bool Alive() const { return IsWindow(h_) != 0; }

    std::vector<ControlNow> Controls() const;

    // A person's actions. False with the reason when the control is not
    // there, is disabled or is not of the kind.
    bool Type(WORD id, const std::string& text, std::string& error);
    bool Click(WORD id, std::string& error);
    // A fader's scroll code (SB_*) with the thumb's position for
    // SB_THUMBTRACK and SB_THUMBPOSITION; SB_ENDSCROLL follows every code
    // but SB_THUMBTRACK.
    bool Scroll(WORD id, WORD code, LONG pos, std::string& error);
    bool Spin(WORD id, bool up, std::string& error);
    // Reads the controls into the dialog's record (PDM_GETPARAMS 0xFFFF):
    // what the host does when a field is left, and at OK.
    bool ReadControls();
    // A field left: the controls read into the record, and the record (as
    // the dialog validated it, a number beyond its range held at the end)
    // shown again.
    bool Commit();

    // Presets: the built-in ones (row 0 is the defaults, no name) and the
    // user's of this dialog.
    std::vector<std::string> BuiltInNames();
    std::vector<std::string> UserPresetNames(std::vector<std::string>& warnings);
    bool LoadBuiltIn(WORD row, std::string& error);
    bool LoadUser(const std::string& name, std::string& error);
    // Saves what the controls hold now under name (the store's rules); false
    // with the reason.
    bool SavePreset(const std::string& name, bool& replaced, std::string& error);
    bool DeletePreset(const std::string& name, std::string& error);

    // PDM_PREVIEW on previewDoc with the controls' current values (read into
    // a copy of the record). True when the procedure answers 1.
    bool Preview(LPSOUNDDOC previewDoc);

private:
    HWND Control(WORD id) const;
    bool Ask(UINT msg, WORD wParam, LPVOID lp);
    std::vector<BYTE> CurrentRecord();
    bool Show(const std::vector<BYTE>& record);

    HWND h_;
    PRESETDLGINFO& info_;
    DialogTemplateInfo tmpl_;
    std::string title_, module_, format_;
};

class InteractiveSession {
public:
    virtual ~InteractiveSession() = default;
    // Works the open dialog until it is closed; true for OK. The dialog
    // collects its record itself when Run answers true.
    virtual bool Run(InteractiveDialog& dialog) = 0;
};

// The session for the next preset dialogs (nullptr: headless, as the
// command line runs them). Not owned.
void SetInteractiveSession(InteractiveSession* session);
InteractiveSession* GetInteractiveSession();

// PRESETDIALOGBOX's way with an interactive session: 0 for OK, -1 for
// Cancel or failure (the caller's record then as it came).
SHORT RunInteractiveDialog(InteractiveSession& session, HWND hwndOwner, LPPRESETDLGINFO lpInfo, std::string& error);

// A template's controls as the platform would create them: kind names.
const char* ControlKind(const char* cls, DWORD style);

}  // namespace qw
