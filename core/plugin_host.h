// The host's side of the plug-in: loads the module, reads its descriptor and
// effect table through far pointers, and runs an operation's handler on a
// document.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/operation_facts.h"
#include "host/plugindesc.h"

namespace qw {

class Document;

// PluginModule::Run's answer for a handler that reported success over a
// failed transfer or a failed host service.
constexpr SHORT kRunTransferFailed = -30;

struct Operation {
    int index = 0;               // position in the effect table
    std::string name;            // command-line word, e.g. "fade-in"
    std::string menuText;        // e.g. "Fade"
    std::string subText;         // e.g. "In", or empty
    std::string description;     // from the string table
    WORD wMenu = 0;
    WORD wPicture = 0;
    WORD wHelpId = 0;
    WORD wFlags = 0;
    LPHANDLERPROC lpfnHandler;   // null: the operation has no handler
    OperationFacts facts;        // what the front ends know of it (core/operation_facts.h)
    bool HasHandler() const { return bool(lpfnHandler); }
    // An operation shows a parameter dialog when its menu text says so ("...").
    bool HasDialog() const;
    std::string MenuLabel() const;  // "Fade In", "Volume..."
    // The name of the undo step a run makes: the menu label without the
    // dots of a dialog and with no '&' ("Fade In", "Volume").
    std::string StepName() const;
};

// The command-line word of an entry: its menu text and sub-item made into one
// lower-case word ("Delay/Echo..." -> "delay-echo", "Pan" "Left to Right" ->
// "pan-left-to-right").
std::string OperationWord(std::string_view text, std::string_view subText);

class PluginModule {
public:
    // The plug-in beside the running executable (or in ../lib/qwfx from
    // there). Empty, with an error, when the executable's own path cannot be
    // found (see ExecutablePath): never one in the current directory.
    static std::filesystem::path DefaultPath(std::string& error);
    // Load(DefaultPath()).
    static std::unique_ptr<PluginModule> LoadDefault(std::string& error);
    static std::unique_ptr<PluginModule> Load(const std::filesystem::path& path, std::string& error);
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    HINSTANCE Instance() const { return hInstance_; }
    DWORD Send(WORD wMsg, LPVOID lpData = LPVOID(), WORD wArg = 0, DWORD dwArg = 0) const;
    // The descriptor, read afresh through the far pointer that PLUGINMSG_DESCRIPTOR answers.
    const PLUGINDESC& Descriptor() const;
    std::string Name() const;
    std::string String(WORD wId) const;
    const std::vector<Operation>& Operations() const { return operations_; }
    const Operation* Find(std::string_view name) const;
    // Calls the operation's handler with the document's record. A handler
    // that answers success while a read or write of the working data (or of
    // a work file) failed during it, or while a host service failed (its
    // guard caught an exception), is made a failure: the answer is then
    // kRunTransferFailed, with a message, and the caller keeps nothing of it.
    SHORT Run(const Operation& op, Document& doc) const;

private:
    PluginModule() = default;
    HINSTANCE hInstance_ = 0;
    FarProc<PLUGINPROC> lpfnEntry_;
    std::vector<Operation> operations_;
};

}  // namespace qw
