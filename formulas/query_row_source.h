#pragma once
// Formula variables read straight from the current row of a query, so a caller iterating a
// result evaluates formulas against each row without copying it.

#include <string>
#include <string_view>

#include "db/query.h"
#include "formulas/row_source.h"

namespace tarvento::formulas {

// Reads columns of the query's current row (names ignore letter case) as reals; NULL reads
// as 0, and so does every column of an open query without rows (or past its last row). A
// closed query has no columns. Used on one thread at a time, like the query itself.
class QueryRowSource final : public RowSource {
  public:
    // `name` appears in the field-not-found message (for example the query's name).
    explicit QueryRowSource(db::Query& query, std::string name = {})
        : query_(&query), name_(std::move(name)) {}

    std::optional<double> readNumber(std::string_view column) const override;
    std::string name() const override { return name_; }

  private:
    db::Query* query_;
    std::string name_;
};

}  // namespace tarvento::formulas
