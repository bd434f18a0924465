/*
 * Classifies and names libsndfile's encodings, reduces samples to 16 bits and parses the names of
 * -e. WorkFromInt and WorkFromDouble must round and saturate alike: ChooseValues compares a sample
 * in its double form with the working value, and a difference between the two would make an
 * untouched sample look changed.
 */
#include "qwlkrn/widths.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qw {

namespace {

struct Encoding {
    int subtype;
    const char* name;
};

constexpr Encoding kEncodings[] = {
    {SF_FORMAT_PCM_S8, "8-bit PCM"},      {SF_FORMAT_PCM_U8, "8-bit PCM"},
    {SF_FORMAT_PCM_16, "16-bit PCM"},     {SF_FORMAT_PCM_24, "24-bit PCM"},
    {SF_FORMAT_PCM_32, "32-bit PCM"},     {SF_FORMAT_FLOAT, "32-bit float"},
    {SF_FORMAT_DOUBLE, "64-bit float"},   {SF_FORMAT_ULAW, "u-law"},
    {SF_FORMAT_ALAW, "A-law"},            {SF_FORMAT_IMA_ADPCM, "IMA ADPCM"},
    {SF_FORMAT_MS_ADPCM, "Microsoft ADPCM"}, {SF_FORMAT_GSM610, "GSM 6.10"},
    {SF_FORMAT_VOX_ADPCM, "VOX ADPCM"},   {SF_FORMAT_G721_32, "G.721 ADPCM"},
    {SF_FORMAT_G723_24, "G.723 ADPCM"},   {SF_FORMAT_G723_40, "G.723 ADPCM"},
    {SF_FORMAT_DWVW_12, "12-bit DWVW"},   {SF_FORMAT_DWVW_16, "16-bit DWVW"},
    {SF_FORMAT_DWVW_24, "24-bit DWVW"},   {SF_FORMAT_DPCM_8, "8-bit DPCM"},
    {SF_FORMAT_DPCM_16, "16-bit DPCM"},   {SF_FORMAT_VORBIS, "Vorbis"},
    {SF_FORMAT_OPUS, "Opus"},             {SF_FORMAT_ALAC_16, "16-bit ALAC"},
    {SF_FORMAT_ALAC_20, "20-bit ALAC"},   {SF_FORMAT_ALAC_24, "24-bit ALAC"},
    {SF_FORMAT_ALAC_32, "32-bit ALAC"},   {SF_FORMAT_MPEG_LAYER_I, "MPEG layer I"},
    {SF_FORMAT_MPEG_LAYER_II, "MPEG layer II"}, {SF_FORMAT_MPEG_LAYER_III, "MPEG layer III"},
};

}  // namespace

// Encodings not listed, 16-bit and unknown ones among them, give None, so no samples of their own
// are kept for them.
WideKind WideKindOf(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_DWVW_24:
        case SF_FORMAT_ALAC_20:
        case SF_FORMAT_ALAC_24:
        case SF_FORMAT_ALAC_32: return WideKind::Int32;
        case SF_FORMAT_FLOAT: return WideKind::Float32;
        case SF_FORMAT_DOUBLE: return WideKind::Float64;
        default: return WideKind::None;
    }
}

int WideBytes(WideKind kind) {
    switch (kind) {
        case WideKind::Int32:
        case WideKind::Float32: return 4;
        case WideKind::Float64: return 8;
        case WideKind::None: break;
    }
    return 0;
}

std::string EncodingName(int subtype) {
    for (const Encoding& e : kEncodings)
        if (e.subtype == subtype) return e.name;
    // Reached when the table has no entry. The text needs at most 20 bytes with its end mark, even
    // for eight hex digits.
    char buf[32];
    std::snprintf(buf, sizeof buf, "encoding 0x%04X", subtype);
    return buf;
}

int16_t WorkFromInt(int32_t x) {
    // Negative values are negated before the shift so that halves go away from zero on both sides:
    // 0x8000 gives 1 and -0x8000 gives -1. The sum is made in 64 bits because 0x7FFFFFFF + 0x8000
    // does not fit in 32; it gives 32768, which the clamp brings to 32767.
    const int64_t v = x >= 0 ? ((int64_t)x + 0x8000) >> 16 : -((-(int64_t)x + 0x8000) >> 16);
    return (int16_t)std::clamp<int64_t>(v, -32768, 32767);
}

int16_t WorkFromDouble(double x) {
    // Tested first, since clamp would let NaN through and its conversion to an integer is
    // undefined.
    if (std::isnan(x)) return 0;
    const double v = std::round(x * 32768.0);
    // Clamped while still a double, so that 1.0 (32768) and infinities are in range before the
    // cast.
    return (int16_t)std::clamp(v, -32768.0, 32767.0);
}

// Names must match exactly, case included; out is left as it was when none does.
bool ParseSampleEncoding(const std::string& name, SampleEncoding& out) {
    if (name == "signed-integer") out = SampleEncoding::SignedInt;
    else if (name == "unsigned-integer") out = SampleEncoding::UnsignedInt;
    else if (name == "floating-point") out = SampleEncoding::Float;
    else return false;
    return true;
}

}  // namespace qw
