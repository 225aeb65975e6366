#pragma once

#include <string_view>

namespace tarvento::test {

// True for text of the form "dd/mm/yyyy hh:nn:ss" (digits in every place of a digit).
inline bool looksLikeDateTimeText(std::string_view s) {
    constexpr std::string_view shape = "00/00/0000 00:00:00";
    if (s.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool digit = s[i] >= '0' && s[i] <= '9';
        if (shape[i] == '0' ? !digit : s[i] != shape[i])
            return false;
    }
    return true;
}

}  // namespace tarvento::test
