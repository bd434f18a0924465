/*
 * Turns a packed bitmap strip into one BMP and several PNG files. WriteIcons finds the strip in
 * the plug-in's resources and hands its bytes to WriteIconsFromDib, which decodes them to RGB,
 * cuts each requested picture and only then touches the disk. The BMP is built from the original
 * bytes, the PNGs from the decoded pixels. Failures come back as false with a reason, through an
 * error pointer that may be null. The one state kept between calls is the libpng handle, loaded
 * once on first use.
 */
#include "core/icons.h"

#include <png.h>

#include <cstring>
#include <set>

#include "base/byteorder.h"
#include "base/on_demand.h"
#include "qwlkrn/atomicfile.h"
#include "win16/module.h"
#include "win16/resfmt.h"

namespace fs = std::filesystem;

namespace qw {

namespace {

// Keeps later arithmetic in range: a side enlarged 32 times is at most 1048576, and three bytes
// per pixel of that still fit an int.
constexpr int kMaxDibSide = 32768;
constexpr size_t kFileHeaderSize = 14;

bool Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// The stem becomes part of a path, so separators are refused and the file stays in its folder.
// Refusing a leading dot also rules out "." and "..", while "a.b" passes.
bool ValidStem(const std::string& stem) {
    if (stem.empty() || stem.size() > 100 || stem[0] == '.') return false;
    for (char c : stem) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// Bytes of the colour table and the offset of the bits, from a decoded header.
struct DibLayout {
    uint32_t headerSize = 0;
    uint32_t colours = 0;
    uint64_t bitsOffset = 0;
};

// Finds where the colour table ends and the bits start, without checking that either lies within
// the data; DecodeDib does that. With a 40-byte header, 4 bits per pixel and a colour count of 0,
// there are 16 colours and the bits start at 40 + 4 * 16 = 104.
bool ReadLayout(std::span<const uint8_t> dib, DibLayout* layout, std::string* error) {
    if (dib.size() < sizeof(BITMAPINFOHEADER)) return Fail(error, "the bitmap is shorter than its header");
    const uint8_t* p = dib.data();
    uint32_t biSize = Le32(p);
    // A header longer than BITMAPINFOHEADER is accepted; the colour table is then taken from after
    // its full size.
    if (biSize < sizeof(BITMAPINFOHEADER) || biSize > dib.size())
        return Fail(error, "the bitmap's header size " + std::to_string(biSize) + " is not valid");
    uint16_t bits = Le16(p + 14);
    // Must come before the shift below, which relies on bits being at most 8.
    if (bits != 1 && bits != 4 && bits != 8)
        return Fail(error, "bitmaps of " + std::to_string(bits) + " bits per pixel are not supported");
    uint32_t used = Le32(p + 32);
    uint32_t most = 1u << bits;
    if (used > most) return Fail(error, "the bitmap's colour count " + std::to_string(used) + " is too large");
    layout->headerSize = biSize;
    layout->colours = used == 0 ? most : used;
    layout->bitsOffset = static_cast<uint64_t>(biSize) + 4ull * layout->colours;
    return true;
}

// The w x h region at (x0, y0) of src, each pixel repeated scale x scale times.
RgbImage Crop(const RgbImage& src, int x0, int y0, int w, int h, int scale) {
    // The caller must ensure that the region lies inside src, since At checks nothing. Dividing by
    // scale does the repeating: at scale 3, output columns 0, 1 and 2 all read source column x0.
    RgbImage out;
    out.width = w * scale;
    out.height = h * scale;
    out.rgb.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 3);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const uint8_t* s = src.At(x0 + x / scale, y0 + y / scale);
            uint8_t* d = &out.rgb[(static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)) * 3];
            std::memcpy(d, s, 3);
        }
    }
    return out;
}

bool WriteBmp(const fs::path& path, std::span<const uint8_t> dib, const DibLayout& layout, std::string* error) {
    // Summed in 64 bits so that the check below sees the true size before it is cut to the
    // header's 32-bit field.
    uint64_t fileSize = kFileHeaderSize + dib.size();
    if (fileSize > 0xFFFFFFFFu) return Fail(error, "the bitmap is too large for a BMP file");
    // Bytes not set here or by put32 stay zero, among them the reserved ones at 6 to 9.
    uint8_t header[kFileHeaderSize] = {'B', 'M'};
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(2, static_cast<uint32_t>(fileSize));
    // The file counts this offset from its own start, so the file header is added: bits at 104 in
    // the bitmap are at 118 in the file.
    put32(10, static_cast<uint32_t>(kFileHeaderSize + layout.bitsOffset));
    std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(dib.data()), dib.size());
    std::string why;
    if (!WriteFileAtomically(path, bytes, why)) return Fail(error, why);
    return true;
}

}  // namespace

