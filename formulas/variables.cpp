/*
 * Maps the names a formula may use onto columns of the row being costed, and answers the one
 * built-in function, AREA. Two constant tables pair each variable name with a column and with the
 * row it comes from. findVariable searches those tables, readVariable takes the value out of the
 * RowSources, and CustomVariable joins the two for the evaluator. CustomFunction and area check
 * AREA's arguments and compute its currency product. For an unknown name both handlers return
 * false and leave their output untouched, so the caller can report it with the two message
 * builders.
 */
#include "formulas/variables.h"

#include <array>

#include "formulas/operators.h"

namespace tarvento::formulas {
namespace {

// Sixteen piece variables. The lookup walks them in this order before the raw-material table, so a
// name that appeared in both tables would resolve to the piece entry.
constexpr std::array<VariableDef, 16> kPieceVariables{{
    {"PECA_COMPRIMENTO", "COMP_PECAS", SourceKind::Piece},
    {"PECA_LARGURA", "LARG_PECAS", SourceKind::Piece},
    {"PECA_ESPESSURA", "ESP_PECAS", SourceKind::Piece},
    {"PECA_PESO", "PESO_PECAS", SourceKind::Piece},
    {"PECA_QTD_PROCESSO", "QTDPROCESSOS_PECAS", SourceKind::Piece},
    {"PECA_AREA_M2", "AREA_PECAS", SourceKind::Piece},
    {"PECA_VOLUME_M3", "VOLUME_PECAS", SourceKind::Piece},
    {"PECA_BORDA_COMP", "ACABAMENTOBORDACOMP_PECAS", SourceKind::Piece},
    {"PECA_BORDA_LARG", "ACABAMENTOBORDALARG_PECAS", SourceKind::Piece},
    {"PECA_PINTURA_LADOS", "LINHAPINTURA_PECAS", SourceKind::Piece},
    {"PECA_ACABAMENTO_PU_COMP", "ACABAMENTOPUCOMP_PECAS", SourceKind::Piece},
    {"PECA_ACABAMENTO_PU_LARG", "ACABAMENTOPULARG_PECAS", SourceKind::Piece},
    {"PECA_ACABAMENTO_PU_FACE", "ACABAMENTOPUFACE_PECAS", SourceKind::Piece},
    {"COMPOSICAO_COMP", "COMP_PECAS_MATPRIMA", SourceKind::Piece},
    {"COMPOSICAO_LARG", "LARG_PECAS_MATPRIMA", SourceKind::Piece},
    {"COMPOSICAO_ESP", "ESP_PECAS_MATPRIMA", SourceKind::Piece},
}};

constexpr std::array<VariableDef, 1> kRawMaterialVariables{{
    {"MATPRIMA_CONSUMO_PADRAO", "CONSUMOPAD_MATPRIMA", SourceKind::RawMaterial},
}};

constexpr std::array<std::string_view, 1> kFunctionNames{"AREA"};

}  // namespace

std::span<const VariableDef> pieceVariables() {
    return kPieceVariables;
}
std::span<const VariableDef> rawMaterialVariables() {
    return kRawMaterialVariables;
}
std::span<const std::string_view> functionNames() {
    return kFunctionNames;
}

// A linear, case-insensitive scan in which the first match wins. The pointer returned points into
// a static table and stays valid for the whole run.
const VariableDef* findVariable(std::string_view name) {
    for (const auto& list : {pieceVariables(), rawMaterialVariables()}) {
        for (const VariableDef& v : list) {
            if (equalsIgnoringCase(v.name, name)) {
                return &v;
            }
        }
    }
    return nullptr;
}

// A missing row gives the message with an empty source name, since there is no source to name. A
// row whose readNumber gives nothing gives the message with that row's name.
FormulaValue readVariable(const VariableDef& variable, const RowSources& sources) {
    const RowSource* source =
        variable.source == SourceKind::Piece ? sources.piece : sources.rawMaterial;
    if (source == nullptr) {
        throw FormulaError(fieldNotFoundMessage({}, variable.column));
    }
    const std::optional<double> value = source->readNumber(variable.column);
    if (!value) {
        throw FormulaError(fieldNotFoundMessage(source->name(), variable.column));
    }
    return FormulaValue::fromReal(*value);
}

std::string unknownVariableMessage(std::string_view name) {
    std::string m = "A variável ";
    m.append(name).append(" não foi informada.");
    return m;
}

std::string unknownFunctionMessage(std::string_view name) {
    std::string m = "Função ";
    m.append(name).append(" não implementada.");
    return m;
}

bool CustomVariable(std::string_view name, FormulaValue& value, const RowSources& sources) {
    const VariableDef* v = findVariable(name);
    if (v == nullptr) {
        return false;
    }
    value = readVariable(*v, sources);
    return true;
}

// Arguments past the second are ignored: AREA with one argument throws, and AREA with three uses
// only the first two.
bool CustomFunction(std::string_view name, FormulaValue& result,
                    const std::vector<FormulaValue>& arguments) {
    if (!equalsIgnoringCase(name, "AREA")) {
        return false;
    }
    if (arguments.size() < 2) {
        throw FormulaError(std::string(kMissingArgumentsMessage));
    }
    result = area(arguments[0], arguments[1]);
    return true;
}

FormulaValue area(const FormulaValue& a, const FormulaValue& b) {
    if (a.isNull() || b.isNull()) {
        return {};
    }
    return FormulaValue::fromCurrency(toCurrency(a) * toCurrency(b));
}

}  // namespace tarvento::formulas
