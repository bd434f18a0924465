// distortion_curves: draws the transfer curve of the host's distortion
// operation for the defaults and each built-in preset of Distortion, from the
// host's own function, one PNG each.
//
//   distortion_curves OUTDIR
//
// A picture shows input level (left to right, -100 % to +100 % of full scale)
// against output level (bottom to top, the same scale): the grid at 25 %
// steps, the axes, the identity line faint, the curve over every 16-bit
// input value.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qwlkrn/distortion.h"

namespace {

constexpr int kSize = 360;    // the plot area, pixels
constexpr int kMargin = 20;   // around it
constexpr int kImage = kSize + 2 * kMargin;

struct Rgb {
    unsigned char r, g, b;
};

class Canvas {
public:
    Canvas() : px_((size_t)kImage * kImage, Rgb{255, 255, 255}) {}
    void Set(int x, int y, Rgb c) {
        if (x >= 0 && y >= 0 && x < kImage && y < kImage) px_[(size_t)y * kImage + (size_t)x] = c;
    }
    void VLine(int x, int y0, int y1, Rgb c) {
        for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) Set(x, y, c);
    }
    void HLine(int y, int x0, int x1, Rgb c) {
        for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) Set(x, y, c);
    }
    bool Write(const std::filesystem::path& file) const {
        std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.c_str(), "wb"), std::fclose);
        if (!f) return false;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (!png) return false;
        png_infop info = png_create_info_struct(png);
        if (!info || setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            return false;
        }
        png_init_io(png, f.get());
        png_set_IHDR(png, info, kImage, kImage, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < kImage; ++y)
            png_write_row(png, reinterpret_cast<png_const_bytep>(px_.data() + (size_t)y * kImage));
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return true;
    }

private:
    std::vector<Rgb> px_;
};

// A sample level (-32768..32768) as a pixel column or row of the plot area.
int Column(double level) { return kMargin + (int)((level + 32768.0) * (kSize - 1) / 65536.0 + 0.5); }
int Row(double level) { return kMargin + (kSize - 1) - (int)((level + 32768.0) * (kSize - 1) / 65536.0 + 0.5); }

struct Preset {
    const char* file;
    const char* name;
    DISTORTPARAMS params;  // lDistortedOut as a percentage, as operation 9 receives it
};

// The built-in rows of the Distortion dialog, the distorted-out step made
// its percentage.
const Preset kPresets[] = {
    {"defaults", "defaults", {80, 95, 0, 10, 0}},
    {"50-limiter", "50% limiter", {50, 50, 0, 100, 0}},
    {"fuzz", "Fuzz", {2, 0, 45, 500, 1}},
    {"grunge", "Grunge", {3, 100, 0, 30, 1}},
    {"hard-clip", "Hard clip", {5, 5, 0, 500, 1}},
    {"soft-clip", "Soft clip", {5, 50, 0, 500, 0}},
    {"dirty", "Dirty", {1, 1, 50, 2000, 1}},
};

Canvas Draw(const DISTORTPARAMS& p) {
    Canvas c;
    const Rgb grid{232, 232, 232}, axis{120, 120, 120}, identity{200, 210, 235}, curve{200, 30, 30};
    for (int k = -4; k <= 4; ++k) {
        const double level = k * 8192.0;
        c.VLine(Column(level), Row(32768), Row(-32768), k == 0 ? axis : grid);
        c.HLine(Row(level), Column(-32768), Column(32768), k == 0 ? axis : grid);
    }
    // The frame.
    c.VLine(Column(-32768), Row(32768), Row(-32768), axis);
    c.VLine(Column(32768), Row(32768), Row(-32768), axis);
    c.HLine(Row(-32768), Column(-32768), Column(32768), axis);
    c.HLine(Row(32768), Column(-32768), Column(32768), axis);
    for (int x = Column(-32768); x <= Column(32768); ++x)
        c.Set(x, Row(-32768 + (x - Column(-32768)) * 65536.0 / (kSize - 1)), identity);

    // Every input value, joined column by column so that jumps show as
    // vertical strokes.
    const qw::DistortionCurve f(p);
    int lastX = -1, lastY = -1;
    for (int x = -32768; x <= 32767; ++x) {
        const int px = Column(x), py = Row(f.Apply((int16_t)x));
        if (lastX >= 0) {
            c.VLine(px, lastY, py, curve);
            if (px != lastX) c.VLine(lastX, lastY, py, curve);
        }
        for (int d = -1; d <= 1; ++d) c.Set(px, py + d, curve);
        lastX = px;
        lastY = py;
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: distortion_curves OUTDIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (const Preset& p : kPresets) {
        const std::filesystem::path file = dir / (std::string(p.file) + ".png");
        if (!Draw(p.params).Write(file)) {
            std::fprintf(stderr, "distortion_curves: cannot write %s\n", file.c_str());
            return 1;
        }
        std::printf("%s: %s\n", p.name, file.c_str());
    }
    return 0;
}
