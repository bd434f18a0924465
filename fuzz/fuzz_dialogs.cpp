// The dialog protocol of the plug-in's parameter dialogs (Volume, Insert
// Silence, DC Offset, Delay/Echo, Distortion, Dither to 8 Bit): random
// message sequences against each dialog procedure, with random records.
//
// The dialog procedures are internal to the plug-in; it hands them to the
// host in its PRESETDLGINFO when it calls PRESETDIALOGBOX. This program
// defines PRESETDIALOGBOX itself and exports it (it is linked with
// ENABLE_EXPORTS), so that the plug-in's call comes here instead of to the
// host library: once per operation at start-up, each handler is run and its
// call recorded (template, procedure, record size), and the handler is told
// that the dialog was cancelled.
//
// Then each input makes that dialog from the template, as the host does, with
// a PRESETDLGINFO of its own and a live record of random bytes, and sends
// it, in the input's order: WM_INITDIALOG, PDM_SETPARAMS with random
// records, PDM_GETPARAMS with random rows and 0xFFFF, PDM_VALIDATE,
// WM_COMMAND with random ids and notifications, text typed into its edit
// controls, scroll messages from its faders and spinners (and from windows
// that are not), and clicks on its buttons. Nothing may fault, and every
// record that PDM_GETPARAMS 0xFFFF or PDM_VALIDATE accepts lies in its
// fields' ranges; the dialog leaves no far pointer mapped.
#include <memory>

#include "core/plugin_host.h"
#include "host/presetdlg.h"
#include "fuzz/fuzz_support.h"
#include "host/qwlusr.h"
#include "qwlkrn/document.h"
#include "qwlusr/controls.h"
#include "win16/window.h"

