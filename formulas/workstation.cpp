#include "formulas/workstation.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "common/datetime.h"
#include "common/numeric.h"
#include "common/text.h"
#include "db/query.h"
#include "formulas/time_formulas.h"

namespace tarvento::formulas {
namespace {

constexpr long double kMillisecondsPerDay = 86400000;

// A clock text as the fraction of a day the client apps compute with.
double clock(std::string_view text) {
    return dayFraction(parseTime(text));
}

// Whole seconds of a fraction of a day: rounded to the millisecond first, then the seconds
// counted, as a clock shows them. Below zero counts as zero.
std::uint32_t wholeSeconds(long double fraction) {
    const std::int64_t milliseconds = roundHalfEven(fraction * kMillisecondsPerDay);
    return static_cast<std::uint32_t>(std::max<std::int64_t>(milliseconds, 0) / 1000);
}

std::int32_t countOf(db::Connection& connection, std::int32_t workstation, int roleKind) {
    db::Query q(connection);
    q.setSql(
        "select count(id_postotrabalho) from funcionario \n"
        "inner join postotrabalho on (funcionario.postotrabalho_funcionario = "
        "postotrabalho.id_postotrabalho) \n"
        "inner join cargo on (funcionario.cargo_funcionario = cargo.id_cargo) \n"
        "where postotrabalho.id_postotrabalho = '" +
        std::to_string(workstation) + "' \nand cargo.tipo_cargo = " + std::to_string(roleKind));
    q.open();
    const auto count = static_cast<std::int32_t>(q.field(0).asInteger());
    q.close();
    return count;
}

}  // namespace

TResultHorasTrabHorasDisp TFormulasPostoTrabalho::HorasTrabHorasDisp(
    std::string_view pSaida1, std::string_view pSaida2, std::string_view pEntrada1,
    std::string_view pEntrada2, std::string_view pIntervalo1, std::string_view pIntervalo2,
    std::string_view pMaquinaOuOperador, std::string_view pLimpeza) {
    TResultHorasTrabHorasDisp result;

    // Read in the order the day is worked out, so the first bad text is the one reported.
    const long double exit1 = clock(pSaida1);
    const long double entry1 = clock(pEntrada1);
    const long double exit2 = clock(pSaida2);
    const long double entry2 = clock(pEntrada2);
    const long double worked = (exit1 - entry1) + (exit2 - entry2);
    const std::uint32_t workedSeconds = wholeSeconds(worked);
    result.pvHorasTrabalho = TFormulasTime::ConverteSegundoToTime(workedSeconds);

    // The free time starts from the worked time as the user sees it, in whole seconds.
    const long double break1 = clock(pIntervalo1);
    const long double break2 = clock(pIntervalo2);
    const long double cleaning = clock(pLimpeza);
    const long double pauses = (break1 + break2) + cleaning;
    const long double free = static_cast<long double>(workedSeconds) / 86400 - pauses;
    const std::string freeText = TFormulasTime::ConverteSegundoToTime(wholeSeconds(free));

    const double seconds = TFormulasTime::ConverteHoraSegundo(freeText);
    const std::int32_t machines = parseInt32(pMaquinaOuOperador);
    const std::int64_t total = roundHalfEven(static_cast<long double>(machines) * seconds);
    if (machines < 0 || total > std::numeric_limits<std::uint32_t>::max()) {
        throw std::invalid_argument("'" + std::string(pMaquinaOuOperador) +
                                    "' is not a valid number of machines or operators");
    }
    result.pvHorasDisponiveis =
        TFormulasTime::ConverteSegundoToTime(static_cast<std::uint32_t>(total));
    return result;
}

TResultQtdOperadoresAuxiliares TFormulasPostoTrabalho::QtdOperadoresAuxiliares(
    db::Connection& pConnection, std::int32_t pCodPostoTrabalho) {
    TResultQtdOperadoresAuxiliares result;
    result.pvOperadores = countOf(pConnection, pCodPostoTrabalho, 1);
    result.pvAuxiliares = countOf(pConnection, pCodPostoTrabalho, 2);
    return result;
}

}  // namespace tarvento::formulas
