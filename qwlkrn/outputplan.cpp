/*
 * Decides, before anything is written, which encoding and rate an output gets, from the container,
 * the document and the user's options. PlanOutput builds a list of encodings in order of
 * preference and takes the first that libsndfile accepts, then checks the compression value and
 * moves to a near rate if the format cannot hold the wanted one. What it must change it reports as
 * warnings; what it cannot satisfy makes it fail with an error. The finished plan then goes to
 * PlanIsPlainCopy and DescribePlan, which compare it with the same input. There is no shared
 * state: everything passes through the arguments.
 */
#include "qwlkrn/outputplan.h"

#include <sndfile.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "qwlkrn/formats.h"
#include "qwlkrn/tags.h"

namespace qw {

namespace {

// 0 stands for an encoding without a plain integer width, such as float or a lossy one;
// PlanIsPlainCopy and DescribePlan treat that value separately.
int BitsOfSubtype(int sub) {
    switch (sub) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return 8;
        case SF_FORMAT_PCM_16: return 16;
        case SF_FORMAT_PCM_24: return 24;
        case SF_FORMAT_PCM_32: return 32;
        default: return 0;
    }
}

// The PCM or float encoding that holds a wide file's samples as they are.
int NaturalSubtype(int sub) {
    switch (WideKindOf(sub)) {
        case WideKind::Float32: return SF_FORMAT_FLOAT;
        case WideKind::Float64: return SF_FORMAT_DOUBLE;
        // An encoding of this kind that is not one of the two 32-bit ones is given 24 bits.
        case WideKind::Int32: return sub == SF_FORMAT_PCM_32 || sub == SF_FORMAT_ALAC_32 ? SF_FORMAT_PCM_32 : SF_FORMAT_PCM_24;
        case WideKind::None: break;
    }
    return SF_FORMAT_PCM_16;
}

std::string ContainerName(const OutputFormat& f) {
    std::string name = f.extension;
    for (char& c : name) c = (char)std::toupper((unsigned char)c);
    return name;
}

// Asks libsndfile about the combination of container, encoding, channels and rate without opening
// a file.
bool Holds(int sfFormat, int channels, uint32_t rate) {
    SF_INFO info{};
    info.samplerate = (int)rate;
    info.channels = channels;
    info.format = sfFormat;
    return sf_format_check(&info) != 0;
}

// The encoding that -b and -e ask for; 0 with error when they name none.
int AskedSubtype(const OutputFormat& format, const OutputPlanInput& in, const OutputRequest& request, std::string& error) {
    const int b = request.bits;
    switch (request.encoding) {
        case SampleEncoding::Float:
            if (b == 0 || b == 32) return SF_FORMAT_FLOAT;
            if (b == 64) return SF_FORMAT_DOUBLE;
            error = "-e floating-point takes -b 32 or 64, not " + std::to_string(b);
            return 0;
        case SampleEncoding::UnsignedInt:
            if (b == 0 || b == 8) return SF_FORMAT_PCM_U8;
            error = "-e unsigned-integer takes only -b 8, not " + std::to_string(b);
            return 0;
        case SampleEncoding::SignedInt:
        case SampleEncoding::Default: break;
    }
    int bits = b;
    if (bits == 0) {
        // -e signed-integer alone: the file's width, as an integer.
        const int sub = in.sourceFormat & SF_FORMAT_SUBMASK;
        const int natural = in.hasWide ? NaturalSubtype(sub) : SF_FORMAT_PCM_16;
        // The order of the tests matters: an 8-bit document stays at 8, a 24-bit source gives 24,
        // any other wide source, float included, gives 32, and the rest 16.
        bits = in.docBits == 8 ? 8 : natural == SF_FORMAT_PCM_24 ? 24 : in.hasWide ? 32 : 16;
    }
    switch (bits) {
        case 8:
            // A bare -b 8 picks the signedness that suits the container. An explicit signed
            // request is kept even for WAV, and PlanOutput then refuses it with a hint.
            if (request.encoding == SampleEncoding::Default)
                return format.major == SF_FORMAT_WAV ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
            return SF_FORMAT_PCM_S8;
        case 16: return SF_FORMAT_PCM_16;
        case 24: return SF_FORMAT_PCM_24;
        case 32: return SF_FORMAT_PCM_32;
        case 64:
            // 64 bits exist only as floating point, so -b 64 alone means double, while together
            // with signed integers it falls through to the error.
            if (request.encoding == SampleEncoding::Default) return SF_FORMAT_DOUBLE;
            break;
        default: break;
    }
    error = "-b takes 8, 16, 24 or 32 (and 64 for floating-point), not " + std::to_string(bits);
    return 0;
}

constexpr uint32_t kCommonRates[] = {8000,  11025, 12000, 16000, 22050,  24000,  32000,
                                     44100, 48000, 88200, 96000, 176400, 192000};

}  // namespace

