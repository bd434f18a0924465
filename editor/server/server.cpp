// The editor's HTTP server: security checks, the routes of the page's API,
// the interface thread and the state that the page polls.
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "core/icons.h"
#include "editor/server/dialog.h"
#include "editor/server/editor.h"
#include "editor/server/session.h"
#include "qwlkrn/chunks.h"
#include "qwlkrn/cleanup.h"
#include "qwlkrn/messages.h"
#include "qwlusr/progress_display.h"

extern char** environ;

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace qw::editor {

namespace {

// 65536 bytes, given to the server as its payload limit. The text for status 413 in Security names
// 64 KiB, so the two must change together.
constexpr size_t kMaxBody = 64 * 1024;
constexpr int64_t kMaxBuckets = 8192;
// The file listing simply ends at this many entries; the answer carries no sign that more exist.
constexpr size_t kMaxFiles = 5000;
constexpr size_t kMaxMessages = 100;
// Bounds one read for audio.wav, so that a long playback takes the interface thread in short
// turns. For stereo a piece is at most 65536 * 4 = 262144 bytes.
constexpr int64_t kAudioChunkFrames = 65536;

// A refusal with its status and message.
struct HttpError {
    // HttpError does not derive from std::exception, so a catch of std::exception lets it pass:
    // code that answers requests needs a clause of its own for it.
    int status;
    std::string message;
    // More fields for the JSON answer, such as {"dirty": true}. wrap writes "error" after them, so
    // an entry of that name here would be replaced. The dialog routes send the message alone.
    json extra = json::object();
};

// --- The interface thread -------------------------------------------------

class InterfaceThread {
public:
    InterfaceThread() : thread_([this] { Loop(); }) {}
    ~InterfaceThread() { Stop(); }

    // Runs f on the interface thread and waits for its answer; exceptions
    // come back with it.
    template <class F>
    auto Call(F f) -> decltype(f()) {
        using R = decltype(f());
        // packaged_task can only be moved, while std::function needs something it can copy; the
        // shared pointer bridges the two. The task also catches what f throws and keeps it for the
        // future.
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
        auto answer = task->get_future();
        Post([task] { (*task)(); });
        // Blocks until the job has run. A job must therefore not use Call itself: the interface
        // thread would wait here for work that only it can do.
        return answer.get();
    }

    // Queues the job and returns without waiting; jobs start in the order of posting. After Stop
    // has begun it throws a 503 instead, so no caller is left waiting for a job that would not
    // run.
    void Post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) throw HttpError{503, "the editor is stopping"};
            jobs_.push_back(std::move(job));
        }
        cv_.notify_one();
    }

    // On the interface thread, inside a job (a dialog that stays open): runs
    // one queued job, waiting at most `wait` for one. Once a stop is asked
    // for nothing more runs inside: the jobs that follow a stop (the last
    // one unloads the plug-in) wait until the dialog's job has ended.
    void RunOne(std::chrono::milliseconds wait, const std::function<bool()>& stopped) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            // Leaves without running anything on a timeout, on an empty queue while stopping, or
            // when stopped() says so. stopped() is asked with mutex_ held, so it must not post a
            // job or take this lock.
            if (!cv_.wait_for(lock, wait, [&] { return stopping_ || !jobs_.empty(); }) || jobs_.empty() ||
                stopped())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs without the lock, so the job and other threads can post meanwhile. It is nested:
        // the dialog's own job is still on the stack below it and goes on when this one returns.
        job();
    }

    // Runs the jobs queued so far, then ends the thread.
    void Stop() {
        {
            // The flag is set under the lock. Otherwise Loop could test it, find it false and go
            // to sleep just after the notification had passed.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_one();
        // Stop is called by Main and again by the destructor; the joinable test makes the second
        // call do nothing.
        if (thread_.joinable()) thread_.join();
    }

private:
    void Loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                // Ends only once the queue is empty, not as soon as a stop is asked for. Jobs that
                // were accepted still run, and the threads waiting for them in Call get their
                // answers.
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Nothing here catches exceptions. Jobs from Call keep theirs in the future, but a job
            // given straight to Post must handle its own, or the process ends.
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    // Declared last on purpose: members are initialised in this order, and Loop starts to use the
    // mutex, the queue and the flag as soon as the thread exists.
    std::thread thread_;
};

// --- Helpers ----------------------------------------------------------------

std::string RandomToken() {
    // 32 random bytes become 64 hexadecimal digits, which need no escaping in a URL or a cookie.
    unsigned char bytes[32];
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may deliver less than was asked for, so the loop goes on where the last call
        // ended. A failure throws rather than leave part of the token unfilled.
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) throw std::runtime_error("no random bytes for the access token");
        got += (size_t)n;
    }
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xA7 gives "a7".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Compares without stopping at the first difference, so the time taken does not tell how many
// leading characters were right. Only a wrong length returns early, and the token's length is
// fixed anyway.
bool SameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= (unsigned char)(a[i] ^ b[i]);
    return diff == 0;
}

// Finds one cookie in a Cookie header. In "a=1; qwfx_token=ab" the second part loses its leading
// space and yields "ab". The first match wins, and an absent cookie gives the same empty string as
// one without a value.
std::string CookieValue(const std::string& header, const std::string& name) {
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(pos, end - pos);
        size_t a = part.find_first_not_of(' ');
        if (a != std::string::npos) part = part.substr(a);
        // The "=" belongs to the comparison, so that a cookie named qwfx_token2 is not taken for
        // qwfx_token.
        if (part.compare(0, name.size() + 1, name + "=") == 0) return part.substr(name.size() + 1);
        pos = end + 1;
    }
    return {};
}

// Compares whole path components, not characters: /home/ab is not under /home/a, while the root
// counts as under itself. Both paths must already be canonical, because ".." and symlinks are not
// interpreted here.
bool Under(const fs::path& path, const fs::path& root) {
    auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return r == root.end();
}

// A path the page names, relative to the root: resolved with every symlink
// followed, and refused outside the root.
fs::path Resolve(const fs::path& root, const std::string& relative) {
    if (relative.empty()) throw HttpError{400, "no path given"};
    // The system's file calls end a name at a NUL, so a name that holds one would mean a different
    // file there than in the checks here.
    if (relative.size() > 4096 || relative.find('\0') != std::string::npos)
        throw HttpError{400, "the path is not a file name"};
    fs::path rel(relative);
    // Joining an absolute path with / would discard the root altogether, so it is refused before
    // the join.
    if (rel.is_absolute()) throw HttpError{403, "the path must be relative to the root " + root.string()};
    std::error_code ec;
    // The weak form also accepts a path whose last parts do not exist yet, which Save As needs for
    // a new file. The Under test must come after it, when ".." and links have been replaced by
    // where they lead.
    fs::path p = fs::weakly_canonical(root / rel, ec);
    if (ec) throw HttpError{400, "the path " + relative + " cannot be resolved: " + ec.message()};
    if (!Under(p, root)) throw HttpError{403, "the path " + relative + " lies outside the root " + root.string()};
    return p;
}

// Judges by the extension alone, in any case, so "A.WAV" counts. It only filters the file listing;
// the open route does not consult it and leaves the decision to Session::Open.
bool IsAudioName(const fs::path& p) {
    const std::string ext = Lower(p.extension().string());
    for (const char* e : {".wav", ".wave", ".aif", ".aiff", ".aifc", ".flac", ".ogg", ".oga", ".caf", ".au", ".snd",
                          ".w64", ".rf64", ".voc"})
        if (ext == e) return true;
    return false;
}

json Body(const httplib::Request& req) {
    // An empty body counts as {}, so that a route whose fields are all optional, such as quit, can
    // be posted to without one.
    if (req.body.empty()) return json::object();
    // With exceptions turned off, the parser reports bad text as a discarded value, which the next
    // line turns into a 400.
    json j = json::parse(req.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw HttpError{400, "the request body is not a JSON object"};
    return j;
}

int64_t Int(const json& j, const char* key, int64_t lo, int64_t hi) {
    auto it = j.find(key);
    if (it == j.end()) throw HttpError{400, std::string("missing field ") + key};
    // A number written with a decimal point is refused even when it is whole: 3.0 is stored as a
    // floating value, not an integer.
    if (!it->is_number_integer())
        throw HttpError{400, std::string(key) + " must be a whole number from " + std::to_string(lo) + " to " +
                                 std::to_string(hi)};
    // JSON integers can be larger than int64_t holds. Without this test 9223372036854775808 would
    // turn negative in the conversion below and be reported as a number the client never sent.
    if (it->is_number_unsigned() && it->get<uint64_t>() > (uint64_t)INT64_MAX)
        throw HttpError{400, std::string(key) + " is too large"};
    int64_t v = it->get<int64_t>();
    if (v < lo || v > hi)
        throw HttpError{400, std::string(key) + " " + std::to_string(v) + " is outside " + std::to_string(lo) +
                                 " to " + std::to_string(hi)};
    return v;
}

// The limit counts bytes of UTF-8, not characters. Empty text passes; a caller that cannot use it
// refuses it itself, as Resolve does.
std::string Str(const json& j, const char* key, size_t maxBytes = 4096) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) throw HttpError{400, std::string("missing text field ") + key};
    std::string s = it->get<std::string>();
    if (s.size() > maxBytes) throw HttpError{400, std::string(key) + " is too long"};
    return s;
}

