// The sink of the messages that the host shows the user.
#include "qwlkrn/messages.h"

#include <cstdio>
#include <string>
#include <utility>

namespace qw {

namespace {

// A static inside a function is built on first use, so the sink exists even when a message is
// shown while other static objects are still being set up.
MessageSink& Sink() {
    static MessageSink sink;
    return sink;
}

bool g_showInformation = true;

MessageHook& BeforeDefault() {
    static MessageHook hook = nullptr;
    return hook;
}

void PrintDefault(MessageKind kind, const std::string& text) {
    if (MessageHook hook = BeforeDefault()) hook();
    const char* label = "";
    switch (kind) {
        case MessageKind::Information: label = ""; break;
        case MessageKind::Warning: label = "warning: "; break;
        case MessageKind::Error: label = "error: "; break;
    }
    std::string line = "qwfx: ";
    line += label;
    line += text;
    line += '\n';
    // The whole line goes out in a single call, so that output from another thread through the
    // same stream cannot land between label and text.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

MessageSink SetMessageSink(MessageSink sink) {
    return std::exchange(Sink(), std::move(sink));
}

MessageHook SetBeforeMessageHook(MessageHook hook) {
    return std::exchange(BeforeDefault(), hook);
}

void ShowInformation(bool on) { g_showInformation = on; }

namespace {
std::string& PluginMessage() {
    static std::string text;
    return text;
}
}  // namespace

void NotePluginMessage(const std::string& text) { PluginMessage() = text; }
void ClearPluginMessage() { PluginMessage().clear(); }

// The reason is escaped before it is trimmed, and the trim takes every full stop and space at its
// end: "Bad rate. ." ends up as "Bad rate". A message of nothing but these counts as none.
std::string DidNotRun(const std::string& what) {
    std::string reason = EscapeControls(PluginMessage());
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
    return what + " did not run" + (reason.empty() ? "" : ": " + reason) + "; nothing was written";
}

std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, the bytes of UTF-8 sequences are negative and would fail the
        // comparison with 0x20; as unsigned values they pass through unchanged.
        const unsigned char u = (unsigned char)c;
        if (u >= 0x20 && u != 0x7F) {
            out += c;
            continue;
        }
        switch (u) {
            case 0x1B: out += "\\e"; break;
            case '\a': out += "\\a"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default: {
                // The escape has four characters and a terminating zero, for example \x7F for DEL,
                // so eight bytes hold it.
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", u);
                out += buf;
            }
        }
    }
    return out;
}

namespace {
MessageWatcher g_watcher = nullptr;
}  // namespace

MessageWatcher SetMessageWatcher(MessageWatcher watcher) { return std::exchange(g_watcher, watcher); }

void ShowMessage(MessageKind kind, const std::string& text) {
    // The watcher comes before the sink is chosen and never gets information, so replacing the
    // sink cannot hide a warning or error from it.
    if (kind != MessageKind::Information && g_watcher) g_watcher(kind, text);
    if (kind == MessageKind::Information && !g_showInformation) return;
    if (const MessageSink& sink = Sink()) sink(kind, text);
    else PrintDefault(kind, text);
}

}  // namespace qw
