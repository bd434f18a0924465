// A change of sample rate through libsoxr (its high quality), streaming:
// interleaved doubles in, interleaved doubles out, in any chunks.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qw {

class Resampler {
public:
    // nullptr with the library's reason on failure.
    static std::unique_ptr<Resampler> Create(uint32_t fromRate, uint32_t toRate, int channels, std::string& error);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Takes frames (none: the end of the input, which gives the rest) and
    // appends what is ready to out. false with the reason on failure.
    bool Process(const double* in, size_t frames, std::vector<double>& out, std::string& error);

private:
    Resampler() = default;
    void* soxr_ = nullptr;
    int channels_ = 1;
    double ratio_ = 1;
};

// The frames that a document of frames at fromRate has at toRate (rounded
// to nearest), as the resampler gives them and a marker's position moves.
int64_t ResampledFrames(int64_t frames, uint32_t fromRate, uint32_t toRate);

}  // namespace qw