// An absent field and null both mean false. Anything else that is not a boolean is refused, so the
// text "false" cannot be mistaken for a yes or a no.
bool Flag(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return false;
    if (!it->is_boolean()) throw HttpError{400, std::string(key) + " must be true or false"};
    return it->get<bool>();
}

int64_t QueryInt(const httplib::Request& req, const char* key, int64_t lo, int64_t hi, std::optional<int64_t> def) {
    if (!req.has_param(key)) {
        // The default skips the range check. /api/state relies on this: its range starts at 0, and
        // its default of -1 can only mean that no "since" was given.
        if (def) return *def;
        throw HttpError{400, std::string("missing parameter ") + key};
    }
    const std::string s = req.get_param_value(key);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The number must use up the whole text. "12x", an empty value and "+5" are all refused.
    if (ec != std::errc() || p != s.data() + s.size())
        throw HttpError{400, std::string(key) + " must be a whole number"};
    if (v < lo || v > hi)
        throw HttpError{400, std::string(key) + " " + s + " is outside " + std::to_string(lo) + " to " +
                                 std::to_string(hi)};
    return v;
}

// The counterpart of the mapping in the select route: 0 is left, 1 is right and every other value
// is both. The two must stay in step.
const char* ChannelName(int c) { return c == 0 ? "left" : c == 1 ? "right" : "both"; }

// A mode that is none of the three named here is shown as a forward loop.
const char* LoopKind(int mode) {
    switch (mode) {
        case kLoopBackward: return "backward";
        case kLoopAlternating: return "alternating";
        case kLoopNone: return "none";
        default: return "forward";
    }
}

json DocJson(const DocView& v) {
    json markers = json::array();
    // The marker's number travels as text, and in that form the page puts it into the marker
    // routes, where markerId parses it again.
    for (const Marker& m : v.markers) markers.push_back({{"id", std::to_string(m.id)}, {"frame", m.position}, {"label", m.label}});
    json loops = json::array();
    for (const Loop& l : v.loops) loops.push_back({{"start", l.start}, {"end", l.end}, {"kind", LoopKind(l.mode)}});
    json undo = json::array(), redo = json::array();
    for (const auto& t : v.undo) undo.push_back({{"text", t}});
    for (const auto& t : v.redo) redo.push_back({{"text", t}});
    return {{"id", v.id},
            {"name", v.name},
            {"path", v.path.string()},
            {"dirty", v.dirty},
            {"rate", v.rate},
            {"channels", v.channels},
            {"bits", v.bits},
            {"length", v.length},
            {"selection", {{"start", v.selStart}, {"end", v.selEnd}, {"channel", ChannelName(v.channel)}}},
            {"cursor", v.cursor},
            {"markers", markers},
            {"loops", loops},
            {"undo", undo},
            {"redo", redo},
            {"peaksVersion", v.peaksVersion}};
}

std::string WavHeader(uint32_t rate, int channels, uint64_t frames) {
    // The RIFF size field holds the data size plus 36 in 32 bits, hence the cap. For 2^30 stereo
    // frames the data takes 4294967296 bytes, and the header then says 4294967259.
    const uint32_t dataBytes = (uint32_t)std::min<uint64_t>(frames * (uint64_t)channels * 2, 0xFFFFFFFFull - 36);
    const std::vector<uint8_t> h = chunks::WavHeader16(channels, rate, dataBytes);
    return std::string(h.begin(), h.end());
}

// Knows the kinds of file a built page consists of. The types matter because the server also sends
// nosniff: a browser then refuses a script or style sheet that arrives as
// application/octet-stream. Extensions are compared in lower case only.
std::string MimeType(const fs::path& p) {
    const std::string ext = p.extension().string();
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".png") return "image/png";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".json" || ext == ".map") return "application/json";
    if (ext == ".ico") return "image/x-icon";
    if (ext == ".woff2") return "font/woff2";
    return "application/octet-stream";
}

// Returns false, with out unchanged, when the file cannot be opened. An empty file is a success
// with empty content.
bool ReadWhole(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// Finds the page relative to the running executable, not to the current directory: for
// /opt/q/bin/x it gives /opt/q/bin/../share/qwfx/editor. If the link cannot be read it starts from
// the current directory.
fs::path PageDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return (ec ? fs::path(".") : exe.parent_path()) / ".." / "share" / "qwfx" / "editor";
}

// Options::holdRunsForTest, for the runs of this server.
bool g_holdRuns = false;
bool HoldRuns() { return g_holdRuns; }

// These two are all the signal handler touches, since locks and output are not allowed there.
// Main's wait loop looks at them every 100 ms.
volatile sig_atomic_t g_interrupts = 0;
volatile sig_atomic_t g_terminate = 0;

// SIGTERM and SIGHUP end the editor without asking about unsaved changes. Ctrl-C is counted
// instead, so that Main can tell a second press from the first.
void OnSignal(int sig) {
    if (sig == SIGTERM || sig == SIGHUP) g_terminate = 1;
    else g_interrupts = g_interrupts + 1;
}

void OnFault(const char* message) {
    // A fault inside the plug-in leaves the platform's and the plug-in's
    // state unknown: the editor cannot go on. The work directories go.
    std::fprintf(stderr,
                 "qwfx: error: protection fault: %s\nqwfx: the editor stops; unsaved changes are lost\n", message);
    std::fflush(stderr);
    qw::RunCleanup();
    // _exit runs no destructors and no exit handlers, which might touch the damaged state or wait
    // for threads. It flushes nothing either, so the message and the clean-up have to be done
    // before it.
    _exit(1);
}

// Searches PATH itself, so that a missing xdg-open gets a message of its own. No failure here
// stops the editor: the user can still open the printed address by hand.
void OpenBrowser(const std::string& url) {
    std::string found;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && access((d + "/xdg-open").c_str(), X_OK) == 0) {
            found = d + "/xdg-open";
            break;
        }
    if (found.empty()) {
        std::cerr << "qwfx: no xdg-open here: open the address above in a browser\n";
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The browser and its helpers write nothing into the editor's output, where a calling program
    // may be reading the URL line.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // argv wants writable strings, so the path and the URL are copied into locals that live until
    // the spawn has happened.
    std::string a0 = found, a1 = url;
    char* argv[] = {a0.data(), a1.data(), nullptr};
    pid_t pid = 0;
    // A child that has ended stays a zombie until someone waits for it. A detached thread does
    // that, so the start of the editor is not held up by the browser.
    if (posix_spawn(&pid, found.c_str(), &fa, nullptr, argv, environ) == 0)
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    else
        std::cerr << "qwfx: the browser could not be started: open the address above in a browser\n";
    posix_spawn_file_actions_destroy(&fa);
}

// --- The editor -------------------------------------------------------------

class Editor {
public:
    // The root must be canonical already, as Run makes it; Resolve and the file listing compare
    // resolved paths with it component by component.
    Editor(const Options& options, fs::path root) : options_(options), root_(std::move(root)) {}

    int Main();

private:
    // State shown to the page, published under mutex_.
    struct Shared {
        // Starts at 1, so a poll with since=0 is answered at once. It only grows, and each visible
        // change must go through Bump or waiting pages will not see it.
        uint64_t version = 1;
        std::vector<DocView> docs;
        // The id of the document in front; empty only while none is open, as Publish picks a new
        // one when this one closes.
        std::optional<std::string> active;
        json busy;  // null when nothing runs
        json dialog;  // the open parameter dialog, null when none
        std::string busyDoc;
        std::deque<json> messages;
        uint64_t workBytes = 0;
        // Goes on counting when messages are answered or dropped, so an id is not given to a
        // second message.
        unsigned messageSerial = 0;
        // Set once by Main when stopping, to release the polls that are still waiting.
        bool quitting = false;
    };

    // The caller must hold mutex_. All waiters are woken, because several pages may be polling at
    // once.
    void Bump() {
        ++shared_.version;
        changed_.notify_all();
    }
    void AddMessageLocked(MessageKind kind, const std::string& text);
    // On the interface thread: copies the documents' state for the page.
    // also: run under the same lock, so that the page sees both at once.
    void Publish(const std::function<void()>& also = {});
    json StateJson();
    DocView ViewOf(const std::string& id);
    void RequireIdle();
    void Routes();
    void DialogRoutes();
    std::unique_ptr<Document> PreviewDocument(std::string& error);
    void Security();
    void Quit();
    void LoadPictures();

