// Little-endian writers for the compiler's binary output (the integers'
// writers are the host's, base/byteorder.h).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/byteorder.h"

namespace qwrc {

using qw::PutLe16;
using qw::PutLe32;

inline void PutU8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
inline void PutBytes(std::vector<uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
// Pads with zeros to a multiple of 4 from the start of out.
inline void PadTo4(std::vector<uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}
inline void SetU16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void SetU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    SetU16(out, at, static_cast<uint16_t>(v));
    SetU16(out, at + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace qwrc
