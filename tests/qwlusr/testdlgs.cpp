/*
 * Supplies two dialog procedures, for templates 300 and 301, that act as a plug-in's parameter
 * dialogs and log each message they get. A dialog finds its PRESETDLGINFO through DWL_USER and
 * edits the live parameter record behind it as controls move, while the PDM_ messages bring a
 * record of their own in lParam. Setting parameters validates a record and then shows it; getting
 * them either reads the controls back or copies a preset row. The log is shared by both procedures
 * and also steers them, since refuseCollect makes a collection answer 0.
 */
#include "tests/qwlusr/testdlgs.h"

#include <algorithm>
#include <cmath>

#include "host/qwlkrn.h"
#include "qwlkrn/text.h"

namespace testdlg {

namespace {

// Valid only once DWL_USER holds the far pointer to the dialog's info. The result refers to that
// info itself, so writing szPresetName through it changes what the dialog's owner sees.
PRESETDLGINFO& Info(HWND hDlg) {
    return *MapSL(LPPRESETDLGINFO((DWORD)GetWindowLong(hDlg, DWL_USER)), 1, "test PRESETDLGINFO");
}

// The record a PDM_ message carries in lParam, which need not be the live one; handlers of those
// messages must use this and not Live.
template <class T>
T& Rec(LONG lParam) {
    return *MapSL(FarPtr<T>((DWORD)lParam), 1, "test record");
}

// The record behind lpParams, edited in place: a change made through this reference is there for
// the owner without any further message.
template <class T>
T& Live(HWND hDlg) {
    return *MapSL(FarCast<T>(Info(hDlg).lpParams), 1, "test live record");
}

// A dialog procedure's return value only says whether it handled the message. The answer itself
// travels in DWL_MSGRESULT, so TRUE is returned even when the answer is 0.
BOOL Answer(HWND hDlg, LONG answer) {
    SetWindowLong(hDlg, DWL_MSGRESULT, answer);
    return TRUE;
}

void SetText(HWND hDlg, SHORT id, const std::string& text) { SetWindowTextNative(GetDlgItem(hDlg, id), text.c_str()); }

std::string GetText(HWND hDlg, SHORT id) { return GetWindowTextNative(GetDlgItem(hDlg, id)); }

LONG Ctl(HWND hDlg, SHORT id, UINT msg, WORD wParam, LONG lParam) {
    return SendMessage(GetDlgItem(hDlg, id), msg, wParam, lParam);
}

// Puts a separator wherever the digits still to come are a multiple of three: 1234567 gets one
// before the 2 and one before the 5. The test on i prevents a leading one for 123, and the sign is
// added last so that it is not counted as a digit.
std::string Grouped(long long v) {
    std::string digits = std::to_string(v < 0 ? -v : v), out;
    char sep = qw::GetNumberSeparators().chThousands;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += sep;
        out += digits[i];
    }
    return (v < 0 ? "-" : "") + out;
}

// The host's parsers, as the plug-in calls them.
bool ParseDouble(const std::string& text, double& v) {
    // The extra byte takes the terminating null into the mapping, since the parser reads the text
    // up to it.
    LPCSTR t = MapLS(text.c_str(), (DWORD)text.size() + 1);
    FarPtr<double> pv = MapLS(&v);
    SHORT r = MYATOF(t, pv);
    UnMapLS(pv);
    UnMapLS(t);
    return r == 0;
}
bool ParseLong(const std::string& text, LONG& v) {
    LPCSTR t = MapLS(text.c_str(), (DWORD)text.size() + 1);
    LPLONG pv = MapLS(&v);
    SHORT r = MYATOL(t, pv);
    UnMapLS(pv);
    UnMapLS(t);
    return r == 0;
}

// By value: the records' fields are packed.
template <class T>
T Clamp(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Called first in both procedures, so messages that are then declined with FALSE are logged as
// well.
void Record(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam) {
    GetLog().messages.push_back({hDlg, wMsg, wParam, lParam});
}

// -- template 300 -------------------------------------------------------------

const struct {
    // Null leaves the dialog's preset name as it was. The row's index is the wParam of
    // PDM_GETPARAMS.
    const char* name;
    LEVELPARAMS rec;
} kLevelRows[] = {{nullptr, {50, 10, 0}}, {"Quiet", {20, 5, 0}}, {"Loud", {180, 56, 1}}};

// wScale is unsigned and needs an upper limit only. The limit of 65 on lBoost applies to the fader
// position, not to the percentage shown for it.
void LevelValidate(LEVELPARAMS& p) {
    if (p.wScale > 200) p.wScale = 200;
    p.lBoost = Clamp<LONG>(p.lBoost, 0, 65);
    p.fHard = Clamp<SHORT>(p.fHard, 0, 1);
}

void LevelShow(HWND hDlg, const LEVELPARAMS& p, SHORT id) {
    if (id == 101) {
        SetText(hDlg, 100, std::to_string(p.wScale) + " %");
        Ctl(hDlg, 101, CTLM_SETPOS, 1, p.wScale);
    } else if (id == 103) {
        // The text shows the percentage and the fader keeps the raw position: 50 reads as 400 %.
        SetText(hDlg, 102, Grouped(BoostPercent(p.lBoost)) + " %");
        Ctl(hDlg, 103, CTLM_SETPOS, 1, p.lBoost);
    } else if (id == 120) {
        CheckDlgButton(hDlg, 120, (UINT)p.fHard);
        SetText(hDlg, 104, p.fHard ? "&Gain\n(0 - 200 %)" : "Scale &factor\n(0 - 200 %)");
    }
}

BOOL LevelDlgProc(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam) {
    Record(hDlg, wMsg, wParam, lParam);
    switch (wMsg) {
        case WM_INITDIALOG:
            // Keeps what DWL_USER held at this moment, so a test can tell whether it was set
            // before WM_INITDIALOG arrived.
            GetLog().userAtInit = GetWindowLong(hDlg, DWL_USER);
            // These ranges repeat the limits in LevelValidate, 0 to 200 and 0 to 65, and must
            // change together with them.
            Ctl(hDlg, 101, CTLM_SETMIN, 0, 0);
            Ctl(hDlg, 101, CTLM_SETMAX, 0, 200);
            Ctl(hDlg, 103, CTLM_SETMIN, 0, 0);
            Ctl(hDlg, 103, CTLM_SETMAX, 0, 65);
            return TRUE;
        case WM_COMMAND:
            if (wParam != 120) return FALSE;
            Live<LEVELPARAMS>(hDlg).fHard = (SHORT)IsDlgButtonChecked(hDlg, 120);
            LevelShow(hDlg, Live<LEVELPARAMS>(hDlg), 120);
            return TRUE;
        case WM_VSCROLL: {
            LEVELPARAMS& p = Live<LEVELPARAMS>(hDlg);
            SHORT id = GetDlgCtrlID(HIWORD((DWORD)lParam));
            LONG pos = FADER_DEFSCROLLPROC(wMsg, wParam, (DWORD)lParam, 1, 0);
            // Stores and redraws only on a real change, so a scroll message that leaves the fader
            // in place does not rewrite the text.
            if (id == 101 && (WORD)pos != p.wScale) {
                p.wScale = (WORD)pos;
                LevelShow(hDlg, p, 101);
            } else if (id == 103 && pos != p.lBoost) {
                p.lBoost = pos;
                LevelShow(hDlg, p, 103);
            }
            return TRUE;
        }
        case PDM_GETPARAMS: {
            LEVELPARAMS& p = Rec<LEVELPARAMS>(lParam);
            // PDM_READCONTROLS asks for the controls' state and has to be singled out before
            // wParam is taken as a row index.
            if (wParam == PDM_READCONTROLS) {
                p.wScale = (WORD)Ctl(hDlg, 101, CTLM_GETPOS, 0, 0);
                p.lBoost = (SHORT)Ctl(hDlg, 103, CTLM_GETPOS, 0, 0);
                p.fHard = (SHORT)IsDlgButtonChecked(hDlg, 120);
                LevelValidate(p);
                // The record is filled in either way; refuseCollect changes just the answer.
                return Answer(hDlg, GetLog().refuseCollect ? 0 : 1);
            }
            if (wParam >= std::size(kLevelRows)) return Answer(hDlg, 0);
            if (kLevelRows[wParam].name) std::strcpy(Info(hDlg).szPresetName, kLevelRows[wParam].name);
            p = kLevelRows[wParam].rec;
            return Answer(hDlg, 1);
        }
        case PDM_SETPARAMS: {
            LEVELPARAMS& p = Rec<LEVELPARAMS>(lParam);
            // Corrections go into the sender's record before anything is shown, so the controls
            // and the record agree.
            LevelValidate(p);
            LevelShow(hDlg, p, 101);
            LevelShow(hDlg, p, 103);
            LevelShow(hDlg, p, 120);
            return Answer(hDlg, 1);
        }
        case PDM_VALIDATE: LevelValidate(Rec<LEVELPARAMS>(lParam)); return Answer(hDlg, 1);
        default: return FALSE;
    }
}

// -- template 301 -------------------------------------------------------------

const struct {
    const char* name;
    MIXPARAMS rec;
} kMixRows[] = {{nullptr, {2, 100000, 0, 3}}, {"Quick", {0, 10000, 1, 5}}};

// lTime counts in steps of 0.00001, so its upper limit of 60000000 is shown as 600.00000.
void MixValidate(MIXPARAMS& p) {
    p.nWhere = Clamp<SHORT>(p.nWhere, 0, 2);
    p.lTime = Clamp<LONG>(p.lTime, 1, 60000000);
    p.fRepeat = Clamp<SHORT>(p.fRepeat, 0, 1);
    p.nDecay = Clamp<SHORT>(p.nDecay, 0, 9);
}

void MixShow(HWND hDlg, const MIXPARAMS& p, SHORT id) {
    char dec = qw::GetNumberSeparators().chDecimal;
    switch (id) {
        case 100: {
            char frac[8];
            // Five padded digits keep the fraction's place value: 100005 gives 1 and 00005.
            // Without the padding it would read as 1.5. labs keeps a second minus sign out of the
            // fraction.
            std::snprintf(frac, sizeof frac, "%05ld", (long)std::labs(p.lTime % 100000));
            SetText(hDlg, 100, std::to_string(p.lTime / 100000) + dec + frac);
            Ctl(hDlg, 101, CTLM_SETPOS, 1, p.lTime);
            SetText(hDlg, 110, Grouped((long long)((double)p.lTime * 0.00001 * 44100)));
            break;
        }
        // nWhere from 0 to 2 selects button 150 to 152, so it has to be validated before it is
        // shown.
        case 150: CheckRadioButton(hDlg, 150, 152, (SHORT)(150 + p.nWhere)); break;
        case 120:
            CheckDlgButton(hDlg, 120, (UINT)p.fRepeat);
            EnableWindow(GetDlgItem(hDlg, 102), p.fRepeat != 0);
            EnableWindow(GetDlgItem(hDlg, 107), p.fRepeat != 0);
            break;
        case 102: SetText(hDlg, 102, std::to_string(p.nDecay)); break;
    }
}

// Text that does not parse leaves the field unchanged, and showing the field again then replaces
// the bad text with the value still in force.
void MixRead(HWND hDlg, MIXPARAMS& p, SHORT id) {
    switch (id) {
        case 100: {
            // "1.5" becomes 150000. The product is limited to the range of LONG before the cast,
            // because converting a larger double is undefined; the dialog's own limits come later,
            // in MixValidate.
            double v = 0;
            if (ParseDouble(GetText(hDlg, 100).substr(0, 11), v))
                p.lTime = (LONG)std::clamp(std::trunc(v * 100000.0), -2147483648.0, 2147483647.0);
            MixShow(hDlg, p, 100);
            break;
        }
        case 150: p.nWhere = (SHORT)(DLGWHICHRADIOBUTTON(hDlg, 150, 152, 150) - 150); break;
        case 120: p.fRepeat = (SHORT)IsDlgButtonChecked(hDlg, 120); break;
        case 102: {
            LONG v = 0;
            if (ParseLong(GetText(hDlg, 102).substr(0, 11), v)) p.nDecay = (SHORT)v;
            MixShow(hDlg, p, 102);
            break;
        }
    }
}

BOOL MixDlgProc(HWND hDlg, UINT wMsg, WORD wParam, LONG lParam) {
    Record(hDlg, wMsg, wParam, lParam);
    switch (wMsg) {
        case WM_INITDIALOG:
            GetLog().userAtInit = GetWindowLong(hDlg, DWL_USER);
            Ctl(hDlg, 101, CTLM_SETMIN, 0, 1);
            Ctl(hDlg, 101, CTLM_SETMAX, 0, 60000000);
            Ctl(hDlg, 101, CTLM_SETBUDDY, GetDlgItem(hDlg, 100), 12);
            return TRUE;
        case WM_COMMAND:
            if (wParam != 120) return FALSE;
            MixRead(hDlg, Live<MIXPARAMS>(hDlg), 120);
            MixShow(hDlg, Live<MIXPARAMS>(hDlg), 120);
            return TRUE;
        case WM_VSCROLL: {
            if (GetDlgCtrlID(HIWORD((DWORD)lParam)) != 101) return FALSE;
            MIXPARAMS& p = Live<MIXPARAMS>(hDlg);
            // For these two codes the typed text is taken into lTime first, so
            // SPINNER_DEFSCROLLPROC starts from what the edit field shows and not from an older
            // value.
            if (wParam == 8 || wParam == 9) MixRead(hDlg, p, 100);
            LONG v = SPINNER_DEFSCROLLPROC(wMsg, wParam, (DWORD)lParam, 1, 10000, p.lTime);
            if (v != p.lTime) {
                p.lTime = v;
                MixShow(hDlg, p, 100);
            }
            return TRUE;
        }
        case PDM_GETPARAMS: {
            MIXPARAMS& p = Rec<MIXPARAMS>(lParam);
            if (wParam == PDM_READCONTROLS) {
                // Fields are read raw and limited afterwards: a typed 12 for nDecay enters the
                // record as 12 and leaves MixValidate as 9.
                for (SHORT id : {150, 100, 120, 102}) MixRead(hDlg, p, id);
                MixValidate(p);
                return Answer(hDlg, GetLog().refuseCollect ? 0 : 1);
            }
            if (wParam >= std::size(kMixRows)) return Answer(hDlg, 0);
            if (kMixRows[wParam].name) std::strcpy(Info(hDlg).szPresetName, kMixRows[wParam].name);
            p = kMixRows[wParam].rec;
            return Answer(hDlg, 1);
        }
        case PDM_SETPARAMS: {
            MIXPARAMS& p = Rec<MIXPARAMS>(lParam);
            MixValidate(p);
            for (SHORT id : {150, 100, 120, 102}) MixShow(hDlg, p, id);
            return Answer(hDlg, 1);
        }
        case PDM_VALIDATE: MixValidate(Rec<MIXPARAMS>(lParam)); return Answer(hDlg, 1);
        default: return FALSE;
    }
}

}  // namespace

// Turns a fader position into a percentage with steps that grow: by 1 up to 10, by 5 up to 200, by
// 100 up to 1000 and by 1000 up to 10000. The pieces join without a jump: 47 gives 195, 48 gives
// 200, 55 gives 900, 56 gives 1000 and 65 gives 10000.
LONG BoostPercent(LONG a) {
    if (a < 10) return a;
    if (a < 48) return (a - 8) * 5;
    if (a < 56) return (a - 46) * 100;
    return (a - 55) * 1000;
}

// Numbers the dialogs by the order of their WM_INITDIALOG, from 0, then keeps that dialog's init
// and PDM_ messages in the order they came. If fewer dialogs were opened, the result is empty. The
// range test relies on the PDM_ values lying between PDM_GETPARAMS and PDM_PREVIEW.
std::vector<Message> Log::Protocol(size_t n) const {
    std::vector<HWND> dialogs;
    for (const Message& m : messages)
        if (m.wMsg == WM_INITDIALOG) dialogs.push_back(m.hDlg);
    std::vector<Message> out;
    if (n >= dialogs.size()) return out;
    for (const Message& m : messages)
        if (m.hDlg == dialogs[n] && (m.wMsg == WM_INITDIALOG || (m.wMsg >= PDM_GETPARAMS && m.wMsg <= PDM_PREVIEW)))
            out.push_back(m);
    return out;
}

// One log for the whole process, built on first use. It keeps growing across dialogs, so a test
// that counts messages has to start from an emptied one.
Log& GetLog() {
    static Log log;
    return log;
}

// The static makes the procedure instance once, so each caller gets the same far address and
// repeated calls do not use up further instances.
FarProc<DLGPROC> LevelProc() {
    static const FarProc<DLGPROC> p = MakeProcInstance(&LevelDlgProc, 0);
    return p;
}

FarProc<DLGPROC> MixProc() {
    static const FarProc<DLGPROC> p = MakeProcInstance(&MixDlgProc, 0);
    return p;
}

// Loaded on the first call and kept for the rest of the run; whatever handle that call returned is
// handed to later callers too.
HINSTANCE Module() {
    static const HINSTANCE h = LoadLibrary(QW_HOSTDLG);
    return h;
}

}  // namespace testdlg
