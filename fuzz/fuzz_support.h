// What the fuzz targets share: a reader that takes values off the input,
// the reset of the host's global state before each input, a private
// temporary directory, the plug-in's place, and the ranges of the dialog
// operations' parameter records.
//
// The same sources build two ways: with clang and libFuzzer for fuzzing
// (fuzz/CMakeLists.txt), and with the normal compiler against replay_main.cpp,
// which runs every file of the committed corpus and regressions as a test.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/plugin_host.h"
#include "qwlkrn/document.h"
#include "qwlkrn/faults.h"
#include "qwlkrn/messages.h"
#include "qwlkrn/text.h"
#include "qwlkrn/trace.h"
#include "qwlkrn/workdir.h"
#include "qwlusr/progress_display.h"
#include "win16/faults.h"
#include "win16/window.h"

namespace qwfuzz {

// Takes values off the front of the input; past its end every value is 0 and
// every string empty, so that a short input is still a whole case.
class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), n_(size) {}

    bool Empty() const { return n_ == 0; }
    size_t Left() const { return n_; }

    uint8_t Byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    uint16_t Word() { return (uint16_t)(Byte() | Byte() << 8); }
    uint32_t Dword() { return Word() | (uint32_t)Word() << 16; }
    bool Bit() { return Byte() & 1; }
    // A value in [0, n) (n > 0).
    uint32_t Below(uint32_t n) { return (n <= 256 ? Byte() : n <= 65536 ? Word() : Dword()) % n; }

    // Raw bytes, as many as there are up to n.
    std::vector<uint8_t> Bytes(size_t n) {
        n = std::min(n, n_);
        std::vector<uint8_t> v(p_, p_ + n);
        p_ += n;
        n_ -= n;
        return v;
    }
    // A string of a length byte's size (at most max bytes).
    std::string Text(size_t max) {
        size_t len = std::min<size_t>(Byte(), max);
        auto b = Bytes(len);
        return std::string(b.begin(), b.end());
    }
    // A string up to the next '\n' (or the end), without it.
    std::string Line() {
        size_t i = 0;
        while (i < n_ && p_[i] != '\n') ++i;
        std::string s(reinterpret_cast<const char*>(p_), i);
        size_t used = std::min(i + 1, n_);
        p_ += used;
        n_ -= used;
        return s;
    }
    // Everything that is left.
    std::string Rest() {
        std::string s(reinterpret_cast<const char*>(p_), n_);
        p_ += n_;
        n_ = 0;
        return s;
    }

private:
    const uint8_t* p_;
    size_t n_;
};

// The messages that the host showed during one input (not printed: a fuzzer
// runs millions of inputs).
inline std::vector<std::string>& Messages() {
    static std::vector<std::string> m;
    return m;
}

// Puts every global switch of the host back as a fresh process has it, and
// collects the messages instead of printing them. Called at the start of
// each input, so that nothing one input did reaches the next.
inline void ResetHost() {
    DisarmWin16Faults();
    qw::testhooks::DisarmHostFaults();
    qw::ClearStopRequest();
    qw::ArmStopAtUpdate(0);
    qw::ResetProgressDisplay();
    qw::EnableProgressDisplay(false);
    qw::Trace::Get().Enable(false);
    qw::Trace::Get().Clear();
    qw::SetNumberSeparators('.', ',');
    SetTickCountSource(nullptr);
    Messages().clear();
    qw::SetMessageSink([](qw::MessageKind, const std::string& text) {
        if (Messages().size() < 64) Messages().push_back(text);
    });
}

// Stops the run with a message: what the target checks does not hold. (A
// fuzzer takes the abort as a crash and keeps the input.)
[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}
#define QWFUZZ_CHECK(cond, what)                                                  \
    do {                                                                          \
        if (!(cond)) ::qwfuzz::Fail(std::string(#cond) + ": " + std::string(what)); \
    } while (0)

// With QWFUZZ_VERBOSE set, a target tells on standard error what an input
// did (to see what a corpus file or a regression exercises).
inline bool Verbose() {
    static const bool on = std::getenv("QWFUZZ_VERBOSE") != nullptr;
    return on;
}
inline void Tell(const std::string& what) {
    if (Verbose()) std::fprintf(stderr, "%s\n", what.c_str());
}

// A private directory under $TMPDIR (or /tmp) for the files of this
// process, removed when it ends normally.
inline const std::filesystem::path& TempDir() {
    static const std::filesystem::path dir = [] {
        const char* root = std::getenv("TMPDIR");
        std::string templ = std::string(root && *root ? root : "/tmp") + "/qwfuzz-XXXXXX";
        std::vector<char> name(templ.begin(), templ.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) Fail("cannot make a temporary directory: " + std::string(std::strerror(errno)));
        std::filesystem::path p = name.data();
        static struct Remover {
            std::filesystem::path path;
            ~Remover() {
                std::error_code ec;
                std::filesystem::remove_all(path, ec);
            }
        } remover{p};
        return p;
    }();
    return dir;
}

// Removes what an input left in the temporary directory.
inline void ClearTempDir() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(TempDir(), ec)) std::filesystem::remove_all(e.path(), ec);
}

