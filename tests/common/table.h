#pragma once
// Case tables for the parameterised tests: tab-separated files in tests/common/data, one case
// per line, "#" lines and blank lines ignored. Fields may be empty.

#include <ostream>
#include <string>
#include <vector>

#include "common/text.h"

namespace tarvento::test {

struct Row {
    int line = 0;  // line number in the file, used to name the case
    std::vector<std::string> fields;

    const std::string& operator[](std::size_t i) const { return fields.at(i); }
};

// Rows of a file of tests/common/data. A missing file gives no rows (the table's own
// non-empty check then fails).
std::vector<Row> loadTable(const std::string& name);

// Test name of a row: "line_<n>".
struct RowName {
    template <class Info>
    std::string operator()(const Info& info) const {
        return "line_" + std::to_string(info.param.line);
    }
};

// A long double written in a table: a decimal or hexadecimal literal ("0.1", "-1e15",
// "0x1.000002p0"), "a/b" for a quotient, "nan", "inf" or "-inf".
long double tableNumber(const std::string& text);

inline void PrintTo(const Row& row, std::ostream* os) {
    *os << "line " << row.line << ":";
    for (const auto& f : row.fields)
        *os << " [" << f << "]";
}

}  // namespace tarvento::test

namespace tarvento {

// Currency values in test failures, as text.
inline void PrintTo(const Currency& c, std::ostream* os) {
    *os << formatCurrency(c, '.');
}

}  // namespace tarvento
