#include "formulas/formula_events.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/calcula_consumo.h"
#include "common/numeric.h"
#include "common/text.h"
#include "db/query.h"
#include "formulas/calc.h"
#include "formulas/formulas.h"
#include "formulas/query_row_source.h"
#include "formulas/row_source.h"

namespace tarvento::formulas {
namespace {

// One composition line of a piece with everything its formula variables read: the line's
// dimensions, the piece's columns (PECAS.*) and the raw material's standard consumption.
constexpr std::string_view kSqlFmlTodasPecas =
    "   select \n"
    "      ID_MATPRIMA,VLRCUSTO_MATPRIMA,UNID_MATPRIMA,COMP_PECAS_MATPRIMA,LARG_PECAS_MATPRIMA, \n"
    "      ESP_PECAS_MATPRIMA,QTD_PECAS_MATPRIMA,PERPERDA_PECAS_MATPRIMA, \n"
    "      USAFORMULA_PECAS_MATPRIMA,FORMULA_FMLCOMPPECA, ID_PECAS_MATPRIMA,\n"
    "      CONSUMO_PECAS_MATPRIMA,PERDA_PECAS_MATPRIMA,VLRCONSUMO_PECAS_MATPRIMA,"
    "VLRTOTAL_PECAS_MATPRIMA,\n"
    "      CONVERSOR_PECAS_MATPRIMA,ESPECIE_PECAS_MATPRIMA,PECAS.*,CONSUMOPAD_MATPRIMA, "
    "CONVERSAO_MATPRIMACONVER\n"
    "from pecas_matprima\n"
    "   inner join matprima on (pecas_matprima.matprima_pecas_matprima = matprima.id_matprima)\n"
    "   inner join pecas on (pecas_matprima.pecas_pecas_matprima = pecas.id_pecas)\n"
    "   left join fmlcomppeca on (pecas_matprima.matprima_fml_pecas_matprima = "
    "fmlcomppeca.id_fmlcomppeca)\n"
    "   LEFT join matprimaconver on (PECAS_MATPRIMA.MATPRIMACONVER_PECAS_MATPRIMA = "
    "matprimaconver.id_matprimaconver)";

// A piece with all its composition lines: the composition variables come from the first row.
constexpr std::string_view kSqlFmlPecas =
    "select * from pecas \n"
    "left join pecas_matprima on (pecas.id_pecas = pecas_matprima.pecas_pecas_matprima) \n"
    "where id_pecas = ";

constexpr std::string_view kSqlFmlMatPrima = "select * from matprima where id_matprima = ";

// A query of the request that feeds formula variables. Until it is opened it has no columns,
// so a variable read from it fails with the field-not-found message naming the query; and a
// request that never opens it never touches the database.
class ConsultaFormula {
  public:
    explicit ConsultaFormula(const std::string& nome) : nome_(nome), fechada_(nome) {}

    void abre(db::Connection& conexao, std::string sql) {
        query_ = std::make_unique<db::Query>(conexao, std::move(sql));
        query_->open();
        aberta_.emplace(*query_, nome_);
    }

    const RowSource* fonte() const {
        if (aberta_) {
            return &*aberta_;
        }
        return &fechada_;
    }

