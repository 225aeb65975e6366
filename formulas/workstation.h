#pragma once
// TFormulasPostoTrabalho: what the costing app asks about a workstation while the user edits it,
// its worked and available hours of a day and the number of operators and helpers assigned to
// it. All operations are class-level and keep no state.
//
// A workstation works one day in two shifts, minus two breaks and the cleaning time, with a
// number of machines or operators; its available time is the free time of one of them times
// their number, which may reach far beyond 24 hours and is written as a duration (32:00:00).

#include <cstdint>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace tarvento::formulas {

// The worked time of the day and the available time, in this order, as "hh:nn:ss" texts.
struct TResultHorasTrabHorasDisp {
    std::string pvHorasTrabalho;
    std::string pvHorasDisponiveis;
};

// Employees of a workstation whose role is an operator (TIPO_CARGO 1) and a helper (2).
struct TResultQtdOperadoresAuxiliares {
    std::int32_t pvOperadores = 0;
    std::int32_t pvAuxiliares = 0;
};

class TFormulasPostoTrabalho {
  public:
    TFormulasPostoTrabalho() = delete;

    // Worked time: the two shifts (exit minus entry) added; free time: the worked time minus
    // both breaks and the cleaning time; available time: the free seconds times the machines
    // or operators, rounded to whole seconds (a half to the even neighbour). The times are
    // clock texts "hh:nn" or "hh:nn:ss"; pMaquinaOuOperador is an integer text.
    // A worked or free time below zero counts as 00:00:00, and one of 24 hours or more keeps
    // its hours instead of wrapping to a time of day: the user sees a duration either way.
    // Throws std::invalid_argument "'<text>' is not a valid time" for a clock text that does
    // not read, "'<text>' is not a valid integer value" for the count, and "'<text>' is not a
    // valid number of machines or operators" for a negative count or an available time beyond
    // what a 32-bit count of seconds holds.
    static TResultHorasTrabHorasDisp HorasTrabHorasDisp(
        std::string_view pSaida1, std::string_view pSaida2, std::string_view pEntrada1,
        std::string_view pEntrada2, std::string_view pIntervalo1, std::string_view pIntervalo2,
        std::string_view pMaquinaOuOperador, std::string_view pLimpeza);

    // Counts the operators and helpers of workstation pCodPostoTrabalho on the customer's
    // database; a workstation without employees (or that does not exist) gives 0 and 0.
    // A database error is thrown as db::DbError.
    static TResultQtdOperadoresAuxiliares QtdOperadoresAuxiliares(db::Connection& pConnection,
                                                                  std::int32_t pCodPostoTrabalho);
};

}  // namespace tarvento::formulas
