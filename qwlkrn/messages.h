// Messages that the host shows the user: the plug-in's message boxes, the
// host's own warnings and notices. On the command line they go to standard
// error; tests and later front ends install their own sink.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace qw {

enum class MessageKind { Information, Warning, Error };

using MessageSink = std::function<void(MessageKind, const std::string&)>;

// Installs a sink and returns the previous one; an empty sink restores the
// default, which prints "qwfx: warning: TEXT" (or "qwfx: TEXT" for
// information, "qwfx: error: TEXT" for errors) on standard error.
MessageSink SetMessageSink(MessageSink sink);
void ShowMessage(MessageKind kind, const std::string& text);
// Called with each warning and error before the sink shows it, whatever the
// sink: a front end that must know what went wrong (the command line's exit
// status) watches through it. Returns the previous watcher; nullptr removes
// it.
using MessageWatcher = void (*)(MessageKind, const std::string&);
MessageWatcher SetMessageWatcher(MessageWatcher watcher);
// Whether information messages are shown at all (warnings and errors
// always are); on by default, off for a quiet command line.
void ShowInformation(bool on);

// The plug-in's last message box, shown or not (a quiet command line hides
// notices, never the reason of a failure), is kept until the next clear:
// DidNotRun names it when the operation then fails.
void NotePluginMessage(const std::string& text);
void ClearPluginMessage();
// "OP did not run: REASON; nothing was written", REASON being the plug-in's
// last message (without its final full stop), or "OP did not run; nothing
// was written" when it said nothing.
std::string DidNotRun(const std::string& what);

// Called by the default sink before it prints, so that a display that holds
// the current line of standard error (the progress bar) can clear it first.
// Returns the previous hook; nullptr removes it.
using MessageHook = void (*)();
MessageHook SetBeforeMessageHook(MessageHook hook);

// Text from outside (a file name, a marker's label) as it is safe to print
// on a terminal: control characters (ESC, BEL, CR, LF, ..., DEL) become
// escapes (\e, \a, \r, \n, \t, else \xNN); everything else, UTF-8
// included, stays as it is.
std::string EscapeControls(std::string_view text);

}  // namespace qw
