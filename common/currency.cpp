#include "common/currency.h"

#include <cmath>
#include <stdexcept>

namespace tarvento {

Currency Currency::fromLongDouble(long double value) {
    const long double scaled = value * static_cast<long double>(kScale);
    if (!std::isfinite(scaled) || scaled >= 9223372036854775807.0L ||
        scaled <= -9223372036854775808.0L) {
        throw std::overflow_error("Valor fora da faixa de moeda");
    }
    // nearbyintl honours the default rounding mode, which is round-half-to-even.
    return fromRaw(static_cast<std::int64_t>(std::nearbyintl(scaled)));
}

}  // namespace tarvento
