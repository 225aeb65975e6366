#include "formulas/row_source.h"

namespace tarvento::formulas {
namespace {

constexpr char foldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

}  // namespace

std::string fieldNotFoundMessage(std::string_view sourceName, std::string_view column) {
    std::string message;
    if (!sourceName.empty()) {
        message.append(sourceName).append(": ");
    }
    message.append("Field '").append(column).append("' not found");
    return message;
}

std::size_t CaseInsensitiveHash::operator()(std::string_view s) const noexcept {
    // FNV-1a over the upper-cased bytes.
    std::size_t h = 14695981039346656037ULL;
    for (char c : s) {
        h ^= static_cast<unsigned char>(foldAscii(c));
        h *= 1099511628211ULL;
    }
    return h;
}

bool CaseInsensitiveEqual::operator()(std::string_view a, std::string_view b) const noexcept {
    return equalsIgnoringCase(a, b);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

void MapRowSource::set(std::string_view column, std::optional<double> value) {
    auto it = columns_.find(column);
    if (it != columns_.end()) {
        it->second = value;
    } else {
        columns_.emplace(std::string(column), value);
    }
}

void MapRowSource::erase(std::string_view column) {
    auto it = columns_.find(column);
    if (it != columns_.end()) {
        columns_.erase(it);
    }
}

std::optional<double> MapRowSource::readNumber(std::string_view column) const {
    auto it = columns_.find(column);
    if (it == columns_.end()) {
        return std::nullopt;
    }
    return it->second.value_or(0.0);
}

}  // namespace tarvento::formulas
