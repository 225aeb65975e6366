#pragma once
// TFormulasTime: the conversions between time texts, seconds and decimal hours that the
// workstation hours and the production capacity share. All operations are class-level and keep
// no state.
//
// A time text is "hh:nn:ss". Hours, minutes and seconds are read by position (characters 1-2,
// 4-5 and 7-8), which is why every time the server formats has two-digit fields; a duration of
// 24 hours or more is written with as many hour digits as it needs, grouped by thousands with
// "." (32:00:00, 8.000:00:00). The fields are read as regional numbers, so a text that is not a
// time fails with "'<field>' is not a valid floating point value".

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvento::formulas {

class TFormulasTime {
  public:
    TFormulasTime() = delete;

    // Seconds of "hh:nn:ss". A result that is not greater than 0 gives 0.000001 instead (one
    // millionth of a second), so that callers may divide by it. Throws std::invalid_argument
    // when a field is not a number (also when the text is shorter than eight characters).
    static double ConverteHoraSegundo(std::string_view pHoraTotal);

    // "hh:nn:ss" of a number of seconds, with at least two hour digits grouped by thousands:
    // 3661 gives 01:01:01, 115200 gives 32:00:00.
    static std::string ConverteSegundoToTime(std::uint32_t pSegundos);

    // Hours of "hh:nn" (further characters ignored) as a decimal number: 08:30 gives 8.5,
    // 10:06 gives 10.1. Throws std::invalid_argument when hours or minutes are not numbers.
    static double ConverteTimeToDecimal(std::string_view Hora);
};

}  // namespace tarvento::formulas
