#include "core/requests.h"

#include "qwlkrn/text.h"
#include "win16/window.h"

namespace qw {

namespace {

// A number written with the user's decimal comma ("1,5" under a German
// locale) in the command line's notation ("1.5"), where it cannot be a
// thousands separator: one comma, no point, and not three digits after it.
std::string CommandLineNumber(const std::string& value) {
    if (UserLocaleSeparators().chDecimal != ',' || GetNumberSeparators().chDecimal != '.') return value;
    const size_t comma = value.find(',');
    if (comma == std::string::npos || value.find(',', comma + 1) != std::string::npos ||
        value.find('.') != std::string::npos)
        return value;
    size_t i = 0;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) ++i;
    if (i == comma) return value;
    for (size_t k = i; k < comma; ++k)
        if (value[k] < '0' || value[k] > '9') return value;
    size_t digits = 0, k = comma + 1;
    for (; k < value.size() && value[k] >= '0' && value[k] <= '9'; ++k) ++digits;
    const std::string rest = value.substr(k);
    if (digits == 0 || digits == 3 || (!rest.empty() && rest != "%" && rest != " %")) return value;
    std::string out = value;
    out[comma] = '.';
    return out;
}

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
        req.sets.emplace_back(s.substr(0, eq), CommandLineNumber(s.substr(eq + 1)));
    }
    return true;
}

void FixTickCount(uint32_t seed) {
    g_seed = seed;
    SetTickCountSource(FixedTicks);
}

}  // namespace qw
