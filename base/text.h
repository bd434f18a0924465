// Small text helpers that do not depend on the locale: case folds only the
// ASCII letters.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qw {

inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Lower(c);
    return out;
}

inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Upper(c);
    return out;
}

// a and b are the same but for the case of their ASCII letters.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// s without the characters of blanks at its start and end.
inline std::string Trim(std::string_view s, std::string_view blanks = " \t\n\v\f\r") {
    const size_t a = s.find_first_not_of(blanks);
    if (a == std::string_view::npos) return {};
    return std::string(s.substr(a, s.find_last_not_of(blanks) - a + 1));
}

// The words with sep between each two.
inline std::string Join(const std::vector<std::string>& words, std::string_view sep) {
    std::string out;
    for (size_t k = 0; k < words.size(); ++k) {
        if (k > 0) out += sep;
        out += words[k];
    }
    return out;
}

}  // namespace qw
