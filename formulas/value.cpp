/*
 * Maps value kinds to their names and turns any value into text, with the caller's decimal
 * separator for reals and currency.
 */
#include "formulas/value.h"

#include "common/text.h"

namespace tarvento::formulas {

const char* kindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::Null:
            return "null";
        case ValueKind::Integer:
            return "integer";
        case ValueKind::Real:
            return "real";
        case ValueKind::Currency:
            return "currency";
        case ValueKind::Text:
            return "text";
        case ValueKind::Boolean:
            return "boolean";
    }
    // Reached only for a kind outside the enumerators.
    return "unknown";
}

std::string toText(const FormulaValue& value, char decimalSeparator) {
    switch (value.kind()) {
        case ValueKind::Null:
            return {};
        case ValueKind::Integer:
            // std::to_string gives plain digits with a leading '-', never a separator or grouping.
            return std::to_string(value.integer());
        case ValueKind::Real:
            return formatFloat(value.real(), decimalSeparator);
        case ValueKind::Currency:
            return formatCurrency(value.currency(), decimalSeparator);
        case ValueKind::Text:
            return value.text();
        case ValueKind::Boolean:
            // Booleans are written as fixed words, whatever the separator.
            return value.boolean() ? "True" : "False";
    }
    return {};
}

}  // namespace tarvento::formulas