    Options options_;
    fs::path root_;
    std::string token_;
    int port_ = 0;
    httplib::Server svr_;
    InterfaceThread iface_;
    // Main resets both of these in a job on that thread, so nothing is left in them when the
    // members are destroyed.
    std::unique_ptr<Session> session_;  // created, used and destroyed on the interface thread
    std::unique_ptr<DialogHost> dialogs_;  // the same
    // Filled by Main before the server listens and only read afterwards, so the request threads
    // use it without a lock. The same holds for pictures_ and token_.
    json plugin_;
    std::map<std::pair<int, int>, std::string> pictures_;  // (picture, scale) -> PNG

    // Guards shared_. Do not hold it across iface_.Call: the jobs take it in Publish and in the
    // dialog's hooks, and both threads would then wait for each other.
    std::mutex mutex_;
    std::condition_variable changed_;
    Shared shared_;
    // Belongs to quit_ alone, so that the wait in Main has nothing to do with the traffic on
    // mutex_.
    std::mutex quitMutex_;
    std::condition_variable quitCv_;
    bool quit_ = false;
};

// The caller holds mutex_. The title is the name of the running operation, taken from busy, so a
// message about a run has to be added before busy is cleared. Beyond 100 unanswered messages the
// oldest go.
void Editor::AddMessageLocked(MessageKind kind, const std::string& text) {
    json m = {{"id", "m" + std::to_string(++shared_.messageSerial)},
              {"kind", kind == MessageKind::Error ? "error" : kind == MessageKind::Warning ? "warning" : "information"},
              {"title", shared_.busy.is_null() ? std::string("qwfx") : shared_.busy.value("operation", "qwfx")},
              {"text", text},
              {"buttons", {"OK"}}};
    shared_.messages.push_back(std::move(m));
    while (shared_.messages.size() > kMaxMessages) shared_.messages.pop_front();
    Bump();
}

void Editor::Publish(const std::function<void()>& also) {
    // The views are gathered before the lock is taken. The session belongs to this thread, so it
    // needs none, and pages asking for the state are not held up meanwhile.
    std::vector<DocView> docs;
    for (const std::string& id : session_->Ids()) docs.push_back(session_->View(id));
    const uint64_t work = session_->WorkBytes();
    std::lock_guard lock(mutex_);
    if (also) also();
    shared_.docs = std::move(docs);
    shared_.workBytes = work;
    // Keeps active valid: when its document has closed, the last one in the list takes its place.
    // With A, B and C listed and B active, closing B brings C to the front.
    if (shared_.active) {
        bool there = false;
        for (const DocView& v : shared_.docs) there = there || v.id == *shared_.active;
        if (!there) shared_.active.reset();
    }
    if (!shared_.active && !shared_.docs.empty()) shared_.active = shared_.docs.back().id;
    Bump();
}

// The caller must hold mutex_. The state is built from the published copies only, so a poll is
// answered even while the interface thread is busy with a long run.
json Editor::StateJson() {
    json docs = json::array();
    for (const DocView& v : shared_.docs) docs.push_back(DocJson(v));
    json messages = json::array();
    for (const json& m : shared_.messages) messages.push_back(m);
    return {{"version", shared_.version},
            {"documents", docs},
            {"active", shared_.active ? json(*shared_.active) : json(nullptr)},
            {"busy", shared_.busy},
            {"dialog", shared_.dialog},
            {"messages", messages},
            {"root", root_.string()},
            {"undoLimit", options_.undoLimit},
            {"workBytes", shared_.workBytes}};
}

// Returns a copy, so the caller works on without the lock. The document may change or close
// meanwhile; routes that then go to the session have to check again there.
DocView Editor::ViewOf(const std::string& id) {
    std::lock_guard lock(mutex_);
    for (const DocView& v : shared_.docs)
        if (v.id == id) return v;
    throw HttpError{404, "no document " + id};
}

// Refuses at once instead of letting the request queue behind a run that may take minutes. It
// describes only the moment of the check, as the lock is released on return.
void Editor::RequireIdle() {
    std::lock_guard lock(mutex_);
    if (!shared_.busy.is_null())
        throw HttpError{409, "busy: " + shared_.busy.value("operation", std::string("an operation")) +
                                 " is running (Cancel stops it)"};
}

// Only raises a flag. The shutdown happens in Main, because a request thread cannot wait for the
// very server that is running it to end.
void Editor::Quit() {
    std::lock_guard lock(quitMutex_);
    quit_ = true;
    quitCv_.notify_all();
}

