#pragma once
// Binary floating-point conventions shared by every calculation of the server.
//
// Calculations run in extended precision (long double, 80-bit on x86-64) and are rounded only
// where a value is stored: to a 32-bit float for FLOAT columns, to a 64-bit double for double
// fields and replies. Failures are reported with the same texts the client apps already show
// for arithmetic faults ("Floating point division by zero" and so on), so a user who has seen
// them before knows what they mean.

#include <cstdint>
#include <stdexcept>

namespace tarvento {

inline constexpr const char* kDivisionByZeroMessage = "Floating point division by zero";
inline constexpr const char* kInvalidOperationMessage = "Invalid floating point operation";
inline constexpr const char* kFloatOverflowMessage = "Floating point overflow";

// An arithmetic fault: division by zero, an invalid operation (0/0, a value that does not fit
// an integer or currency), a value too large for the type it is stored in.
class ArithmeticError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The value a FLOAT column stores: rounded once, to nearest with ties to even, straight from
// the extended value (never through double, which would round twice).
// Throws ArithmeticError "Floating point overflow" for a finite value beyond the float range.
float roundToSingle(long double value);

// A stored FLOAT read back into a calculation: exact.
inline long double widenSingle(float value) {
    return value;
}

// Round trip through a FLOAT column: what a calculation sees after storing the value and
// reading it again.
inline long double throughSingle(long double value) {
    return widenSingle(roundToSingle(value));
}

// The value a double field stores, rounded once from the extended value.
// Throws ArithmeticError "Floating point overflow" for a finite value beyond the double range.
double roundToDouble(long double value);

// a / b in extended precision. Throws ArithmeticError "Floating point division by zero" when
// b is 0, or "Invalid floating point operation" when a is 0 as well.
long double divide(long double a, long double b);

// Nearest integer, a half going to the even neighbour (2.5 -> 2, 3.5 -> 4).
// Throws ArithmeticError "Invalid floating point operation" when the result does not fit
// 64 bits or the value is not finite.
std::int64_t roundHalfEven(long double value);

}  // namespace tarvento
