/*
 * Reads markers, loops and sound lengths from WAV and AIFF files, and writes them back into
 * finished files. ReadContainer walks the chunks once and gathers what it finds. The two Append
 * functions build their chunks in memory and pass them to WriteAtEnd, which adds them to the file
 * and then renews the container size at byte 4. The two Fix functions instead overwrite length
 * fields in place. Throughout, a chunk is an 8-byte header and a body padded to even length, with
 * the pad byte left out of its size; WAV numbers are little-endian and AIFF numbers big-endian.
 */
#include "qwlkrn/chunks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "base/byteorder.h"
#include "qwlkrn/fileio.h"

namespace qw::chunks {

namespace {

constexpr uint64_t kMaxMetaChunk = 4u << 20;  // bigger marker chunks are not read

void PutId(std::vector<uint8_t>& v, const char* id) {
    for (int i = 0; i < 4; ++i) v.push_back((uint8_t)id[i]);
}

// A frame position in a file's 32-bit field: one that does not fit is kept
// as the field's largest value, never wrapped into the sound.
uint32_t Position32(int64_t frame) { return (uint32_t)std::clamp<int64_t>(frame, 0, 0xFFFFFFFF); }

bool IdIs(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

bool ReadChunk(int fd, uint64_t offset, uint64_t size, std::vector<uint8_t>& out) {
    // Checked before the resize, so a damaged size field cannot ask for gigabytes. ReadContainer
    // tests the same limit before it calls for markers, so there false means a failed read.
    if (size > kMaxMetaChunk) return false;
    out.resize((size_t)size);
    return size == 0 || PReadAll(fd, out.data(), (size_t)size, (off_t)offset);
}

void ParseCue(const std::vector<uint8_t>& d, std::vector<Marker>& markers) {
    if (d.size() < 4) return;
    uint32_t n = Le32(d.data());
    // The stored count is believed only as far as the data reach: a 52-byte chunk that claims 5
    // records yields 2, since 4 + 24 * 2 = 52. Labels stay empty here and are joined by id in
    // ReadContainer.
    for (uint32_t i = 0; i < n && 4 + 24 * (size_t)(i + 1) <= d.size(); ++i) {
        const uint8_t* p = d.data() + 4 + 24 * (size_t)i;
        markers.push_back(Marker{Le32(p), (int64_t)Le32(p + 20), {}});
    }
}

void ParseAdtl(const std::vector<uint8_t>& d, std::map<uint32_t, std::string>& labels) {
    if (d.size() < 4 || !IdIs(d.data(), "adtl")) return;
    for (size_t off = 4; off + 8 <= d.size();) {
        const uint8_t* p = d.data() + off;
        uint32_t size = Le32(p + 4);
        if (off + 8 + size > d.size()) break;
        if (IdIs(p, "labl") && size >= 4) {
            const char* text = reinterpret_cast<const char*>(p + 12);
            // The text ends at its zero byte or, if that is missing, at the end of the sub-chunk.
            // A second label for the same id replaces the first.
            labels[Le32(p + 8)] = std::string(text, strnlen(text, size - 4));
        }
        off += 8 + size + (size & 1);
    }
}

struct AiffMark {
    int16_t id;
    uint32_t position;
    std::string name;
};

void ParseMark(const std::vector<uint8_t>& d, std::vector<AiffMark>& marks) {
    if (d.size() < 2) return;
    uint16_t n = Be16(d.data());
    size_t off = 2;
    // 7 bytes are the least a mark takes: id 2, position 4 and the name's length byte.
    for (uint16_t i = 0; i < n && off + 7 <= d.size(); ++i) {
        AiffMark m;
        m.id = (int16_t)Be16(d.data() + off);
        m.position = Be32(d.data() + off + 2);
        size_t len = d[off + 6];
        if (off + 7 + len > d.size()) break;
        m.name.assign(reinterpret_cast<const char*>(d.data() + off + 7), len);
        // The length byte and the name together are padded to an even count: a 4-letter name takes
        // 5 bytes plus a pad, so the step is 12, while a 3-letter name steps 10.
        off += 7 + len + ((len + 1) & 1);
        marks.push_back(std::move(m));
    }
}

// Appends whole chunks, then stores the new container size. The size is written last, so an append
// that fails leaves the header with its old value. Bytes added to a 1001-byte file follow one pad
// byte; 36 of them make 1038 in all, and the size field gets 1030 because it leaves out the first
// 8 bytes.
bool WriteAtEnd(int fd, const std::vector<uint8_t>& bytes, bool bigEndianSize, std::string& error) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    off_t end = st.st_size;
    std::vector<uint8_t> out;
    if (end & 1) out.push_back(0);  // the pad byte of the chunk before
    out.insert(out.end(), bytes.begin(), bytes.end());
    if (!PWriteAll(fd, out.data(), out.size(), end)) {
        error = std::strerror(errno);
        return false;
    }
    uint64_t total = (uint64_t)end + out.size();
    if (total - 8 > 0xFFFFFFFFu) {
        error = "the file is too large for its container";
        return false;
    }
    std::vector<uint8_t> size;
    if (bigEndianSize) PutBe32(size, (uint32_t)(total - 8));
    else PutLe32(size, (uint32_t)(total - 8));
    if (!PWriteAll(fd, size.data(), 4, 4)) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// Ids as they are when they are unique and usable, else 1, 2, 3, ...
std::vector<uint32_t> UsableIds(const std::vector<Marker>& markers, uint32_t maxId) {
    std::set<uint32_t> seen;
    bool ok = true;
    // One zero, repeated or too large id renumbers the whole list, since labels and loops refer to
    // marks by id: 5, 5, 9 becomes 1, 2, 3. The result runs parallel to markers.
    for (const Marker& m : markers) ok = ok && m.id != 0 && m.id <= maxId && seen.insert(m.id).second;
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < markers.size(); ++i) ids.push_back(ok ? markers[i].id : (uint32_t)(i + 1));
    return ids;
}

}  // namespace

// Builds the 44 bytes that stand before the samples; the container size is therefore 36 plus the
// data. Stereo at 44100 gives 4 bytes a frame and 176400 bytes a second.
std::vector<uint8_t> WavHeader16(int channels, uint32_t rate, uint32_t dataBytes) {
    const uint16_t frameBytes = (uint16_t)(2 * channels);
    std::vector<uint8_t> h;
    PutId(h, "RIFF");
    PutLe32(h, 36 + dataBytes);
    PutId(h, "WAVE");
    PutId(h, "fmt ");
    PutLe32(h, 16);
    PutLe16(h, 1);  // PCM
    PutLe16(h, (uint16_t)channels);
    PutLe32(h, rate);
    PutLe32(h, rate * frameBytes);
    PutLe16(h, frameBytes);
    PutLe16(h, 16);
    PutId(h, "data");
    PutLe32(h, dataBytes);
    return h;
}

// A file that is too short or has other ids is no read failure: it comes back with kind as
// ContainerInfo sets it up. After a failed read the info may be partly filled, so readFailed has
// to be looked at first.
ContainerInfo ReadContainer(int fd) {
    ContainerInfo info;
    struct stat st;
    uint8_t h[12];
    auto failed = [&]() {
        info.readFailed = true;
        info.readErrno = errno;
        return info;
    };
    if (fstat(fd, &st) != 0) return failed();
    if (st.st_size < 12) return info;
    if (!PReadAll(fd, h, 12, 0)) return failed();
    const uint64_t fileSize = (uint64_t)st.st_size;
    bool wav = IdIs(h, "RIFF") && IdIs(h + 8, "WAVE");
    bool aiff = IdIs(h, "FORM") && (IdIs(h + 8, "AIFF") || IdIs(h + 8, "AIFC"));
    if (!wav && !aiff) return info;
    info.kind = wav ? Container::Wav : Container::Aiff;

    std::vector<Marker> cues;
    std::map<uint32_t, std::string> labels;
    std::vector<AiffMark> marks;
    std::vector<uint8_t> inst, data;
    for (uint64_t off = 12; off + 8 <= fileSize;) {
        uint8_t ch[8];
        if (!PReadAll(fd, ch, 8, (off_t)off)) return failed();
        const uint64_t size = wav ? Le32(ch + 4) : Be32(ch + 4);
        const uint64_t start = off + 8, avail = fileSize - start;
        if (IdIs(ch, wav ? "data" : "SSND")) {
            info.declaredBytes = size;
            // This counts to the end of the file, so chunks that follow the sound are included.
            info.availableBytes = avail;
            info.dataOffset = start;
            // 0 and 0xFFFFFFFF are what streaming writers leave.
            if (size > avail && size != 0 && size != 0xFFFFFFFFu) info.truncated = true;
        }
        // The sound chunk is recorded before this test, so a streamed or cut-off file still gives
        // its offset and lengths. The walk ends here because the next header would lie past the
        // end of the file.
        if (size > avail) break;
        // Chunks too large for what they would hold are passed over.
        const bool fits = size <= kMaxMetaChunk;
        const bool cue = fits && wav && IdIs(ch, "cue "), list = fits && wav && IdIs(ch, "LIST"),
                   mark = fits && aiff && IdIs(ch, "MARK");
        if ((cue || list || mark) && !ReadChunk(fd, start, size, data)) return failed();
        if (cue) ParseCue(data, cues);
        if (list) ParseAdtl(data, labels);
        if (mark) ParseMark(data, marks);
        // Reads just the 20 bytes used below, whatever size the chunk declares, so the limit for
        // marker chunks plays no part.
        if (aiff && IdIs(ch, "INST") && size >= 20 && !ReadChunk(fd, start, 20, inst)) return failed();
        off = start + size + (size & 1);
    }

    if (wav) {
        // Joined after the walk because the label list may stand before or after the cue chunk.
        for (Marker& m : cues) {
            auto it = labels.find(m.id);
            if (it != labels.end()) m.label = it->second;
        }
        info.markers = std::move(cues);
        return info;
    }
    std::set<int16_t> loopMarks;
    if (inst.size() >= 20) {
        for (int k = 0; k < 2; ++k) {
            // The two loops lie at bytes 8 and 14 of INST, each a mode, a begin mark id and an end
            // mark id.
            const uint8_t* p = inst.data() + 8 + 6 * k;
            const int16_t mode = (int16_t)Be16(p);
            const int16_t b = (int16_t)Be16(p + 2), e = (int16_t)Be16(p + 4);
            auto find = [&](int16_t id) {
                return std::find_if(marks.begin(), marks.end(), [&](const AiffMark& m) { return m.id == id; });
            };
            auto mb = find(b), me = find(e);
            // A loop is taken only with mode 1 or 2, both marks present and the end after the
            // beginning. The marks of a refused loop stay ordinary markers.
            if ((mode != 1 && mode != 2) || mb == marks.end() || me == marks.end() ||
                me->position <= mb->position)
                continue;
            info.loops.push_back(
                Loop{mode == 1 ? kLoopForward : kLoopAlternating, (int64_t)mb->position, (int64_t)me->position, 0});
            // Marks that bound a loop are kept out of the marker list; AppendAiffMarkers makes new
            // ones for each loop, and they would otherwise double on every save.
            loopMarks.insert(b);
            loopMarks.insert(e);
        }
    }
    for (const AiffMark& m : marks)
        if (!loopMarks.count(m.id)) info.markers.push_back(Marker{(uint32_t)m.id, (int64_t)m.position, m.name});
    return info;
}

// An empty list leaves the file untouched. Cue points and their labels share the ids from
// UsableIds, which is how a reader pairs them again.
bool AppendWavMarkers(int fd, const std::vector<Marker>& markers, std::string& error) {
    if (markers.empty()) return true;
    const std::vector<uint32_t> ids = UsableIds(markers, 0xFFFFFFFFu);
    std::vector<uint8_t> out;
    PutId(out, "cue ");
    PutLe32(out, (uint32_t)(4 + 24 * markers.size()));
    PutLe32(out, (uint32_t)markers.size());
    for (size_t i = 0; i < markers.size(); ++i) {
        const uint32_t pos = Position32(markers[i].position);
        PutLe32(out, ids[i]);
        PutLe32(out, pos);  // play order position: the sample position
        PutId(out, "data");
        PutLe32(out, 0);
        PutLe32(out, 0);
        // ParseCue takes the position from this last field.
        PutLe32(out, pos);
    }
    std::vector<uint8_t> adtl;
    PutId(adtl, "adtl");
    for (size_t i = 0; i < markers.size(); ++i) {
        const std::string& text = markers[i].label;
        if (text.empty()) continue;
        // The size covers the id, the text and its zero byte, but not the pad: "Intro" gives 10
        // and no pad, "Hook" gives 9 and one pad byte.
        const uint32_t size = (uint32_t)(4 + text.size() + 1);
        PutId(adtl, "labl");
        PutLe32(adtl, size);
        PutLe32(adtl, ids[i]);
        adtl.insert(adtl.end(), text.begin(), text.end());
        adtl.push_back(0);
        if (size & 1) adtl.push_back(0);
    }
    // 4 bytes are just the list type, which means no marker had a label, and the list is left out.
    if (adtl.size() > 4) {
        PutId(out, "LIST");
        PutLe32(out, (uint32_t)adtl.size());
        out.insert(out.end(), adtl.begin(), adtl.end());
    }
    return WriteAtEnd(fd, out, false, error);
}

bool AiffHolds(const std::vector<Marker>& markers, const std::vector<Loop>& loops, std::string& error) {
    // Counts loops by the same rule as AppendAiffMarkers, and the two must stay in step. With 3
    // markers and 3 usable loops, two loops are kept and 3 + 2 * 2 = 7 marks are needed.
    size_t kept = 0;
    for (const Loop& l : loops)
        if (kept < 2 && (l.mode == kLoopForward || l.mode == kLoopAlternating) && l.end > l.start) ++kept;
    const size_t marks = markers.size() + 2 * kept;
    if (marks <= kMaxAiffMarks) return true;
    error = "an AIFF file holds at most " + std::to_string(kMaxAiffMarks) + " markers (a loop takes two), and " +
            std::to_string(markers.size()) + " cue point(s)" +
            (kept ? " and " + std::to_string(kept) + " loop(s)" : std::string()) + " would need " +
            std::to_string(marks);
    return false;
}

// Writes MARK and, if a loop is kept, INST. What the format cannot hold is reported in notes and
// the call goes on; too many marks is an error, found before anything is written.
bool AppendAiffMarkers(int fd, const std::vector<Marker>& markers, const std::vector<Loop>& loops,
                       std::string& error, std::vector<std::string>& notes) {
    std::vector<Loop> kept;
    size_t dropped = 0;
    bool countsLost = false;
    for (const Loop& l : loops) {
        // The first two usable loops win, in the order given.
        if (kept.size() == 2 || (l.mode != kLoopForward && l.mode != kLoopAlternating) || l.end <= l.start) {
            ++dropped;
            continue;
        }
        countsLost = countsLost || l.count != 0;
        kept.push_back(l);
    }
    if (dropped) notes.push_back(std::to_string(dropped) + " loop(s) not written: AIFF files hold at most two loops, "
                                 "forward or forward-backward");
    if (countsLost) notes.push_back("AIFF files do not keep loop counts");
    if (markers.empty() && kept.empty()) return true;
    if (!AiffHolds(markers, loops, error)) return false;

    // The ceiling leaves room for the loop marks numbered after the highest id: with two loops a
    // kept id is at most 32763, so the four new ones end at 32767 and still fit 16 signed bits.
    std::vector<uint32_t> ids = UsableIds(markers, static_cast<uint32_t>(32767 - 2 * kept.size()));
    std::vector<AiffMark> marks;
    // The name's length is stored in one byte, hence the cut at 255.
    for (size_t i = 0; i < markers.size(); ++i)
        marks.push_back(AiffMark{(int16_t)ids[i], Position32(markers[i].position), markers[i].label.substr(0, 255)});
    int16_t next = 0;
    // Starting from the highest id keeps loop marks from clashing with markers: ids 3 and 7 give
    // the first loop 8 and 9.
    for (uint32_t id : ids) next = std::max<int16_t>(next, (int16_t)id);
    std::vector<std::pair<int16_t, int16_t>> loopIds;
    for (const Loop& l : kept) {
        int16_t b = ++next, e = ++next;
        marks.push_back(AiffMark{b, Position32(l.start), {}});
        marks.push_back(AiffMark{e, Position32(l.end), {}});
        loopIds.push_back({b, e});
    }

    std::vector<uint8_t> mark;
    PutBe16(mark, (uint16_t)marks.size());
    for (const AiffMark& m : marks) {
        PutBe16(mark, (uint16_t)m.id);
        PutBe32(mark, m.position);
        mark.push_back((uint8_t)m.name.size());
        mark.insert(mark.end(), m.name.begin(), m.name.end());
        // The same padding that ParseMark steps over. Unlike a chunk's own pad, it counts in the
        // MARK size, and it keeps that size even.
        if ((m.name.size() + 1) & 1) mark.push_back(0);
    }
    std::vector<uint8_t> out;
    PutId(out, "MARK");
    PutBe32(out, (uint32_t)mark.size());
    out.insert(out.end(), mark.begin(), mark.end());
    if (!kept.empty()) {
        PutId(out, "INST");
        PutBe32(out, 20);
        const uint8_t head[8] = {60, 0, 0, 127, 1, 127, 0, 0};  // notes, velocities, gain 0
        out.insert(out.end(), head, head + 8);
        // INST has room for exactly two loops, so an absent one is written as zeros; ReadContainer
        // passes over mode 0.
        for (size_t k = 0; k < 2; ++k) {
            if (k < kept.size()) {
                PutBe16(out, kept[k].mode == kLoopForward ? 1 : 2);
                PutBe16(out, (uint16_t)loopIds[k].first);
                PutBe16(out, (uint16_t)loopIds[k].second);
            } else {
                PutBe16(out, 0);
                PutBe16(out, 0);
                PutBe16(out, 0);
            }
        }
    }
    return WriteAtEnd(fd, out, true, error);
}

// Sets the frame count in COMM and shortens the SSND size where it claims more than the frames
// need. The file's length and the container size are left as they are.
bool FixAiffFrameCount(int fd, uint32_t frames, uint32_t bytesPerFrame, std::string& error) {
    struct stat st;
    uint8_t h[12];
    if (fstat(fd, &st) != 0 || !PReadAll(fd, h, 12, 0) || !IdIs(h, "FORM")) {
        error = "the AIFF header could not be read";
        return false;
    }
    const uint64_t fileSize = (uint64_t)st.st_size;
    // A transfer that fails leaves a header that does not describe the
    // file: the save must fail, not go on.
    auto failed = [&]() {
        error = std::string("the AIFF header could not be completed: ") + std::strerror(errno);
        return false;
    };
    for (uint64_t off = 12; off + 8 <= fileSize;) {
        uint8_t ch[8];
        if (!PReadAll(fd, ch, 8, (off_t)off)) return failed();
        const uint64_t size = Be32(ch + 4);
        std::vector<uint8_t> v;
        if (IdIs(ch, "COMM") && size >= 6) {
            PutBe32(v, frames);
            // The count follows the 2-byte channel count in the body, 10 bytes from the start of
            // the chunk.
            if (!PWriteAll(fd, v.data(), 4, (off_t)(off + 10))) return failed();
        } else if (IdIs(ch, "SSND") && size >= 8) {
            uint8_t offs[4];
            if (!PReadAll(fd, offs, 4, (off_t)(off + 8))) return failed();
            const uint64_t want = 8 + (uint64_t)Be32(offs) + (uint64_t)frames * bytesPerFrame;
            // The size is lowered but never raised. For 5 frames of 3 bytes with offset 0, want is
            // 23, so a stored 24 that counted the pad byte becomes 23.
            if (want < size) {
                PutBe32(v, (uint32_t)want);
                if (!PWriteAll(fd, v.data(), 4, (off_t)(off + 4))) return failed();
            }
        }
        // Steps by the size as it was read, not the shortened one; for 24 and 23 both lead to the
        // same next chunk.
        off += 8 + size + (size & 1);
    }
    return true;
}

}  // namespace qw::chunks

