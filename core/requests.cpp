#include "core/requests.h"

#include "win16/window.h"

namespace qw {

namespace {

DWORD g_seed = 0;
DWORD FixedTicks() { return g_seed; }

}  // namespace

bool MakeDialogRequests(const std::string& preset, const std::vector<std::string>& sets, DialogRequests& req,
                        std::string& error) {
    if (!preset.empty()) req.preset = preset;
    req.strictRanges = true;
    for (const std::string& s : sets) {
        size_t eq = s.find('=');
        if (eq == std::string::npos || eq == 0) {
            error = "--set " + s + ": expected FIELD=VALUE, for example --set \"Scale factor=150\" "
                    "('qwfx params OPERATION' shows the fields)";
            return false;
        }
        req.sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    }
    return true;
}

void FixTickCount(uint32_t seed) {
    g_seed = seed;
    SetTickCountSource(FixedTicks);
}

}  // namespace qw
