/*
 * Finds things by name, in the parser's results and in lists of commands and options. A name that
 * isn't there is an ordinary answer (an empty list, the fallback, zero or null), so a caller can
 * ask first and check after.
 */
#include "app/command.h"

namespace qw {

const std::vector<std::string>& CommandArgs::Values(std::string_view name) const {
    auto it = values.find(name);
    // Static, because the reference returned has to outlive the call.
    static const std::vector<std::string> none;
    return it == values.end() ? none : it->second;
}

std::string CommandArgs::Value(std::string_view name, const std::string& fallback) const {
    const std::vector<std::string>& v = Values(name);
    return v.empty() ? fallback : v.back();
}

size_t CommandArgs::Count(std::string_view name) const {
    auto it = counts.find(name);
    return it == counts.end() ? 0 : it->second;
}


const Command* FindCommand(std::string_view name, const std::vector<Command>& among) {
    for (const Command& c : among)
        if (c.name == name) return &c;
    return nullptr;
}

std::string ListWithAnd(const std::vector<std::string_view>& words) {
    std::string out;
    // Two words give "a and b"; a single one stays bare, since k == 0 is tested before the
    // last-word case.
    for (size_t k = 0; k < words.size(); ++k)
        out += std::string(k == 0 ? "" : k + 1 == words.size() ? " and " : ", ") + std::string(words[k]);
    return out;
}

std::string CommandNames(const std::vector<Command>& commands) {
    std::vector<std::string_view> names;
    for (const Command& c : commands) names.push_back(c.name);
    return ListWithAnd(names);
}

const Option* FindOption(const Command& command, std::string_view name) {
    // An option may have no shortName, and an empty name would match the first such one.
    if (name.empty()) return nullptr;
    for (const Option& o : command.options)
        if (o.longName == name || o.shortName == name) return &o;
    return nullptr;
}

}  // namespace qw
