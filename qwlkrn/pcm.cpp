// The host's PCM loops (qwlkrn/pcm.h): plain loops that the compiler turns
// into vector code; CMakeLists.txt gives this file the vectoriser.
#include "qwlkrn/pcm.h"

namespace qw::pcm {

void FromU8(const uint8_t* in, int16_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = (int16_t)(((int)in[i] - 128) * 256);
}
void FromS8(const uint8_t* in, int16_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = (int16_t)((int)(int8_t)in[i] * 256);
}
void SwapBytes16(int16_t* v, size_t n) {
    for (size_t i = 0; i < n; ++i) v[i] = (int16_t)__builtin_bswap16((uint16_t)v[i]);
}
void SwapBytes16(const int16_t* in, int16_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = (int16_t)__builtin_bswap16((uint16_t)in[i]);
}
void ToU8(const int16_t* in, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = (uint8_t)(Step8(in[i]) + 128);
}
void ToS8(const int16_t* in, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = (uint8_t)(int8_t)Step8(in[i]);
}

}  // namespace qw::pcm
