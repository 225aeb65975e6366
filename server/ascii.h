#pragma once
// Letter-case handling for protocol names (routes, parameter names, header names, JSON keys).
// Only ASCII letters fold; other bytes of UTF-8 text compare as they are.

#include <string>
#include <string_view>

namespace tarvento::server {

constexpr char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

constexpr bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

inline void asciiLowerInPlace(std::string& s) {
    for (char& c : s)
        c = asciiLower(c);
}

inline std::string asciiLowerCopy(std::string_view s) {
    std::string out(s);
    asciiLowerInPlace(out);
    return out;
}

// Blanks and control characters at both ends removed (what "empty after trimming" means).
inline std::string_view trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

}  // namespace tarvento::server