void Editor::LoadPictures() {
    // The pictures through the module's bitmap strip, as qwfx icons writes
    // them, kept in memory.
    std::string error;
    char tmpl[] = "/tmp/qwfx-pictures-XXXXXX";
    fs::path base = fs::temp_directory_path() / "qwfx-pictures-XXXXXX";
    std::string dir = base.string();
    // mkdtemp writes the final name into the string itself, hence the writable copy. If it fails
    // the editor still starts: pictures_ stays empty and the picture route answers 404.
    if (!mkdtemp(dir.data())) {
        (void)tmpl;
        return;
    }
    std::vector<IconRequest> requests;
    int count = 0;
    // Operations may share pictures, so the count comes from the highest number used, not from the
    // number of operations: a highest picture of 11 gives 12 requests, p0 to p11.
    for (const Operation& op : session_->Plugin().Operations()) count = std::max(count, (int)op.wPicture + 1);
    for (int p = 0; p < count; ++p) requests.push_back({"p" + std::to_string(p), p});
    // The same range as the "scale" parameter of the picture route. A scale that cannot be written
    // is skipped and the others are still loaded.
    for (int scale = 1; scale <= 3; ++scale) {
        fs::path sub = fs::path(dir) / std::to_string(scale);
        if (!WriteIcons(session_->Plugin().Instance(), requests, sub, error, scale)) continue;
        for (int p = 0; p < count; ++p) {
            std::string png;
            if (ReadWhole(sub / ("p" + std::to_string(p) + ".png"), png)) pictures_[{p, scale}] = std::move(png);
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// Must run after the port is bound, since the accepted Host and Origin values contain it. The
// handler it installs comes before routing, so the page's own files pass through it as well as the
// API.
void Editor::Security() {
    const std::string hostA = "127.0.0.1:" + std::to_string(port_), hostB = "localhost:" + std::to_string(port_);
    const std::string originA = "http://" + hostA, originB = "http://" + hostB;
    svr_.set_pre_routing_handler([this, hostA, hostB, originA, originB](const httplib::Request& req,
                                                                      httplib::Response& res) {
        auto refuse = [&](int status, const std::string& message) {
            res.status = status;
            res.set_content(json{{"error", message}}.dump(), "application/json");
            return httplib::Server::HandlerResponse::Handled;
        };
        if (req.path.rfind("/api/", 0) == 0 || req.path == "/api") res.set_header("Cache-Control", "no-store");
        const std::string host = req.get_header_value("Host");
        if (host != hostA && host != hostB) return refuse(421, "this server answers only to " + hostA);
        const bool changes = req.method == "POST" || req.method == "PUT" || req.method == "PATCH" ||
                             req.method == "DELETE";
        // A browser names the page behind a changing request in Origin, and only the editor's own
        // page is accepted. Clients other than browsers may leave the header out; they still need
        // the token.
        if (changes && req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            if (origin != originA && origin != originB) return refuse(403, "requests from " + origin + " are refused");
        }
        // The first visit from the printed address: the token moves from the query into a cookie,
        // and the redirect to "/" takes it out of the address bar. HttpOnly hides the cookie from
        // scripts, and SameSite=Strict keeps it off requests that other sites start.
        if (req.method == "GET" && req.path == "/" && req.has_param("token")) {
            if (!SameSecret(req.get_param_value("token"), token_)) return refuse(403, "wrong access token");
            res.status = 303;
            res.set_header("Set-Cookie", "qwfx_token=" + token_ + "; HttpOnly; SameSite=Strict; Path=/");
            res.set_header("Location", "/");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The header goes before the cookie, and a wrong header is refused even if the cookie is
        // right. No token at all gives 401 with a hint, a wrong one 403.
        std::string given = req.get_header_value("X-Qwfx-Token");
        if (given.empty()) given = CookieValue(req.get_header_value("Cookie"), "qwfx_token");
        if (given.empty()) return refuse(401, "no access token: open the address that qwfx edit printed");
        if (!SameSecret(given, token_)) return refuse(403, "wrong access token");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    svr_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // The library calls this for each error status, also those that a route set together with
        // its own message; such a body is left as it is.
        if (!res.body.empty()) return;
        std::string message = res.status == 404   ? "no such route"
                              : res.status == 413 ? "the request body is too large (at most 64 KiB)"
                              : res.status == 405 ? "method not allowed"
                                                  : "request refused (HTTP " + std::to_string(res.status) + ")";
        res.set_content(json{{"error", message}}.dump(), "application/json");
    });
    // The last resort for what escapes a route that wrap does not cover. It gives no details.
    svr_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(json{{"error", "internal error"}}.dump(), "application/json");
    });
}

void Editor::Routes() {
    using httplib::Request;
    using httplib::Response;
    // Turns exceptions into JSON answers, so that routes can simply throw. Clauses are tried from
    // the top, so json::exception and std::invalid_argument must stand before std::exception,
    // their base; otherwise both would become a 500.
    auto wrap = [this](std::function<void(const Request&, Response&)> fn) {
        return [fn](const Request& req, Response& res) {
            try {
                fn(req, res);
            } catch (const DialogRefusal& e) {
                res.status = e.status;
                res.set_content(json{{"error", e.what()}}.dump(), "application/json");
            } catch (const HttpError& e) {
                res.status = e.status;
                json j = e.extra;
                j["error"] = e.message;
                res.set_content(j.dump(), "application/json");
            } catch (const json::exception& e) {
                res.status = 400;
                res.set_content(json{{"error", std::string("bad request: ") + e.what()}}.dump(), "application/json");
            } catch (const std::invalid_argument& e) {
                res.status = 404;
                res.set_content(json{{"error", e.what()}}.dump(), "application/json");
            } catch (const std::exception& e) {
                res.status = 500;
                res.set_content(json{{"error", e.what()}}.dump(), "application/json");
            }
        };
    };
    auto send = [](Response& res, const json& j, int status = 200) {
        res.status = status;
        res.set_content(j.dump(), "application/json");
    };
    auto docId = [](const Request& req) {
        const std::string id = req.matches[1];
        // An overlong id is treated like an unknown one and does not reach the session.
        if (id.size() > 32) throw HttpError{404, "no document " + id};
        return id;
    };
    // A mutation of one document on the interface thread, then the state.
    auto mutate = [this](const std::string& id, std::function<json()> f) {
        RequireIdle();
        // Whether the document exists is tested inside the job, since it may have been closed
        // while this request waited. When f throws, nothing is published; otherwise the new state
        // is out before the answer, so the page's next poll shows it.
        json out = iface_.Call([&] {
            if (!session_->Has(id)) throw HttpError{404, "no document " + id};
            json j = f();
            Publish();
            return j;
        });
        return out;
    };

    svr_.Get("/api/state", wrap([this, send](const Request& req, Response& res) {
        const int64_t since = QueryInt(req, "since", 0, INT64_MAX, -1);
        std::unique_lock lock(mutex_);
        // A long poll: with since=7 and version 7 it sleeps until a Bump makes it 8. After 25
        // seconds the unchanged state is sent and the page asks again. Without "since" the answer
        // is immediate.
        if (since >= 0)
            changed_.wait_for(lock, std::chrono::seconds(25),
                              [&] { return shared_.version > (uint64_t)since || shared_.quitting; });
        send(res, StateJson());
    }));
    svr_.Get("/api/plugin", wrap([this, send](const Request&, Response& res) { send(res, plugin_); }));
    // At most four digits match, so std::stoi cannot overflow.
    svr_.Get(R"(/api/picture/(\d{1,4}))", wrap([this](const Request& req, Response& res) {
        const int picture = std::stoi(req.matches[1]);
        const int scale = (int)QueryInt(req, "scale", 1, 3, 1);
        auto it = pictures_.find({picture, scale});
        if (it == pictures_.end()) throw HttpError{404, "no picture " + std::to_string(picture)};
        res.set_content(it->second, "image/png");
    }));
    svr_.Get("/api/files", wrap([this, send](const Request&, Response& res) {
        json files = json::array();
        std::error_code ec;
        auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator() && files.size() < kMaxFiles; it.increment(ec)) {
            // Entries directly in the root have depth 0. Directories below depth 16 are not
            // entered, which bounds the walk in very deep trees.
            if (it.depth() > 16) it.disable_recursion_pending();
            // A separate error code for each entry: a file that cannot be examined is passed over,
            // while an error in ec, from the walk itself, ends the list with what was found so
            // far.
            std::error_code e2;
            if (!it->is_regular_file(e2) || !IsAudioName(it->path())) continue;
            // A link may point out of the root, and Resolve would refuse to open it, so it is not
            // offered. The listed path is the link's own; the size is that of the file it leads
            // to.
            fs::path real = fs::canonical(it->path(), e2);
            if (e2 || !Under(real, root_)) continue;
            files.push_back({{"path", fs::relative(it->path(), root_, e2).string()}, {"size", fs::file_size(real, e2)}});
        }
        send(res, {{"root", root_.string()}, {"files", files}});
    }));
    svr_.Post("/api/open", wrap([this, send](const Request& req, Response& res) {
        const json body = Body(req);
        const fs::path file = Resolve(root_, Str(body, "path"));
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) throw HttpError{404, "no file " + Str(body, "path") + " under the root"};
        RequireIdle();
        DocView v = iface_.Call([&] {
            // Opening a file that is already open returns the existing document, so one file does
            // not get two sets of edits. The comparison works because both paths are resolved.
            for (const std::string& id : session_->Ids())
                if (session_->View(id).path == file) {
                    Publish();
                    return session_->View(id);
                }
            std::string error;
            const std::string id = session_->Open(file, error);
            if (id.empty()) throw HttpError{422, error};
            Publish();
            return session_->View(id);
        });
        {
            // Publish keeps the document that was active before, so bringing the opened one to the
            // front needs this second step.
            std::lock_guard lock(mutex_);
            shared_.active = v.id;
            Bump();
        }
        send(res, DocJson(v));
    }));
    svr_.Post("/api/activate", wrap([this, send](const Request& req, Response& res) {
        const std::string id = Str(Body(req), "id", 64);
        // Called only for its 404. There is no RequireIdle here: the user may look at another
        // document while an operation runs.
        ViewOf(id);
        std::lock_guard lock(mutex_);
        shared_.active = id;
        Bump();
        send(res, {{"active", id}});
    }));
    svr_.Post("/api/close", wrap([this, send](const Request& req, Response& res) {
        const json body = Body(req);
        const std::string id = Str(body, "id", 64);
        const bool force = Flag(body, "force");
        RequireIdle();
        iface_.Call([&] {
            if (!session_->Has(id)) throw HttpError{404, "no document " + id};
            // Judged by the session's current state, not the published copy. The "dirty" field
            // lets the page tell this 409 from a busy one, ask the user and send the request again
            // with "force".
            if (session_->View(id).dirty && !force)
                throw HttpError{409, session_->View(id).name + " has unsaved changes", {{"dirty", true}}};
            session_->Close(id);
            Publish();
            return 0;
        });
        send(res, {{"closed", id}});
    }));

    svr_.Get(R"(/api/doc/([^/]+)/peaks)", wrap([this, docId](const Request& req, Response& res) {
        const std::string id = docId(req);
        const DocView v = ViewOf(id);
        const int64_t start = QueryInt(req, "start", 0, v.length, 0);
        const int64_t end = QueryInt(req, "end", 0, v.length, v.length);
        const int64_t n = QueryInt(req, "buckets", 1, kMaxBuckets, std::nullopt);
        if (end <= start) throw HttpError{400, "the range " + std::to_string(start) + ".." + std::to_string(end) + " is empty"};
        std::vector<int16_t> out;
        int64_t length = 0;
        // Asked on the request's own thread, so most of the waveform can be drawn without waiting
        // for the interface thread. Only when the peaks are too coarse for the buckets wanted are
        // frames read there.
        PeakFile::Answer a = v.peaks->Query(start, end, n, out, length);
        if (a == PeakFile::Answer::BadRange) throw HttpError{409, "the document changed: ask again"};
        if (a == PeakFile::Answer::Failed) throw HttpError{500, "the waveform file could not be read"};
        if (a == PeakFile::Answer::NeedFrames) {
            std::vector<int16_t> frames = iface_.Call([&] {
                if (!session_->Has(id)) throw HttpError{404, "no document " + id};
                return session_->ReadFrames(id, start, end - start);
            });
            // The range was checked against an earlier view. If the document has shrunk since,
            // fewer samples come back than, say, the 2000 that 1000 stereo frames need, and
            // MinMaxOfFrames would read past their end.
            if ((int64_t)frames.size() != (end - start) * v.channels) throw HttpError{409, "the document changed: ask again"};
            MinMaxOfFrames(frames.data(), v.channels, start, end, n, out);
        }
        std::string bytes(out.size() * 2, '\0');
        // The page gets 16-bit values with the low byte first, whatever the machine's own order:
        // -2, or 0xFFFE, is sent as FE FF.
        for (size_t i = 0; i < out.size(); ++i) {
            bytes[2 * i] = (char)(out[i] & 0xFF);
            bytes[2 * i + 1] = (char)(((uint16_t)out[i]) >> 8);
        }
        // Tells the page which state of the document these peaks belong to; it can compare this
        // with peaksVersion in the state.
        res.set_header("X-Qwfx-Peaks-Version", std::to_string(v.peaksVersion));
        res.set_content(bytes, "application/octet-stream");
    }));
    svr_.Get(R"(/api/doc/([^/]+)/audio\.wav)", wrap([this, docId](const Request& req, Response& res) {
        const std::string id = docId(req);
        const DocView v = ViewOf(id);
        const int64_t start = QueryInt(req, "start", 0, v.length, 0);
        // The end may equal the start, in which case the answer is a WAV file of the header alone.
        const int64_t end = QueryInt(req, "end", start, v.length, v.length);
        const int ch = v.channels;
        const std::string header = WavHeader(v.rate, ch, (uint64_t)(end - start));
        const uint64_t whole = header.size() + (uint64_t)(end - start) * (uint64_t)ch * 2;
        res.set_header("Accept-Ranges", "bytes");
        // One byte range is answered here, checked against the length (the
        // library would pass an end beyond it on); several are answered with
        // the whole file, as a server may.
        uint64_t from = 0, total = whole;
        if (!req.ranges.empty()) {
            if (req.ranges.size() == 1) {
                // A bound that was not given is -1: "bytes=100-" arrives as (100, -1) and
                // "bytes=-500" as (-1, 500).
                const auto [a, b] = req.ranges[0];
                uint64_t first = 0, last = whole - 1;
                bool ok = true;
                if (a < 0 && b >= 0) {
                    // A suffix range asks for the last b bytes. With 4044 bytes in all,
                    // "bytes=-500" gives first = 3544 and total = 500. A suffix longer than the
                    // file means all of it, and one of 0 bytes is refused.
                    first = b == 0 ? whole : whole - std::min<uint64_t>((uint64_t)b, whole);
                    ok = b > 0;
                } else if (a >= 0) {
                    first = (uint64_t)a;
                    if (b >= 0) last = std::min<uint64_t>((uint64_t)b, whole - 1);
                    ok = b < 0 || (uint64_t)b >= first;
                } else {
                    ok = false;
                }
                if (!ok || first >= whole) {
                    res.status = 416;
                    res.set_header("Content-Range", "bytes */" + std::to_string(whole));
                    res.set_content(json{{"error", "the range lies outside the audio"}}.dump(), "application/json");
                    // The ranges are emptied so that the library does not apply them a second time
                    // to an answer that was already worked out here.
                    const_cast<httplib::Request&>(req).ranges.clear();
                    return;
                }
                from = first;
                total = last - first + 1;
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                    std::to_string(whole));
            }
            // The request is the library's own object, not a const one.
            const_cast<httplib::Request&>(req).ranges.clear();
        }
        // The provider runs after this handler has returned, so it captures its values by copy.
        // The two pointers stay valid because the server's thread is joined before the Editor
        // goes.
        InterfaceThread* iface = &iface_;
        Editor* self = this;
        res.set_content_provider(
            (size_t)total, "audio/wav",
            [self, iface, id, header, start, end, ch, from](size_t offset, size_t length, httplib::DataSink& sink) {
                try {
                    // The library counts from the start of the part it is sending; adding from
                    // gives the place in the whole file, header included.
                    offset += (size_t)from;
                    std::string out;
                    const size_t stop = offset + length;
                    if (offset < header.size()) {
                        out = header.substr(offset, std::min(stop, header.size()) - offset);
                        offset += out.size();
                    }
                    if (offset < stop) {
                        const uint64_t fb = static_cast<uint64_t>(ch) * 2u;
                        const uint64_t b0 = offset - header.size(), b1 = stop - header.size();
                        // Byte positions rarely fall on frame borders, so the first frame is
                        // rounded down and the last up. In stereo, data bytes 6 to 15 need frames
                        // 1 to 4 (end excluded); skip is then 2 and take is 9 of the 12 bytes
                        // read.
                        const int64_t f0 = start + (int64_t)(b0 / fb);
                        int64_t f1 = start + (int64_t)((b1 + fb - 1) / fb);
                        // The piece may be shorter than was asked for; the library calls again
                        // with the next offset until the announced length has been sent.
                        f1 = std::min({f1, end, f0 + kAudioChunkFrames});
                        // Ends the transfer when no frame is left to send. Writing nothing and
                        // reporting success would make the library ask for the same place again.
                        if (f1 <= f0) return false;
                        // Each piece is a job of its own, so other requests get their turn between
                        // two pieces. The document is looked up anew every time, as it may close
                        // during playback.
                        std::vector<int16_t> frames = iface->Call([&] {
                            if (!self->session_->Has(id)) return std::vector<int16_t>();
                            return self->session_->ReadFrames(id, f0, f1 - f0);
                        });
                        frames.resize((size_t)((f1 - f0) * ch), 0);  // a document that got shorter: silence
                        const char* bytes = reinterpret_cast<const char*>(frames.data());
                        const size_t skip = (size_t)(b0 % fb);
                        const size_t take = std::min<size_t>(frames.size() * 2 - skip, (size_t)(b1 - b0));
                        out.append(bytes + skip, take);
                    }
                    return sink.write(out.data(), out.size());
                } catch (...) {
                    // No exception may go up into the library from here. False breaks the
                    // connection off, for example when the interface thread is already stopping.
                    return false;
                }
            });
    }));
    svr_.Post(R"(/api/doc/([^/]+)/select)", wrap([this, send, docId, mutate](const Request& req, Response& res) {
        const std::string id = docId(req);
        const json body = Body(req);
        const int64_t start = Int(body, "start", 0, INT32_MAX), end = Int(body, "end", 0, INT32_MAX);
        const std::string channel = body.contains("channel") ? Str(body, "channel", 8) : "both";
        if (channel != "left" && channel != "right" && channel != "both")
            throw HttpError{400, "channel must be left, right or both"};
        // The session's channel numbers, which ChannelName turns back into words for the page.
        const int c = channel == "left" ? 0 : channel == "right" ? 1 : 2;
        send(res, mutate(id, [&] {
                 std::string error;
                 if (!session_->Select(id, start, end, c, error)) throw HttpError{400, error};
                 return DocJson(session_->View(id));
             }));
    }));
    svr_.Post(R"(/api/doc/([^/]+)/cursor)", wrap([this, send, docId, mutate](const Request& req, Response& res) {
        const std::string id = docId(req);
        const int64_t frame = Int(Body(req), "frame", 0, INT32_MAX);
        send(res, mutate(id, [&] {
                 std::string error;
                 if (!session_->SetCursor(id, frame, error)) throw HttpError{400, error};
                 return DocJson(session_->View(id));
             }));
    }));
    svr_.Post(R"(/api/doc/([^/]+)/position)", wrap([this, send, docId](const Request& req, Response& res) {
        const std::string id = docId(req);
        const std::string text = Str(Body(req), "text", 256);
        RequireIdle();
        // Only interprets the text as a position in this document. Nothing changes, so there is no
        // Publish and no new version.
        const int64_t frame = iface_.Call([&] {
            if (!session_->Has(id)) throw HttpError{404, "no document " + id};
            std::string error;
            auto pos = session_->Position(id, text, error);
            if (!pos) throw HttpError{400, error};
            return *pos;
        });
        send(res, {{"frame", frame}});
    }));
    svr_.Post(R"(/api/doc/([^/]+)/run)", wrap([this, send, docId](const Request& req, Response& res) {
        const std::string id = docId(req);
        // 1000 is just a coarse limit; the size of the operation list decides below.
        const int64_t index = Int(Body(req), "index", 0, 1000);
        const auto& ops = plugin_["items"];
        if (index >= (int64_t)ops.size()) throw HttpError{400, "no operation " + std::to_string(index)};
        const json& op = ops[(size_t)index];
        if (!op["built"].get<bool>()) throw HttpError{409, op["label"].get<std::string>() + " has no handler"};
        ViewOf(id);
        {
            std::lock_guard lock(mutex_);
            // The test and the setting of busy share one lock, so of two requests arriving
            // together only one can start a run. RequireIdle followed by a separate assignment
            // would leave a gap between them.
            if (!shared_.busy.is_null()) throw HttpError{409, "busy: another operation is running"};
            shared_.busy = {{"doc", id}, {"operation", op["label"]}, {"caption", op["label"]}, {"percent", 0},
                            {"timeLeft", nullptr}};
            Bump();
        }
        try {
            // The answer goes out before this job runs, so it captures copies; a reference to the
            // handler's locals would dangle.
            iface_.Post([this, id, index, label = op["label"].get<std::string>()] {
                // Shared pointers, because the observer is stored as a function that may be
                // copied: all copies then see the same start time and the same hold flag.
                auto phaseStart = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
                auto hold = std::make_shared<bool>(HoldRuns());
                SetProgressObserver([this, phaseStart, hold](ProgressEvent e, std::string_view caption, DWORD pos, DWORD total) {
                    const auto now = std::chrono::steady_clock::now();
                    if (*hold && e == ProgressEvent::Update) {
                        {
                            std::lock_guard lock(mutex_);
                            shared_.busy["held"] = true;
                            Bump();
                        }
                        // Ends after 12000 * 10 ms, two minutes, even if no stop comes, so a test
                        // that fails does not hang for good.
                        for (int i = 0; i < 12000 && !StopRequested(); ++i)
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        *hold = false;
                    }
                    // Each phase of an operation starts its own clock, so the time left is
                    // estimated from the speed of the current phase.
                    if (e == ProgressEvent::Init) *phaseStart = now;
                    const uint64_t ms = (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(now - *phaseStart).count();
                    // A total of 0 counts as 0 percent instead of dividing by it. The product is
                    // taken in 64 bits: a position of 50,000,000 times 100 no longer fits in 32.
                    const int percent = total ? (int)std::min<uint64_t>(100, (uint64_t)pos * 100 / total) : 0;
                    auto left = EstimateTimeLeft(ms, pos, total);
                    std::lock_guard lock(mutex_);
                    if (shared_.busy.is_null()) return;
                    json next = shared_.busy;
                    next["caption"] = std::string(caption);
                    next["percent"] = e == ProgressEvent::End ? 100 : percent;
                    next["timeLeft"] = left ? json(FormatTimeLeft(*left)) : json(nullptr);
                    // Progress comes far more often than the percentage changes. Raising the
                    // version only for a visible difference keeps the waiting polls asleep.
                    if (next != shared_.busy) {
                        shared_.busy = std::move(next);
                        Bump();
                    }
                });
                RunOutcome out;
                try {
                    // The dialog host must know document and operation before Run, because a
                    // parameter dialog opens inside it. While it is open, Run does not return, and
                    // the page's dialog requests are served through hooks.pump.
                    dialogs_->SetOperation(id, label, (int)index);
                    out = session_->Run(id, (int)index);
                    // A dialog closed with Cancel is no failure: nothing ran.
                    if (out.kind == RunOutcome::Failed && dialogs_->Cancelled() && !StopRequested()) out = {};
                } catch (const std::exception& e) {
                    out = {RunOutcome::Failed, label + " could not run: " + e.what()};
                }
                // The observer goes first, so that late progress cannot touch busy once the run is
                // reported as over.
                SetProgressObserver({});
                std::vector<std::string> notices = session_->EnforceUndoLimit();
                // Results, messages and the end of busy appear to the page in one step, so it does
                // not see an idle editor with the old document. busy is cleared last, as
                // AddMessageLocked takes the title from it.
                Publish([&] {
                    if (out.kind == RunOutcome::Stopped) AddMessageLocked(MessageKind::Information, out.text);
                    if (out.kind == RunOutcome::Failed) AddMessageLocked(MessageKind::Error, out.text);
                    for (const std::string& n : notices) AddMessageLocked(MessageKind::Information, n);
                    shared_.busy = nullptr;
                });
            });
        } catch (...) {
            // Post refuses while the editor stops. Without this the run would stay marked as busy,
            // though no job exists that could clear it.
            std::lock_guard lock(mutex_);
            shared_.busy = nullptr;
            Bump();
            throw;
        }
        // 202 means accepted, not finished: success, failure and the changed document reach the
        // page through /api/state.
        send(res, {{"started", index}}, 202);
    }));
    DialogRoutes();
    svr_.Post("/api/cancel", wrap([this, send](const Request&, Response& res) {
        // The stop is requested under the lock with which a run clears busy, so it cannot be
        // raised after the run has been reported as finished.
        std::lock_guard lock(mutex_);
        if (shared_.busy.is_null()) throw HttpError{409, "nothing is running"};
        RequestStop();
        send(res, {{"stopping", true}});
    }));
    // Undo and redo differ only in the session call, so one factory makes both handlers.
    auto history = [this, send, docId, mutate](bool redo) {
        return [this, send, docId, mutate, redo](const Request& req, Response& res) {
            const std::string id = docId(req);
            send(res, mutate(id, [&] {
                     std::string error;
                     if (!(redo ? session_->Redo(id, error) : session_->Undo(id, error))) throw HttpError{409, error};
                     // Moving through the history can change how much is stored, so the limit is
                     // applied again. The lock is held just for each message: Publish, which
                     // follows in mutate, takes the same mutex.
                     for (const std::string& n : session_->EnforceUndoLimit()) {
                         std::lock_guard lock(mutex_);
                         AddMessageLocked(MessageKind::Information, n);
                     }
                     return DocJson(session_->View(id));
                 }));
        };
    };
    svr_.Post(R"(/api/doc/([^/]+)/undo)", wrap(history(false)));
    svr_.Post(R"(/api/doc/([^/]+)/redo)", wrap(history(true)));
    svr_.Post(R"(/api/doc/([^/]+)/save)", wrap([this, send, docId, mutate](const Request& req, Response& res) {
        const std::string id = docId(req);
        send(res, mutate(id, [&] {
                 std::string error;
                 if (!session_->Save(id, error)) throw HttpError{422, error};
                 return DocJson(session_->View(id));
             }));
    }));
    svr_.Post(R"(/api/doc/([^/]+)/saveas)", wrap([this, send, docId, mutate](const Request& req, Response& res) {
        const std::string id = docId(req);
        // The target need not exist yet, but its directory must. Both are checked before the
        // session is asked, so the user gets a clear message.
        const fs::path file = Resolve(root_, Str(Body(req), "path"));
        std::error_code ec;
        if (fs::is_directory(file, ec)) throw HttpError{400, file.string() + " is a directory"};
        if (!fs::is_directory(file.parent_path(), ec)) throw HttpError{400, file.parent_path().string() + " is not a directory"};
        send(res, mutate(id, [&] {
                 std::string error;
                 if (!session_->SaveAs(id, file, error)) throw HttpError{422, error};
                 return DocJson(session_->View(id));
             }));
    }));
    // Text that is not a plain 32-bit number cannot name a marker, so it gets the same 404 as an
    // unknown one.
    auto markerId = [](const std::string& text) {
        uint32_t v = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || p != text.data() + text.size()) throw HttpError{404, "no marker " + text};
        return v;
    };
    auto label = [](const json& body) {
        std::string s = Str(body, "label", 255);
        // The cast matters: where char is signed, the bytes of a UTF-8 letter such as é are
        // negative and would pass for control characters.
        for (char c : s)
            if ((unsigned char)c < 0x20) throw HttpError{400, "a marker's label holds no control characters"};
        return s;
    };
    svr_.Post(R"(/api/doc/([^/]+)/markers)", wrap([this, send, docId, mutate, label](const Request& req, Response& res) {
        const std::string id = docId(req);
        const json body = Body(req);
        const int64_t frame = Int(body, "frame", 0, INT32_MAX);
        const std::string text = body.contains("label") ? label(body) : "";
        send(res, mutate(id, [&] {
                 std::string error;
                 auto m = session_->AddMarker(id, frame, text, error);
                 if (!m) throw HttpError{400, error};
                 return json{{"id", std::to_string(m->id)}, {"frame", m->position}, {"label", m->label}};
             }));
    }));
    svr_.Patch(R"(/api/doc/([^/]+)/markers/([^/]+))",
               wrap([this, send, docId, mutate, markerId, label](const Request& req, Response& res) {
                   const std::string id = docId(req);
                   const uint32_t mid = markerId(req.matches[2]);
                   const json body = Body(req);
                   // Optional values keep "not given" apart from a frame of 0 or an empty label,
                   // both of which are real changes.
                   std::optional<int64_t> frame;
                   std::optional<std::string> text;
                   if (body.contains("frame")) frame = Int(body, "frame", 0, INT32_MAX);
                   if (body.contains("label")) text = label(body);
                   if (!frame && !text) throw HttpError{400, "give frame or label"};
                   send(res, mutate(id, [&] {
                            std::string error;
                            if (!session_->ChangeMarker(id, mid, frame, text, error)) throw HttpError{404, error};
                            return DocJson(session_->View(id));
                        }));
               }));
    svr_.Delete(R"(/api/doc/([^/]+)/markers/([^/]+))",
                wrap([this, send, docId, mutate, markerId](const Request& req, Response& res) {
                    const std::string id = docId(req);
                    const uint32_t mid = markerId(req.matches[2]);
                    send(res, mutate(id, [&] {
                             std::string error;
                             if (!session_->DeleteMarker(id, mid, error)) throw HttpError{404, error};
                             return DocJson(session_->View(id));
                         }));
                }));
    svr_.Post(R"(/api/messages/([^/]+)/answer)", wrap([this, send](const Request& req, Response& res) {
        const std::string mid = req.matches[1];
        const json body = Body(req);
        if (body.contains("button")) Str(body, "button", 64);
        std::lock_guard lock(mutex_);
        // A message that was answered in another window, or was dropped at the limit of
        // kMaxMessages, is no longer here and gives a 404.
        auto it = std::find_if(shared_.messages.begin(), shared_.messages.end(),
                               [&](const json& m) { return m["id"] == mid; });
        if (it == shared_.messages.end()) throw HttpError{404, "no message " + mid};
        shared_.messages.erase(it);
        Bump();
        send(res, {{"answered", mid}});
    }));
    svr_.Post("/api/quit", wrap([this, send](const Request& req, Response& res) {
        const bool force = Flag(Body(req), "force");
        json dirty = json::array();
        {
            std::lock_guard lock(mutex_);
            for (const DocView& v : shared_.docs)
                if (v.dirty) dirty.push_back(v.name);
        }
        // The names go back to the page, which can ask the user and repeat the request with
        // "force". A running operation is no obstacle to quitting; Main asks it to stop.
        if (!dirty.empty() && !force)
            throw HttpError{409, "unsaved changes in " + std::to_string(dirty.size()) + " document(s)", {{"dirty", dirty}}};
        send(res, {{"quitting", true}});
        Quit();
    }));

    // The page: its files, found beside the executable.
    const fs::path page = PageDir();
    svr_.Get("/", wrap([page](const Request&, Response& res) {
        // Read from disk for each request, so a rebuilt page shows after a reload without
        // restarting the editor.
        std::string html;
        if (!ReadWhole(page / "index.html", html))
            html = "<!doctype html><meta charset=utf-8><title>qwfx</title><p>The editor's page is not built ("
                   "no index.html in " + page.string() + ").";
        res.set_content(html, "text/html; charset=utf-8");
    }));
    // Each part of the path must begin with a letter, a digit or an underscore, so neither ".."
    // nor a hidden file matches. It comes after the API's routes because the library takes the
    // first pattern that fits.
    svr_.Get(R"(/([A-Za-z0-9_][A-Za-z0-9_.\-]*(?:/[A-Za-z0-9_][A-Za-z0-9_.\-]*)*))",
             wrap([page](const Request& req, Response& res) {
                 const std::string rel = req.matches[1];
                 // An unknown API path fits the pattern too; it should get the API's answer, not a
                 // search for a file.
                 if (rel.rfind("api/", 0) == 0 || rel == "api") throw HttpError{404, "no such route"};
                 std::string body;
                 if (rel.find("..") != std::string::npos || !ReadWhole(page / rel, body) ||
                     fs::is_directory(page / rel))
                     throw HttpError{404, "no file " + rel};
                 res.set_content(body, MimeType(rel).c_str());
             }));
}

