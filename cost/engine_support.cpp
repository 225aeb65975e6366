/*
 * Helpers the cost operations share for building statement text and for moving numbers between
 * columns and extended-precision arithmetic.
 */
#include "cost/engine_support.h"

#include <charconv>
#include <system_error>
#include <variant>

#include "common/numeric.h"

namespace tarvento::cost::detail {

std::string linhas(std::initializer_list<std::string_view> partes) {
    std::string sql;
    for (std::string_view parte : partes) {
        // A break goes only between parts, never before the first or after the last.
        if (!sql.empty())
            sql += '\n';
        sql += parte;
    }
    return sql;
}

double comoDouble(const db::Field& campo) {
    const db::Value v = campo.value();
    if (const auto* d = std::get_if<db::Decimal>(&v)) {
        // Through the exact decimal text, so the value is rounded to a double only once.
        const std::string texto = std::to_string(d->value) + "e" + std::to_string(-d->scale);
        double out = 0;
        const auto [fim, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), out);
        if (ec == std::errc() && fim == texto.data() + texto.size())
            return out;
    }
    // Used when the value is not a decimal or its text does not parse in full.
    return roundToDouble(campo.asFloat());
}

long double grava(const db::Field& campo, long double valor) {
    // Reading the value back lets later steps compute with the column's own rounding instead of
    // the unrounded value.
    campo.set(valor);
    return campo.asFloat();
}

}  // namespace tarvento::cost::detail
