/*
 * Lets remote requests drive a dialog that the host is running modally. Run stays in a loop on the
 * calling thread, and each pass hands control to the pump hook, whose jobs call back into Act,
 * Preview, Close and the rest while Run is still on the stack. Those calls reach the dialog
 * through one pointer that is set for the length of Run, and are refused when it is null. Close
 * merely sets flags, which the loop reads once the job returns. Previews render a scratch document
 * to WAV bytes, and these, with their counters, are what the mutex guards for readers on other
 * threads.
 */
#include "editor/server/session_dialog.h"

#include <cmath>
#include <condition_variable>
#include <mutex>

#include "editor/server/refusal.h"
#include "editor/server/session.h"
#include "qwlkrn/document.h"
#include "qwlusr/dialog_interactive.h"

using json = nlohmann::json;

namespace qw::editor {

namespace {

std::string Hex(DWORD v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", (unsigned)v);
    return b;
}

// Builds the whole file in memory, each sample low byte first. The unsigned cast before the shift
// keeps a negative sample's bits as they are: -2 is 0xFFFE and is written as FE FF. The max keeps
// a channel count of 0 from dividing by zero.
std::string Wav(uint32_t rate, int channels, const std::vector<int16_t>& frames) {
    std::string wav = WavHeader(rate, channels, frames.size() / (size_t)std::max(1, channels));
    for (int16_t s : frames) {
        wav += (char)(s & 0xFF);
        wav += (char)(((uint16_t)s) >> 8);
    }
    return wav;
}

}  // namespace

struct DialogHost::Impl : InteractiveSession {
    Impl(Session& s, double seconds, Hooks h) : session(s), previewSeconds(seconds), hooks_(std::move(h)) {
        // The registration holds this object's address, so the object has to stay where it is
        // until the destructor withdraws it; DialogHost keeps it behind a unique_ptr.
        SetInteractiveSession(this);
    }
    ~Impl() override { SetInteractiveSession(nullptr); }

    bool Run(InteractiveDialog& dialog) override;
    nlohmann::json Describe();
    nlohmann::json Controls();
    nlohmann::json Act(const nlohmann::json& body);
    nlohmann::json SavePreset(const std::string& name);
    nlohmann::json DeletePreset(const std::string& name);
    nlohmann::json Preview();
    void Close(bool ok);
    void SetOperation(std::string doc, std::string label, int index);
    std::string PreviewWav(uint64_t& serial, uint64_t after, std::chrono::milliseconds wait) const;
    // A preview's attempt has ended (made, failed or the dialog closed).
    void PreviewEnded(bool made);

    InteractiveDialog& D();
    nlohmann::json Presets();
    std::unique_ptr<Document> PreviewDocument(std::string& error);

    Session& session;
    double previewSeconds;
    Hooks hooks_;
    InteractiveDialog* dialog_ = nullptr;
    bool closed_ = false, ok_ = false, cancelled_ = false;
    // Goes up by one with each Run and is sent with every control state, so an answer can be
    // matched to the dialog it came from.
    uint64_t serial_ = 0;
    std::string doc_, label_;
    int index_ = -1;