// Copies the start of the selection into a temporary document for the dialog to try its settings
// on, so the real one stays as it is. Runs on the interface thread, through the hook set in Main;
// null means that error holds the reason.
std::unique_ptr<Document> Editor::PreviewDocument(std::string& error) {
    std::string id;
    {
        std::lock_guard lock(mutex_);
        if (!shared_.dialog.is_null()) id = shared_.dialog.value("doc", std::string());
    }
    if (id.empty() || !session_->Has(id)) {
        error = "the dialog's document is gone";
        return nullptr;
    }
    const DocView v = session_->View(id);
    int64_t start = v.selStart, end = v.selEnd;
    // Without a selection the whole document is the source, still cut to the preview's length.
    if (end <= start) start = 0, end = v.length;
    // At 44100 Hz, 10 seconds are 441000 frames. At least one frame is kept, even if the setting
    // is tiny.
    const int64_t most = std::max<int64_t>(1, (int64_t)std::llround(options_.previewSeconds * v.rate));
    end = std::min(end, start + most);
    std::vector<int16_t> frames = session_->ReadFrames(id, start, end - start);
    if (frames.empty()) {
        error = "the selection holds no frames";
        return nullptr;
    }
    HostOptions options;
    // The copy is thrown away after the preview, so it keeps no undo data.
    options.undo = UndoPolicy::Skip;
    auto doc = Document::Create(v.rate, (WORD)v.channels, (WORD)v.bits, frames, options, error);
    if (!doc) return nullptr;
    // Everything in the copy is selected. Select takes the last frame itself, hence the -1,
    // whereas selEnd in a view is one past it. A stereo copy keeps the user's channel choice; mono
    // uses 2, both.
    doc->Select(0, (LONG)(doc->Length() - 1), (WORD)(v.channels == 2 ? v.channel : 2));
    doc->SetCursor(0);
    return doc;
}

