#include "formulas/time_formulas.h"

#include <cmath>
#include <string>

#include "common/numeric.h"
#include "common/text.h"

namespace tarvento::formulas {
namespace {

// `count` characters of `text` from the 1-based position `first`; fewer (or none) past its end.
std::string_view characters(std::string_view text, std::size_t first, std::size_t count) {
    if (first > text.size()) {
        return {};
    }
    return text.substr(first - 1, count);
}

long double regionalNumber(std::string_view text) {
    return parseFloat(text, ',');
}

std::string twoDigits(std::uint32_t value) {
    return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

}  // namespace

double TFormulasTime::ConverteHoraSegundo(std::string_view pHoraTotal) {
    const long double hours = regionalNumber(characters(pHoraTotal, 1, 2));
    const long double minutes = regionalNumber(characters(pHoraTotal, 4, 2));
    const long double seconds = regionalNumber(characters(pHoraTotal, 7, 2));
    const long double total = hours * 3600 + minutes * 60 + seconds;
    // Never 0: the standard times and hourly volumes divide by it.
    if (total <= 0) {
        return 0.000001;
    }
    return roundToDouble(total);
}

std::string TFormulasTime::ConverteSegundoToTime(std::uint32_t pSegundos) {
    const std::uint32_t hours = pSegundos / 3600;
    const std::uint32_t minutes = (pSegundos - hours * 3600) / 60;
    const std::uint32_t seconds = pSegundos % 60;
    return formatPattern(hours, ",00") + ":" + twoDigits(minutes) + ":" + twoDigits(seconds);
}

double TFormulasTime::ConverteTimeToDecimal(std::string_view Hora) {
    // "08:30" is read as the number 8,30 and its two decimals as minutes.
    std::string text(characters(Hora, 1, 2));
    text += ',';
    text += characters(Hora, 4, 2);
    const long double a = regionalNumber(text);
    const long double whole = std::trunc(a);
    return roundToDouble(whole + (a - whole) / 60 * 100);
}

}  // namespace tarvento::formulas
