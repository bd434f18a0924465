// The plug-in's menu pictures as image files: the bitmap strip that the
// plug-in's descriptor names (resource BITMAP 10, pictures of 16 x 16 pixels
// stacked from the top) is written whole as strip.bmp and strip.png, and
// each requested picture as STEM.png.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "win16/win16.h"

namespace qw {

// Resource id of the plug-in's bitmap strip and the size of its pictures.
constexpr WORD kPictureStripId = 10;
constexpr int kPictureSize = 16;
// Largest enlargement WriteIcons accepts.
constexpr int kMaxIconScale = 32;

struct IconRequest {
    std::string stem;  // file name without ".png": letters, digits, '-', '_' and '.', not starting with '.'
    int picture = 0;   // index of the picture in the strip
};

// 8-bit RGB triples, rows from the top.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // 3 x width x height bytes

    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3]; }
};

// Decodes a packed device-independent bitmap (BITMAPINFOHEADER, colour
// table, bits) of 1, 4 or 8 bits per pixel without compression. The bytes
// are outside input: every size is checked, and false with a reason is the
// answer for anything malformed.
bool DecodeDib(std::span<const uint8_t> dib, RgbImage* image, std::string* error);

// Picture k of a strip (rows 16k..16k+15, columns 0..15), each pixel
// repeated scale x scale times. False when the strip does not hold it.
bool CutPicture(const RgbImage& strip, int picture, int scale, RgbImage* out, std::string* error);

// Each pixel repeated scale x scale times.
RgbImage ScaleImage(const RgbImage& image, int scale);

bool WritePng(const std::filesystem::path& path, const RgbImage& image, std::string* error);

// Writes DIR/strip.bmp (a file header and the bitmap's bytes as they are),
// DIR/strip.png and DIR/STEM.png for every request, the PNGs enlarged scale
// times (nearest neighbour). DIR is created when missing. Every request is
// checked before anything is written.
bool WriteIconsFromDib(std::span<const uint8_t> dib, const std::vector<IconRequest>& icons,
                       const std::filesystem::path& dir, std::string* error, int scale = 1);

// The same from the plug-in's resource BITMAP 10.
bool WriteIcons(HINSTANCE hPlugin, const std::vector<IconRequest>& icons, const std::filesystem::path& dir,
                std::string* error, int scale = 1);
inline bool WriteIcons(HINSTANCE hPlugin, const std::vector<IconRequest>& icons, const std::filesystem::path& dir,
                       std::string& error, int scale = 1) {
    return WriteIcons(hPlugin, icons, dir, &error, scale);
}

}  // namespace qw