// The plug-in: $QW_FUZZ_PLUGIN, else the one of the build that made this
// program.
inline std::string PluginPath() {
    if (const char* p = std::getenv("QW_FUZZ_PLUGIN"); p && *p) return p;
    return std::string(QW_FUZZ_BIN_DIR) + "/qwlafx.so";
}

// The document formats that the dialog targets open their dialogs on.
struct DocKind {
    DWORD rate;
    WORD channels, bits;
};

// The plug-in, loaded once, and a small document of each kind (64 frames of
// a fixed ramp), made in TempDir(); a failure ends the program.
struct PluginAndDocuments {
    std::unique_ptr<qw::PluginModule> module;
    std::vector<std::unique_ptr<qw::Document>> docs;
};
inline PluginAndDocuments LoadPluginAndDocuments(std::initializer_list<DocKind> kinds) {
    PluginAndDocuments p;
    std::string error;
    p.module = qw::PluginModule::Load(PluginPath(), error);
    if (!p.module) Fail("cannot load the plug-in: " + error);
    qw::HostOptions options;
    options.tempRoot = TempDir();
    std::vector<int16_t> samples(64);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (int16_t)(i * 997);
    for (DocKind k : kinds) {
        auto doc = qw::Document::Create(k.rate, k.channels, k.bits, samples, options, error);
        if (!doc) Fail("cannot make a document: " + error);
        p.docs.push_back(std::move(doc));
    }
    return p;
}

// ---------------------------------------------------------------------------
// The parameter records of the dialog operations, field by field, with the
// range that each operation's validator keeps its field in (the records'
// documented ranges: process/process.h, effects/delay.h,
// host/distortparams.h).

struct FieldRange {
    const char* name;
    int size;  // 2 (signed or unsigned 16 bits) or 4 (signed 32 bits)
    bool isSigned;
    int64_t lo, hi;
};

struct RecordLayout {
    const char* op;  // the command-line word
    std::vector<FieldRange> fields;
    size_t Size() const {
        size_t n = 0;
        for (const FieldRange& f : fields) n += (size_t)f.size;
        return n;
    }
};

inline const std::vector<RecordLayout>& Layouts() {
    static const std::vector<RecordLayout> layouts = {
        {"volume", {{"wScale", 2, false, 0, 200}}},
        {"insert-silence", {{"nInsertAt", 2, true, 0, 2}, {"lSilenceTime", 4, true, 1, 60000000}}},
        {"dc-offset", {{"nOffset8", 2, true, -128, 127}, {"nOffset16", 2, true, -32768, 32767}}},
        {"delay-echo",
         {{"fPreDelay", 2, true, 0, 1},
          {"fMultiple", 2, true, -32768, 32767},  // any nonzero value means on
          {"lDelayTime", 4, true, 1, 500000},
          {"lDecayTime", 4, true, 1, 2000000},
          {"nDelayOut", 2, true, 0, 100},
          {"nDryOut", 2, true, 0, 100}}},
        {"distortion",
         {{"lThreshold", 4, true, 1, 100},
          {"lShape", 4, true, 0, 100},
          {"lDryOut", 4, true, 0, 100},
          {"lDistortedOut", 4, true, 0, 65},  // a fader step in the dialog
          {"fHardClip", 2, true, 0, 1}}},
        {"dither-to-8-bit", {{"wDepth", 2, false, 1, 200}}},
    };
    return layouts;
}

inline const RecordLayout* FindLayout(std::string_view op) {
    for (const RecordLayout& l : Layouts())
        if (op == l.op) return &l;
    return nullptr;
}

// Empty when every field of the record lies in its range, else which does
// not.
inline std::string OutOfRange(const RecordLayout& layout, const uint8_t* record, size_t size) {
    if (size != layout.Size())
        return std::string(layout.op) + ": a record of " + std::to_string(size) + " bytes, not " +
               std::to_string(layout.Size());
    size_t at = 0;
    for (const FieldRange& f : layout.fields) {
        int64_t v;
        if (f.size == 2) {
            uint16_t u = (uint16_t)(record[at] | record[at + 1] << 8);
            v = f.isSigned ? (int64_t)(int16_t)u : (int64_t)u;
        } else {
            uint32_t u = record[at] | record[at + 1] << 8 | record[at + 2] << 16 | (uint32_t)record[at + 3] << 24;
            v = (int64_t)(int32_t)u;
        }
        if (v < f.lo || v > f.hi)
            return std::string(layout.op) + ": " + f.name + " = " + std::to_string(v) + ", outside " +
                   std::to_string(f.lo) + ".." + std::to_string(f.hi);
        at += (size_t)f.size;
    }
    return {};
}

}  // namespace qwfuzz
