// qwfx edit from start to stop: the session on the interface thread, the
// server on 127.0.0.1, the wait for File > Quit or a signal, and the stop.
#include "editor/server/editor.h"

#include <malloc.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>

#include "editor/server/browser.h"
#include "editor/server/confine.h"
#include "editor/server/deadlines.h"
#include "editor/server/editor_context.h"
#include "editor/server/overview_pass.h"
#include "editor/server/routes.h"
#include "editor/server/security.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace qw::editor {

namespace {

// How long the stop waits for the server's connections to end.
constexpr std::chrono::milliseconds kStopWait{600};

volatile sig_atomic_t g_interrupts = 0;
volatile sig_atomic_t g_terminate = 0;

void OnSignal(int sig) {
    if (sig == SIGTERM || sig == SIGHUP) g_terminate = 1;
    else g_interrupts = g_interrupts + 1;
}

class Editor {
public:
    Editor(const Options& options, fs::path root) {
        ed_.options = options;
        ed_.root = std::move(root);
        ed_.quit = [this] {
            std::lock_guard lock(quitMutex_);
            quit_ = true;
            quitCv_.notify_all();
        };
    }

    int Main();

private:
    bool Start(std::string& error, int& status);
    void Serve();
    void WaitForQuit();
    bool End();

    EditorContext ed_;
    // The server's threads were left running at the stop: the process ends
    // without waiting for them (std::_Exit once the session is gone).
    bool abandoned_ = false;
    // Made once the port is known; it outlives the server's workers.
    std::optional<RequestDeadlines> deadlines_;
    httplib::Server svr_;
    StartPage start_;
    std::mutex quitMutex_;
    std::condition_variable quitCv_;
    bool quit_ = false;
};

// On the interface thread: the session, its dialogs and notices, the
// plug-in, the file given at start.
bool Editor::Start(std::string& error, int& status) {
    ed_.session = std::make_unique<Session>(fs::path(), ed_.options.undoLimit);
    DialogHost::Hooks hooks;
    hooks.pump = [this](std::chrono::milliseconds wait) { ed_.iface.RunOne(wait, [] { return RunStopRequested(); }); };
    hooks.changed = [this](const json& dialog) {
        ed_.state.Change([&](Shared& s) {
            s.dialog = dialog;
            if (!s.busy.is_null()) s.busy["dialog"] = !dialog.is_null();
        });
    };
    hooks.stopRequested = [] { return RunStopRequested(); };
    ed_.dialogs = std::make_unique<DialogHost>(*ed_.session, ed_.options.previewSeconds, std::move(hooks));
    if (!ed_.session->LoadPlugin(error)) {
        status = 1;
        return false;
    }
    SetNoticeSink([this](NoticeKind kind, const std::string& text) {
        ed_.state.Change([&](Shared& s) { PublishedState::AddMessage(s, kind, text); });
    });
    ed_.plugin = PluginMenus(ed_.session->PluginName(), ed_.session->Operations());
    ed_.pictures = ed_.session->Pictures();
    // Unsaved work that an ended editor left for new documents is offered;
    // so is the file's, first (Recover or Discard), else the file opens.
    ed_.session->FindUntitled();
    if (!ed_.options.file.empty() && ed_.session->FindRecoverable(ed_.options.file).empty() &&
        ed_.session->Open(ed_.options.file, error).empty()) {
        status = 2;
        return false;
    }
    for (const std::string& id : ed_.session->Ids()) StartOverviewPass(ed_, id);
    ed_.Publish();
    return true;
}

void Editor::WaitForQuit() {
    int seen = 0;
    std::chrono::steady_clock::time_point warned{};
    bool warnedOnce = false;
    for (;;) {
        {
            std::unique_lock lock(quitMutex_);
            if (quitCv_.wait_for(lock, std::chrono::milliseconds(100), [&] { return quit_; })) return;
        }
        if (g_terminate) return;
        if (g_interrupts == seen) continue;
        seen = g_interrupts;
        const auto now = std::chrono::steady_clock::now();
        const std::vector<std::string> dirty = ed_.state.DirtyNames();
        if (dirty.empty() || (warnedOnce && now - warned < std::chrono::seconds(5))) return;
        std::string names;
        for (const auto& n : dirty) names += (names.empty() ? "" : ", ") + n;
        std::cerr << "qwfx: unsaved changes in " << names
                  << "; press Ctrl-C again within 5 seconds to quit without saving\n";
        warned = now;
        warnedOnce = true;
    }
}

void Editor::Serve() {
    const std::string token = RandomToken();
    const std::string url = "http://127.0.0.1:" + std::to_string(ed_.port) + "/?token=" + token;
    std::string error;
    const bool browser = !ed_.options.noBrowser && start_.Make(url, error);
    if (!ed_.options.noBrowser && !browser) std::cerr << "qwfx: " << error << ": open the address above in a browser\n";
    deadlines_.emplace(ed_.port);
    deadlines_->Install(svr_);
    InstallSecurity(svr_, token, ed_.port, [this] { start_.Remove(); });
    for (auto group : {DocumentRoutes(), EditRoutes(), TransportRoutes(), OperationRoutes(), MarkerRoutes(), FileRoutes()})
        AddRoutes(svr_, ed_, group);
    std::promise<void> listened;
    std::future<void> ended = listened.get_future();
    std::thread listener([this, &listened] {
        svr_.listen_after_bind();
        listened.set_value();
    });
    std::cout << url << std::endl;
    std::cerr << "qwfx: the editor runs at the address above; File > Quit or Ctrl-C stops it\n";
    if (browser) OpenBrowser(start_.FileUrl());
    WaitForQuit();
    start_.Remove();
    ed_.state.Change([](Shared& s) {
        s.quitting = true;
        if (!s.busy.is_null()) RequestRunStop();
    });
    svr_.stop();
    // The server ends once every connection has: those that wait for a
    // request end now; one in a route that does not end within kStopWait is
    // not waited for.
    deadlines_->CutWaiting();
    if (ended.wait_for(kStopWait) == std::future_status::ready) {
        listener.join();
    } else {
        abandoned_ = true;
        listener.detach();
    }
}

// On the interface thread: everything the session holds goes, every
// document's work directory with it; but stopped by a signal to end
// (SIGTERM, SIGHUP), the work directories of documents with unsaved changes
// stay, as a crash leaves them, and say where they are.
bool Editor::End() {
    const bool keep = g_terminate != 0;
    const std::vector<std::string> kept = ed_.iface.Call([&] {
        SetNoticeSink({});
        std::vector<std::string> dirs;
        if (keep && ed_.session) dirs = ed_.session->CloseSaved();
        ed_.dialogs.reset();
        if (dirs.empty()) ed_.session.reset();
        return dirs;
    });
    for (const std::string& dir : kept)
        std::cerr << "qwfx: unsaved changes are kept in " << dir << " (raw working data)\n";
    if (!kept.empty()) return false;
    ed_.iface.Stop();
    return true;
}

int Editor::Main() {
    std::string startError;
    int status = 0;
    if (!ed_.iface.Call([&] { return Start(startError, status); })) {
        std::cerr << "qwfx: error: " << startError << "\n";
        End();
        return status;
    }
    InstallLimits(svr_);
    const int wanted = ed_.options.port;
    ed_.port = wanted == 0 ? svr_.bind_to_any_port("127.0.0.1") : svr_.bind_to_port("127.0.0.1", wanted) ? wanted : -1;
    if (ed_.port <= 0) {
        std::cerr << "qwfx: error: cannot listen on 127.0.0.1" << (wanted ? ":" + std::to_string(wanted) : "") << "\n";
        status = 1;
    } else {
        Serve();
    }
    const bool ended = End();
    std::cerr << "qwfx: the editor stopped\n";
    if (!ended || abandoned_) {
        // The unsaved work stays where it is and no thread is waited for.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}

}  // namespace

std::optional<uint64_t> ParseSize(const std::string& text) {
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p == text.data()) return std::nullopt;
    std::string rest(p, text.data() + text.size());
    uint64_t mul = 1;
    if (rest == "K" || rest == "k") mul = 1ull << 10;
    else if (rest == "M" || rest == "m") mul = 1ull << 20;
    else if (rest == "G" || rest == "g") mul = 1ull << 30;
    else if (!rest.empty()) return std::nullopt;
    if (v == 0 || v > UINT64_MAX / mul) return std::nullopt;
    return v * mul;
}

int Run(const Options& options) {
    // Buffers of a megabyte and more (a preview's sound, its copies for
    // each request) come from the system and go back to it when freed, so
    // that the server's threads do not each keep a heap of them: a fixed
    // threshold, where the allocator would raise it to the largest block
    // freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    std::error_code ec;
    fs::path root;
    if (!options.root.empty()) {
        root = fs::canonical(options.root, ec);
        if (ec || !fs::is_directory(root, ec)) {
            std::cerr << "qwfx: error: --root " << options.root.string() << " is not a directory\n";
            return 2;
        }
    } else {
        root = fs::canonical(fs::current_path(ec), ec);
    }
    Options o = options;
    if (!o.file.empty()) {
        fs::path file = fs::canonical(o.file, ec);
        if (ec || !fs::is_regular_file(file, ec)) {
            std::cerr << "qwfx: error: " << o.file.string() << " is not a file\n";
            return 2;
        }
        if (!Under(file, root)) {
            if (!options.root.empty()) {
                std::cerr << "qwfx: error: " << o.file.string() << " lies outside the root " << root.string() << "\n";
                return 2;
            }
            root = file.parent_path();
        }
        o.file = file;
    }

    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    InstallFaultHandler();

    try {
        Editor editor(o, root);
        return editor.Main();
    } catch (const std::exception& e) {
        std::cerr << "qwfx: error: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace qw::editor
