#pragma once
// A database value as it crosses the access layer: what a column holds, what a parameter binds.

#include <cstdint>
#include <string>
#include <variant>

#include "common/currency.h"
#include "common/datetime.h"

namespace tarvento::db {

// Exact numeric: value × 10^-scale. Currency is a Decimal with scale 4.
struct Decimal {
    std::int64_t value = 0;
    int scale = 0;
    friend bool operator==(const Decimal&, const Decimal&) = default;
};

// Content of a binary blob (a text blob travels as std::string).
struct Bytes {
    std::string data;
    friend bool operator==(const Bytes&, const Bytes&) = default;
};

using Null = std::monostate;

// Integer, extended float, exact decimal, boolean, UTF-8 text, binary, date, time, timestamp.
using Value = std::variant<Null, std::int64_t, long double, Decimal, bool, std::string, Bytes, Date,
                           Time, DateTime>;

inline bool isNull(const Value& v) {
    return std::holds_alternative<Null>(v);
}
inline Value currencyValue(Currency c) {
    return Decimal{c.raw(), 4};
}

// Column kinds as the layer reports them.
enum class FieldType {
    SmallInt,
    Integer,
    BigInt,
    Float,    // 32-bit
    Double,   // 64-bit
    Numeric,  // exact, with a scale (NUMERIC/DECIMAL, currency)
    Boolean,
    Char,     // fixed text
    VarChar,  // variable text
    TextBlob,
    BinaryBlob,
    Date,
    Time,
    Timestamp,
    Unknown,
};

const char* fieldTypeName(FieldType t);

}  // namespace tarvento::db
