/*
 * Reads the tab-separated case tables and turns their number fields into long doubles; each row
 * keeps its file line so RowName can name the case after it.
 */
#include "tests/common/table.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tarvento::test {

std::vector<Row> loadTable(const std::string& name) {
    std::vector<Row> rows;
    std::ifstream in(std::string(TARVENTO_COMMON_TEST_DATA) + "/" + name);
    std::string line;
    // n counts every line, skipped ones included, so Row::line matches the line number in the
    // file.
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line.front() == '#')
            continue;
        Row row;
        row.line = n;
        std::size_t start = 0;
        for (;;) {
            const auto tab = line.find('\t', start);
            row.fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

long double tableNumber(const std::string& text) {
    const auto slash = text.find('/');
    if (slash != std::string::npos)
        return tableNumber(text.substr(0, slash)) / tableNumber(text.substr(slash + 1));
    char* end = nullptr;
    const long double v = std::strtold(text.c_str(), &end);
    // Rejects trailing characters and empty text, for which strtold would return 0 without
    // complaint.
    if (text.empty() || *end != '\0')
        throw std::invalid_argument("bad number in table: " + text);
    return v;
}

}  // namespace tarvento::test
