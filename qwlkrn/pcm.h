// The host's own conversions between the working data (signed 16-bit values,
// an 8-bit document's scaled by 256) and the sample bytes of the PCM files
// it reads and writes most: unsigned 8-bit (WAV), signed 8-bit and 16-bit
// big-endian (AIFF). Plain loops without branches, which the compiler
// vectorises; they give exactly the values and bytes that libsndfile's own
// conversions give (tests/qwlkrn/pcm_test.cpp compares them), so that the
// file's header and chunks can stay libsndfile's while the samples pass as
// raw bytes (sf_read_raw, sf_write_raw) in one pass.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qw::pcm {

// The working value of an 8-bit sample: the nearest 8-bit step, saturated
// (the top step of a 16-bit value rounds to 127, not 128).
inline int Step8(int16_t x) {
    const int v = ((int)x + 128) >> 8;
    return v > 127 ? 127 : v;
}

// The loops over a chunk (qwlkrn/pcm.cpp, which is compiled for the
// vectoriser whatever the build's optimisation level).
void FromU8(const uint8_t* in, int16_t* out, size_t n);
void FromS8(const uint8_t* in, int16_t* out, size_t n);
// In place: the bytes of big-endian values become the values.
void SwapBytes16(int16_t* v, size_t n);
void SwapBytes16(const int16_t* in, int16_t* out, size_t n);
void ToU8(const int16_t* in, uint8_t* out, size_t n);
void ToS8(const int16_t* in, uint8_t* out, size_t n);

}  // namespace qw::pcm
