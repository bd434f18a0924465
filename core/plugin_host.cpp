/*
 * Loads a plug-in module, checks its descriptor and turns its effect table into Operation records,
 * which are then looked up by command-line word and run on documents. Load must have succeeded
 * before anything else can be asked, since the entry point and the operations are filled in there.
 * Run calls the handler directly through the pointer copied from the table, not through Send, and
 * compares failure counters around the call to decide whether a reported success can stand.
 */
#include "core/plugin_host.h"

#include <unistd.h>

#include <cctype>

#include "core/executable_path.h"
#include "qwlkrn/document.h"
#include "qwlkrn/guard.h"
#include "qwlkrn/messages.h"
#include "win16/module.h"

namespace qw {

// Only the menu text counts, not the sub-item. A text of nothing but "..." has size 3 and is no
// dialog.
bool Operation::HasDialog() const {
    return menuText.size() > 3 && menuText.compare(menuText.size() - 3, 3, "...") == 0;
}

std::string Operation::MenuLabel() const {
    return subText.empty() ? menuText : menuText + " " + subText;
}

// The dots are cut from each part on its own, before the parts are joined, so those ending the
// menu text do not land in the middle of the name.
std::string Operation::StepName() const {
    auto plain = [](std::string_view text) {
        if (text.size() >= 3 && text.substr(text.size() - 3) == "...") text.remove_suffix(3);
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            // The inner ++i steps over the '&' to the character it marks, which is then copied:
            // "&Fade" gives "Fade" and "R&&B" gives "R&B". A lone '&' at the end has nothing after
            // it and is dropped.
            if (text[i] == '&' && ++i == text.size()) break;  // "&&" stands for one '&'
            out += text[i];
        }
        return out;
    };
    return subText.empty() ? plain(menuText) : plain(menuText) + " " + plain(subText);
}

std::string OperationWord(std::string_view text, std::string_view subText) {
    std::string word;
    auto add = [&word](std::string_view s) {
        for (char c : s) {
            // The casts keep a byte above 127 from reaching isalnum as a negative value, which is
            // undefined.
            if (std::isalnum((unsigned char)c)) {
                word += (char)std::tolower((unsigned char)c);
            } else if (!word.empty() && word.back() != '-') {
                // A '-' is added only after a letter or digit, so a run of other characters gives
                // one hyphen and a leading run gives none. The "..." of "Delay/Echo..." leaves
                // "delay-echo-", and the last loop takes off that hyphen.
                word += '-';
            }
        }
        if (!word.empty() && word.back() != '-') word += '-';
    };
    add(text);
    add(subText);
    while (!word.empty() && word.back() == '-') word.pop_back();
    return word;
}

std::filesystem::path PluginModule::DefaultPath(std::string& error) {
    return InstalledFile("qwlafx.so", "its plug-in", error);
}

std::unique_ptr<PluginModule> PluginModule::LoadDefault(std::string& error) {
    const std::filesystem::path path = DefaultPath(error);
    if (path.empty()) return nullptr;
    return Load(path, error);
}

