// Operations as a person names them on the command line: the full name
// ("normalize"), a unique beginning of it ("norm"), in any case. A name
// that fits none says what it could have been.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/plugin_host.h"

namespace qw {

// The operation that word names, or null with error set: an ambiguous
// beginning lists the operations it could be ("fade" -> fade-in,
// fade-out); a word that is none names the nearest operation when one is
// near enough (a typo), else points to 'qwfx list'.
const Operation* ResolveOperation(const PluginModule& plugin, std::string_view word, std::string& error);

// The operations whose names are nearest to word by edit distance, when
// they are near enough to be a typo of it (one edit in five letters: a
// letter more, less, wrong, or two swapped); empty when none is.
std::vector<std::string> NearestNames(std::string_view word, const std::vector<std::string>& names);

// For 'qwfx WORD ...' with an unknown command: when WORD names an
// operation (as ResolveOperation takes it), the apply command that runs it
// with the same words, "qwfx apply reverse in.wav -o out.wav"; else empty.
std::string ApplyCommandFor(const PluginModule& plugin, const std::vector<std::string>& words);

}  // namespace qw