    mutable std::mutex wavMutex_;
    mutable std::condition_variable wavChanged_;
    uint64_t failedAt_ = 0;  // wavSerial_ when the last attempt failed, plus 1
    std::string wav_;
    // Counts the previews made and is not reset between dialogs, so a number a reader remembers
    // from an earlier dialog still compares correctly.
    uint64_t wavSerial_ = 0;
    // Requests waiting for a newer preview: each holds one of the server's
    // workers, so past a few the others are answered at once.
    static constexpr int kMaxWaiting = 4;
    // Changed under wavMutex_ only; mutable because PreviewWav is const.
    mutable int waiting_ = 0;
};

// A document of the dialog's document's selection (or all of it), at most
// previewSeconds long, for a preview.
std::unique_ptr<Document> DialogHost::Impl::PreviewDocument(std::string& error) {
    if (doc_.empty() || !session.Has(doc_)) {
        error = "the dialog's document is gone";
        return nullptr;
    }
    const DocView v = session.View(doc_);
    int64_t start = v.selStart, end = v.selEnd;
    // An empty selection means the whole document. One without frames still ends up with end 0 and
    // is refused below as holding none.
    if (end <= start) start = 0, end = v.length;
    // At 44100 Hz and 10 seconds this is 441000 frames; a selection of 1000 frames stays 1000. The
    // floor of 1 keeps a very short preview time from asking for nothing.
    const int64_t most = std::max<int64_t>(1, (int64_t)std::llround(previewSeconds * v.rate));
    end = std::min(end, start + most);
    std::vector<int16_t> frames = session.ReadFrames(doc_, start, end - start);
    if (frames.empty()) {
        error = "the selection holds no frames";
        return nullptr;
    }
    HostOptions options;
    // The copy is thrown away after the preview, so recording undo for it would be wasted work.
    options.undo = UndoPolicy::Skip;
    auto doc = Document::Create(v.rate, (WORD)v.channels, (WORD)v.bits, frames, options, error);
    if (!doc) return nullptr;
    // Select takes the last frame itself, whereas the view's selEnd is one past it, hence the
    // minus 1. The frames were found non-empty above, so it can't go below 0. A document that
    // isn't stereo always gets channel 2, both.
    doc->Select(0, (LONG)(doc->Length() - 1), (WORD)(v.channels == 2 ? v.channel : 2));
    doc->SetCursor(0);
    return doc;
}

// Belongs before Run, which announces these values when the dialog opens; PreviewDocument later
// takes its sound from the document named here.
void DialogHost::Impl::SetOperation(std::string doc, std::string label, int index) {
    doc_ = std::move(doc);
    label_ = std::move(label);
    index_ = index;
}

bool DialogHost::Impl::Run(InteractiveDialog& dialog) {
    dialog_ = &dialog;
    closed_ = ok_ = cancelled_ = false;
    ++serial_;
    {
        // Drops the sound of the previous dialog so that it isn't served for this one. The lock is
        // needed because PreviewWav may be reading on another thread.
        std::lock_guard lock(wavMutex_);
        wav_.clear();
    }
    hooks_.changed({{"serial", serial_},
                    {"doc", doc_},
                    {"operation", label_},
                    {"index", index_},
                    {"title", dialog.Template().caption}});
    // The 100 ms limit on the wait bounds how long an idle loop takes to notice a stop request or
    // a dialog that has gone.
    while (!closed_ && dialog.Alive()) {
        if (hooks_.stopRequested()) break;
        hooks_.pump(std::chrono::milliseconds(100));
    }
    // OK counts only if the dialog still exists. A stop request or a dialog that died leaves this
    // false, and so sets cancelled_ just as Cancel does.
    const bool ok = closed_ && ok_ && dialog.Alive();
    cancelled_ = !ok;
    // Cleared before the hook reports the closing, so that a request arriving from then on gets
    // the 409 of D().
    dialog_ = nullptr;
    // Wakes readers waiting for a preview that this dialog will no longer make.
    PreviewEnded(false);
    hooks_.changed(nullptr);
    return ok;
}

// The gate for every request on the dialog: callers get a reference that holds until Run returns,
// or the exception.
InteractiveDialog& DialogHost::Impl::D() {
    if (!dialog_) throw HttpError{409, "no dialog is open"};
    return *dialog_;
}

json DialogHost::Impl::Controls() {
    json out = json::array();
    for (const ControlNow& c : D().Controls()) {
        json j = {{"id", c.id}, {"text", c.text}, {"enabled", c.enabled}, {"check", c.check}};
        // The range and buddy keys are left out, not sent as null or 0, when the control has none.
        if (c.range) j["range"] = {{"min", c.range->lMin}, {"max", c.range->lMax}, {"pos", c.range->lPos}};
        if (c.buddy) j["buddy"] = c.buddy;
        out.push_back(std::move(j));
    }
    return {{"serial", serial_}, {"controls", out}};
}

json DialogHost::Impl::Presets() {
    json builtIn = json::array(), user = json::array(), warnings = json::array();
    std::vector<std::string> names = D().BuiltInNames();
    // The row is the place in the full list, unnamed entries included, since that number comes
    // back to Act as builtIn: names "A", "", "B" give rows 0 and 2.
    for (size_t n = 0; n < names.size(); ++n)
        if (!names[n].empty()) builtIn.push_back({{"row", n}, {"name", names[n]}});
    std::vector<std::string> w;
    for (const std::string& n : D().UserPresetNames(w)) user.push_back(n);
    for (const std::string& s : w) warnings.push_back(s);
    return {{"builtIn", builtIn}, {"user", user}, {"warnings", warnings}};
}

json DialogHost::Impl::Describe() {
    InteractiveDialog& d = D();
    const DialogTemplateInfo& t = d.Template();
    json controls = json::array();
    for (const TemplateControl& c : t.controls) {
        controls.push_back({{"class", c.cls},
                            {"kind", c.kind},
                            {"style", Hex(c.style)},
                            {"id", c.id},
                            {"text", c.text},
                            {"name", c.name},
                            {"tabstop", (c.style & WS_TABSTOP) != 0},
                            {"group", (c.style & WS_GROUP) != 0},
                            {"x", c.x},
                            {"y", c.y},
                            {"cx", c.cx},
                            {"cy", c.cy}});
    }
    // The top-level controls are the live state with the serial; those collected above are the
    // fixed layout and go under template.
    json out = Controls();
    out["template"] = {{"caption", t.caption},
                       {"style", Hex(t.style)},
                       {"cx", t.cx},
                       {"cy", t.cy},
                       {"font", {{"face", t.face}, {"points", t.points}}},
                       {"controls", controls}};
    out["title"] = d.Title();
    out["operation"] = label_;
    out["doc"] = doc_;
    out["preview"] = d.CanPreview();
    out["flags"] = Hex(d.Flags());
    out["presets"] = Presets();
    return out;
}

json DialogHost::Impl::Act(const json& body) {
    InteractiveDialog& d = D();
    const std::string kind = body.value("kind", std::string());
    // Called just by the kinds that address a control, so commit and preset need no id. The range
    // is checked before the cast because 65536 would otherwise wrap to control 0.
    auto id = [&] {
        if (!body.contains("id") || !body["id"].is_number_integer()) throw HttpError{400, "missing control id"};
        const int64_t v = body["id"].get<int64_t>();
        if (v < 0 || v > 0xFFFF) throw HttpError{400, "no control " + std::to_string(v)};
        return (WORD)v;
    };
    std::string error;
    bool done = true;
    if (kind == "type") {
        if (!body.contains("text") || !body["text"].is_string()) throw HttpError{400, "missing text"};
        done = d.Type(id(), body["text"].get<std::string>(), error);
    } else if (kind == "click") {
        done = d.Click(id(), error);
    } else if (kind == "scroll") {
        const int64_t code = body.value("code", (int64_t)-1);
        const int64_t pos = body.value("pos", (int64_t)0);
        if (code < 0 || code > SB_ENDSCROLL) throw HttpError{400, "code must be a scroll code 0..8"};
        if (pos < INT16_MIN || pos > INT16_MAX) throw HttpError{400, "pos is outside -32768..32767"};
        done = d.Scroll(id(), (WORD)code, (LONG)pos, error);
    } else if (kind == "spin") {
        done = d.Spin(id(), body.value("up", true), error);
    } else if (kind == "commit") {
        if (!d.Commit()) throw HttpError{409, "the dialog did not accept the values"};
    } else if (kind == "preset") {
        if (body.contains("builtIn") && body["builtIn"].is_number_integer()) {
            const int64_t row = body["builtIn"].get<int64_t>();
            if (row < 0 || row > 999) throw HttpError{400, "no preset " + std::to_string(row)};
            done = d.LoadBuiltIn((WORD)row, error);
        } else if (body.contains("user") && body["user"].is_string()) {
            done = d.LoadUser(body["user"].get<std::string>(), error);
        } else {
            throw HttpError{400, "give builtIn (a row) or user (a name)"};
        }
    } else {
        throw HttpError{400, "kind must be type, click, scroll, spin, commit or preset"};
    }
    // The dialog's own refusals end here as 409, while malformed requests have already left with
    // 400.
    if (!done) throw HttpError{409, error};
    // A live preview asked for with the change: made at once and answered
    // with it, so that its sound needs no request of its own first.
    if (auto it = body.find("preview"); it != body.end() && it->is_boolean() && it->get<bool>() && d.CanPreview()) {
        try {
            return Preview();
        } catch (const HttpError& e) {
            // The action itself has taken effect, so the answer carries the new control state with
            // the preview's error beside it instead of failing the request. Marking the failure a
            // second time changes nothing, as wavSerial_ hasn't moved.
            PreviewEnded(false);
            json out = Controls();
            out["previewError"] = e.message;
            return out;
        }
    }
    return Controls();
}

json DialogHost::Impl::SavePreset(const std::string& name) {
    std::string error;
    bool replaced = false;
    if (!D().SavePreset(name, replaced, error)) throw HttpError{400, error};
    json out = Controls();
    out["presets"] = Presets();
    out["replaced"] = replaced;
    return out;
}

json DialogHost::Impl::DeletePreset(const std::string& name) {
    std::string error;
    if (!D().DeletePreset(name, error)) throw HttpError{400, error};
    json out = Controls();
    out["presets"] = Presets();
    return out;
}

json DialogHost::Impl::Preview() {
    InteractiveDialog& d = D();
    if (!d.CanPreview()) throw HttpError{409, d.Title() + " has no preview"};
    std::string error;
    std::unique_ptr<Document> doc = PreviewDocument(error);
    if (!doc) {
        PreviewEnded(false);
        throw HttpError{422, "no preview: " + error};
    }
    // The plug-in works on the scratch document, and the result is read back from it below; the
    // open document isn't touched.
    const bool ok = d.Preview(doc->FarDoc());
    if (!ok) {
        PreviewEnded(false);
        throw HttpError{422, "the preview of " + d.Title() + " failed; nothing changed"};
    }
    const SOUNDDOC& r = doc->Rec();
    std::vector<int16_t> frames = doc->ReadFrames(0, (LONG)doc->Length());
    std::string wav = Wav(r.dwSamplesPerSec, r.nChannels, frames);
    uint64_t serial;
    {
        // The WAV is built before the lock is taken, so readers are held up just for the move.
        // Bytes and serial change together, so a reader can't pair one with the other's
        // predecessor.
        std::lock_guard lock(wavMutex_);
        wav_ = std::move(wav);
        serial = ++wavSerial_;
    }
    PreviewEnded(true);
    json out = Controls();
    out["previewSerial"] = serial;
    out["frames"] = doc->Length();
    return out;
}

void DialogHost::Impl::Close(bool ok) {
    // Called for its exception: closing with no dialog open is refused.
    D();
    closed_ = true;
    ok_ = ok;
}

void DialogHost::Impl::PreviewEnded(bool made) {
    {
        std::lock_guard lock(wavMutex_);
        // With wavSerial_ at 3, a failure sets 4, which releases a reader waiting with after 3.
        // Once preview 4 is made, a reader with after 4 waits again, since 4 is not greater than
        // 4.
        if (!made) failedAt_ = wavSerial_ + 1;
    }
    wavChanged_.notify_all();
}

std::string DialogHost::Impl::PreviewWav(uint64_t& serial, uint64_t after, std::chrono::milliseconds wait) const {
    std::unique_lock lock(wavMutex_);
    // Waits for a preview newer than `after`, unless one made after it
    // failed meanwhile (or the dialog closed).
    if (waiting_ < kMaxWaiting) {
        ++waiting_;
        // The wait gives up the mutex, so Preview can store its result meanwhile. With the default
        // wait of zero it returns at once.
        wavChanged_.wait_for(lock, wait, [&] { return wavSerial_ > after || failedAt_ > after; });
        --waiting_;
    }
    serial = wavSerial_;
    // The serial is reported even when the text is empty, so the caller learns the current number
    // either way.
    return serial > after ? wav_ : std::string();
}

DialogHost::DialogHost(Session& session, double previewSeconds, Hooks hooks)
    : impl_(std::make_unique<Impl>(session, previewSeconds, std::move(hooks))) {}
DialogHost::~DialogHost() = default;
bool DialogHost::IsOpen() const { return impl_->dialog_ != nullptr; }
json DialogHost::Describe() { return impl_->Describe(); }
json DialogHost::Controls() { return impl_->Controls(); }
json DialogHost::Act(const json& body) { return impl_->Act(body); }
json DialogHost::SavePreset(const std::string& name) { return impl_->SavePreset(name); }
json DialogHost::DeletePreset(const std::string& name) { return impl_->DeletePreset(name); }
json DialogHost::Preview() { return impl_->Preview(); }
void DialogHost::Close(bool ok) { impl_->Close(ok); }
bool DialogHost::Cancelled() const { return impl_->cancelled_; }
void DialogHost::SetOperation(std::string doc, std::string label, int index) {
    impl_->SetOperation(std::move(doc), std::move(label), index);
}
std::string DialogHost::PreviewWav(uint64_t& serial, uint64_t after, std::chrono::milliseconds wait) const {
    return impl_->PreviewWav(serial, after, wait);
}

}  // namespace qw::editor
