/*
 * Turns working values into output sample bytes and back, one fixed-size chunk at a time, so that
 * the buffers stay small however long the data is. EncodingOf reduces a libsndfile format to the
 * encoding that the other functions take: Convert writes output bytes from working values, while
 * Decode and ConvertIn go the other way. Header lets libsndfile write an empty file into Memory
 * and then patches the size fields for the real frame count. An encoding that a function does not
 * handle is refused before anything is written to a descriptor.
 */
#include "qwlkrn/pcmfinish.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "qwlkrn/fileio.h"
#include "qwlkrn/pcm.h"
#include "qwlkrn/writebehind.h"

namespace qw::pcmfinish {

namespace {

// Values converted at a time: 512 KiB of working data.
constexpr uint64_t kChunkValues = 1 << 18;

// libsndfile writing into memory, for the header of an empty file.
struct Memory {
    std::vector<uint8_t> bytes;
    sf_count_t at = 0;
};

sf_count_t MemLength(void* user) { return (sf_count_t) static_cast<Memory*>(user)->bytes.size(); }

// The position may lie past the end, where MemRead finds nothing and MemWrite fills the gap; only
// one below zero is refused, and the old position then stays.
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
    Memory& m = *static_cast<Memory*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.at : (sf_count_t)m.bytes.size();
    if (base + offset < 0) return -1;
    m.at = base + offset;
    return m.at;
}

sf_count_t MemRead(void* out, sf_count_t count, void* user) {
    Memory& m = *static_cast<Memory*>(user);
    const sf_count_t size = (sf_count_t)m.bytes.size();
    // Past the end, size - at is negative; the lower bound of 0 makes that an empty read instead
    // of a negative count.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - m.at));
    if (n > 0) std::memcpy(out, m.bytes.data() + m.at, (size_t)n);
    m.at += n;
    return n;
}

sf_count_t MemWrite(const void* in, sf_count_t count, void* user) {
    Memory& m = *static_cast<Memory*>(user);
    // Grows only when the write reaches past the end, with zeros in any gap left by a seek; a
    // write further back replaces bytes and keeps the size.
    if ((sf_count_t)m.bytes.size() < m.at + count) m.bytes.resize((size_t)(m.at + count));
    std::memcpy(m.bytes.data() + m.at, in, (size_t)count);
    m.at += count;
    return count;
}

sf_count_t MemTell(void* user) { return static_cast<Memory*>(user)->at; }

bool IdAt(const std::vector<uint8_t>& h, size_t at, const char* id) { return std::memcmp(h.data() + at, id, 4) == 0; }

void SetLe32(std::vector<uint8_t>& h, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}

void SetBe32(std::vector<uint8_t>& h, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + (size_t)i] = (uint8_t)(v >> (8 * (3 - i)));
}

// One chunk's values into bytes.
void ConvertChunk(const int16_t* in, int16_t* out, size_t n, Encoding e) {
    // The 8-bit cases fill only the first n bytes of out, packed, which is what Convert's write of
    // n * width bytes expects.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
    switch (e) {
        case Encoding::U8: pcm::ToU8(in, bytes, n); break;
        case Encoding::S8: pcm::ToS8(in, bytes, n); break;
        case Encoding::BigEndian16: pcm::SwapBytes16(in, out, n); break;
        case Encoding::Little16:
        case Encoding::None: break;
    }
}

}  // namespace

Encoding EncodingOf(int sfFormat) {
    const int major = sfFormat & SF_FORMAT_TYPEMASK, sub = sfFormat & SF_FORMAT_SUBMASK;
    const int endian = sfFormat & SF_FORMAT_ENDMASK;
    // An explicit byte order is refused, except big-endian for AIFF, which is that container's
    // own. Little16 is never the answer: a 16-bit WAV gives None here, so a caller that wants
    // Little16 has to name it itself.
    if (endian != SF_ENDIAN_FILE && !(major == SF_FORMAT_AIFF && endian == SF_ENDIAN_BIG)) return Encoding::None;
    if (major == SF_FORMAT_WAV && sub == SF_FORMAT_PCM_U8) return Encoding::U8;
    if (major == SF_FORMAT_AIFF && sub == SF_FORMAT_PCM_S8) return Encoding::S8;
    if (major == SF_FORMAT_AIFF && sub == SF_FORMAT_PCM_16) return Encoding::BigEndian16;
    return Encoding::None;
}

uint64_t ConvertedBytes(uint64_t values, Encoding encoding) {
    const uint64_t bytes = values * BytesPerValue(encoding);
    // Three 8-bit values take 3 + 1 = 4 bytes; two-byte values are even already.
    return bytes + (bytes & 1);
}