void Editor::DialogRoutes() {
    using httplib::Request;
    using httplib::Response;
    // Unlike mutate this does not call RequireIdle: a dialog is open precisely while a run is
    // busy. These jobs are executed by RunOne inside the run's own job, which is waiting for the
    // dialog.
    auto wrapped = [this](std::function<json(const json&)> fn) {
        return [this, fn](const Request& req, Response& res) {
            try {
                const json body = req.method == "GET" ? json::object() : Body(req);
                json out = iface_.Call([&] {
                    json j = fn(body);
                    return j;
                });
                res.set_content(out.dump(), "application/json");
            } catch (const DialogRefusal& e) {
                res.status = e.status;
                res.set_content(json{{"error", e.what()}}.dump(), "application/json");
            } catch (const HttpError& e) {
                res.status = e.status;
                res.set_content(json{{"error", e.message}}.dump(), "application/json");
            } catch (const std::exception& e) {
                res.status = 400;
                res.set_content(json{{"error", e.what()}}.dump(), "application/json");
            }
        };
    };
    auto name = [](const json& body) {
        auto it = body.find("name");
        if (it == body.end() || !it->is_string()) throw HttpError{400, "missing text field name"};
        std::string n = it->get<std::string>();
        if (n.size() > 255) throw HttpError{400, "the name is too long"};
        return n;
    };
    svr_.Get("/api/dialog", wrapped([this](const json&) { return dialogs_->Describe(); }));
    svr_.Get("/api/dialog/controls", wrapped([this](const json&) { return dialogs_->Controls(); }));
    svr_.Post("/api/dialog/action", wrapped([this](const json& b) { return dialogs_->Act(b); }));
    svr_.Post("/api/dialog/presets", wrapped([this, name](const json& b) { return dialogs_->SavePreset(name(b)); }));
    svr_.Post("/api/dialog/presets/delete",
              wrapped([this, name](const json& b) { return dialogs_->DeletePreset(name(b)); }));
    svr_.Post("/api/dialog/preview", wrapped([this](const json&) { return dialogs_->Preview(); }));
    svr_.Post("/api/dialog/close", wrapped([this](const json& b) {
        auto it = b.find("ok");
        if (it == b.end() || !it->is_boolean()) throw HttpError{400, "ok must be true or false"};
        dialogs_->Close(it->get<bool>());
        return json{{"closed", true}, {"ok", it->get<bool>()}};
    }));
    svr_.Get("/api/dialog/preview.wav", [this](const Request&, Response& res) {
        uint64_t serial = 0;
        std::string wav = dialogs_->PreviewWav(serial);
        if (wav.empty()) {
            res.status = 404;
            res.set_content(json{{"error", "no preview yet"}}.dump(), "application/json");
            return;
        }
        // The serial comes from PreviewWav along with the sound and lets the page tell one preview
        // from the next. Empty data means that none has been made yet.
        res.set_header("X-Qwfx-Preview", std::to_string(serial));
        res.set_content(std::move(wav), "audio/wav");
    });
}