bool DecodeDib(std::span<const uint8_t> dib, RgbImage* image, std::string* error) {
    DibLayout layout;
    if (!ReadLayout(dib, &layout, error)) return false;
    const uint8_t* p = dib.data();
    int32_t width = static_cast<int32_t>(Le32(p + 4));
    int32_t height = static_cast<int32_t>(Le32(p + 8));
    uint16_t planes = Le16(p + 12);
    uint16_t bits = Le16(p + 14);
    uint32_t compression = Le32(p + 16);
    if (planes != 1) return Fail(error, "the bitmap has " + std::to_string(planes) + " planes, not 1");
    if (compression != 0) return Fail(error, "compressed bitmaps are not supported");
    // Bounding the height here also makes the negation below well defined, as the lowest 32-bit
    // value has no positive counterpart.
    if (width < 1 || width > kMaxDibSide || height == 0 || height < -kMaxDibSide || height > kMaxDibSide)
        return Fail(error, "the bitmap's size " + std::to_string(width) + " x " + std::to_string(height) +
                               " is not valid");
    bool bottomUp = height > 0;
    int rows = bottomUp ? height : -height;
    // Rows are padded to whole 4-byte units: 5 pixels of 1 bit take (5 + 31) / 32 * 4 = 4 bytes,
    // and 16 pixels of 4 bits take 95 / 32 * 4 = 8.
    uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    uint64_t need = layout.bitsOffset + stride * static_cast<uint64_t>(rows);
    // Covers header, colour table and all rows, so the reads below need no further bounds checks.
    // Extra bytes after the rows are accepted.
    if (need > dib.size())
        return Fail(error, "the bitmap holds " + std::to_string(dib.size()) + " bytes, its header asks for " +
                               std::to_string(need));

    const uint8_t* table = p + layout.headerSize;
    // Filled locally and moved out at the end, so a failure part way leaves the caller's image as
    // it was.
    RgbImage img;
    img.width = width;
    img.height = rows;
    img.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(rows) * 3);
    for (int y = 0; y < rows; ++y) {
        // A positive height means the last row is stored first: of 32 rows, output row 0 is file
        // row 31.
        int fileRow = bottomUp ? rows - 1 - y : y;
        const uint8_t* row = p + layout.bitsOffset + stride * static_cast<uint64_t>(fileRow);
        for (int x = 0; x < width; ++x) {
            uint64_t bit = static_cast<uint64_t>(x) * bits;
            uint8_t byte = row[bit / 8];
            // The leftmost pixel sits in the highest bits. At 4 bits, pixel 0 shifts by 4 and
            // pixel 1 by 0, both from byte 0.
            uint32_t index = static_cast<uint32_t>(byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            // The table may hold fewer colours than the bits can express; without this test a
            // larger index would read pixel data as a colour.
            if (index >= layout.colours)
                return Fail(error, "pixel " + std::to_string(x) + "," + std::to_string(y) + " has colour " +
                                       std::to_string(index) + " outside the colour table");
            const uint8_t* quad = table + 4 * index;  // blue, green, red, reserved
            uint8_t* d = &img.rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
            d[0] = quad[2];
            d[1] = quad[1];
            d[2] = quad[0];
        }
    }
    *image = std::move(img);
    return true;
}

bool CutPicture(const RgbImage& strip, int picture, int scale, RgbImage* out, std::string* error) {
    if (scale < 1 || scale > kMaxIconScale)
        return Fail(error, "scale " + std::to_string(scale) + " is outside 1.." + std::to_string(kMaxIconScale));
    // A strip narrower than a picture holds none, and leftover rows are ignored: a height of 40
    // gives 2 pictures.
    int count = strip.width >= kPictureSize ? strip.height / kPictureSize : 0;
    if (picture < 0 || picture >= count)
        return Fail(error, "picture " + std::to_string(picture) + " is not in the strip, which holds " +
                               std::to_string(count) + " pictures");
    *out = Crop(strip, 0, picture * kPictureSize, kPictureSize, kPictureSize, scale);
    return true;
}

// Does not check scale, which must be at least 1; WriteIconsFromDib checks it before calling.
RgbImage ScaleImage(const RgbImage& image, int scale) { return Crop(image, 0, 0, image.width, image.height, scale); }

namespace {

// libpng, loaded by the first picture written.
struct Png {
    // Must stay the first member: members are initialised in order, and the two below are looked
    // up through it.
    OnDemandLibrary lib{QW_PNG_SONAME};
    decltype(&png_image_write_to_memory) writeToMemory =
        lib.Function<decltype(png_image_write_to_memory)>("png_image_write_to_memory");
    decltype(&png_image_free) free = lib.Function<decltype(png_image_free)>("png_image_free");
};

Png& ThePng() {
    static Png png;
    return png;
}

}  // namespace