std::unique_ptr<PluginModule> PluginModule::Load(const std::filesystem::path& path, std::string& error) {
    std::unique_ptr<PluginModule> m(new PluginModule());
    HINSTANCE h = LoadLibrary(path.c_str());
    // Values below 32 are error codes, as with the Windows 3.x LoadLibrary, and so must not reach
    // FreeLibrary. The destructor tests the same bound.
    if (h < 32) {
        error = "cannot load the plug-in " + path.string() + " (error " + std::to_string(h) + ")";
        return nullptr;
    }
    // From here on m owns the module: the error returns below unload it through the destructor.
    m->hInstance_ = h;
    m->lpfnEntry_ = GetProcAddress<PLUGINPROC>(h, "QUILLWAVEPLUGIN");
    if (!m->lpfnEntry_) {
        error = "the plug-in " + path.string() + " has no entry point QUILLWAVEPLUGIN";
        return nullptr;
    }
    const PLUGINDESC& desc = m->Descriptor();
    // The size is compared before other fields are read, so a descriptor of another layout is
    // refused first. The magic is compared as exactly 4 bytes and needs no terminator.
    if (desc.cbSize != sizeof(PLUGINDESC) || std::string_view(desc.dwMagic, 4) != "QWUF") {
        error = "the plug-in " + path.string() + " has no valid descriptor";
        return nullptr;
    }
    const PLUGINENTRY* entries = MapSL(desc.lpEntries, desc.wCount, "effect table");
    for (int i = 0; i < desc.wCount; ++i) {
        const PLUGINENTRY& e = entries[i];
        Operation op;
        op.index = i;
        op.menuText = MapSZ(e.lpszText, "menu text");
        // A null sub-item pointer is a normal entry without one, and subText stays empty.
        if (e.lpszSubText) op.subText = MapSZ(e.lpszSubText, "menu sub-item text");
        op.name = OperationWord(op.menuText, op.subText);
        op.description = m->String(e.wDescId);
        op.wMenu = e.wMenu;
        op.wPicture = e.wPicture;
        op.wHelpId = e.wHelpId;
        op.wFlags = e.wFlags;
        op.lpfnHandler = e.lpfnHandler;
        op.facts = FactsOf(e.wHelpId, e.wFlags);
        m->operations_.push_back(std::move(op));
    }
    return m;
}

PluginModule::~PluginModule() {
    if (hInstance_ >= 32) FreeLibrary(hInstance_);
}

DWORD PluginModule::Send(WORD wMsg, LPVOID lpData, WORD wArg, DWORD dwArg) const {
    return ResolveProc(lpfnEntry_, "plug-in entry point")(wMsg, lpData, wArg, dwArg);
}

const PLUGINDESC& PluginModule::Descriptor() const {
    return *MapSL(FarPtr<const PLUGINDESC>(Send(PLUGINMSG_DESCRIPTOR)), 1, "plug-in descriptor");
}

std::string PluginModule::Name() const { return String(Descriptor().wNameId); }

std::string PluginModule::String(WORD wId) const {
    char buf[256];
    SHORT n = LoadString(hInstance_, wId, buf, sizeof buf);
    return std::string(buf, n > 0 ? (size_t)n : 0);
}

// The first match wins: of two entries that give the same word, the later one cannot be reached by
// name.
const Operation* PluginModule::Find(std::string_view name) const {
    for (const Operation& op : operations_)
        if (op.name == name) return &op;
    return nullptr;
}

SHORT PluginModule::Run(const Operation& op, Document& doc) const {
    // Some of the plug-in's passes do not look at the results of their reads
    // and writes, and the host's bulk services cannot pass every failure on:
    // a handler that reports success while a transfer failed has not done
    // what it says. Nor has one during which a host service failed (its
    // guard caught an exception, such as a failed allocation): the plug-in
    // does not look at every service's result either.
    const DWORD failedTransfers = GetFailedTransfers();
    const uint64_t hostFailures = doc.IoFailures();
    const uint64_t serviceFailures = ServiceFailures();
    ResetServiceFailing();
    SHORT result = ResolveProc(op.lpfnHandler, "handler")(doc.FarDoc());
    ResetServiceFailing();
    // Done whatever the handler answered, and before the counters are compared, so failures
    // counted while ending the operation also undo a success.
    doc.EndOperation();
    // The Delay/Echo passes delete their delay file before they return; when
    // that delete failed, the file would stay until the document closes.
    std::error_code ec;
    // With ec given, a failing removal does not throw. A file that is not there is no error.
    std::filesystem::remove(doc.WorkDirPath() / "QUILLWRK.TMP", ec);
    // A negative answer is already a failure and passes through unchanged, without a message from
    // here. Only a success is overruled, and the first test that applies returns, so one message
    // is shown at most.
    if (result >= 0 && (GetFailedTransfers() != failedTransfers || doc.IoFailures() != hostFailures)) {
        ShowMessage(MessageKind::Error, "a read or write of the working data file failed during " + op.MenuLabel() +
                                            "; the result was not kept");
        return kRunTransferFailed;
    }
    if (result >= 0 && ServiceFailures() != serviceFailures) {
        ShowMessage(MessageKind::Error, "a host service failed during " + op.MenuLabel() + "; the result was not kept");
        return kRunTransferFailed;
    }
    return result;
}

}  // namespace qw
