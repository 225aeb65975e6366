/*
 * Case-insensitive column lookup for rows held in memory, plus the field-not-found message and
 * ASCII name comparison; every map key is stored upper-cased, so set, erase and readNumber fold
 * the name the same way before looking it up.
 */
#include "formulas/row_source.h"

#include <array>

namespace tarvento::formulas {
namespace {

constexpr char foldAscii(char c) {
    // Only ASCII a-z change, by the distance of 32 between the cases; every other byte, including
    // UTF-8 bytes, passes through unchanged.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// The upper-cased name, in `buffer` when it fits (column names are short) so that lookups on
// the evaluation path do not allocate.
template <std::size_t N>
std::string_view upperCase(std::string_view name, std::array<char, N>& buffer, std::string& spill) {
    char* out = buffer.data();
    // Names longer than N bytes are written into the heap string instead; with N = 64, a
    // 70-character name allocates once.
    if (name.size() > N) {
        spill.resize(name.size());
        out = spill.data();
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        out[i] = foldAscii(name[i]);
    }
    // The view points into buffer or spill, so both must outlive it; callers keep them as locals.
    return {out, name.size()};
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
    std::array<char, 64> buffer;
    std::string spill;
    const std::string_view key = upperCase(column, buffer, spill);
    // find takes the folded view directly because Hash and equal_to<> are transparent, so a key
    // string is built only when inserting.
    auto it = columns_.find(key);
    if (it != columns_.end()) {
        it->second = value;
    } else {
        columns_.emplace(std::string(key), value);
    }
}

void MapRowSource::erase(std::string_view column) {
    std::array<char, 64> buffer;
    std::string spill;
    auto it = columns_.find(upperCase(column, buffer, spill));
    if (it != columns_.end()) {
        columns_.erase(it);
    }
}

std::optional<double> MapRowSource::readNumber(std::string_view column) const {
    std::array<char, 64> buffer;
    std::string spill;
    auto it = columns_.find(upperCase(column, buffer, spill));
    if (it == columns_.end()) {
        return std::nullopt;
    }
    // A present but NULL column reads as 0; only an absent column gives empty.
    return it->second.value_or(0.0);
}

}  // namespace tarvento::formulas
