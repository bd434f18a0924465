// The plug-in's parameter dialogs in the editor. While an operation's
// handler is inside PRESETDIALOGBOX, the interface thread stays in
// DialogHost::Run: it runs the interface jobs that the HTTP threads post
// (the page's actions on the dialog among them) until the page closes the
// dialog with OK or Cancel, or a stop is requested. Everything but the
// preview's WAV is touched on the interface thread only.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "qwlkrn/document.h"
#include "qwlusr/dialog_interactive.h"

namespace qw::editor {

// A refused dialog request: its HTTP status and message.
struct DialogRefusal : std::runtime_error {
    DialogRefusal(int s, const std::string& m) : std::runtime_error(m), status(s) {}
    int status;
};

class DialogHost : public InteractiveSession {
public:
    struct Hooks {
        // Runs one interface job, waiting at most the given time for one.
        std::function<void(std::chrono::milliseconds)> pump;
        // The dialog opened (with its summary) or closed (null).
        std::function<void(const nlohmann::json&)> changed;
        std::function<bool()> stopRequested;
        // A document of the main document's selection for a preview.
        std::function<std::unique_ptr<Document>(std::string& error)> previewDocument;
    };
    explicit DialogHost(Hooks hooks) : hooks_(std::move(hooks)) {}

    bool Run(InteractiveDialog& dialog) override;

    // On the interface thread, for the page's requests.
    bool IsOpen() const { return dialog_ != nullptr; }
    nlohmann::json Describe();
    nlohmann::json Controls();
    nlohmann::json Act(const nlohmann::json& body);
    nlohmann::json SavePreset(const std::string& name);
    nlohmann::json DeletePreset(const std::string& name);
    nlohmann::json Preview();
    void Close(bool ok);
    // The dialog of the last run was closed with Cancel.
    bool Cancelled() const { return cancelled_; }
    void SetOperation(std::string doc, std::string label, int index);

    // Any thread: the last preview's result as a WAV file ("" when none).
    std::string PreviewWav(uint64_t& serial) const;

private:
    InteractiveDialog& D();
    nlohmann::json Presets();

    Hooks hooks_;
    InteractiveDialog* dialog_ = nullptr;
    bool closed_ = false, ok_ = false, cancelled_ = false;
    uint64_t serial_ = 0;
    std::string doc_, label_;
    int index_ = -1;

    mutable std::mutex wavMutex_;
    std::string wav_;
    uint64_t wavSerial_ = 0;
};

}  // namespace qw::editor
