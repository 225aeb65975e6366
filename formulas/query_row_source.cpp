/*
 * Reads a column of the query's current row as a real for formulas.
 */
#include "formulas/query_row_source.h"

namespace tarvento::formulas {

std::optional<double> QueryRowSource::readNumber(std::string_view column) const {
    if (!query_->active()) {
        return std::nullopt;
    }
    const std::optional<db::Field> field = query_->findField(column);
    if (!field) {
        return std::nullopt;
    }
    // The column exists but no row is current, so it reads as 0.
    if (query_->eof()) {
        return 0.0;
    }
    return static_cast<double>(field->asFloat());
}

}  // namespace tarvento::formulas