namespace {

using qwfuzz::Input;

struct Captured {
    bool called = false;
    HINSTANCE hInstance = 0;
    LPCSTR lpszTemplate;
    FarProc<DLGPROC> lpfnDlgProc;
    DWORD cbParams = 0;
    DWORD dwFlags = 0;
    std::string format, title;
};

Captured& LastCall() {
    static Captured c;
    return c;
}

// A block of host memory with a far pointer, released on every way out.
class Mapped {
public:
    explicit Mapped(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {
        far_ = MapLSRaw(bytes_.data(), (DWORD)bytes_.size(), true);
    }
    ~Mapped() { UnMapLSRaw(far_.raw); }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
    LPVOID Far() const { return far_; }
    DWORD Raw() const { return far_.raw; }
    const std::vector<BYTE>& Bytes() const { return bytes_; }

private:
    std::vector<BYTE> bytes_;
    LPVOID far_;
};

struct DialogOp {
    const qwfuzz::RecordLayout* layout;
    Captured call;
};

struct Setup {
    std::unique_ptr<qw::PluginModule> module;
    std::vector<std::unique_ptr<qw::Document>> docs;
    std::vector<DialogOp> ops;
};

Setup& GetSetup() {
    static Setup s = [] {
        Setup s;
        // The dialogs read the document's width (DC Offset) and rate (the
        // frames of Insert Silence and Delay/Echo).
        qwfuzz::PluginAndDocuments p =
            qwfuzz::LoadPluginAndDocuments({{44100, 2, 16}, {8000, 1, 8}, {1, 1, 16}, {2147483647, 2, 16}});
        s.module = std::move(p.module);
        s.docs = std::move(p.docs);
        for (const qwfuzz::RecordLayout& l : qwfuzz::Layouts()) {
            const qw::Operation* op = s.module->Find(l.op);
            if (!op) qwfuzz::Fail(std::string("the plug-in has no ") + l.op);
            LastCall() = {};
            s.module->Run(*op, *s.docs[0]);
            if (!LastCall().called)
                qwfuzz::Fail(std::string(l.op) + " did not reach this program's PRESETDIALOGBOX "
                             "(is the program linked with its symbols exported?)");
            if (LastCall().cbParams != l.Size())
                qwfuzz::Fail(std::string(l.op) + ": a record of " + std::to_string(LastCall().cbParams) + " bytes");
            s.ops.push_back({&l, LastCall()});
        }
        return s;
    }();
    return s;
}

std::string ClassOf(HWND h) {
    WINDOWINFO16 info{};
    return GetWindowInfo16(h, &info) && info.pszClass ? info.pszClass : "";
}

struct Controls {
    std::vector<HWND> all, edits, scrollers, buttons;
};

Controls ListControls(HWND hDlg) {
    Controls c;
    c.all.resize(64);
    c.all.resize(std::min<size_t>(GetChildWindows(hDlg, c.all.data(), (WORD)c.all.size()), c.all.size()));
    for (HWND h : c.all) {
        std::string cls = ClassOf(h);
        if (cls == "EDIT") c.edits.push_back(h);
        else if (cls == "BUTTON") c.buttons.push_back(h);
        else if (qw::IsFader(h) || qw::IsSpinner(h)) c.scrollers.push_back(h);
    }
    return c;
}

HWND Pick(Input& in, const std::vector<HWND>& from) {
    return from.empty() ? (HWND)in.Word() : from[in.Below((uint32_t)from.size())];
}

void CheckRecord(const DialogOp& d, const Mapped& rec, const char* after) {
    std::string bad = qwfuzz::OutOfRange(*d.layout, rec.Bytes().data(), rec.Bytes().size());
    QWFUZZ_CHECK(bad.empty(), bad + " after " + after);
}

std::vector<BYTE> RecordBytes(Input& in, size_t cb) {
    std::vector<BYTE> v = in.Bytes(cb);
    v.resize(cb, 0);
    return v;
}

void Drive(Input& in, const DialogOp& d, HWND h, const Controls& c) {
    const size_t cb = d.call.cbParams;
    for (int step = 0; step < 64 && !in.Empty() && IsWindow(h); ++step) {
        switch (in.Byte() % 12) {
            case 0: SendMessage(h, WM_INITDIALOG, in.Word(), (LONG)in.Dword()); break;
            case 1: {
                Mapped rec(RecordBytes(in, cb));
                SendMessage(h, PDM_SETPARAMS, 0, (LONG)rec.Raw());
                break;
            }
            case 2: {
                const uint8_t row = in.Byte();
                Mapped rec(RecordBytes(in, cb));
                SendMessage(h, PDM_GETPARAMS, row < 32 ? row : in.Word(), (LONG)rec.Raw());
                break;
            }
            case 3:
            case 4: {
                Mapped rec(RecordBytes(in, cb));
                if (SendMessage(h, PDM_GETPARAMS, PDM_READCONTROLS, (LONG)rec.Raw()) != 0)
                    CheckRecord(d, rec, "PDM_GETPARAMS 0xFFFF");
                break;
            }
            case 5: {
                Mapped rec(RecordBytes(in, cb));
                if (SendMessage(h, PDM_VALIDATE, 0, (LONG)rec.Raw()) != 0) CheckRecord(d, rec, "PDM_VALIDATE");
                break;
            }
            case 6: {
                HWND ctl = Pick(in, c.all);
                const uint8_t how = in.Byte();
                const WORD id = how & 1 ? in.Word() : (WORD)GetDlgCtrlID(ctl);
                const WORD code = (how >> 1) % 3 == 0 ? BN_CLICKED : (how >> 1) % 3 == 1 ? EN_CHANGE : in.Word();
                SendMessage(h, WM_COMMAND, id, (LONG)MAKELONG(ctl, code));
                break;
            }
            case 7: {
                HWND edit = Pick(in, c.edits);
                std::string text = in.Text(24);
                for (char& ch : text)
                    if (ch == 0) ch = ' ';
                TypeTextNative(edit, text.c_str());
                break;
            }
            case 8: {
                // What a fader or spinner sends, and the same from other windows.
                const uint8_t how = in.Byte();
                HWND from = how & 1 ? Pick(in, c.all) : Pick(in, c.scrollers);
                const WORD code = how & 2 ? in.Word() : (WORD)in.Below(10);
                SendMessage(h, WM_VSCROLL, code, (LONG)MAKELONG(in.Word(), from));
                break;
            }
            case 9: qw::MoveFader(Pick(in, c.scrollers), (LONG)in.Dword()); break;
            case 10: qw::ClickSpinner(Pick(in, c.scrollers), in.Bit()); break;
            case 11: ClickButtonNative(Pick(in, c.buttons)); break;
        }
    }
}

}  // namespace

// The plug-in's call of the host's preset dialog: recorded, and cancelled.
extern "C" SHORT PRESETDIALOGBOX(HWND, LPPRESETDLGINFO lpInfo) {
    const PRESETDLGINFO& info = *MapSL(lpInfo, 1, "preset dialog record");
    Captured& c = LastCall();
    c.called = true;
    c.hInstance = info.hInstance;
    c.lpszTemplate = info.lpszTemplate;
    c.lpfnDlgProc = info.lpfnDlgProc;
    c.cbParams = info.cbParams;
    c.dwFlags = info.dwFlags;
    c.format = MapSZ(info.lpszFormat);
    c.title = MapSZ(info.lpszTitle);
    return -1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup& s = GetSetup();
    qwfuzz::ResetHost();
    Input in(data, size);
    const DialogOp& d = s.ops[in.Below((uint32_t)s.ops.size())];
    qw::Document& doc = *s.docs[in.Below((uint32_t)s.docs.size())];
    const WIN16COUNTS before = GetWin16Counts();
    {
        Mapped live(RecordBytes(in, d.call.cbParams));
        const std::string module = "qwlafx";
        Mapped format(std::vector<BYTE>(d.call.format.c_str(), d.call.format.c_str() + d.call.format.size() + 1));
        Mapped title(std::vector<BYTE>(d.call.title.c_str(), d.call.title.c_str() + d.call.title.size() + 1));
        Mapped mod(std::vector<BYTE>(module.c_str(), module.c_str() + module.size() + 1));
        PRESETDLGINFO info{};
        info.cbSize = sizeof(PRESETDLGINFO);
        info.dwFlags = d.call.dwFlags;
        info.hInstance = d.call.hInstance;
        info.lpszTemplate = d.call.lpszTemplate;
        info.lpfnDlgProc = d.call.lpfnDlgProc;
        info.lpDoc = doc.FarDoc();
        info.cbParams = d.call.cbParams;
        info.lpParams = live.Far();
        info.lpszFormat = LPCSTR(format.Raw());
        info.lpszModule = LPCSTR(mod.Raw());
        info.lpszTitle = LPCSTR(title.Raw());
        LPPRESETDLGINFO farInfo = MapLS(&info);

        qw::RegisterHostControls();
        HWND h = CreateDialogFromTemplate(d.call.hInstance, d.call.lpszTemplate, 0, d.call.lpfnDlgProc, 0, false);
        QWFUZZ_CHECK(h, "the dialog of " + std::string(d.layout->op) + " could not be made");
        SetWindowLong(h, DWL_USER, (LONG)farInfo.raw);
        // Mostly as the host starts a dialog; sometimes without.
        if (in.Byte() < 240) SendMessage(h, WM_INITDIALOG, 0, 0);
        Drive(in, d, h, ListControls(h));
        if (IsWindow(h)) {
            Mapped rec(std::vector<BYTE>(d.call.cbParams, 0xA5));
            if (SendMessage(h, PDM_GETPARAMS, PDM_READCONTROLS, (LONG)rec.Raw()) != 0)
                CheckRecord(d, rec, "the last PDM_GETPARAMS 0xFFFF");
            DestroyWindow(h);
        }
        UnMapLS(farInfo);
    }
    const WIN16COUNTS after = GetWin16Counts();
    QWFUZZ_CHECK(after.cTempSelectors == before.cTempSelectors, "far pointers left mapped");
    QWFUZZ_CHECK(after.cGlobalBlocks == before.cGlobalBlocks, "global memory left allocated");
    QWFUZZ_CHECK(after.cWindows == before.cWindows, "windows left");
    QWFUZZ_CHECK(doc.HostBytesIntact(), "the document record's host bytes changed");
    return 0;
}