  private:
    std::string nome_;
    MapRowSource fechada_;
    std::unique_ptr<db::Query> query_;
    std::optional<QueryRowSource> aberta_;
};

// An integer parameter: absent or blank reads 0, anything else must be a 32-bit integer.
int lerInteiro(const server::Params& params, std::string_view nome) {
    const std::int64_t valor = params.asInteger(nome);
    if (valor < std::numeric_limits<std::int32_t>::min() ||
        valor > std::numeric_limits<std::int32_t>::max()) {
        throw std::invalid_argument("'" + params.asString(nome) + "' is not a valid integer value");
    }
    return static_cast<int>(valor);
}

// The client sends floats as regional text; they are held as doubles, as the line's fields are.
double lerDouble(const server::Params& params, std::string_view nome) {
    return roundToDouble(params.asFloat(nome));
}

void GenericCalculaConsumoComposicao(server::RequestContext& contexto, server::Params& params,
                                     std::string&) {
    const bool usaConversor = params.asBoolean("pUsaConversor");
    const double conversao = lerDouble(params, "pConversao");
    const double vlrCustoMatPrima = lerDouble(params, "pVlrCusto_MatPrima");
    const std::string unidade = params.asString("pUnidade");
    const std::string comp = params.asString("pComp");
    const std::string larg = params.asString("pLarg");
    const std::string esp = params.asString("pEsp");
    const std::string qtd = params.asString("pQtd");
    const std::string perPerda = params.asString("pPerPerda");
    const bool usaFormula = params.asBoolean("pUsaFormula");
    const std::string formula = params.asString("pFormula");
    const int codPeca = lerInteiro(params, "pCodPeca");
    const int codMatPrima = lerInteiro(params, "pCodMatPrima");
    const int codPecasMatPrima = lerInteiro(params, "pCodPecas_MatPrima");
    const std::string qualFormula = params.asString("pQualFormula");

    // Only a piece composition line has a row to feed the variables; otherwise the query stays
    // closed and a formula that reads a variable fails.
    ConsultaFormula qryConsulta("qryConsulta");
    if (qualFormula == "PECAS") {
        std::string sql(kSqlFmlTodasPecas);
        sql.append("\n where ID_PECAS_MATPRIMA = '")
            .append(std::to_string(codPecasMatPrima))
            .append("'");
        qryConsulta.abre(contexto.connection(), std::move(sql));
    }

    const TResultCalculaConsumo resultado = TFormulas::CalculaConsumoComposicao(
        usaFormula, formula, codPeca, codMatPrima, usaConversor, conversao, unidade, comp, larg,
        esp, qtd, perPerda, vlrCustoMatPrima, qryConsulta.fonte());

    params.setFloat("pResultTempPerda", resultado.pvTempPerda);
    params.setFloat("pResultTempVlrConsumo", resultado.pvTempVlrConsumo);
    params.setFloat("pResultTempVlrTotal", resultado.pvTempVlrTotal);
    params.setFloat("pResultTempConsumo", resultado.pvTempConsumo);
}

void CadfmlPecaCompTesteFormula(server::RequestContext& contexto, server::Params& params,
                                std::string&) {
    const std::string formula = params.asString("pFormula");
    const int codMatPrima = lerInteiro(params, "pCodMatPrima");
    const int codPeca = lerInteiro(params, "pCodPeca");

    // A code of 0 or less leaves its query closed: the formula may still use the other source
    // or no variable at all.
    ConsultaFormula qryFmlPecas("qryFmlPecas");
    if (codPeca > 0) {
        qryFmlPecas.abre(contexto.connection(),
                         std::string(kSqlFmlPecas) + std::to_string(codPeca));
    }
    ConsultaFormula qryFmlMatPrima("qryFmlMatPrima");
    if (codMatPrima > 0) {
        qryFmlMatPrima.abre(contexto.connection(),
                            std::string(kSqlFmlMatPrima) + std::to_string(codMatPrima));
    }

    // A formula that fails is no error here: the user sees the formula text come back.
    std::string mensagem;
    const FormulaValue valor = TfrmCalc::instance().Calcular(
        formula, RowSources{qryFmlPecas.fonte(), qryFmlMatPrima.fonte()}, mensagem);
    params.setString("pResult", toText(valor, ','));
}

}  // namespace

void registerFormulaEvents(server::EventRegistry& registry) {
    registry.add("ServerEventsCusto", "GenericCalculaConsumoComposicao",
                 server::PlainHandler(GenericCalculaConsumoComposicao));
    registry.add("ServerEventsCusto", "CadfmlPecaCompTesteFormula",
                 server::PlainHandler(CadfmlPecaCompTesteFormula));
}

}  // namespace tarvento::formulas
