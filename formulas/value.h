#pragma once
// The values a formula computes with: integer (32-bit), real (double), currency (four fixed
// decimals), text, true/false and null. Variables give reals, AREA gives currency, integer
// literals give integers and literals with a point give reals.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

#include "common/currency.h"

namespace tarvento::formulas {

enum class ValueKind { Null, Integer, Real, Currency, Text, Boolean };

// "null", "integer", "real", "currency", "text" or "boolean".
const char* kindName(ValueKind kind);

class FormulaValue {
  public:
    FormulaValue() = default;  // null

    static FormulaValue fromInteger(std::int32_t v) { return FormulaValue(v); }
    static FormulaValue fromReal(double v) { return FormulaValue(v); }
    static FormulaValue fromCurrency(Currency v) { return FormulaValue(v); }
    static FormulaValue fromText(std::string v) { return FormulaValue(std::move(v)); }
    static FormulaValue fromBoolean(bool v) { return FormulaValue(v); }

    ValueKind kind() const { return static_cast<ValueKind>(v_.index()); }
    bool isNull() const { return kind() == ValueKind::Null; }

    // Each accessor requires the matching kind (std::bad_variant_access otherwise).
    std::int32_t integer() const { return std::get<std::int32_t>(v_); }
    double real() const { return std::get<double>(v_); }
    Currency currency() const { return std::get<Currency>(v_); }
    const std::string& text() const { return std::get<std::string>(v_); }
    std::string& text() { return std::get<std::string>(v_); }
    bool boolean() const { return std::get<bool>(v_); }

    // Same kind and same content (no numeric conversion between kinds).
    friend bool operator==(const FormulaValue&, const FormulaValue&) = default;

  private:
    // The alternatives follow the order of ValueKind.
    using Storage = std::variant<std::monostate, std::int32_t, double, Currency, std::string, bool>;
    template <typename T>
    explicit FormulaValue(T v) : v_(std::in_place_type<T>, std::move(v)) {}
    Storage v_;
};

// The value as text: integers as digits, reals in the general format (15 significant digits),
// currency with at most four decimals, "True" or "False", the text itself, "" for null.
std::string toText(const FormulaValue& value, char decimalSeparator = ',');

// A failure of the formula language itself (bad character, syntax, unknown variable or
// function, arithmetic on values that do not allow it). The message is shown to the user.
class FormulaError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tarvento::formulas
