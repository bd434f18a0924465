// The texts that a person gives the command line, and the stored presets:
//   0 positions     ParsePosition: frames, seconds, clock times, marker names
//   1 selections    ParseSelection: START:END and START..END
//   2 numbers       the dialog fields' number reading (ParseShownNumber with
//                   the user's separators), label cleaning, field lookup
//   3 formats       preset format strings, records written and read back
//   4 store         the user preset file: loading, saving, deleting
//   5 dialogs       --preset and --set FIELD=VALUE through MakeDialogRequests
//                   and the host's preset dialog on the plug-in's own dialogs,
//                   with user presets in the store
// The first byte picks one. Every parse either succeeds with a value in range
// or fails with a message.
#include <fstream>
#include <memory>
#include <optional>

#include "base/text.h"
#include "core/plugin_host.h"
#include "core/positions.h"
#include "core/requests.h"
#include "fuzz/fuzz_support.h"
#include "qwlkrn/document.h"
#include "qwlusr/dialog_fields.h"
#include "qwlusr/dialog_session.h"
#include "qwlusr/preset_file.h"
#include "qwlusr/presets.h"

namespace {

using qwfuzz::Input;

// Rates that documents have: libsndfile gives any positive int.
uint32_t PickRate(Input& in) {
    // Common rates stand beside extremes: at 1 Hz a second is a single frame, while at 2147483647
    // Hz three seconds are 6442450941 frames, past 32 bits.
    static const uint32_t kRates[] = {44100, 8000, 1, 3, 96000, 192000, 2147483647u};
    uint8_t b = in.Byte();
    // 224 is 32 times 7, so each listed rate gets 32 byte values; the remaining 32 values lead to
    // a free rate.
    if (b < 224) return kRates[b % std::size(kRates)];
    // The remainder runs from 0 to 2147483646, so adding 1 reaches every positive int and never
    // gives a rate of zero.
    return 1 + in.Dword() % 2147483647u;
}

std::vector<qw::Marker> PickMarkers(Input& in) {
    std::vector<qw::Marker> markers;
    // None to three markers; the empty list is a case of its own for the parsers.
    for (int n = in.Byte() % 4; n > 0; --n)
        markers.push_back({in.Dword(), (int64_t)in.Dword(), in.Text(16)});  // positions as a cue chunk holds them
    return markers;
}

void FuzzPosition(Input& in) {
    const uint32_t rate = PickRate(in);
    const std::vector<qw::Marker> markers = PickMarkers(in);
    // Chooses between the two overloads, with the marker list and without it.
    const bool named = in.Bit();
    // Takes all that is left of the input, so it has to be drawn after the rate, the markers and
    // the flag.
    const std::string text = in.Rest();
    std::string error;
    std::optional<int64_t> p =
        named ? qw::ParsePosition(text, rate, markers, error) : qw::ParsePosition(text, rate, error);
    if (!p) {
        QWFUZZ_CHECK(!error.empty(), "no message for '" + text + "'");
        return;
    }
    QWFUZZ_CHECK(*p >= 0, "'" + text + "' at rate " + std::to_string(rate) + " gave " + std::to_string(*p));
    // Whole seconds are exactly that many times the rate, held at the
    // largest position when that is beyond any document.
    if (text.size() > 1 && text.back() == 's' &&
        text.find_first_not_of("0123456789") == text.size() - 1) {
        // Multiplied in 128 bits because seconds times rate can pass 64: 9223372036854775807s at 3
        // Hz does, and is held at INT64_MAX, while 2s at 44100 Hz must give exactly 88200.
        __int128 exact = (__int128)std::stoll(text.substr(0, text.size() - 1)) * rate;
        int64_t want = exact > INT64_MAX ? INT64_MAX : (int64_t)exact;
        QWFUZZ_CHECK(*p == want, "'" + text + "' at rate " + std::to_string(rate) + " gave " + std::to_string(*p) +
                                     ", not " + std::to_string(want));
    }
    // Frames are what they say.
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
        QWFUZZ_CHECK(std::to_string(*p) == text.substr(std::min(text.find_first_not_of('0'), text.size() - 1)),
                     "'" + text + "' gave " + std::to_string(*p));
}

void FuzzSelection(Input& in) {
    const uint32_t rate = PickRate(in);
    const std::vector<qw::Marker> markers = PickMarkers(in);
    // Lengths that documents have: at most 2^31 - 1 bytes of 16-bit frames.
    const int64_t length = in.Bit() ? in.Below(100000) : in.Dword() % (INT32_MAX / 2);
    const std::string text = in.Rest();
    std::string error;
    std::optional<qw::FrameRange> r = qw::ParseSelection(text, rate, length, markers, error);
    if (!r) {
        QWFUZZ_CHECK(!error.empty(), "no message for '" + text + "'");
        return;
    }
    // A selection holds at least one frame and ends inside the document. With a length of 0 no
    // range can meet this, so every text must then be refused.
    QWFUZZ_CHECK(0 <= r->start && r->start < r->end && r->end <= length,
                 "'" + text + "' in " + std::to_string(length) + " frames at rate " + std::to_string(rate) +
                     " gave " + std::to_string(r->start) + ":" + std::to_string(r->end));
}

void FuzzNumbers(Input& in) {
    // Pairs of decimal and thousands separator, so that one number is written 1,234.5 or 1.234,5
    // or 1 234,5 or 1'234.5.
    static const std::pair<char, char> kSeparators[] = {{'.', ','}, {',', '.'}, {',', ' '}, {'.', '\''}};
    auto [dec, thou] = kSeparators[in.Byte() % std::size(kSeparators)];
    // Has to come before ParseShownNumber, which reads the number with these separators.
    qw::SetNumberSeparators(dec, thou);

    const std::string number = in.Line();
    double v = 0;
    // NaN is the one value that differs from itself, so v == v fails for it alone. A refused
    // number is fine here, as this parser has no message to give.
    if (qw::ParseShownNumber(number, v)) QWFUZZ_CHECK(v == v, "'" + number + "' read as NaN");

    const std::string label = in.Line();
    std::string name, range;
    qw::CleanLabel(label, name, range);
    // Cleaning may only take characters away, so neither part can be longer than the label it came
    // from.
    QWFUZZ_CHECK(name.size() <= label.size() && range.size() <= label.size(), "a label grew: '" + label + "'");
    // An empty name is allowed, and testing for it first matters: front() and back() are undefined
    // on an empty string.
    QWFUZZ_CHECK(name.empty() || (name.front() != ' ' && name.back() != ' ' && name.back() != ':'),
                 "name '" + name + "' of label '" + label + "'");
    QWFUZZ_CHECK(name.find_first_of("\n\r\t") == std::string::npos, "name '" + name + "'");
    QWFUZZ_CHECK(qw::StripMnemonic(label).size() <= label.size(), "'" + label + "'");

    std::vector<qw::FieldInfo> fields;
    // None to four fields, whose names may be empty or repeat one another, as the input has it.
    for (int n = in.Byte() % 5; n > 0; --n) {
        qw::FieldInfo f;
        f.name = in.Line();
        fields.push_back(f);
    }
    const std::string wanted = in.Rest();
    std::string error;
    // The result points into the vector, so fields must stay alive and unchanged while f is used.
    const qw::FieldInfo* f = qw::DialogFields::Find(fields, wanted, error);
    if (!f) {
        QWFUZZ_CHECK(!error.empty(), "no message for field '" + wanted + "'");
        return;
    }
    // Requires an element of the caller's own vector and not a copy. With an empty list both
    // bounds are the same address, so any pointer returned fails.
    QWFUZZ_CHECK(f >= fields.data() && f < fields.data() + fields.size(), "a field that is not in the list");
}

// The plug-in's formats and any other.
void FuzzFormat(Input& in) {
    static const char* const kFormats[] = {"%u", "%d %ld", "%d %d", "%d%d%ld%ld%d%d", "%ld%ld%ld%ld%d"};
    const uint8_t pick = in.Byte();
    // The values below 200 give each of the five formats 40 chances; the other 56 take a format
    // line from the input, which Parse may refuse.
    const std::string format = pick < 200 ? kFormats[pick % std::size(kFormats)] : in.Line();
    std::string error;
    std::optional<qw::PresetFormat> f = qw::PresetFormat::Parse(format, error);
    if (!f) {
        QWFUZZ_CHECK(!error.empty(), "no message for format '" + format + "'");
        return;
    }
    const std::vector<uint8_t> record = in.Bytes(f->RecordSize());
    // Near the end of the input fewer bytes come back than were asked for; the round trip from
    // record to text to record is only tried on a whole record.
    if (record.size() == f->RecordSize()) {
        const std::string text = f->Write(record);
        auto back = f->Read(text);
        QWFUZZ_CHECK(back && *back == record, "'" + text + "' with format '" + format + "' does not read back");
    }
    const std::string text = in.Rest();
    if (auto r = f->Read(text)) {
        QWFUZZ_CHECK(r->size() == f->RecordSize(), "a record of the wrong size from '" + text + "'");
        // The other direction, from text to record to text. It allows just one spelling for each
        // record: if 05 were read as 5 and written back as 5, this check would fail.
        QWFUZZ_CHECK(f->Write(*r) == text, "'" + text + "' read with format '" + format + "' is written as '" +
                                               f->Write(*r) + "'");
    }
}

// Two presets are the same when module and title match exactly and the names match without regard
// to case, so Loud and loud in one dialog replace each other.
bool SameKey(const qw::UserPreset& a, const qw::UserPreset& b) {
    return a.module == b.module && a.title == b.title && qw::EqualsNoCase(a.name, b.name);
}

void FuzzStore(Input& in) {
    const std::filesystem::path file = qwfuzz::TempDir() / "store" / "presets.txt";
    std::filesystem::create_directories(file.parent_path());
    // Braces evaluate their items from left to right, so the four input lines land in the same
    // fields on every run; function arguments would not promise that.
    qw::UserPreset fresh{in.Line(), in.Line(), in.Line(), in.Line()};
    const std::string contents = in.Rest();
    {
        // The block closes the stream, and so writes the contents out, before the store opens the
        // file.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << contents;
    }
    qw::PresetStore store(file);
    std::vector<qw::UserPreset> before, after;
    std::vector<std::string> warnings;
    std::string error;
    // Load has to succeed on arbitrary contents; the loop below then checks that whatever it took
    // from them is well formed.
    QWFUZZ_CHECK(store.Load(before, warnings, error), error);
    for (const qw::UserPreset& p : before) {
        std::string why;
        QWFUZZ_CHECK(qw::CheckPresetName(p.name, why), "loaded preset '" + p.name + "': " + why);
        QWFUZZ_CHECK(!p.module.empty() && !p.title.empty() && !p.values.empty(), "an empty field was loaded");
    }
    bool replaced = false;
    // The new preset comes straight from the input and may be unfit to store, so a refusal is
    // accepted as long as it says why.
    if (!store.Save(fresh, replaced, error)) {
        QWFUZZ_CHECK(!error.empty(), "Save failed without a message");
        return;
    }
    warnings.clear();
    QWFUZZ_CHECK(store.Load(after, warnings, error), error);
    // Every preset is still there, the saved one in place of its namesake.
    size_t kept = 0;
    bool found = false;
    for (const qw::UserPreset& p : after) {
        if (SameKey(p, fresh)) {
            // !found makes a second match fail, so one key cannot be stored twice. The name is
            // compared exactly here: saving LOUD over Loud must leave the new spelling.
            QWFUZZ_CHECK(!found && p.values == fresh.values && p.name == fresh.name, "the saved preset differs");
            found = true;
        } else {
            ++kept;
        }
    }
    size_t others = 0;
    // Adds 1 for each preset whose key differs from the new one's; these are the ones that saving
    // must leave in place.
    for (const qw::UserPreset& p : before) others += !SameKey(p, fresh);
    QWFUZZ_CHECK(found, "the saved preset '" + fresh.name + "' is not there");
    QWFUZZ_CHECK(kept == others, std::to_string(kept) + " other presets after saving, " + std::to_string(others) +
                                     " before");
    // others falls short of before.size() just when the file already held the new key. With three
    // presets loaded and one namesake, others is 2 and replaced must be true.
    QWFUZZ_CHECK(replaced == (others != before.size()), "replaced says otherwise");
    bool deleted = false;
    // Success alone is not enough: the preset was seen in the file a moment ago, so deleted must
    // be set too.
    QWFUZZ_CHECK(store.Delete(fresh.module, fresh.title, fresh.name, deleted, error) && deleted, error);
}

// ---------------------------------------------------------------------------
// The preset dialog on the plug-in's own dialogs.

struct DialogOp {
    const qw::Operation* op;
    const qwfuzz::RecordLayout* layout;
    // Taken once at set-up; its field names and built-in presets are what FuzzDialog picks from to
    // get past the name lookups.
    qw::DialogDescription description;
};

struct Plugin {
    // Declared first and so destroyed last, after the documents and the descriptions.
    std::unique_ptr<qw::PluginModule> module;
    std::vector<std::unique_ptr<qw::Document>> docs;  // 16-bit stereo, 8-bit mono, 16-bit mono at 1 Hz
    std::vector<DialogOp> ops;
};

Plugin& GetPlugin() {
    // The static local runs this on the first dialog input only; later inputs share the module,
    // the documents and the descriptions.
    static Plugin p = [] {
        Plugin p;
        qwfuzz::PluginAndDocuments loaded = qwfuzz::LoadPluginAndDocuments({{44100, 2, 16}, {22050, 1, 8}, {1, 1, 16}});
        p.module = std::move(loaded.module);
        p.docs = std::move(loaded.docs);
        // The same file that FuzzDialog writes anew for each input, so the two paths have to
        // agree.
        qw::SetPresetStoreFile(qwfuzz::TempDir() / "presets.txt");
        for (const qwfuzz::RecordLayout& l : qwfuzz::Layouts()) {
            const qw::Operation* op = p.module->Find(l.op);
            if (!op) qwfuzz::Fail(std::string("the plug-in has no ") + l.op);
            // The dialog opens inside Run, so the mode is set beforehand and the outcome collected
            // afterwards, for one operation at a time.
            qw::SetDialogRequests({}, qw::DialogMode::Describe);
            p.module->Run(*op, *p.docs[0]);
            qw::DialogOutcome o = qw::TakeDialogOutcome();
            if (!o.description) qwfuzz::Fail(std::string("no description of ") + l.op + ": " + o.error);
            p.ops.push_back({op, &l, std::move(*o.description)});
        }
        return p;
    }();
    return p;
}

// A field's name as a person may write it: whole, in another case, or a
// beginning of it.
std::string SpellField(Input& in, const std::string& name) {
    std::string s = name;
    // The two low bits act independently. With both set, Delay first becomes dELAY and, cut to
    // three characters, dEL.
    const uint8_t how = in.Byte();
    if (how & 1)
        for (char& c : s) c = (char)((c >= 'a' && c <= 'z') ? c - 32 : (c >= 'A' && c <= 'Z') ? c + 32 : c);
    // The limit is one more than the length, so the cut can leave the whole name as well as
    // nothing.
    if (how & 2) s = s.substr(0, in.Below((uint32_t)s.size() + 1));
    return s;
}

// Runs one operation with a preset and field settings from the input, up to the point where its
// dialog would be accepted. The result must be a record within its ranges or a message, never both
// and never neither.
void FuzzDialog(Input& in) {
    Plugin& p = GetPlugin();
    const DialogOp& d = p.ops[in.Below((uint32_t)p.ops.size())];
    qw::Document& doc = *p.docs[in.Below((uint32_t)p.docs.size())];
    static const std::pair<char, char> kSeparators[] = {{'.', ','}, {',', '.'}, {',', ' '}};
    auto [dec, thou] = kSeparators[in.Byte() % std::size(kSeparators)];
    qw::SetNumberSeparators(dec, thou);

    // The user's presets for this dialog (and lines of any kind).
    const std::filesystem::path store = qwfuzz::TempDir() / "presets.txt";
    {
        // Truncating drops the presets of the previous input, and the end of the block closes the
        // file before the dialog reads it.
        std::ofstream out(store, std::ios::binary | std::ios::trunc);
        for (int n = in.Byte() % 4; n > 0; --n) {
            // A set bit puts this dialog's module and title in front, so that the preset can be
            // found for it; otherwise the line holds just what the input supplies.
            if (in.Bit()) out << d.description.module << '\t' << d.description.title << '\t';
            std::string name = in.Line();
            out << name << '\t' << in.Line() << '\n';
        }
    }

    std::string preset;
    const uint8_t presetHow = in.Byte() % 4;
    // The values 0 and 3 leave the preset empty, as does 1 when the dialog has no built-in
    // presets.
    if (presetHow == 1 && !d.description.builtIn.empty()) {
        preset = d.description.builtIn[in.Below((uint32_t)d.description.builtIn.size())].name;
    } else if (presetHow == 2) {
        preset = in.Line();
    }
    std::vector<std::string> sets;
    for (int n = in.Byte() % 6; n > 0; --n) {
        const uint8_t which = in.Byte();
        // Below 200 a real field is chosen and perhaps respelled; above, any line serves as the
        // name, which may be unknown, empty or contain an equals sign.
        std::string field = which < 200 && !d.description.fields.empty()
                                ? SpellField(in, d.description.fields[which % d.description.fields.size()].name)
                                : in.Line();
        sets.push_back(field + "=" + in.Line());
    }

    qw::DialogRequests req;
    std::string error;
    if (!qw::MakeDialogRequests(preset, sets, req, error)) {
        QWFUZZ_CHECK(!error.empty(), "MakeDialogRequests failed without a message");
        return;
    }
    // Comes before the loop, which indexes req.sets by the positions in sets.
    QWFUZZ_CHECK(req.sets.size() == sets.size(), "requests lost");
    // Joining the parts again shows that order and characters survive wherever the split falls,
    // and an empty field name must not have been accepted.
    for (size_t i = 0; i < sets.size(); ++i)
        QWFUZZ_CHECK(!req.sets[i].first.empty() && req.sets[i].first + "=" + req.sets[i].second == sets[i],
                     "--set " + sets[i] + " split otherwise");

    // Capture mode keeps the record that the dialog would hand to the operation. req is moved from
    // here and not used again.
    qw::SetDialogRequests(std::move(req), qw::DialogMode::Capture);
    const SHORT r = p.module->Run(*d.op, doc);
    qw::DialogOutcome o = qw::TakeDialogOutcome();
    if (qwfuzz::Verbose()) {
        std::string what = d.op->name + (preset.empty() ? "" : " --preset '" + preset + "'");
        for (const std::string& s : sets) what += " --set '" + s + "'";
        what += ": " + (o.error.empty() ? "record " + d.op->name : o.error);
        if (o.error.empty() && d.description.format.size())
            if (auto f = qw::PresetFormat::Parse(d.description.format, error)) what += " " + f->Write(o.record);
        qwfuzz::Tell(what);
    }
    // -1 is how an operation ends when its dialog gives it nothing to go on with. Any other result
    // means that it went on to work on a document that later inputs share.
    QWFUZZ_CHECK(r == -1, "a captured dialog ran " + d.op->name);
    QWFUZZ_CHECK(o.shown, d.op->name + " showed no dialog");
    // An empty record stands for a refused preset or setting, and then the message is required;
    // with a record present, the next check forbids one.
    if (o.record.empty()) {
        QWFUZZ_CHECK(!o.error.empty(), d.op->name + ": no record and no message");
        return;
    }
    QWFUZZ_CHECK(o.error.empty(), d.op->name + ": a record and the message " + o.error);
    // OutOfRange describes a field outside its limits and gives an empty text when there is none.
    const std::string bad = qwfuzz::OutOfRange(*d.layout, o.record.data(), o.record.size());
    QWFUZZ_CHECK(bad.empty(), bad);
    QWFUZZ_CHECK(doc.HostBytesIntact(), "the document record's host bytes changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Comes before anything is read, so that an input does not depend on the host state that the
    // last one left.
    qwfuzz::ResetHost();
    Input in(data, size);
    // The remainder picks the target: a first byte of 97 gives 1, the selections. The target then
    // reads on from the second byte.
    switch (in.Byte() % 6) {
        case 0: FuzzPosition(in); break;
        case 1: FuzzSelection(in); break;
        case 2: FuzzNumbers(in); break;
        case 3: FuzzFormat(in); break;
        case 4: FuzzStore(in); break;
        case 5: FuzzDialog(in); break;
    }
    return 0;
}
