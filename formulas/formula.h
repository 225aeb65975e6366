#pragma once
// A formula prepared once (scanned and parsed into an immutable tree) and evaluated any number
// of times, from any number of threads, each evaluation with its own row sources.

#include <memory>
#include <string>

#include "formulas/row_source.h"
#include "formulas/value.h"

namespace tarvento::formulas {

struct Node;

class PreparedFormula {
  public:
    // Scans and parses the text. A text that does not parse gives a formula that is not
    // valid and holds the message; it never throws for a bad formula.
    explicit PreparedFormula(std::string text);
    ~PreparedFormula();
    PreparedFormula(const PreparedFormula&) = delete;
    PreparedFormula& operator=(const PreparedFormula&) = delete;

    const std::string& text() const { return text_; }
    bool valid() const { return root_ != nullptr; }
    const std::string& error() const { return error_; }  // empty when valid

    // The formula's value against the current rows of the sources. Throws FormulaError for the
    // language's own failures (including the parse message of a formula that is not valid) and
    // passes on the conversion, arithmetic and row-source errors it meets.
    FormulaValue evaluate(const RowSources& sources) const;

  private:
    std::string text_;
    std::string error_;
    std::unique_ptr<const Node> root_;
};

}  // namespace tarvento::formulas
