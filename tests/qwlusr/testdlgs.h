// Two dialog procedures that answer the preset dialog's protocol as the
// plug-in's operations do, for templates 300 and 301 of the test module, and
// a fixture that hands them to PRESETDIALOGBOX.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/presetdlg.h"
#include "host/qwlusr.h"
#include "qwlusr/dialog_session.h"
#include "win16/module.h"
#include "win16/window.h"

namespace testdlg {

#pragma pack(push, 1)
// Template 300: fader 101 over 0..200 percent, fader 103 over the steps
// 0..65 of a percentage of 0 to 10,000 (the value text shows the
// percentage), check box 120 that renames fader 101 "Gain".
struct LEVELPARAMS {  // "%u%ld%d"
    WORD wScale;
    LONG lBoost;
    SHORT fHard;
};
// Template 301: edit 100 (five decimals, spinner 101), radio buttons 150..152,
// check box 120 enabling edit 102.
struct MIXPARAMS {  // "%d %ld %d %d"
    SHORT nWhere;
    LONG lTime;
    SHORT fRepeat;
    SHORT nDecay;
};
#pragma pack(pop)

inline constexpr WORD kLevelTemplate = 300;
inline constexpr WORD kMixTemplate = 301;

// A step of fader 103 as a percentage.
LONG BoostPercent(LONG step);

struct Message {
    HWND hDlg;
    UINT wMsg;
    WORD wParam;
    LONG lParam;
};

// What the procedures saw.
struct Log {
    std::vector<Message> messages;
    LONG userAtInit = 0;       // DWL_USER when WM_INITDIALOG came
    bool refuseCollect = false;  // answer 0 to PDM_GETPARAMS 0xFFFF
    // The private messages and WM_INITDIALOG that dialog n (in the order
    // of their WM_INITDIALOG) got, in order.
    std::vector<Message> Protocol(size_t n = 0) const;
};
Log& GetLog();

FarProc<DLGPROC> LevelProc();
FarProc<DLGPROC> MixProc();

// The test module with the templates, loaded once.
HINSTANCE Module();

// A PRESETDLGINFO as a handler builds it, with its record, strings and far
// pointers, handed to PRESETDIALOGBOX.
template <class PARAMS>
class Call {
public:
    Call(WORD wTemplate, FarProc<DLGPROC> proc, PARAMS defaults, const char* format, const char* title)
        : params(defaults), format_(format), title_(title) {
        info = PRESETDLGINFO{};
        info.cbSize = sizeof(PRESETDLGINFO);
        info.hInstance = Module();
        info.lpszTemplate = LPCSTR(MAKELONG(wTemplate, 0));
        info.lpfnDlgProc = proc;
        info.cbParams = sizeof(PARAMS);
        farParams_ = MapLS(&params);
        info.lpParams = farParams_;
        farFormat_ = MapLS(format_.c_str(), (DWORD)format_.size() + 1);
        farModule_ = MapLS(module_.c_str(), (DWORD)module_.size() + 1);
        farTitle_ = MapLS(title_.c_str(), (DWORD)title_.size() + 1);
        info.lpszFormat = farFormat_;
        info.lpszModule = farModule_;
        info.lpszTitle = farTitle_;
        farInfo_ = MapLS(&info);
    }
    ~Call() {
        UnMapLS(farInfo_);
        UnMapLS(farTitle_);
        UnMapLS(farModule_);
        UnMapLS(farFormat_);
        UnMapLS(farParams_);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    LPPRESETDLGINFO FarInfo() const { return farInfo_; }
    LPVOID FarParams() const { return farParams_; }

    // Runs the preset dialog with these requests; the outcome is kept.
    SHORT Run(qw::DialogRequests req = {}, qw::DialogMode mode = qw::DialogMode::Run) {
        GetLog() = Log{};
        qw::SetDialogRequests(std::move(req), mode);
        SHORT r = PRESETDIALOGBOX(0, farInfo_);
        outcome = qw::TakeDialogOutcome();
        return r;
    }

    PRESETDLGINFO info;
    PARAMS params;
    qw::DialogOutcome outcome;

private:
    std::string format_, title_, module_ = "qwtest";
    LPVOID farParams_;
    LPCSTR farFormat_, farModule_, farTitle_;
    LPPRESETDLGINFO farInfo_;
};

inline Call<LEVELPARAMS> LevelCall(LEVELPARAMS defaults = {50, 10, 0}) {
    return Call<LEVELPARAMS>(kLevelTemplate, LevelProc(), defaults, "%u%ld%d", "Level Test");
}
inline Call<MIXPARAMS> MixCall(MIXPARAMS defaults = {2, 100000, 0, 3}) {
    return Call<MIXPARAMS>(kMixTemplate, MixProc(), defaults, "%d %ld %d %d", "Mixer Test");
}

}  // namespace testdlg