bool PlanOutput(const OutputFormat& format, const OutputPlanInput& in, const OutputRequest& request, OutputPlan& plan,
                std::string& error) {
    // Clears what an earlier call left. sfFormat stays 0 until a candidate fits, which is how the
    // failure is recognised further down.
    plan = OutputPlan{};
    const int major = format.major;
    const std::string kind = ContainerName(format) + " files";
    const bool asked = request.bits != 0 || request.encoding != SampleEncoding::Default;
    const uint32_t rate = request.rate ? request.rate : in.rate;
    // A requested rate equal to the document's own is no conflict, since nothing would be
    // resampled.
    if (request.rate && request.noResample && request.rate != in.rate) {
        error = "--rate " + std::to_string(request.rate) + " resamples the document (" + std::to_string(in.rate) +
                " Hz), which --no-resample refuses: give one of them";
        return false;
    }

    std::vector<int> subtypes;
    bool fallbackWarned = false;
    if (format.subtype) {
        if (asked)
            plan.warnings.push_back(kind + " have an encoding of their own (" + EncodingName(format.subtype) +
                                    "): -b and -e do not apply to them");
        subtypes = {format.subtype};
    } else if (asked) {
        const int sub = AskedSubtype(format, in, request, error);
        if (!sub) return false;
        if (!Holds(major | sub, in.channels, rate)) {
            error = kind + " do not hold " + EncodingName(sub) + " samples" +
                    (sub == SF_FORMAT_PCM_S8 && major == SF_FORMAT_WAV ? " (their 8-bit samples are unsigned: -e unsigned-integer)" : "");
            return false;
        }
        subtypes = {sub};
    } else if (in.docBits == 8) {
        // The second entry serves containers that take only unsigned 8-bit samples.
        subtypes = major == SF_FORMAT_WAV ? std::vector<int>{SF_FORMAT_PCM_U8}
                                          : std::vector<int>{SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8};
    } else if (in.hasWide) {
        const int natural = NaturalSubtype(in.sourceFormat & SF_FORMAT_SUBMASK);
        subtypes = {natural};
        // Candidates run from the source's own encoding down to 16 bits, and 24 is not listed
        // twice. A float source going to FLAC tries float, which FLAC lacks, and settles on 24-bit
        // with a warning.
        if (natural != SF_FORMAT_PCM_24) subtypes.push_back(SF_FORMAT_PCM_24);
        subtypes.push_back(SF_FORMAT_PCM_16);
        fallbackWarned = true;
    } else {
        subtypes = {SF_FORMAT_PCM_16};
    }
    // When input and output share a container, the source's own encoding is the last resort. It
    // may repeat an earlier entry, which does no harm because the loop stops at the first fit.
    if (!format.subtype && !asked && in.sourceFormat && (in.sourceFormat & SF_FORMAT_TYPEMASK) == major)
        subtypes.push_back(in.sourceFormat & SF_FORMAT_SUBMASK);
    for (int sub : subtypes) {
        if (!Holds(major | sub, in.channels, rate)) continue;
        plan.sfFormat = major | sub;
        plan.bits = format.subtype ? 0 : BitsOfSubtype(sub);
        // Only wide sources set fallbackWarned, so choosing the second 8-bit form passes without a
        // warning.
        if (fallbackWarned && sub != subtypes.front())
            plan.warnings.push_back(kind + " do not hold " + EncodingName(subtypes.front()) + " samples: written as " +
                                    EncodingName(sub));
        break;
    }
    if (!plan.sfFormat) {
        error = kind + " do not hold " + std::to_string(in.docBits) + "-bit samples";
        return false;
    }

    if (request.compression) {
        // The computed level is dropped here; the call is made for its range check, so that a bad
        // -C value fails at planning time.
        double level = 0;
        if (!CompressionLevel(plan.sfFormat, *request.compression, level, error)) return false;
    }
    plan.rate = rate;
    if (!FormatHoldsRate(plan.sfFormat, in.channels, (int)rate)) {
        uint32_t nearest = 0;
        std::string held;
        for (uint32_t r : kCommonRates) {
            if (!FormatHoldsRate(plan.sfFormat, in.channels, (int)r)) continue;
            held += (held.empty() ? "" : ", ") + std::to_string(r);
            // The strict comparison keeps the earlier entry on a tie, and the table ascends, so
            // the lower rate wins: 14000 Hz lies 2000 from both 12000 and 16000 and goes to 12000
            // if both are held. The cast makes the subtraction signed; unsigned values would wrap
            // below zero.
            if (!nearest || std::llabs((long long)r - rate) < std::llabs((long long)nearest - rate)) nearest = r;
        }
        if (!nearest) {
            error = kind + " do not hold " + std::to_string(rate) + " Hz, nor any of the usual rates";
            return false;
        }
        const std::string says = kind + " do not hold " + std::to_string(rate) + " Hz (they hold " + held + " Hz)";
        if (request.noResample) {
            error = says + "; --no-resample refuses to resample to " + std::to_string(nearest) + " Hz";
            return false;
        }
        plan.warnings.push_back(says + ": the output is resampled to " + std::to_string(nearest) + " Hz");
        plan.rate = nearest;
    }
    return true;
}