int Editor::Main() {
    token_ = RandomToken();

    // The interface thread: the plug-in, the documents, the message sink.
    std::string startError;
    int startStatus = 0;
    // All of this runs on the interface thread, because the session and the plug-in must be
    // created where they are later used. Call waits, so the server does not start before
    // everything is ready.
    iface_.Call([&] {
        session_ = std::make_unique<Session>(fs::path(), options_.undoLimit);
        DialogHost::Hooks hooks;
        // While a dialog waits, this serves the queued jobs, among them the page's clicks in that
        // very dialog. After a stop request it runs nothing more.
        hooks.pump = [this](std::chrono::milliseconds wait) { iface_.RunOne(wait, [] { return StopRequested(); }); };
        hooks.changed = [this](const json& dialog) {
            std::lock_guard lock(mutex_);
            shared_.dialog = dialog;
            // Marks the running operation as waiting for its dialog, so the page can show that
            // instead of progress.
            if (!shared_.busy.is_null()) shared_.busy["dialog"] = !dialog.is_null();
            Bump();
        };
        hooks.stopRequested = [] { return StopRequested(); };
        hooks.previewDocument = [this](std::string& error) { return PreviewDocument(error); };
        dialogs_ = std::make_unique<DialogHost>(std::move(hooks));
        SetInteractiveSession(dialogs_.get());
        if (!session_->LoadPlugin(startError)) {
            startStatus = 1;
            return 0;
        }
        // From here on the plug-in's messages go to the page. The sink takes mutex_, so nothing
        // that can raise a message may be called with that lock held.
        SetMessageSink([this](MessageKind kind, const std::string& text) {
            std::lock_guard lock(mutex_);
            AddMessageLocked(kind, text);
        });
        json items = json::array(), menus = json::array();
        // Items are grouped by menu number, and the map also puts the menus in the order of those
        // numbers.
        std::map<int, json> byMenu;
        for (const Operation& op : session_->Plugin().Operations()) {
            json item = {{"index", op.index},        {"text", op.menuText},     {"sub", op.subText},
                         {"label", op.MenuLabel()},  {"name", op.name},         {"description", op.description},
                         {"picture", op.wPicture},   {"dialog", op.HasDialog()}, {"stereoOnly", op.name.rfind("pan-", 0) == 0 || op.name == "swap-channels"},
                         {"built", op.HasHandler()}};
            // The run route uses the page's index both as a place in this list and as the argument
            // of Session::Run, so the order of Operations() must be kept.
            items.push_back(item);
            byMenu[op.wMenu].push_back(item);
        }
        for (auto& [id, list] : byMenu)
            menus.push_back({{"id", id}, {"title", id == 101 ? "Effects" : "Process"}, {"items", list}});
        plugin_ = {{"name", session_->Plugin().Name()}, {"menus", menus}, {"items", items}};
        LoadPictures();
        if (!options_.file.empty()) {
            // A file that cannot be opened is an input error with status 2; a plug-in that does
            // not load gives 1.
            const std::string id = session_->Open(options_.file, startError);
            if (id.empty()) {
                startStatus = 2;
                return 0;
            }
        }
        Publish();
        return 0;
    });
    if (startStatus != 0) {
        std::cerr << "qwfx: error: " << startError << "\n";
        // Even after a failed start the objects are destroyed on the thread that made them. The
        // interactive session is unset first, because it points to the dialog host.
        iface_.Call([&] {
            SetInteractiveSession(nullptr);
            dialogs_.reset();
            session_.reset();
            SetMessageSink({});
            return 0;
        });
        return startStatus;
    }

    svr_.set_payload_max_length(kMaxBody);
    // A waiting poll occupies a thread for up to 25 seconds, and playback may hold others, so the
    // pool is larger than the number of short requests would call for.
    svr_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // The page may load scripts and styles only from this server's files, so inline ones do not
    // work. Images and sounds may also come from blob: URLs, which a page makes for data it has
    // fetched.
    svr_.set_default_headers({{"Content-Security-Policy",
                               "default-src 'self'; img-src 'self' data: blob:; media-src 'self' blob:; "
                               "style-src 'self'; script-src 'self'; object-src 'none'; frame-ancestors 'none'; "
                               "base-uri 'none'"},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "no-referrer"}});
    if (options_.port == 0) {
        port_ = svr_.bind_to_any_port("127.0.0.1");
    } else {
        port_ = svr_.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
    }
    int status = 0;
    if (port_ <= 0) {
        std::cerr << "qwfx: error: cannot listen on 127.0.0.1" << (options_.port ? ":" + std::to_string(options_.port) : "")
                  << "\n";
        status = 1;
    } else {
        // The order counts: Security needs the bound port, and all routes must be in place before
        // the listener takes its first request.
        Security();
        Routes();
        // Listening blocks, so it gets its own thread and this one waits for the end. The socket
        // is already bound, so a browser that connects at once finds the port open.
        std::thread listener([this] { svr_.listen_after_bind(); });
        const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
        // endl also flushes, so a program that reads the URL through a pipe gets it right away.
        std::cout << url << std::endl;
        std::cerr << "qwfx: the editor runs at the address above; File > Quit or Ctrl-C stops it\n";
        if (!options_.noBrowser) OpenBrowser(url);

        // Wait for File > Quit or a signal.
        int seen = 0;
        std::chrono::steady_clock::time_point warned{};
        bool warnedOnce = false;
        for (;;) {
            {
                std::unique_lock lock(quitMutex_);
                // The short timeout is there for the signals: a handler cannot notify a condition
                // variable, so the loop wakes ten times a second to look at its flags.
                if (quitCv_.wait_for(lock, std::chrono::milliseconds(100), [&] { return quit_; })) break;
            }
            if (g_terminate) break;
            if (g_interrupts == seen) continue;
            // Several presses within one turn of the loop count as one, so a bounced key does not
            // skip the warning.
            seen = g_interrupts;
            const auto now = std::chrono::steady_clock::now();
            std::vector<std::string> dirty;
            {
                std::lock_guard lock(mutex_);
                for (const DocView& v : shared_.docs)
                    if (v.dirty) dirty.push_back(v.name);
            }
            // With unsaved changes the first Ctrl-C only warns. After a press at 0 s, one at 3 s
            // quits, while one at 7 s warns again and starts a new 5 seconds.
            if (dirty.empty() || (warnedOnce && now - warned < std::chrono::seconds(5))) break;
            std::string names;
            for (const auto& n : dirty) names += (names.empty() ? "" : ", ") + n;
            std::cerr << "qwfx: unsaved changes in " << names
                      << "; press Ctrl-C again within 5 seconds to quit without saving\n";
            warned = now;
            warnedOnce = true;
        }
        {
            std::lock_guard lock(mutex_);
            // Wakes the waiting polls; otherwise joining the listener could take until their 25
            // seconds are over. The running operation is asked to stop for the same reason, as the
            // last job has to wait for it.
            shared_.quitting = true;
            if (!shared_.busy.is_null()) RequestStop();
            Bump();
        }
        svr_.stop();
        // After the join no request is being handled any more, so the session can be destroyed
        // below.
        listener.join();
    }
    // Queued behind whatever is still running, so a stopped run finishes its own clean-up first.
    // The callbacks go before the objects they use, and the dialog host before the session that
    // its preview hook reads.
    iface_.Call([&] {
        SetProgressObserver({});
        SetMessageSink({});
        SetInteractiveSession(nullptr);
        dialogs_.reset();
        session_.reset();  // every document's work directory goes
        return 0;
    });
    iface_.Stop();
    std::cerr << "qwfx: the editor stopped\n";
    return status;
}

}  // namespace

