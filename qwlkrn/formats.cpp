/*
 * Asks the installed libsndfile which containers it can write, keeps the answer as one table, and
 * settles output names against it. The table is built on first use and never changed afterwards,
 * so the pointers that ChooseOutputFormat returns into it stay valid. A name comes from the
 * requested type or else from the path's extension, and is compared in lower case without its dot.
 * The test for readable names has its own, wider list, which includes containers that cannot be
 * written.
 */
#include "qwlkrn/formats.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "qwlkrn/messages.h"

namespace fs = std::filesystem;

namespace qw {

namespace {

// An empty string means that libsndfile does not know the format. The null handle is right here:
// the command asks the library, not an open sound.
std::string InfoName(int command, int format) {
    SF_FORMAT_INFO fi{};
    fi.format = format;
    if (sf_command(nullptr, command, &fi, sizeof fi) == 0 && fi.name) return fi.name;
    return {};
}

// Whether libsndfile writes this container with this encoding (a stereo
// 44.1 kHz sound, or mono for the containers that hold only that).
bool Writes(int major, int subtype) {
    for (int channels : {2, 1}) {
        SF_INFO info{};
        // Opus codes at 8, 12, 16, 24 or 48 kHz but not at 44.1, so it is asked about at a rate it
        // has.
        info.samplerate = major == SF_FORMAT_OGG && subtype == SF_FORMAT_OPUS ? 48000 : 44100;
        info.channels = channels;
        info.format = major | subtype;
        if (sf_format_check(&info)) return true;
    }
    return false;
}

struct Known {
    const char* extension;
    std::vector<std::string> aliases;
    int major, subtype;
    bool lossy;
};

std::vector<OutputFormat> Build() {
    // The common names first; they win over libsndfile's own extension
    // ("wav" is also NIST's and WAVEX's there, "oga" its name for Ogg).
    const Known known[] = {
        {"wav", {"wave"}, SF_FORMAT_WAV, 0, false},
        {"aiff", {"aif", "aifc"}, SF_FORMAT_AIFF, 0, false},
        {"flac", {}, SF_FORMAT_FLAC, 0, false},
        {"ogg", {"oga"}, SF_FORMAT_OGG, SF_FORMAT_VORBIS, true},
        {"opus", {}, SF_FORMAT_OGG, SF_FORMAT_OPUS, true},
        {"mp3", {}, SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, true},
        {"caf", {}, SF_FORMAT_CAF, 0, false},
        {"au", {"snd"}, SF_FORMAT_AU, 0, false},
        {"w64", {}, SF_FORMAT_W64, 0, false},
        {"rf64", {}, SF_FORMAT_RF64, 0, false},
        {"raw", {"pcm"}, SF_FORMAT_RAW, 0, false},
    };
    std::vector<OutputFormat> out;
    // Looks at aliases too, so "aif" counts as taken as soon as aiff is in the table.
    auto taken = [&](const std::string& ext) {
        for (const OutputFormat& f : out)
            if (f.extension == ext || std::find(f.aliases.begin(), f.aliases.end(), ext) != f.aliases.end())
                return true;
        return false;
    };
    for (const Known& k : known) {
        // A subtype of 0 names no encoding that could be checked, so 16-bit PCM stands in for the
        // question while the entry itself keeps the 0. A container or codec that this libsndfile
        // was built without drops out here and is then missing from the messages as well.
        if (!Writes(k.major, k.subtype ? k.subtype : SF_FORMAT_PCM_16)) continue;
        OutputFormat f{k.extension, k.aliases, k.major, k.subtype, k.lossy, InfoName(SFC_GET_FORMAT_INFO, k.major)};
        if (k.subtype) f.description += ", " + InfoName(SFC_GET_FORMAT_INFO, k.subtype);
        out.push_back(std::move(f));
    }
    // Then every other container that libsndfile writes with 16-bit PCM.
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        // The format field works both ways: it goes in as an index from 0 to count - 1 and comes
        // back as the container's code.
        SF_FORMAT_INFO fi{};
        fi.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &fi, sizeof fi) != 0 || !fi.extension) continue;
        const std::string ext = Lower(fi.extension);
        if (taken(ext) || !Writes(fi.format, SF_FORMAT_PCM_16)) continue;
        // The same container can turn up under an extension that is still free; it is not listed
        // twice. Only entries with subtype 0 count, so Ogg with Vorbis or Opus does not stand for
        // Ogg with PCM.
        bool majorTaken = false;
        for (const OutputFormat& f : out) majorTaken = majorTaken || (f.major == fi.format && f.subtype == 0);
        if (majorTaken) continue;
        out.push_back(OutputFormat{ext, {}, fi.format, 0, false, fi.name ? fi.name : ext});
    }
    return out;
}

}  // namespace