// Maps the user's number onto libsndfile's scale from 0 to 1. On failure level is left untouched.
bool CompressionLevel(int sfFormat, double value, double& level, std::string& error) {
    const int major = sfFormat & SF_FORMAT_TYPEMASK, sub = sfFormat & SF_FORMAT_SUBMASK;
    char given[32];
    std::snprintf(given, sizeof given, "%g", value);
    if (major == SF_FORMAT_FLAC) {
        if (value < 0 || value > 8) {
            error = std::string("-C takes a FLAC compression level from 0 to 8, not ") + given;
            return false;
        }
        // Level 5 becomes 0.625.
        level = value / 8;
        return true;
    }
    if (sub == SF_FORMAT_VORBIS || sub == SF_FORMAT_OPUS || sub == SF_FORMAT_MPEG_LAYER_III) {
        if (value < -1 || value > 10) {
            error = std::string("-C takes a quality from -1 to 10 for ") + EncodingName(sub) + ", not " + given;
            return false;
        }
        // The scale is turned round, as higher quality means less compression: 10 gives 0, 4.5
        // gives 0.5 and -1 gives 1.
        level = 1 - (value + 1) / 11;
        return true;
    }
    error = "-C applies to FLAC and lossy outputs; " + EncodingName(sub) + " has no compression to set";
    return false;
}

bool PlanIsPlainCopy(const OutputPlan& plan, const OutputPlanInput& in) {
    // A plan without an integer width counts as plain only for a 16-bit document; an 8-bit one
    // does not qualify.
    return !in.hasWide && plan.rate == in.rate && (plan.bits == in.docBits || (plan.bits == 0 && in.docBits == 16));
}

std::string DescribePlan(const OutputPlan& plan, const OutputPlanInput& in, const OutputRequest& request) {
    const int sub = plan.sfFormat & SF_FORMAT_SUBMASK;
    std::string text = EncodingName(sub) + " at " + std::to_string(plan.rate) + " Hz";
    if (plan.rate != in.rate) text += " (resampled from " + std::to_string(in.rate) + " Hz by libsoxr)";
    if (in.hasWide) text += ", the input's own samples wherever an operation left them as they were";
    // Wide input counts as 24 bits whatever its real width, which is enough to make a 16-bit or
    // 8-bit output a reduction.
    const int sourceBits = in.hasWide ? 24 : in.docBits;
    // A changed rate counts as a reduction even at equal width, because resampling yields values
    // between the integer steps. So 16-bit to 16-bit is dithered after resampling but not at the
    // same rate, and 8-bit to 16-bit at the same rate is not either.
    if (plan.bits > 0 && plan.bits <= 16 && (plan.bits < sourceBits || plan.rate != in.rate))
        text += request.dither ? ", reduced to " + std::to_string(plan.bits) + " bits with TPDF dither"
                            : ", reduced to " + std::to_string(plan.bits) + " bits without dither (--no-dither)";
    else
        text += ", no dither (no reduction in width)";
    return text;
}

}  // namespace qw
