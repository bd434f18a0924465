// A file's tags (title, artist, album, date, comment and the others that
// libsndfile reads and writes), and what each output format keeps of them.
#pragma once
#include <sndfile.h>

#include <string>
#include <vector>

namespace qw {

struct Tag {
    int id = 0;  // libsndfile's SF_STR_TITLE, ...
    std::string value;
};

// "title", "artist", ... (lower case, as qwfx info lists them).
const char* TagName(int id);

// The tags of a file open for reading, in libsndfile's order. The name of
// the software that wrote it is not a tag of the sound: each writer puts
// its own.
std::vector<Tag> ReadTags(SNDFILE* sf);

// Whether a file of this format (container and encoding) keeps the tag:
// asked of libsndfile once per format, by writing a small file in memory
// and reading it back.
bool FormatKeepsTag(int sfFormat, int id);

// Sets the tags that the format keeps on a file open for writing (before
// its samples); the names of those it does not keep, "album, genre", go to
// dropped.
void WriteTags(SNDFILE* sf, int sfFormat, const std::vector<Tag>& tags, std::string& dropped);

// Whether libsndfile can write a file of this format at this rate and
// channels (some encoders hold only a few rates: Opus 8, 12, 16, 24 and
// 48 kHz), found by opening one in memory (MP3's rates are the MPEG
// standard's); answers are kept.
bool FormatHoldsRate(int sfFormat, int channels, int rate);

}  // namespace qw