const std::vector<OutputFormat>& WritableFormats() {
    static const std::vector<OutputFormat> formats = Build();
    return formats;
}

std::string WritableFormatList() {
    std::string text;
    for (const OutputFormat& f : WritableFormats()) {
        text += (text.empty() ? "" : ", ") + f.extension;
        if (!f.aliases.empty()) {
            text += " (";
            for (size_t i = 0; i < f.aliases.size(); ++i) text += (i ? ", " : "") + f.aliases[i];
            text += ")";
        }
    }
    return text;
}

bool IsReadableAudioName(const fs::path& path) {
    // Made on the first call and kept. Duplicates such as "wav" do no harm, as the list is only
    // searched.
    static const std::vector<std::string> extensions = [] {
        // libsndfile's own names of its containers, and the other names
        // that files of them go by.
        std::vector<std::string> list = {"wave", "aif", "aifc", "oga", "opus", "mp3", "snd", "pcm"};
        int count = 0;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
        for (int i = 0; i < count; ++i) {
            SF_FORMAT_INFO fi{};
            fi.format = i;
            if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &fi, sizeof fi) == 0 && fi.extension)
                list.push_back(Lower(fi.extension));
        }
        for (const OutputFormat& f : WritableFormats()) {
            list.push_back(f.extension);
            list.insert(list.end(), f.aliases.begin(), f.aliases.end());
        }
        return list;
    }();
    std::string ext = Lower(path.extension().string());
    // Neither "take" nor "take." has a usable extension: the first gives an empty string, the
    // second a lone dot.
    if (ext.size() < 2) return false;
    ext.erase(0, 1);
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

const OutputFormat* ChooseOutputFormat(const fs::path& path, const std::string& type, std::string& error) {
    std::string name = Lower(type);
    if (!name.empty() && name[0] == '.') name.erase(0, 1);
    const bool byType = !type.empty();
    if (!byType) {
        name = Lower(path.extension().string());
        if (!name.empty()) name.erase(0, 1);
    }
    // Reached by "take" and "take." alike when no type was given.
    if (name.empty()) {
        struct stat st;
        // A path that does not exist fails stat and so counts as a file, which needs an extension.
        const bool stream = IsStandardStream(path) ||
                            (stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)));
        // The front entry is WAV, the first in the table of common names, as long as libsndfile
        // writes it.
        if (stream && !WritableFormats().empty()) return &WritableFormats().front();
        error = "cannot tell which format to write " + EscapeControls(path.string()) +
                ": it has no extension; add one or name the format with --type (" + WritableFormatList() + ")";
        return nullptr;
    }
    for (const OutputFormat& f : WritableFormats())
        if (f.extension == name || std::find(f.aliases.begin(), f.aliases.end(), name) != f.aliases.end()) return &f;
    error = (byType ? "--type " + EscapeControls(type) + " is not a format that can be written"
                    : "cannot write " + EscapeControls(path.string()) + ": ." + EscapeControls(name) +
                          " is not an extension of a format that can be written") +
            " (the formats: " + WritableFormatList() + ")";
    return nullptr;
}

}  // namespace qw
