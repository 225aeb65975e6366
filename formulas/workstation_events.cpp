/*
 * Binds three costing events to the workstation and production-capacity code. Each handler reads
 * its named request parameters, calls the computation, and writes the answer back into the same
 * parameter list under result names. Exceptions from the computations leave the handlers as
 * thrown, except in the capacity handler. registerWorkstationEvents must run on the registry
 * before any of these events can be dispatched.
 */
#include "formulas/workstation_events.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "db/error.h"
#include "formulas/production_capacity.h"
#include "formulas/workstation.h"

namespace tarvento::formulas {
namespace {

// Each clock text goes to the parameter of the same name. The worked and available times come back
// as duration texts.
void postoTrabHorasTrabHorasDisp(server::RequestContext&, server::Params& params, std::string&) {
    const TResultHorasTrabHorasDisp hours = TFormulasPostoTrabalho::HorasTrabHorasDisp(
        params.asString("pSaida1"), params.asString("pSaida2"), params.asString("pEntrada1"),
        params.asString("pEntrada2"), params.asString("pIntervalo1"),
        params.asString("pIntervalo2"), params.asString("pMaquinaOuOperador"),
        params.asString("pLimpeza"));
    params.setString("resultHorasTrab", hours.pvHorasTrabalho);
    params.setString("resultHorasDisp", hours.pvHorasDisponiveis);
}

void postoTrabQtdOperadoresAuxiliares(server::RequestContext& context, server::Params& params,
                                      std::string&) {
    const std::int64_t code = params.asInteger("pCodPostoTrab");
    // The value arrives as 64 bits. Checking the 32-bit range first keeps the cast below from
    // wrapping, so 3000000000 is refused with its text as sent rather than reaching the query as
    // another code.
    if (code < std::numeric_limits<std::int32_t>::min() ||
        code > std::numeric_limits<std::int32_t>::max()) {
        throw std::invalid_argument("'" + params.asString("pCodPostoTrab") +
                                    "' is not a valid integer value");
    }
    const TResultQtdOperadoresAuxiliares counts = TFormulasPostoTrabalho::QtdOperadoresAuxiliares(
        context.connection(), static_cast<std::int32_t>(code));
    params.setInteger("resultOperadores", counts.pvOperadores);
    params.setInteger("resultAuxiliares", counts.pvAuxiliares);
}

// Any failure, a database that cannot be reached included, answers false.
void capProdutivaCalcula(server::RequestContext& context, server::Params& params, std::string&) {
    bool calculated = false;
    try {
        // Only db::DbError is turned into false here; any other exception leaves the handler.
        calculated = ProductionCapacity::calculate(context.connection());
    } catch (const db::DbError&) {
        calculated = false;
    }
    params.setBoolean("result", calculated);
}

}  // namespace

void registerWorkstationEvents(server::EventRegistry& registry) {
    registry.add("ServerEventsCusto", "postoTrabHorasTrabHorasDisp",
                 server::PlainHandler(postoTrabHorasTrabHorasDisp));
    registry.add("ServerEventsCusto", "postoTrabQtdOperadoresAuxiliares",
                 server::PlainHandler(postoTrabQtdOperadoresAuxiliares));
    registry.add("ServerEventsCusto", "capProdutivaCalcula",
                 server::PlainHandler(capProdutivaCalcula));
}

}  // namespace tarvento::formulas
