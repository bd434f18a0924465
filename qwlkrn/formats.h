// The containers and encodings that an output can be written in: every one
// that the installed libsndfile writes, named by its usual file extension.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace qw {

struct OutputFormat {
    std::string extension;             // the usual one, without the dot ("wav", "ogg")
    std::vector<std::string> aliases;  // other extensions that ask for it ("aif", "aifc")
    int major = 0;                     // libsndfile's container
    int subtype = 0;                   // its encoding; 0: PCM in the document's width
    bool lossy = false;
    std::string description;           // "WAV (Microsoft)", "OGG (OGG Container format), Vorbis"
};

// The formats that this libsndfile can write (asked of it once), in a fixed
// order: the common ones first.
const std::vector<OutputFormat>& WritableFormats();

// "wav, aiff (aif, aifc), flac, ..." for messages.
std::string WritableFormatList();

// The format for an output: type ("flac", ".flac", in any case) when it is
// not empty, else the path's extension. An output without an extension is
// WAV when it is "-" or a stream (a device, FIFO or socket), an error for a
// file. nullptr with a usage error that lists the formats when the name is
// not one of them.
const OutputFormat* ChooseOutputFormat(const std::filesystem::path& path, const std::string& type,
                                       std::string& error);

// Whether a file's name has the extension of a format that libsndfile
// reads (".wav", ".mp3", ".opus", ..., in any case): what a list of sound
// files offers.
bool IsReadableAudioName(const std::filesystem::path& path);

// Whether path stands for the process's standard input ("-" as an input) or
// output ("-" as an output).
inline bool IsStandardStream(const std::filesystem::path& path) { return path == "-"; }

}  // namespace qw
