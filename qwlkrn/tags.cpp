/*
 * Carries text tags between libsndfile and lists of Tag, and finds out what a format can hold
 * mostly by trying it. A trial writes a file into memory through virtual I/O; for tags, the file
 * is then read back to see which survived. The answers are remembered for the life of the process,
 * so each format, or format with channels and rate, is tried once. WriteTags uses them to name the
 * tags that a file will lose.
 */
#include "qwlkrn/tags.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace qw {

namespace {

struct Named {
    int id;
    const char* name;
};

// The order here is the order in which ReadTags lists tags. Each id is also a bit position in
// KeptTags' unsigned result, so it must stay below 32.
constexpr Named kTags[] = {
    {SF_STR_TITLE, "title"},     {SF_STR_ARTIST, "artist"},   {SF_STR_ALBUM, "album"},
    {SF_STR_DATE, "date"},       {SF_STR_TRACKNUMBER, "track"}, {SF_STR_GENRE, "genre"},
    {SF_STR_COMMENT, "comment"}, {SF_STR_COPYRIGHT, "copyright"}, {SF_STR_LICENSE, "license"},
};

// A file held in memory, for libsndfile's virtual I/O.
struct Memory {
    std::vector<char> bytes;
    sf_count_t pos = 0;

    static sf_count_t Length(void* u) { return (sf_count_t)static_cast<Memory*>(u)->bytes.size(); }
    static sf_count_t Seek(sf_count_t offset, int whence, void* u) {
        Memory& m = *static_cast<Memory*>(u);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.pos : (sf_count_t)m.bytes.size();
        m.pos = std::max<sf_count_t>(0, base + offset);
        return m.pos;
    }
    static sf_count_t Read(void* out, sf_count_t n, void* u) {
        Memory& m = *static_cast<Memory*>(u);
        // At position 90 of 100 bytes a read of 20 gives 10. Seek allows positions past the end,
        // where the difference is negative and the read gives 0.
        const sf_count_t have = std::max<sf_count_t>(0, std::min<sf_count_t>(n, (sf_count_t)m.bytes.size() - m.pos));
        if (have > 0) std::memcpy(out, m.bytes.data() + m.pos, (size_t)have);
        m.pos += have;
        return have;
    }
    static sf_count_t Write(const void* in, sf_count_t n, void* u) {
        Memory& m = *static_cast<Memory*>(u);
        // Grows the file but never shrinks it: a header rewritten at the start must leave the
        // samples after it in place.
        if ((size_t)(m.pos + n) > m.bytes.size()) m.bytes.resize((size_t)(m.pos + n));
        std::memcpy(m.bytes.data() + m.pos, in, (size_t)n);
        m.pos += n;
        return n;
    }
    static sf_count_t Tell(void* u) { return static_cast<Memory*>(u)->pos; }
};

SF_VIRTUAL_IO MemoryIo() { return SF_VIRTUAL_IO{Memory::Length, Memory::Seek, Memory::Read, Memory::Write, Memory::Tell}; }

// Guards the remembered answers of both KeptTags and FormatHoldsRate. It is held during a trial
// too, so a second thread waits for the answer instead of repeating the work.
std::mutex probeLock;

// The tags that a format keeps, as bits by id.
unsigned KeptTags(int sfFormat) {
    static std::map<int, unsigned> known;
    std::lock_guard<std::mutex> lock(probeLock);
    if (auto it = known.find(sfFormat); it != known.end()) return it->second;
    unsigned kept = 0;
    Memory m;
    SF_VIRTUAL_IO io = MemoryIo();
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = sfFormat;
    if (SNDFILE* out = sf_open_virtual(&io, SFM_WRITE, &info, &m)) {
        // Set before any samples are written, as some formats can only store strings ahead of the
        // audio. Refusals are ignored here, because only what reads back counts.
        for (const Named& t : kTags) sf_set_string(out, t.id, t.name);
        std::vector<double> silence(4800, 0.0);
        sf_writef_double(out, silence.data(), (sf_count_t)silence.size());
        sf_close(out);
        // The reader shares the writer's Memory, whose position is wherever the writer left it.
        m.pos = 0;
        SF_INFO back{};
        if (SNDFILE* in = sf_open_virtual(&io, SFM_READ, &back, &m)) {
            for (const Named& t : kTags) {
                const char* v = sf_get_string(in, t.id);
                // Only an unchanged value counts as kept. If either open fails, no bit is set and
                // the format is taken to keep no tags.
                if (v && std::strcmp(v, t.name) == 0) kept |= 1u << t.id;
            }
            sf_close(in);
        }
    }
    known[sfFormat] = kept;
    return kept;
}

}  // namespace

const char* TagName(int id) {
    for (const Named& t : kTags)
        if (t.id == id) return t.name;
    return "tag";
}

std::vector<Tag> ReadTags(SNDFILE* sf) {
    std::vector<Tag> tags;
    for (const Named& t : kTags)
        if (const char* v = sf_get_string(sf, t.id); v && *v) tags.push_back(Tag{t.id, v});
    return tags;
}

bool FormatKeepsTag(int sfFormat, int id) { return (KeptTags(sfFormat) >> id) & 1u; }

void WriteTags(SNDFILE* sf, int sfFormat, const std::vector<Tag>& tags, std::string& dropped) {
    for (const Tag& t : tags) {
        // A tag can still be refused after the trial found its kind kept, so both have to succeed.
        // Names are added to what dropped already holds, as in "title, date".
        if (FormatKeepsTag(sfFormat, t.id) && sf_set_string(sf, t.id, t.value.c_str()) == 0) continue;
        dropped += (dropped.empty() ? "" : ", ") + std::string(TagName(t.id));
    }
}

bool FormatHoldsRate(int sfFormat, int channels, int rate) {
    static std::map<std::tuple<int, int, int>, bool> known;
    std::lock_guard<std::mutex> lock(probeLock);
    const auto key = std::make_tuple(sfFormat, channels, rate);
    if (auto it = known.find(key); it != known.end()) return it->second;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = sfFormat;
    bool holds = sf_format_check(&info) != 0;
    if (holds && (sfFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        // The MPEG rates, not asked: libsndfile's MP3 writer keeps its
        // encoder when it refuses a rate.
        holds = false;
        // So 44100 is held and 96000 is not, whatever the format check said.
        for (int r : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) holds = holds || r == rate;
    } else if (holds) {
        Memory m;
        SF_VIRTUAL_IO io = MemoryIo();
        SNDFILE* out = sf_open_virtual(&io, SFM_WRITE, &info, &m);
        holds = out != nullptr;
        if (out) sf_close(out);
    }
    // A refusal is remembered like a success, so it is not tried again.
    known[key] = holds;
    return holds;
}

}  // namespace qw
