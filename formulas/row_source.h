#pragma once
// Where formula variables get their numbers: the current row of some result, looked up by
// column name. The caller hands the two sources (piece and raw material) to every evaluation,
// so concurrent evaluations never share them.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarvento::formulas {

class RowSource {
  public:
    virtual ~RowSource() = default;

    // The column of the current row as a real; a NULL column (or a source without rows) reads
    // as 0. Empty when the source has no column of that name (letter case is ignored).
    virtual std::optional<double> readNumber(std::string_view column) const = 0;

    // Name shown in the field-not-found message; may be empty.
    virtual std::string name() const { return {}; }
};

// The two row sources of one evaluation. A missing source behaves like a source without any
// column: a variable read from it fails with the field-not-found message.
struct RowSources {
    const RowSource* piece = nullptr;
    const RowSource* rawMaterial = nullptr;
};

// "Field 'COLUMN' not found", preceded by "<source>: " when the source has a name.
std::string fieldNotFoundMessage(std::string_view sourceName, std::string_view column);

// ASCII-only case folding for column and variable names (accented letters never occur there).
bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept;

// A row held in memory, for tests, events that build their row from parameters, and callers
// that copied the values they need. Column names ignore letter case. Reading is safe from many
// threads at once; changing is not.
class MapRowSource final : public RowSource {
  public:
    explicit MapRowSource(std::string name = {}) : name_(std::move(name)) {}

    // A value of std::nullopt stands for a NULL column.
    void set(std::string_view column, std::optional<double> value);
    void erase(std::string_view column);

    std::optional<double> readNumber(std::string_view column) const override;
    std::string name() const override { return name_; }

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };

    std::string name_;
    // Keyed by the upper-cased column name.
    std::unordered_map<std::string, std::optional<double>, Hash, std::equal_to<>> columns_;
};

}  // namespace tarvento::formulas