std::vector<uint8_t> Header(int sfFormat, int channels, uint32_t rate, int64_t frames) {
    const Encoding e = EncodingOf(sfFormat);
    if (e == Encoding::None || frames < 0) return {};
    SF_INFO info{};
    info.samplerate = (int)rate;
    info.channels = channels;
    info.format = sfFormat;
    SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
    Memory mem;
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &mem);
    if (!f || sf_close(f) != 0) return {};
    // Taken only after sf_close, which may still write to the header through io.
    std::vector<uint8_t> h = std::move(mem.bytes);
    const uint64_t data = (uint64_t)frames * (uint64_t)channels * BytesPerValue(e);
    const uint64_t padded = data + (data & 1);
    if ((sfFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) {
        // The exact size is tested first, so that the ids and fields at fixed offsets lie inside
        // h. The limit keeps the 32-bit sizes from wrapping.
        if (h.size() != 44 || !IdAt(h, 0, "RIFF") || !IdAt(h, 36, "data") || padded > 0xFFFFFFFFu - 36) return {};
        // This size counts all that follows its own 8 bytes, pad included, while the data size
        // leaves the pad out: 3 mono 8-bit frames give 36 + 4 = 40 here and 3 below.
        SetLe32(h, 4, (uint32_t)(36 + padded));
        SetLe32(h, 40, (uint32_t)data);
        return h;
    }
    if (h.size() != 54 || !IdAt(h, 0, "FORM") || !IdAt(h, 12, "COMM") || !IdAt(h, 38, "SSND") ||
        padded > 0xFFFFFFFFu - 54)
        return {};
    // 46 is the 54-byte header less FORM and its size field; the 8 added for SSND are its offset
    // and block size fields, which stand before the samples.
    SetBe32(h, 4, (uint32_t)(46 + padded));
    SetBe32(h, 22, (uint32_t)frames);
    SetBe32(h, 42, (uint32_t)(8 + data));
    return h;
}

bool Convert(int src, off_t srcOffset, int dst, off_t dstOffset, uint64_t values, Encoding encoding,
             WriteBehind* behind) {
    if (encoding == Encoding::None || encoding == Encoding::Little16) {
        errno = EINVAL;
        return false;
    }
    const uint64_t width = BytesPerValue(encoding);
    // One file has to come as one descriptor, since overlap is only considered when the numbers
    // are equal. For 8-bit output a distance of one chunk (262144 bytes) is the most that works:
    // the first write then ends at srcOffset + 524288, exactly where the second read starts.
    const bool sameFile = src == dst;
    // The first chunk is read whole before it is written: an 8-bit output
    // may start up to a chunk after the values and still go forward.
    if (sameFile && width == 1 && dstOffset > srcOffset + (off_t)kChunkValues) {
        errno = EINVAL;
        return false;
    }
    // Going forward, 16-bit values moved to a later place would overwrite values not yet read, so
    // the last chunk goes first: 600000 values are taken from 524288 (75712 of them), then from
    // 262144, then from 0.
    const bool backward = sameFile && width == 2 && dstOffset > srcOffset;
    std::vector<int16_t> in((size_t)std::min(values, kChunkValues));
    std::vector<int16_t> out(in.size());
    const uint64_t chunks = (values + kChunkValues - 1) / kChunkValues;
    for (uint64_t k = 0; k < chunks; ++k) {
        const uint64_t first = (backward ? chunks - 1 - k : k) * kChunkValues;
        const size_t n = (size_t)std::min(kChunkValues, values - first);
        if (!PReadAll(src, in.data(), 2 * n, srcOffset + (off_t)(2 * first))) return false;
        ConvertChunk(in.data(), out.data(), n, encoding);
        const off_t at = dstOffset + (off_t)(first * width);
        if (!PWriteAll(dst, out.data(), n * width, at)) return false;
        if (behind) behind->Add(at, (off_t)(n * width));
    }
    if ((values * width) & 1) {
        const uint8_t pad = 0;
        if (!PWriteAll(dst, &pad, 1, dstOffset + (off_t)(values * width))) return false;
    }
    return true;
}

// For 8-bit samples bytes and out must be separate, since each value written takes the room of two
// samples. From U8, the samples 0, 128 and 255 become -32768, 0 and 32512.
void Decode(const void* bytes, int16_t* out, size_t n, Encoding encoding) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    switch (encoding) {
        case Encoding::U8: pcm::FromU8(b, out, n); break;
        case Encoding::S8: pcm::FromS8(b, out, n); break;
        case Encoding::BigEndian16:
            if (b != reinterpret_cast<const uint8_t*>(out)) std::memcpy(out, b, 2 * n);
            pcm::SwapBytes16(out, n);
            break;
        case Encoding::Little16:
            if (b != reinterpret_cast<const uint8_t*>(out)) std::memcpy(out, b, 2 * n);
            break;
        case Encoding::None: break;
    }
}

bool ConvertIn(int src, off_t srcOffset, int dst, off_t dstOffset, uint64_t values, Encoding encoding) {
    if (encoding == Encoding::None) {
        errno = EINVAL;
        return false;
    }
    if (encoding == Encoding::Little16) return CopyRange(src, srcOffset, dst, dstOffset, (size_t)(2 * values));
    const uint64_t width = BytesPerValue(encoding);
    std::vector<int16_t> out((size_t)std::min(values, kChunkValues));
    // 8-bit samples widen and need a buffer of their own; two-byte ones are read straight into out
    // and swapped there, so in stays empty.
    std::vector<uint8_t> in(width == 1 ? out.size() : 0);
    for (uint64_t first = 0; first < values; first += kChunkValues) {
        const size_t n = (size_t)std::min(kChunkValues, values - first);
        void* raw = width == 1 ? static_cast<void*>(in.data()) : static_cast<void*>(out.data());
        if (!PReadAll(src, raw, n * width, srcOffset + (off_t)(first * width))) return false;
        Decode(raw, out.data(), n, encoding);
        if (!PWriteAll(dst, out.data(), 2 * n, dstOffset + (off_t)(2 * first))) return false;
    }
    return true;
}

}  // namespace qw::pcmfinish
