/*
 * Turns a word typed by a person into an operation of the plugin, and words its failures.
 * ResolveOperation tries an exact name first, then a beginning that fits one name, and falls back
 * on NearestNames for the suggestion in its error text. ApplyCommandFor goes one step further and
 * accepts a single nearest name as the operation meant. Both lower the case of the typed word but
 * not of the names, so matching counts on lower-case operation names.
 */
#include "app/opnames.h"

#include <algorithm>

#include "base/text.h"

namespace qw {

namespace {

// Edits (insert, delete, replace, swap of two neighbours) from a to b.
size_t Distance(const std::string& a, const std::string& b) {
    // d[i][j] is the cost of turning the first i letters of a into the first j of b; row and
    // column 0 are pure deletes and inserts.
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // A swap costs one edit instead of two replaces: for "ab" and "ba", d[2][2] becomes
            // d[0][0] + 1 = 1. The i > 1 and j > 1 tests keep the unsigned indexes from wrapping.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

std::string Join(const std::vector<std::string>& names) {
    std::string out;
    // Gives "a", "a or b" or "a, b or c"; testing k == 0 first keeps a lone name free of " or ".
    for (size_t k = 0; k < names.size(); ++k)
        out += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + names[k];
    return out;
}

// A word as a shell would take it back.
std::string ShellWord(const std::string& w) {
    // An empty word must be quoted too, or it would vanish from the command line.
    if (!w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.,/:=+%@") ==
                          std::string::npos)
        return w;
    std::string out = "'";
    // A single quote can't stand inside single quotes, so it closes them, adds an escaped quote
    // and reopens them: it's becomes 'it'\''s'.
    for (char c : w) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::vector<std::string> NearestNames(std::string_view word, const std::vector<std::string>& names) {
    const std::string w = Lower(word);
    if (w.empty()) return {};
    // Integer division: up to 9 letters allow one edit, 10 to 14 allow two.
    const size_t limit = std::max<size_t>(1, w.size() / 5);
    // Starting one above the limit lets names at that distance collect in the list; the final test
    // on best drops them.
    size_t best = limit + 1;
    std::vector<std::string> nearest;
    for (const std::string& name : names) {
        // A typo in a beginning counts against the same beginning of the name.
        size_t d = Distance(w, name);
        // "nromal" is 4 edits from "normalize" but 1 from its beginning "normal", so it counts as
        // near. Words under 4 letters are compared with whole names alone, as their beginnings
        // would fit too much.
        if (w.size() >= 4 && w.size() < name.size()) d = std::min(d, Distance(w, name.substr(0, w.size())));
        if (d < best) {
            best = d;
            nearest.clear();
        }
        if (d == best) nearest.push_back(name);
    }
    // A word that is as near to many names is near to none of them.
    return best <= limit && nearest.size() <= 3 ? nearest : std::vector<std::string>{};
}

const Operation* ResolveOperation(const PluginModule& plugin, std::string_view word, std::string& error) {
    const std::string w = Lower(word);
    std::vector<const Operation*> begun;
    std::vector<std::string> names;
    for (const Operation& op : plugin.Operations()) {
        // An exact name wins at once, even when it also begins other names and some are already in
        // begun.
        if (op.name == w) return &op;
        if (!w.empty() && op.name.starts_with(w)) begun.push_back(&op);
        names.push_back(op.name);
    }
    if (begun.size() == 1) return begun.front();
    const std::string quoted = "'" + std::string(word) + "'";
    if (begun.size() > 1) {
        std::vector<std::string> could;
        for (const Operation* op : begun) could.push_back(op->name);
        error = "operation " + quoted + " is ambiguous: it could be " + Join(could);
        return nullptr;
    }
    std::vector<std::string> nearest = NearestNames(word, names);
    error = "unknown operation " + quoted +
            (nearest.empty() ? std::string() : "; did you mean " + Join(nearest) + "?") +
            " ('qwfx list' shows the operations)";
    return nullptr;
}

std::string ApplyCommandFor(const PluginModule& plugin, const std::vector<std::string>& words) {
    if (words.empty()) return "";
    std::string error;
    const Operation* op = ResolveOperation(plugin, words[0], error);
    if (!op) {
        std::vector<std::string> names;
        for (const Operation& o : plugin.Operations()) names.push_back(o.name);
        std::vector<std::string> nearest = NearestNames(words[0], names);
        // Two or more equally near names give no command, so an ambiguous beginning such as "fade"
        // isn't settled by guessing.
        if (nearest.size() != 1) return "";
        op = plugin.Find(nearest.front());
        if (!op) return "";
    }
    // The full name replaces the typed word; the remaining words keep their order and are quoted
    // where the shell needs it.
    std::string out = "qwfx apply " + op->name;
    for (size_t k = 1; k < words.size(); ++k) out += " " + ShellWord(words[k]);
    return out;
}

}  // namespace qw