bool WritePng(const fs::path& path, const RgbImage& image, std::string* error) {
    Png& lib = ThePng();
    if (!lib.lib.Error().empty()) return Fail(error, "cannot write " + path.string() + ": " + lib.lib.Error());
    png_image png;
    // libpng's simplified interface expects a zeroed structure with its version set before the
    // first call.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    // Made in memory, then written as any output is (a link planted in the
    // folder leads to the file replaced, not written through in place).
    png_alloc_size_t size = 0;
    std::string bytes;
    // With no buffer, this call only reports the size needed; the second call writes into a buffer
    // of that size.
    bool ok = lib.writeToMemory(&png, nullptr, &size, 0, image.rgb.data(), image.width * 3, nullptr) != 0;
    if (ok) {
        bytes.resize(size);
        ok = lib.writeToMemory(&png, bytes.data(), &size, 0, image.rgb.data(), image.width * 3, nullptr) != 0;
        // Trims the buffer to the length the second call reports.
        bytes.resize(size);
    }
    if (!ok) {
        std::string why = png.message;
        lib.free(&png);
        return Fail(error, "cannot write " + path.string() + ": " + why);
    }
    std::string why;
    if (!WriteFileAtomically(path, bytes, why)) return Fail(error, why);
    return true;
}

bool WriteIconsFromDib(std::span<const uint8_t> dib, const std::vector<IconRequest>& icons, const fs::path& dir,
                       std::string* error, int scale) {
    // Allocation and path handling can throw; callers get false with a reason instead.
    try {
        if (scale < 1 || scale > kMaxIconScale)
            return Fail(error, "scale " + std::to_string(scale) + " is outside 1.." + std::to_string(kMaxIconScale));
        DibLayout layout;
        RgbImage strip;
        std::string why;
        // The layout is read here as well because DecodeDib keeps its own, and WriteBmp needs the
        // offset of the bits.
        if (!ReadLayout(dib, &layout, &why) || !DecodeDib(dib, &strip, &why))
            return Fail(error, "the picture strip is not a valid bitmap: " + why);

        // pictures is filled in the order of icons, so the same index serves both when the files
        // are written.
        std::set<std::string> stems;
        std::vector<RgbImage> pictures;
        for (const IconRequest& r : icons) {
            if (!ValidStem(r.stem))
                return Fail(error, "\"" + r.stem + "\" is not a valid icon name (letters, digits, '-', '_', '.')");
            // Such an icon would land on the strip.png written below.
            if (r.stem == "strip")
                return Fail(error, "the icon name \"strip\" is kept for the whole strip");
            if (!stems.insert(r.stem).second) return Fail(error, "the icon name \"" + r.stem + "\" is used twice");
            RgbImage pic;
            if (!CutPicture(strip, r.picture, scale, &pic, &why)) return Fail(error, "icon \"" + r.stem + "\": " + why);
            pictures.push_back(std::move(pic));
        }

        std::error_code ec;
        fs::create_directories(dir, ec);
        // The return value of create_directories is no guide, as it is also false for a folder
        // that already exists.
        if (ec || !fs::is_directory(dir, ec))
            return Fail(error, "cannot create the folder " + dir.string() + (ec ? ": " + ec.message() : ""));

        // Files are written one after another and the first failure ends the run; those already
        // written stay.
        if (!WriteBmp(dir / "strip.bmp", dib, layout, error)) return false;
        if (!WritePng(dir / "strip.png", ScaleImage(strip, scale), error)) return false;
        for (size_t i = 0; i < icons.size(); ++i)
            if (!WritePng(dir / (icons[i].stem + ".png"), pictures[i], error)) return false;
        return true;
    } catch (const std::exception& e) {
        return Fail(error, std::string("cannot write the icons: ") + e.what());
    }
}

bool WriteIcons(HINSTANCE hPlugin, const std::vector<IconRequest>& icons, const fs::path& dir, std::string* error,
                int scale) {
    RESOURCEINFO info{};
    if (!FindResourceInfo(hPlugin, RT_BITMAP, kPictureStripId, &info) || info.pData == nullptr)
        return Fail(error, "the plug-in has no bitmap " + std::to_string(kPictureStripId));
    // The span only borrows the resource's bytes, and cbData is the limit that decoding checks
    // against.
    return WriteIconsFromDib(std::span<const uint8_t>(info.pData, info.cbData), icons, dir, error, scale);
}

}  // namespace qw
