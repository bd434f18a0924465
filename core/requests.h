// What the command line asks of an operation's dialog: --preset and --set
// turned into the dialog session's requests, and --seed as the tick count.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qwlusr/dialog_session.h"

namespace qw {

// Adds the preset (if any) and each "FIELD=VALUE" to req; false with a
// usage error when a --set has no '=' or no field.
bool MakeDialogRequests(const std::string& preset, const std::vector<std::string>& sets, DialogRequests& req,
                        std::string& error);

// Makes GetTickCount answer seed from now on (--seed).
void FixTickCount(uint32_t seed);

}  // namespace qw
