// Little-endian writers for the compiler's binary output.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qwrc {

inline void PutU8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, static_cast<uint16_t>(v));
    PutU16(out, static_cast<uint16_t>(v >> 16));
}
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