std::optional<uint64_t> ParseSize(const std::string& text) {
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    // An unsigned target takes no minus sign, so "-1" fails here. For "2G" v becomes 2 and the
    // rest is "G".
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p == text.data()) return std::nullopt;
    std::string rest(p, text.data() + text.size());
    uint64_t mul = 1;
    if (rest == "K" || rest == "k") mul = 1ull << 10;
    else if (rest == "M" || rest == "m") mul = 1ull << 20;
    else if (rest == "G" || rest == "g") mul = 1ull << 30;
    else if (!rest.empty()) return std::nullopt;
    // Tests for overflow by division, before the product is taken. With G the largest value is
    // 17179869183; one more would wrap around to 0.
    if (v == 0 || v > UINT64_MAX / mul) return std::nullopt;
    return v * mul;
}

int Run(const Options& options) {
    g_holdRuns = options.holdRunsForTest;
    std::error_code ec;
    fs::path root;
    if (!options.root.empty()) {
        // The root is resolved once, here, because later comparisons are made with resolved paths.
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
        // Resolved before the comparison, so a link inside the root that leads elsewhere counts by
        // its target.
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
        // The session gets the resolved path too; that is how the open route recognises this file
        // when the page asks for it again.
        o.file = file;
    }

    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // A browser may close a connection in the middle of an answer. Ignored, the signal turns into
    // a failed write; by default it would end the process.
    signal(SIGPIPE, SIG_IGN);
    // In place before the Editor loads the plug-in, so that a fault during its loading is reported
    // as well.
    SetFaultHandler(OnFault);

    try {
        Editor editor(o, root);
        return editor.Main();
    } catch (const std::exception& e) {
        std::cerr << "qwfx: error: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace qw::editor