namespace qw::chunks {

namespace {

void SetLe32(uint8_t* p, uint32_t x) {
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(x >> (8 * i));
}
void SetBe32(uint8_t* p, uint32_t x) {
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(x >> (24 - 8 * i));
}

bool PatchBytes(int fd, off_t at, bool be, uint32_t value) {
    uint8_t b[4];
    if (be) SetBe32(b, value);
    else SetLe32(b, value);
    return PWriteAll(fd, b, 4, at);
}

}  // namespace

// Replaces the unknown or overlong sound length of a streamed or cut-off file with what is really
// there. fixed turns true only at the end, so after a failure partway it is false although some
// fields may already be changed.
StreamLength FixStreamLength(int fd) {
    StreamLength r;
    ContainerInfo c = ReadContainer(fd);
    if (c.readFailed || c.kind == Container::Other || c.dataOffset == 0) return r;
    r.declaredBytes = c.declaredBytes;
    r.availableBytes = c.availableBytes;
    // A length that is not zero and fits in the file is believed and left alone.
    if (c.declaredBytes != 0 && c.declaredBytes <= c.availableBytes) return r;
    if (c.availableBytes == 0) return r;
    const bool wav = c.kind == Container::Wav;
    struct stat st;
    if (fstat(fd, &st) != 0) return r;
    const uint64_t fileSize = (uint64_t)st.st_size;
    // Both values are capped below 0xFFFFFFFF, which ReadContainer takes for an unknown length. A
    // WAV file with a 44-byte header and 1000 bytes of samples gets 1000 at byte 40 and 1036 at
    // byte 4.
    const uint32_t data = (uint32_t)std::min<uint64_t>(c.availableBytes, 0xFFFFFFF0u);
    const uint32_t whole = (uint32_t)std::min<uint64_t>(fileSize - 8, 0xFFFFFFF0u);
    if (!PatchBytes(fd, (off_t)(c.dataOffset - 4), !wav, data) || !PatchBytes(fd, 4, !wav, whole)) return r;
    if (!wav) {
        // AIFF gives its length in frames too (COMM): the frames that the
        // sample data holds after SSND's offset and block size.
        for (uint64_t off = 12; off + 8 <= fileSize;) {
            uint8_t ch[8];
            if (!PReadAll(fd, ch, 8, (off_t)off)) return r;
            const uint64_t size = Be32(ch + 4);
            if (IdIs(ch, "COMM") && size >= 8) {
                uint8_t comm[8];
                if (!PReadAll(fd, comm, 8, (off_t)(off + 8))) return r;
                // Sample bits are rounded up to whole bytes: 2 channels of 12 bits make 2 * 2 = 4
                // bytes a frame. With data at 4008, 4000 bytes remain after the first 8, which
                // gives 1000 frames.
                const uint32_t frameBytes = Be16(comm) * ((Be16(comm + 6) + 7u) / 8u);
                const uint64_t samples = data > 8 ? data - 8 : 0;
                // Zero channels or zero bits would divide by zero, so such a file is reported as
                // not fixed.
                if (frameBytes == 0 || !PatchBytes(fd, (off_t)(off + 10), true, (uint32_t)(samples / frameBytes)))
                    return r;
                break;
            }
            if (IdIs(ch, "SSND")) break;
            off += 8 + size + (size & 1);
        }
    }
    r.fixed = true;
    return r;
}

}  // namespace qw::chunks
