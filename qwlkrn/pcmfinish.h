// The samples of an 8-bit WAV, 8-bit AIFF or 16-bit AIFF output made from the
// working data's 16-bit values by converting them chunk by chunk between two
// places of one file or of two files (qwlkrn/pcm.h's loops), and the header
// that libsndfile gives such a file. With them the last save of a document
// turns its working data file into the output where it is, as it does for a
// 16-bit WAV output, instead of writing a second file through libsndfile:
// the bytes are the same (tests/qwlkrn/pcm_test.cpp compares them). And the
// other way, such a file's samples into working values (Decode, ConvertIn),
// for the copy of an input that the sample buffer makes as a pass reads it.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qw {

class WriteBehind;

namespace pcmfinish {

// Little16: the working data's own bytes (a 16-bit WAV file's samples).
enum class Encoding { None, U8, S8, BigEndian16, Little16 };

// The encoding of libsndfile's format (container, encoding and byte order)
// that these ways write; None for the rest.
Encoding EncodingOf(int sfFormat);
inline size_t BytesPerValue(Encoding e) { return e == Encoding::U8 || e == Encoding::S8 ? 1 : 2; }

// The header that libsndfile writes in front of the samples of such a file
// without tags, for frames frames: "RIFF"/"WAVE" with "fmt " and "data", or
// "FORM"/"AIFF" with "COMM" and "SSND" (the frame count exact: the pad byte
// of an odd number of 8-bit bytes is not counted). Empty when libsndfile's
// header for the format is not one of these two layouts.
std::vector<uint8_t> Header(int sfFormat, int channels, uint32_t rate, int64_t frames);

// Converts values 16-bit working values at srcOffset of src to the
// encoding's bytes at dstOffset of dst, and a zero pad byte after an odd
// number of 8-bit bytes. src and dst may be the same file: the 8-bit bytes
// then go forward (dstOffset at most srcOffset plus a chunk), 16-bit values
// moved to a later place backward, so that nothing is overwritten before it
// is read. Every range written is handed to behind, when given. false with
// errno set.
bool Convert(int src, off_t srcOffset, int dst, off_t dstOffset, uint64_t values, Encoding encoding,
             WriteBehind* behind);

// The bytes that Convert writes for values values: the samples and the pad.
uint64_t ConvertedBytes(uint64_t values, Encoding encoding);

// The other way, for reading a file's samples into the working data: n
// values in the encoding's bytes become working values (an 8-bit sample
// scaled by 256); bytes and out may be the same memory for 16-bit values.
void Decode(const void* bytes, int16_t* out, size_t n, Encoding encoding);
// values values in the encoding at srcOffset of src into working values at
// dstOffset of dst, another file (the kernel copies Little16). false with
// errno set.
bool ConvertIn(int src, off_t srcOffset, int dst, off_t dstOffset, uint64_t values, Encoding encoding);

}  // namespace pcmfinish
}  // namespace qw
