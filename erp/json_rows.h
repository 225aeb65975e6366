#pragma once
// The batches the outside ERP posts arrive as a JSON array of flat objects, one object per row.
// JsonRows reads such a text into rows of named columns the way the postings look at them:
// the columns are the keys of the first object, in the order written (a posting may pick a
// column by its position), and every value is kept as text: a string's content, a number
// exactly as written in the JSON text (never through a double), "true" or "false", and an
// empty text for null. A key missing from a later object reads as null; a key that the first
// object does not have is not a column and is ignored. Column names ignore letter case.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvento::erp {

class JsonRows {
  public:
    enum class Kind { Null, Boolean, Number, String };

    struct Cell {
        Kind kind = Kind::Null;
        std::string text;
    };

    // Reads the text. Throws std::invalid_argument when it is not a JSON array of objects whose
    // values are strings, numbers, booleans or null (an empty text included).
    static JsonRows parse(std::string_view json);

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const std::vector<std::string>& columns() const { return columns_; }

    // Position of a column, or npos when there is none of that name.
    std::size_t find(std::string_view column) const;

    // The text of a column in a row. Throws std::invalid_argument "Field '<name>' not found"
    // when the rows have no such column.
    const std::string& text(std::size_t row, std::string_view column) const;
    const std::string& text(std::size_t row, std::size_t column) const;

    // A column read as a boolean: a JSON boolean as it is, null or an empty text false, other
    // text "true"/"false" in any letter case or a number (0 is false). Throws
    // std::invalid_argument for any other text and for a missing column.
    bool boolean(std::size_t row, std::string_view column) const;

  private:
    friend class JsonRowsReader;
    std::size_t require(std::string_view column) const;

    std::vector<std::string> columns_;
    std::vector<std::vector<Cell>> rows_;
};

}  // namespace tarvento::erp
