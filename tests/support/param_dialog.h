// Shared by the tests of the parameterised operations: a fixture that runs
// an operation through the host's preset dialog with fixed requests (as the
// command line does), a private user preset store, a fixed tick count, the
// messages shown, and a reader of the plug-in's dialog templates.
#pragma once
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "tests/support/fixture.h"
#include "qwlkrn/messages.h"
#include "qwlkrn/text.h"
#include "qwlusr/dialog_session.h"
#include "qwlusr/preset_file.h"
#include "qwlusr/presets.h"
#include "win16/dlgtemplate.h"
#include "win16/module.h"
#include "win16/window.h"

namespace qwtest {

using Sets = std::vector<std::pair<std::string, std::string>>;

inline DWORD& FixedTicks() {
    static DWORD ticks = 0;
    return ticks;
}
inline DWORD FixedTickSource() { return FixedTicks(); }

class ParamTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        if (HasFatalFailure()) return;
        // A directory of its own (a parameterised test's name holds a '/',
        // so it is not part of the name).
        std::string tmpl = (std::filesystem::temp_directory_path() / "qwparam-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        qw::SetPresetStoreFile(dir_ / "presets.txt");
        qw::SetNumberSeparators('.', ',');
        previousSink_ = qw::SetMessageSink([this](qw::MessageKind, const std::string& text) {
            messages.push_back(text);
        });
        FixedTicks() = 12345;
        previousTicks_ = SetTickCountSource(FixedTickSource);
        qw::ResetProgressDisplay();
    }
    void TearDown() override {
        SetTickCountSource(previousTicks_);
        qw::SetMessageSink(previousSink_);
        qw::SetNumberSeparators(0, 0);
        qw::SetPresetStoreFile({});
        qw::SetDialogRequests({});
        qw::TakeDialogOutcome();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        PluginTest::TearDown();
    }

    // Runs the operation with its dialog worked as the requests say.
    SHORT RunDialog(const char* op, qw::Document& doc, Sets sets = {}, std::optional<std::string> preset = {},
                    bool cancel = false) {
        qw::DialogRequests req;
        req.preset = std::move(preset);
        req.sets = std::move(sets);
        req.cancel = cancel;
        qw::SetDialogRequests(std::move(req));
        SHORT r = plugin->Run(Op(op), doc);
        outcome = qw::TakeDialogOutcome();
        return r;
    }

    // The dialog as the host describes it (nothing is run).
    qw::DialogDescription Describe(const char* op, qw::Document& doc) {
        qw::SetDialogRequests({}, qw::DialogMode::Describe);
        EXPECT_EQ(plugin->Run(Op(op), doc), -1);
        outcome = qw::TakeDialogOutcome();
        EXPECT_TRUE(outcome.description) << outcome.error;
        return outcome.description ? *outcome.description : qw::DialogDescription{};
    }

    // The record that the dialog collected, with the fields set, without
    // running the operation.
    template <class T>
    T Capture(const char* op, qw::Document& doc, Sets sets, std::optional<std::string> preset = {}) {
        qw::DialogRequests req;
        req.preset = std::move(preset);
        req.sets = std::move(sets);
        qw::SetDialogRequests(std::move(req), qw::DialogMode::Capture);
        EXPECT_EQ(plugin->Run(Op(op), doc), -1);
        outcome = qw::TakeDialogOutcome();
        return Record<T>();
    }

    void AddUserPreset(const std::string& title, const std::string& name, const std::string& values) {
        bool replaced = false;
        std::string error;
        ASSERT_TRUE(qw::PresetStore(dir_ / "presets.txt").Save({"qwlafx", title, name, values}, replaced, error))
            << error;
    }

    template <class T>
    T Record() const {
        T r{};
        EXPECT_EQ(outcome.record.size(), sizeof(T)) << outcome.error;
        if (outcome.record.size() == sizeof(T)) std::memcpy(&r, outcome.record.data(), sizeof(T));
        return r;
    }

    // A field's value as the dialog showed it when it closed.
    std::string Shown(const std::string& name) const {
        for (const qw::FieldValue& f : outcome.fields)
            if (f.name == name) return f.value;
        ADD_FAILURE() << "no field " << name << " (" << outcome.error << ")";
        return {};
    }

    qw::DialogOutcome outcome;
    std::vector<std::string> messages;

private:
    std::filesystem::path dir_;
    qw::MessageSink previousSink_;
    TICKSOURCE previousTicks_ = nullptr;
};

// A field's value in a list of fields (FieldValue or FieldInfo).
template <class Field>
std::string ShownIn(const std::vector<Field>& fields, const std::string& name) {
    for (const Field& f : fields)
        if (f.name == name) return f.value;
    return "<no field " + name + ">";
}

// Whether the dialog, while the trace was on, wrote text into control id
// through the host's formatted item text (the show steps of its numbers).
inline bool DialogWrote(WORD id, const std::string& text) {
    for (const qw::TraceEvent& e : qw::Trace::Get().Events())
        if (e.call == "_QWSETDLGITEMTEXT" && e.args.size() == 2 && e.args[1] == id && e.text == text) return true;
    return false;
}

// Whether the dialog put this number through the host's digit grouping.
inline bool DialogGrouped(const std::string& text) {
    for (const qw::TraceEvent& e : qw::Trace::Get().Events())
        if (e.call == "PRETTYNUMBER" && e.text == text) return true;
    return false;
}

inline size_t FindEvent(const std::vector<qw::TraceEvent>& ev, const std::string& call, size_t from = 0) {
    for (size_t i = from; i < ev.size(); ++i)
        if (ev[i].call == call) return i;
    return ev.size();
}

// ---------------------------------------------------------------------------
// Dialog templates, read from the module's RT_DIALOG resources in the 16-bit
// layout.

struct TemplateItem {
    SHORT id;
    std::string cls;
    DWORD style;
    SHORT x, y, cx, cy;
    std::string text;
    friend bool operator==(const TemplateItem&, const TemplateItem&) = default;
};

struct DialogTemplate {
    DWORD style = 0;
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    std::string caption;
    WORD pointSize = 0;
    std::string font;
    std::vector<TemplateItem> items;
};

inline std::optional<DialogTemplate> ReadDialogTemplate(HINSTANCE hInst, WORD id) {
    RESOURCEINFO info;
    if (!FindResourceInfo(hInst, RT_DIALOG, id, &info)) return std::nullopt;
    dlgtemplate::Template read;
    // The resource is the template and nothing more.
    if (dlgtemplate::Read(info.pData, info.cbData, read) != info.cbData) return std::nullopt;
    DialogTemplate t;
    t.style = read.style;
    t.x = read.x;
    t.y = read.y;
    t.cx = read.cx;
    t.cy = read.cy;
    t.caption = read.caption;
    t.pointSize = (WORD)read.points;
    t.font = read.face;
    for (const dlgtemplate::Item& it : read.items)
        t.items.push_back({(SHORT)it.id, it.cls, it.style, it.x, it.y, it.cx, it.cy, it.text});
    return t;
}

}  // namespace qwtest
