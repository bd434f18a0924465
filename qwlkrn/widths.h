// Sample widths and encodings wider than the working data's 16 bits: what a
// file's encoding holds, how its samples become the 16-bit values that the
// operations see, and what an output is asked to hold (-b, -e, --no-dither).
//
// The working data stays 16-bit. A file of a wider encoding (24- and 32-bit
// PCM, 32- and 64-bit float) also keeps its own samples beside the working
// data (qwlkrn/widesamples.h); a save writes a frame's own sample where the
// working value still is the 16-bit value it was read as, else the working
// value in the output's width (qwlkrn/widewriter.h).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qw {

// How a file's own samples are kept beside the working data.
enum class WideKind : uint8_t {
    None,     // 8- and 16-bit PCM, and what decodes to no more than that
    Int32,    // integer PCM wider than 16 bits, left-justified in 32 bits
    Float32,  // 32-bit float, -1..1 full scale
    Float64,  // 64-bit float
};

// The kind for libsndfile's encoding (SF_FORMAT_PCM_24, ...).
WideKind WideKindOf(int subtype);
// Bytes of one kept sample of the kind (0 for None).
int WideBytes(WideKind kind);

// "24-bit PCM", "32-bit float", as messages name an encoding.
std::string EncodingName(int subtype);

// A left-justified 32-bit value to 16 bits: nearest, halves away from zero,
// saturated.
int16_t WorkFromInt(int32_t x);
// A sample in -1..1 to 16 bits: x * 32768, nearest, halves away from zero,
// saturated; NaN is 0.
int16_t WorkFromDouble(double x);

// What -e names.
enum class SampleEncoding { Default, SignedInt, UnsignedInt, Float };

// What the output is asked to hold besides its format. 0 and Default: as
// the input (qwlkrn/widewriter.h says how that is chosen).
struct OutputRequest {
    int bits = 0;                                  // -b: 8, 16, 24, 32 or 64
    SampleEncoding encoding = SampleEncoding::Default;  // -e
    bool dither = true;                            // --no-dither: false
    uint32_t rate = 0;                             // --rate
    bool noResample = false;                       // --no-resample
    // -C: a FLAC compression level 0..8, a Vorbis, Opus or MP3 quality
    // -1..10 (higher: better and larger); none: the format's default.
    std::optional<double> compression;
};

// "signed-integer" and the other names of -e; false when the name is none.
bool ParseSampleEncoding(const std::string& name, SampleEncoding& out);

// What a raw input (sample data without a header) holds, as -r, -e, -b and
// -c written before it say; its samples are little-endian and interleaved.
// 0 and Default: not given.
struct RawInputFormat {
    uint32_t rate = 0;
    SampleEncoding encoding = SampleEncoding::Default;
    int bits = 0;
    int channels = 0;
};

// Whether a file is read as raw sample data: its name ends in .raw or .pcm
// (in any case).
bool IsRawInputName(const std::string& name);

// The options a raw input still needs ("-r RATE and -c CHANNELS"); empty
// when it has all four.
std::string MissingRawOptions(const RawInputFormat& raw);

// libsndfile's format for a raw input; 0 with error for an encoding and
// width that go together in no raw file (-e floating-point -b 16).
int RawSfFormat(const RawInputFormat& raw, std::string& error);

}  // namespace qw
