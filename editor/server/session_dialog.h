// The plug-in's parameter dialogs in the editor, the session's side of
// them. While an operation's handler is inside PRESETDIALOGBOX, the
// interface thread stays in the dialog's loop: it runs the interface jobs
// that the HTTP threads post (the page's actions on the dialog among them)
// until the page closes the dialog with OK or Cancel, or a stop is
// requested. Everything but the preview's WAV is touched on the interface
// thread only. Refusals are thrown as HttpError.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace qw::editor {

class Session;

class DialogHost {
public:
    struct Hooks {
        // Runs one interface job, waiting at most the given time for one.
        std::function<void(std::chrono::milliseconds)> pump;
        // The dialog opened (with its summary) or closed (null).
        std::function<void(const nlohmann::json&)> changed;
        std::function<bool()> stopRequested;
    };
    // Serves the host's dialog requests from now until it is destroyed. A
    // preview works on at most previewSeconds of the selection's start.
    DialogHost(Session& session, double previewSeconds, Hooks hooks);
    ~DialogHost();
    DialogHost(const DialogHost&) = delete;
    DialogHost& operator=(const DialogHost&) = delete;

    // On the interface thread, for the page's requests.
    bool IsOpen() const;
    nlohmann::json Describe();
    nlohmann::json Controls();
    nlohmann::json Act(const nlohmann::json& body);
    nlohmann::json SavePreset(const std::string& name);
    nlohmann::json DeletePreset(const std::string& name);
    nlohmann::json Preview();
    void Close(bool ok);
    // The dialog of the last run was closed with Cancel.
    bool Cancelled() const;
    void SetOperation(std::string doc, std::string label, int index);

    // Any thread: the last preview's result as a WAV file ("" when none),
    // its serial in serial. With a preview newer than `after` not made yet,
    // waits up to `wait` for it ("" when none came: the attempt failed, or
    // the dialog closed).
    std::string PreviewWav(uint64_t& serial, uint64_t after = 0, std::chrono::milliseconds wait = {}) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qw::editor
