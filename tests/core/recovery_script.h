// The steps that the crash-recovery test makes a real process take (and
// takes itself, uninterrupted, to know every state a finished step leaves):
// operations of the plug-in, undo, redo, editing commands, marker edits
// and saves, chosen from a seed; and a digest of everything a recovery must
// give back.
#pragma once
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/editing.h"
#include "core/frontend.h"

namespace qwtest {

inline uint64_t Digest(const qw::Document& cdoc) {
    qw::Document& doc = const_cast<qw::Document&>(cdoc);
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    auto text = [&](const std::string& s) {
        mix(s.size());
        for (char c : s) mix((unsigned char)c);
    };
    for (int16_t v : doc.ReadFrames(0, (LONG)doc.Length())) mix((uint16_t)v);
    mix((uint64_t)doc.Length());
    const SOUNDDOC& r = doc.Rec();
    mix((uint64_t)(int64_t)r.lSelStart);
    mix((uint64_t)(int64_t)r.lSelEnd);
    mix((uint64_t)(int64_t)r.lCursor);
    mix(r.wChannelSel);
    mix(r.wBitsPerSample);
    for (const qw::Marker& m : doc.Markers()) {
        mix((uint64_t)m.position);
        text(m.label);
    }
    for (const std::string& s : doc.UndoTexts()) text(s);
    mix(0xFFFF);
    for (const std::string& s : doc.RedoTexts()) text(s);
    return h;
}

// What step k did; saved: it was a save (the document has no unsaved work
// after it).
struct ScriptStep {
    std::string what;
    bool saved = false;
};

// Takes step k (from 1) of the script of seed on doc.
inline ScriptStep TakeStep(const qw::Core& core, qw::CoreDocument& doc, qw::Clipboard& clip, uint64_t seed, int k,
                           const std::filesystem::path& output) {
    std::mt19937_64 rng(seed * 7919 + (uint64_t)k);
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    qw::Document& d = doc.Doc();
    const int64_t len = d.Length();
    std::string error;
    auto select = [&] {
        const int64_t a = pick(0, std::max<int64_t>(len - 1, 0));
        const int64_t b = std::min(len, a + pick(1, std::max<int64_t>(len / 3, 1)));
        doc.Select(a, b, 2, error);
        doc.SetCursor(a, error);
    };
    static const char* const kOps[] = {"reverse",   "invert-flip",   "mute",           "fade-in",   "smooth",
                                       "normalize", "swap-channels", "insert-silence", "delay-echo"};
    switch (pick(0, 9)) {
        case 0:
        case 1:
        case 2: {
            select();
            const char* name = kOps[pick(0, 8)];
            qw::StepRequest step;
            step.op = core.Plugin().Find(name);
            step.dialog = qw::DialogRequests{};
            const qw::StepOutcome out = doc.Run(std::move(step));
            if (out.kind != qw::StepOutcome::Done) doc.RollBack(out.undoMark, false, error);
            return {std::string("run ") + name};
        }
        case 3:
            doc.Undo(error);
            return {"undo"};
        case 4:
            doc.Redo(error);
            return {"redo"};
        case 5:
        case 6: {
            select();
            const qw::EditCommand cmd = qw::kEditCommands[pick(0, 5)].command;
            qw::RunEdit(cmd, doc, clip, error);
            return {std::string("edit ") + qw::InfoOf(cmd).name};
        }
        case 7: {
            d.BeginHostStep("Add Marker");
            std::vector<qw::Marker> m = d.Markers();
            m.push_back({(uint32_t)m.size() + 1, pick(0, len), "m" + std::to_string(k)});
            d.SetMarkers(m);
            d.EndOperation();
            doc.Checkpoint();
            return {"marker"};
        }
        default:
            return {"save", doc.Save(output, error, false)};
    }
}

// The document the script edits, with its journal: source opened, or
// (fresh) a new document holding source's sound, as Paste as New makes one,
// that keeps its journal for no file.
inline std::unique_ptr<qw::CoreDocument> StartDocument(const qw::Core& core, const std::filesystem::path& source,
                                                       const qw::HostOptions& options, bool fresh,
                                                       std::string& error) {
    std::vector<std::string> notices;
    auto doc = core.Open(source, options, error, notices);
    if (doc && fresh) {
        const std::vector<int16_t> samples = doc->Doc().ReadFrames(0, (LONG)doc->Doc().Length());
        auto made = qw::Document::Create(doc->Doc().Rec().dwSamplesPerSec, doc->Doc().Rec().nChannels, 16, samples,
                                         options, error);
        doc = made ? std::make_unique<qw::CoreDocument>(core.Plugin(), std::move(made)) : nullptr;
    }
    if (!doc || !doc->KeepJournal(fresh ? std::filesystem::path() : source, error)) return nullptr;
    return doc;
}

}  // namespace qwtest
