/*
 * Builds a synthetic manufacturer's database for the cost benchmarks. createSyntheticCustomer
 * creates the file, runs the schema script and then calls fillSyntheticCustomer, which inserts
 * every table's rows inside one transaction. Each table gets its own Insercao, a statement
 * prepared once and run per row. The values come from three deterministic Sorteio generators
 * seeded from SyntheticSize::seed, so one seed always gives the same rows. After the commit, the
 * identity columns are restarted past the explicit ids. calculatedTables and rowsOf dump the
 * tables the calculation writes as ordered text, so that two databases can be compared row by row.
 */
#include "bench/cost/synthetic_customer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/query.h"
#include "db/script.h"

namespace tarvento::bench {
namespace {

// splitmix64: the same numbers on every platform and library, unlike the standard
// distributions.
class Sorteio {
  public:
    // The whole sequence follows from the seed: two generators with the same seed yield the same
    // numbers in the same order.
    explicit Sorteio(std::uint64_t seed) : estado_(seed) {}

    // Every call advances the state by a fixed step and then mixes it. Any draw added earlier in
    // the fill shifts every later value, which is why volumes, products and workstations draw from
    // separate generators.
    std::uint64_t proximo() {
        std::uint64_t z = (estado_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [lo, hi).
    double real(double lo, double hi) {
        // Keeps the top 53 bits (64 minus 11) and scales them by 2^-53 into [0, 1), then maps that
        // onto [lo, hi). hi itself is never returned.
        return lo + (hi - lo) * static_cast<double>(proximo() >> 11) * 0x1.0p-53;
    }
    // In [lo, hi].
    int inteiro(int lo, int hi) {
        // Requires hi >= lo; the remainder spans hi - lo + 1 values. For example, inteiro(1, 5)
        // takes a remainder in 0..4 and returns 1..5.
        return lo + static_cast<int>(proximo() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    // True with probability p: 0 never holds, and 1 always holds because real(0, 1) stays below 1.
    bool chance(double p) { return real(0, 1) < p; }
    template <class T, std::size_t N>
    const T& um(const std::array<T, N>& opcoes) {
        // Picks one of the N fixed options uniformly by remainder.
        return opcoes[proximo() % N];
    }

  private:
    // The only state; it grows by the fixed step on every draw.
    std::uint64_t estado_;
};

// Rounds to the nearest millionth and passes the scaled integer with scale 6. For example,
// 12.3456789 becomes 12345679, that is 12.345679.
db::Value decimal6(double v) {
    return db::Decimal{std::llround(v * 1e6), 6};
}
db::Value moeda(double v) {
    // Rounds to whole cents first and then rescales to four decimals, so the last two digits are
    // always zero. For example, 12.3456 becomes 1235 cents, then 123500 at scale 4.
    return db::Decimal{std::llround(v * 1e2) * 100, 4};  // whole cents
}
db::Value flutuante(double v) {
    // Stored as a long double value for the double-precision measure and percentage columns.
    return static_cast<long double>(v);
}
db::Value inteiro(std::int64_t v) {
    return v;
}
db::Value texto(std::string v) {
    return v;
}
// Measures keep three decimals, as typed by a user.
double medida(Sorteio& s, double lo, double hi) {
    // For example, 1.23456 becomes 1234.56, which rounds to 1235 and gives 1.235.
    return std::round(s.real(lo, hi) * 1000) / 1000;
}

// One INSERT prepared once and run for many rows.
class Insercao {
  public:
    // Builds "insert into T (a, b) values (:p0, :p1)". Parameters are named by position, not by
    // column, so column names never clash with parameter syntax.
    Insercao(db::Connection& c, std::string_view tabela,
             std::initializer_list<std::string_view> colunas)
        : q_(c) {
        std::string sql = "insert into " + std::string(tabela) + " (";
        std::string valores;
        for (std::string_view coluna : colunas) {
            // An empty name list marks the first column, which gets no separator.
            if (!nomes_.empty()) {
                sql += ", ";
                valores += ", ";
            }
            nomes_.push_back("p" + std::to_string(nomes_.size()));
            sql += coluna;
            valores += ":" + nomes_.back();
        }
        // The SQL is set once; every call afterwards only rebinds parameters and executes.
        q_.setSql(sql + ") values (" + valores + ")");
    }

    // Values bind in the order the columns were given. Passing more values than columns throws
    // std::out_of_range from at().
    void operator()(std::initializer_list<db::Value> valores) {
        std::size_t i = 0;
        for (const db::Value& v : valores)
            q_.setParam(nomes_.at(i++), v);
        // Each call inserts one row inside whatever transaction is open on the connection.
        q_.exec();
    }

  private:
    // The prepared insert, reused for every row.
    db::Query q_;
    // Parameter names p0, p1, … in column order, one per column.
    std::vector<std::string> nomes_;
};

// Formulas over the piece's measures (millimetres), finishing counts and the raw material's
// standard consumption. Every one evaluates for every piece: the language groups operators of
// the same precedence from the right, so no divisor holds a variable that may be 0.
constexpr std::array<std::string_view, 12> kFormulas = {
    "PECA_COMPRIMENTO*PECA_LARGURA/1000000",
    "(PECA_COMPRIMENTO+PECA_LARGURA)*2/1000",
    "PECA_COMPRIMENTO*PECA_BORDA_COMP/1000+PECA_LARGURA*PECA_BORDA_LARG/1000",
    "(AREA(PECA_COMPRIMENTO,PECA_LARGURA)/1000000)*PECA_PINTURA_LADOS",
    "MATPRIMA_CONSUMO_PADRAO*PECA_QTD_PROCESSO",
    "PECA_AREA_M2*1.08",
    "PECA_VOLUME_M3*1.05",
    "PECA_PESO*0.02",
    "COMPOSICAO_COMP*COMPOSICAO_LARG",
    "(PECA_ACABAMENTO_PU_COMP*PECA_COMPRIMENTO+PECA_ACABAMENTO_PU_LARG*PECA_LARGURA)/1000",
    "PECA_ACABAMENTO_PU_FACE*PECA_AREA_M2+0.05",
    "(PECA_ESPESSURA/1000)*COMPOSICAO_COMP",
};

// Units drawn for composition lines; kUnidadesMatPrima and kUnidadesConversor serve raw materials
// and their converters.
constexpr std::array<std::string_view, 3> kUnidadesLinha = {"M2", "M3", "UN"};
constexpr std::array<std::string_view, 6> kUnidadesMatPrima = {"M2", "M3", "UN", "KG", "M", "PC"};
constexpr std::array<std::string_view, 3> kUnidadesConversor = {"UN", "M2", "CX"};
// Colour details have ids 1..12. Volume and product variants wrap onto them with d % 12 + 1.
constexpr int kDetalhamentos = 12;

}  // namespace

// A preset for quick runs. Only the fields set here change; the others keep the defaults of a
// default-constructed SyntheticSize.
SyntheticSize SyntheticSize::small() {
    SyntheticSize s;
    s.plants = 8;
    s.companies = 3;
    s.everyNthPlantHasTwoLinks = 3;
    s.rawMaterials = 40;
    s.composedRawMaterials = 10;
    s.everyNthComposedUsesComposed = 3;
    s.formulas = 12;
    s.pieces = 30;
    s.linesPerPiece = 6;
    s.volumes = 20;
    s.everyNthVolumeInactive = 5;
    s.everyNthVolumeBoughtIn = 3;
    s.everyNthVolumeContains = 4;
    s.products = 12;
    s.everyNthProductInactive = 5;
    s.everyNthProductIndependent = 4;
    s.workstations = 6;
    s.processesPerPiece = 3;
    return s;
}

// Every id is given explicitly, starting at 1, with 0 for the general plant. The returned counts
// say how many rows of each kind were written.
SyntheticCounts fillSyntheticCustomer(db::Connection& c, const SyntheticSize& t) {
    // The main generator for plants, companies, raw materials, formulas, pieces and the volumes'
    // own structure.
    Sorteio s(t.seed);
    // The volumes' and products' own figures draw from a sequence of their own, so that the
    // rest of the data stays what it was before they were added.
    Sorteio s2(t.seed ^ 0x5DEECE66Dull);
    // The counters grow as rows are inserted and are returned to the caller.
    SyntheticCounts n;
    // Variant ids run across all volumes, not per volume, so they also serve as the
    // DETALHAMENTOPROD keys. idVarianteProduto does the same for products.
    int idVariante = 0;
    int idVarianteProduto = 0;
    {
        // Every insert and the two updates below run in this scope and are committed once at its
        // end.
        db::TransactionScope escopo(c, db::CommitBound::none());

        // Plants, fixed costs, staff, companies and links. The general plant carries the
        // overheads that are shared out.
        Insercao unidade(c, "UNDFABRIL", {"ID_UNDFABRIL", "DESC_UNDFABRIL"});
        Insercao custoFixo(
            c, "CUSTFIXO",
            {"DESC_CUSTFIXO", "ID_UNDFABRIL_CUSTFIXO", "TIPO_CUSTFIXO", "VLR_CUSTFIXO"});
        Insercao funcionario(c, "FUNCIONARIO",
                             {"NOME_FUNCIONARIO", "UNDFABRIL_FUNCIONARIO", "TIPOCUSTO_FUNCIONARIO",
                              "TOTALCUSTO_FUNCIONARIO"});
        // The loop runs from 0 to plants inclusive, so it writes plants + 1 plant rows.
        for (int u = 0; u <= t.plants; ++u) {
            unidade({inteiro(u), texto(u == 0 ? "Geral" : "Unidade " + std::to_string(u))});
            // The general plant gets three times the fixed cost items and staff of a real plant.
            const int itens = u == 0 ? 3 * t.fixedCostItemsPerPlant : t.fixedCostItemsPerPlant;
            for (int i = 0; i < itens; ++i)
                custoFixo({texto("Custo " + std::to_string(i)), inteiro(u),
                           texto(i % 2 ? "CDF" : "CIF"), moeda(s.real(100, 20000))});
            const int pessoas = u == 0 ? 3 * t.staffPerPlant : t.staffPerPlant;
            for (int i = 0; i < pessoas; ++i)
                funcionario({texto("Pessoa " + std::to_string(i)), inteiro(u),
                             inteiro(s.chance(0.7) ? 0 : 1), moeda(s.real(1800, 9000))});
        }
        // Counts the general plant too.
        n.plants = t.plants + 1;

        Insercao empresa(
            c, "EMPRESA",
            {"ID_EMPRESA", "DESC_EMPRESA", "PARAMFATURAMENTO_EMPRESA", "DEDUZFRETECOMISSAO_EMPRESA",
             "DEDUZIMPOSTOCOMISSAO_EMPRESA", "UMDOZE_AVOSCOMISSAO_EMPRESA"});
        for (int e = 1; e <= t.companies; ++e)
            empresa({inteiro(e), texto("Empresa " + std::to_string(e)),
                     moeda(s.real(200000, 20000000)), false, false, false});
        n.companies = t.companies;

        // Each real plant takes a small share of the general totals, so that all shares add up
        // to about the whole.
        Insercao vinculo(c, "UNIDFABRIL_EMPRESA",
                         {"ID_UNDFABRIL_UNIDFABRIL_EMPRESA", "ID_EMPRESA_UNIDFABRIL_EMPRESA",
                          "PERCIF_UNIDFABRIL_EMPRESA", "PERCDF_UNIDFABRIL_EMPRESA",
                          "PERMOD_UNIDFABRIL_EMPRESA", "PERMOI_UNIDFABRIL_EMPRESA"});
        // Each share is drawn in [0, 200 / plants), so it averages 100 / plants. Over one link per
        // plant the shares come to about 100 per column. With 8 plants, each draw lies in [0, 25)
        // and averages 12.5.
        const double parte = 200.0 / t.plants;
        for (int u = 1; u <= t.plants; ++u) {
            // Plants whose number is a multiple of everyNthPlantHasTwoLinks link to two companies;
            // the second is the next company, wrapping. With 3 companies, plant 3 links to
            // companies 1 and 2.
            const int ligacoes = u % t.everyNthPlantHasTwoLinks == 0 ? 2 : 1;
            for (int l = 0; l < ligacoes; ++l) {
                vinculo({inteiro(u), inteiro((u + l) % t.companies + 1),
                         flutuante(s.real(0, parte)), flutuante(s.real(0, parte)),
                         flutuante(s.real(0, parte)), flutuante(s.real(0, parte))});
                ++n.plantLinks;
            }
        }
        Insercao complementos(c, "CUSTOCOMPLEMENTOS", {"DIASUTEIS_CUSTOCOMPLEMENTOS"});
        // One row of 21 working days, the same figure cost_chain_bench passes to every step.
        complementos({inteiro(21)});

        // Group 1 is used by every volume and group 2 by every product.
        Insercao grupo(c, "GRUPO", {"ID_GRUPO", "DESC_GRUPO", "CATEGORIA_GRUPO"});
        grupo({inteiro(1), texto("Volumes"), texto("VOLUME")});
        grupo({inteiro(2), texto("Produtos"), texto("PRODUTO")});
        Insercao linha(c, "LINHA", {"ID_LINHA", "DESC_LINHA"});
        for (int l = 1; l <= 5; ++l)
            linha({inteiro(l), texto("Linha " + std::to_string(l))});

        // Raw materials. Every fifth plain one has a unit converter with its own number.
        Insercao matPrima(
            c, "MATPRIMA",
            {"ID_MATPRIMA", "DESC_MATPRIMA", "UNID_MATPRIMA", "VLRCUSTO_MATPRIMA", "TIPO_MATPRIMA",
             "FICHATECNICA_MATPRIMA", "PERABSORVECUSTOSFIXOS_MATPRIMA", "CONSUMOPAD_MATPRIMA"});
        Insercao conversor(c, "MATPRIMACONVER",
                           {"ID_MATPRIMACONVER", "MATPRIMA_MATPRIMACONVER",
                            "ESPECIE_MATPRIMACONVER", "CONVERSAO_MATPRIMACONVER"});
        // The converter's id equals its raw material's id, so only ids 5, 10, 15, … have one.
        const auto temConversor = [](int id) { return id % 5 == 0; };
        for (int m = 1; m <= t.rawMaterials; ++m) {
            // About 80% of the materials get type 0, 10% type 1 and 10% type 2.
            const double tipo = s.real(0, 1);
            matPrima({inteiro(m), texto("Materia-prima " + std::to_string(m)),
                      texto(std::string(s.um(kUnidadesMatPrima))), decimal6(s.real(0.5, 300)),
                      inteiro(tipo < 0.8   ? 0
                              : tipo < 0.9 ? 1
                                           : 2),
                      false, decimal6(s.real(0, 100)), decimal6(s.real(0.1, 2))});
            if (temConversor(m))
                conversor({inteiro(m), inteiro(m), texto(std::string(s.um(kUnidadesConversor))),
                           decimal6(s.real(0.5, 3))});
        }
        // Composed materials take the ids right after the plain ones. With 40 plain ones they are
        // 41 to 50.
        const int primeiraComposta = t.rawMaterials + 1;
        for (int k = 0; k < t.composedRawMaterials; ++k)
            matPrima({inteiro(primeiraComposta + k), texto("Composta " + std::to_string(k + 1)),
                      texto("UN"), decimal6(s.real(1, 100)), inteiro(0), true,
                      decimal6(s.real(0, 100)), decimal6(1)});
        n.composedRawMaterials = t.composedRawMaterials;
        n.rawMaterials = t.rawMaterials + t.composedRawMaterials;

        // A line measured in a converter's unit uses its raw material's converter, when it has
        // one, now and then.
        const auto escolheConversor = [&](int matPrima) -> std::pair<bool, db::Value> {
            // Only plain materials can carry a converter. Composed ids are above rawMaterials and
            // always get false with a null converter.
            if (matPrima <= t.rawMaterials && temConversor(matPrima) && s.chance(0.3))
                return {true, inteiro(matPrima)};
            return {false, db::Null{}};
        };

        Insercao itemComposta(c, "MATPRIMA_MATPRIMA",
                              {"MASTERMATPRIMA_MATMAT", "MATPRIMA_MATMAT", "MATPRIMACONVER_MATMAT",
                               "CONVERSOR_MATMAT", "ESPECIE_MATMAT", "COMP_MATMAT", "LARG_MATMAT",
                               "ESP_MATMAT", "QTD_MATMAT", "PERPERDA_MATMAT"});
        for (int k = 0; k < t.composedRawMaterials; ++k) {
            for (int l = 0; l < t.linesPerComposed; ++l) {
                // Some composed raw materials contain an earlier composed one.
                const bool usaComposta = l == 0 && k > 0 && k % t.everyNthComposedUsesComposed == 0;
                const int ingrediente = usaComposta ? primeiraComposta + s.inteiro(0, k - 1)
                                                    : s.inteiro(1, t.rawMaterials);
                // Takes a converter only if its draw succeeds; otherwise the line gets a null
                // converter and false.
                const auto [usa, idConversor] = escolheConversor(ingrediente);
                itemComposta({inteiro(primeiraComposta + k), inteiro(ingrediente), idConversor, usa,
                              texto(std::string(s.um(kUnidadesLinha))),
                              flutuante(medida(s, 0.1, 2)), flutuante(medida(s, 0.1, 1)),
                              flutuante(medida(s, 0.01, 0.05)), flutuante(s.inteiro(1, 5)),
                              flutuante(s.inteiro(0, 10))});
                ++n.composedLines;
            }
        }

        Insercao formula(c, "FMLCOMPPECA",
                         {"ID_FMLCOMPPECA", "DESC_FMLCOMPPECA", "FORMULA_FMLCOMPPECA"});
        // The formulas cycle through the 12 texts. Past 12, each text is wrapped with a growing
        // factor: f = 13 gives base 0 and "(…)*1.1", f = 25 gives "*1.2".
        for (int f = 1; f <= t.formulas; ++f) {
            const std::size_t base = static_cast<std::size_t>(f - 1) % kFormulas.size();
            const int variante = (f - 1) / static_cast<int>(kFormulas.size());
            std::string formulaTexto(kFormulas[base]);
            if (variante > 0)
                formulaTexto = "(" + formulaTexto + ")*1." + std::to_string(variante);
            formula({inteiro(f), texto("Formula " + std::to_string(f)), texto(formulaTexto)});
        }

        // Pieces in millimetres; most are counted in units inside a volume.
        Insercao peca(
            c, "PECAS",
            {"ID_PECAS", "DESC_PECAS", "ESPECIE_PECAS", "COMP_PECAS", "LARG_PECAS", "ESP_PECAS",
             "PESO_PECAS", "AREA_PECAS", "VOLUME_PECAS", "QTDPROCESSOS_PECAS",
             "ACABAMENTOBORDACOMP_PECAS", "ACABAMENTOBORDALARG_PECAS", "LINHAPINTURA_PECAS",
             "ACABAMENTOPUCOMP_PECAS", "ACABAMENTOPULARG_PECAS", "ACABAMENTOPUFACE_PECAS"});
        Insercao linhaPeca(c, "PECAS_MATPRIMA",
                           {"PECAS_PECAS_MATPRIMA", "MATPRIMA_PECAS_MATPRIMA",
                            "MATPRIMA_FML_PECAS_MATPRIMA", "USAFORMULA_PECAS_MATPRIMA",
                            "MATPRIMACONVER_PECAS_MATPRIMA", "CONVERSOR_PECAS_MATPRIMA",
                            "ESPECIE_PECAS_MATPRIMA", "COMP_PECAS_MATPRIMA", "LARG_PECAS_MATPRIMA",
                            "ESP_PECAS_MATPRIMA", "QTD_PECAS_MATPRIMA", "PERPERDA_PECAS_MATPRIMA"});
        int linhaNumero = 0;
        for (int p = 1; p <= t.pieces; ++p) {
            // The measures are whole millimetres. Area and volume follow from them: 1200 × 500 ×
            // 18 gives 0.6 m² and 0.0108 m³.
            const double comp = std::round(s.real(300, 2500));
            const double larg = std::round(s.real(100, 900));
            const double esp = std::round(s.real(15, 30));
            // Every 20th piece is counted in M2; the rest are counted in UN.
            peca({inteiro(p), texto("Peca " + std::to_string(p)), texto(p % 20 == 0 ? "M2" : "UN"),
                  decimal6(comp), decimal6(larg), decimal6(esp), decimal6(s.real(0.5, 20)),
                  decimal6(comp * larg / 1e6), decimal6(comp * larg * esp / 1e9),
                  flutuante(s.inteiro(1, 5)), inteiro(s.inteiro(0, 2)), inteiro(s.inteiro(0, 2)),
                  inteiro(s.inteiro(0, 2)), inteiro(s.inteiro(0, 1)), inteiro(s.inteiro(0, 1)),
                  inteiro(s.inteiro(0, 1))});
            // linhaNumero keeps counting across pieces, so the formula lines are every nth line
            // overall, not every nth line within a piece.
            for (int l = 0; l < t.linesPerPiece; ++l, ++linhaNumero) {
                const bool porFormula = linhaNumero % t.everyNthLineByFormula == 0;
                // A piece line may use a composed material as well as a plain one, since the draw
                // reaches n.rawMaterials.
                const int mp = s.inteiro(1, n.rawMaterials);
                const auto [usa, idConversor] = escolheConversor(mp);
                // A formula line names a random formula 1..formulas; other lines pass a default
                // db::Value and false.
                linhaPeca({inteiro(p), inteiro(mp),
                           porFormula ? inteiro(s.inteiro(1, t.formulas)) : db::Value{}, porFormula,
                           idConversor, usa, texto(std::string(s.um(kUnidadesLinha))),
                           flutuante(medida(s, 0.1, 2.5)), flutuante(medida(s, 0.05, 1)),
                           flutuante(medida(s, 0.01, 0.04)), flutuante(s.inteiro(1, 4)),
                           flutuante(s.inteiro(0, 15))});
                ++n.pieceLines;
                if (porFormula)
                    ++n.pieceLinesByFormula;
            }
        }
        n.pieces = t.pieces;

        // Volumes, their variants and lines.
        Insercao detalhamento(c, "DETALHAMENTO",
                              {"ID_DETALHAMENTO", "DESC_DETALHAMENTO", "STATUS_DETALHAMENTO"});
        for (int d = 1; d <= kDetalhamentos; ++d)
            detalhamento({inteiro(d), texto("Cor " + std::to_string(d)), false});
        Insercao volume(
            c, "PRODUTO",
            {"ID_PRODUTO", "DESC_PRODUTO", "REF_PRODUTO", "DESCREDUZ_PRODUTO", "STATUS_PRODUTO",
             "ID_GRUPO", "ID_UNDFABRIL_PRODUTO", "ID_LINHA_PRODUTO", "QTDPRODUZ_PRODUTO",
             "LUCROMIN_PRODUTO", "PESOEMBALADO_PRODUTO", "PRODEMDESENVOLVIMENTO_PRODUTO",
             "VLRTOTALCOMPRA_PRODUTO", "VINCPROD_PRODUTO"});
        Insercao incidente(c, "PRODUTO_INCIDENTESVEND",
                           {"PRODUTO_INCIDENTESVEND", "PER_INCIDENTESVEND"});
        Insercao variante(c, "DETALHAMENTOPROD",
                          {"ID_DETALHAMENTOPROD", "ID_PROD_DETALHAMENTOPROD",
                           "ID_DETALHAMENTO_DETALHAMENTOPRO", "STATUS_DETALHAMENTOPROD"});
        Insercao principal(
            c, "COMPPRINCIPAL",
            {"COMPONENTES_COMPPRINCIPAL", "ID_PRODUTO_COMPPRINCIPAL", "ID_MATPRIMA_COMPPRINCIPAL",
             "MATPRIMACONVER_COMPPRINCIPAL", "CONVERSOR_COMPPRINCIPAL", "ESPECIE_COMPPRINCIPAL",
             "COMP_COMPPRINCIPAL", "LARG_COMPPRINCIPAL", "ESP_COMPPRINCIPAL", "QTD_COMPPRINCIPAL",
             "PERPERDA_COMPPRINCIPAL"});
        Insercao componente(c, "COMP",
                            {"COMPONENTES_COMP", "ID_DETALHAMENTOPROD_COMP", "ID_MATPRIMA",
                             "MATPRIMACONVER_COMP", "CONVERSOR_COMP", "ESPECIE_COMP", "COMP_COMP",
                             "LARG_COMP", "ESP_COMP", "QTD_COMP", "PERPERDA_COMP"});
        Insercao pecaVolume(
            c, "PRODUTO_PECAS",
            {"PRODUTO_PRODUTO_PECAS", "PECAS_PRODUTO_PECAS", "COMPONENTES_PRODUTO_PECAS",
             "QTD_PRODUTO_PECAS", "PERPERDA_PRODUTO_PECAS"});
        // A component line: a plain raw material, its measures in metres.
        const auto linhaComponente = [&](Insercao& insercao, int dono, int numero) {
            // Component lines draw only plain raw materials.
            const int mp = s.inteiro(1, t.rawMaterials);
            const auto [usa, idConversor] = escolheConversor(mp);
            insercao({texto("Componente " + std::to_string(numero)), inteiro(dono), inteiro(mp),
                      idConversor, usa, texto("UN"), flutuante(medida(s, 0.1, 2.5)),
                      flutuante(medida(s, 0.05, 1)), flutuante(medida(s, 0.01, 0.04)),
                      flutuante(s.inteiro(1, 10)), flutuante(s.inteiro(0, 10))});
        };
        // A full run over all volumes numbers the cost rows from 1 in volume order: one row per
        // calculated variant, or one for a volume without any.
        const auto calculado = [&](int v) { return v % t.everyNthVolumeInactive != 0; };
        // Requires v > 1 so that an earlier volume exists to draw from, and the volume must itself
        // be calculated.
        const auto contemVolumes = [&](int v) {
            return v > 1 && calculado(v) && v % t.everyNthVolumeContains == 0;
        };
        // Indexed by volume id. It stays 0 for volumes that are not calculated.
        std::vector<int> primeiraLinhaDeCusto(static_cast<std::size_t>(t.volumes) + 1, 0);
        int proximaLinhaDeCusto = 1;
        for (int v = 1; v <= t.volumes; ++v) {
            // Bought-in volumes get a purchase value from s2; all others get 0.
            const bool comprado = v % t.everyNthVolumeBoughtIn == 0;
            volume({inteiro(v), texto("Volume " + std::to_string(v)),
                    texto("V" + std::to_string(v)), texto("Volume reduzido " + std::to_string(v)),
                    !calculado(v), inteiro(1), inteiro(s.inteiro(1, t.plants)),
                    inteiro(s.inteiro(1, 5)), flutuante(s.inteiro(10, 200)),
                    flutuante(s.inteiro(5, 30)), decimal6(s.real(1, 80)), false,
                    comprado ? moeda(s2.real(5, 400)) : decimal6(0), contemVolumes(v)});
            // Zero to two sales incidence rows per volume.
            for (int k = s2.inteiro(0, 2); k > 0; --k)
                incidente({inteiro(v), moeda(s2.real(0.5, 6))});
            for (int k = 0; k < t.mainComponentsPerVolume; ++k, ++n.mainComponents)
                linhaComponente(principal, v, k + 1);
            int variantesCalculadas = 0;
            for (int d = 0; d < t.variantsPerVolume; ++d) {
                ++idVariante;
                // Every seventh variant id, counted across all volumes, is marked inactive and
                // gets no cost row.
                const bool inativa = idVariante % 7 == 0;
                variante(
                    {inteiro(idVariante), inteiro(v), inteiro(d % kDetalhamentos + 1), inativa});
                if (!inativa)
                    ++variantesCalculadas;
                for (int k = 0; k < t.componentsPerVariant; ++k, ++n.variantComponents)
                    linhaComponente(componente, idVariante, k + 1);
            }
            if (calculado(v)) {
                primeiraLinhaDeCusto[static_cast<std::size_t>(v)] = proximaLinhaDeCusto;
                // A volume with 3 variants, one of them inactive, takes 2 cost rows. A volume
                // whose variants are all inactive, or which has none, still takes 1.
                proximaLinhaDeCusto += std::max(1, variantesCalculadas);
            }
            for (int k = 0; k < t.piecesPerVolume; ++k, ++n.volumePieceLines)
                pecaVolume({inteiro(v), inteiro(s.inteiro(1, t.pieces)),
                            texto("Peca " + std::to_string(k + 1)), flutuante(s.inteiro(1, 6)),
                            decimal6(s.inteiro(0, 5))});
        }
        n.volumes = t.volumes;
        // The next free number minus 1 is the number of cost rows handed out.
        n.volumeCostRows = proximaLinhaDeCusto - 1;

        // Volumes inside volumes: each names the first cost row of an earlier calculated volume.
        Insercao dentro(
            c, "PRODUTO_PRODUTO",
            {"PRODUTO_PRODPROD", "CUSTO_PRODPROD", "QTDVOL_PRODPROD", "PERMATPRIMA_PRODPROD",
             "PERCDF_PRODPROD", "PERCIF_PRODPROD", "PERMOD_PRODPROD", "PERMOI_PRODPROD"});
        for (int v = 1; v <= t.volumes; ++v) {
            if (!contemVolumes(v))
                continue;
            // One or two inner volumes per containing volume.
            for (int k = s2.inteiro(1, 2); k > 0; --k, ++n.volumesInVolumes) {
                int interno = s2.inteiro(1, v - 1);
                // This walk always ends: a containing volume exists only when calculated volumes
                // exist, which requires everyNthVolumeInactive > 1, and then volume 1 is
                // calculated.
                while (!calculado(interno))
                    --interno;
                // The inner volume is named by its first cost row, not by its volume id.
                dentro({inteiro(v),
                        inteiro(primeiraLinhaDeCusto[static_cast<std::size_t>(interno)]),
                        flutuante(s2.inteiro(1, 2)), flutuante(100), flutuante(s2.inteiro(0, 100)),
                        flutuante(s2.inteiro(0, 100)), flutuante(s2.inteiro(0, 100)),
                        flutuante(s2.inteiro(0, 100))});
            }
        }

        // Products made of volumes: some common to all their variants, some per variant.
        Insercao produto(c, "PRODMEST",
                         {"ID_PRODMEST", "DESC_PRODMEST", "REF_PRODMEST", "DESCREDUZ_PRODMEST",
                          "STATUS_PRODMEST", "ID_LINHA_PRODMEST", "ID_GRUPO_PRODMEST",
                          "ID_UNDFABRIL_PRODMEST", "LUCROMIN_PRODMEST", "PESO_PRODMEST",
                          "CAPPRODINDEPENDENTEVOL_PRODMEST", "QTDPRODUZ_PRODMEST"});
        Insercao varianteProduto(
            c, "DETPRODMEST",
            {"ID_DETPRODMEST", "PRODMEST_DETPRODMEST", "DETALHAMENTO_DETPRODMEST"});
        Insercao comum(c, "COMPSEMDIF_PRODMEST",
                       {"PRODMEST_COMPSEMDIF_PRODMEST", "PRODUTO_COMPSEMDIF_PRODMEST",
                        "QTDVOL_COMPSEMDIF_PRODMEST", "PERMATPRIMA_COMPSEMDIF_PRODMEST",
                        "PERCIF_COMPSEMDIF_PRODMEST", "PERCDF_COMPSEMDIF_PRODMEST",
                        "PERMOD_COMPSEMDIF_PRODMEST", "PERMOI_COMPSEMDIF_PRODMEST"});
        Insercao daVariante(
            c, "COMPPRODMEST",
            {"DETPRODMEST_COMPPRODMEST", "PRODUTO_COMPPRODMEST", "QTDVOL_COMPPRODMEST",
             "PERMATPRIMA_COMPPRODMEST", "PERCIF_COMPPRODMEST", "PERCDF_COMPPRODMEST",
             "PERMOD_COMPPRODMEST", "PERMOI_COMPPRODMEST"});
        // Volume, how many, the share of its material and of each fixed cost.
        const auto composicao = [&](Insercao& insercao, int dono) {
            // Draws any volume 1..volumes, active or not, a quantity of 1 to 3 and a material
            // share of 50 to 100.
            insercao({inteiro(dono), inteiro(s2.inteiro(1, t.volumes)), flutuante(s2.inteiro(1, 3)),
                      flutuante(s2.inteiro(50, 100)), flutuante(s2.inteiro(0, 100)),
                      flutuante(s2.inteiro(0, 100)), flutuante(s2.inteiro(0, 100)),
                      flutuante(s2.inteiro(0, 100))});
        };
        for (int p = 1; p <= t.products; ++p) {
            // Only independent products get a production quantity; the others store 0.
            const bool independente = p % t.everyNthProductIndependent == 0;
            produto({inteiro(p), texto("Produto " + std::to_string(p)),
                     texto("P" + std::to_string(p)), texto("Produto reduzido " + std::to_string(p)),
                     p % t.everyNthProductInactive == 0, inteiro(s2.inteiro(1, 5)), inteiro(2),
                     inteiro(s2.inteiro(1, t.plants)), flutuante(s2.inteiro(5, 30)),
                     decimal6(s2.real(1, 200)), independente,
                     flutuante(independente ? s2.inteiro(5, 80) : 0)});
            // At least one common volume per product.
            for (int k = s2.inteiro(1, t.maxCommonVolumesPerProduct); k > 0;
                 --k, ++n.commonCompositions)
                composicao(comum, p);
            // Variant colours are consecutive from a random start, wrapping at 12, so they stay
            // distinct while a product has 12 or fewer variants.
            const int primeiraCor = s2.inteiro(0, kDetalhamentos - 1);
            // A product may have no variants at all.
            const int variantes = s2.inteiro(0, t.maxVariantsPerProduct);
            for (int d = 0; d < variantes; ++d) {
                ++idVarianteProduto;
                varianteProduto({inteiro(idVarianteProduto), inteiro(p),
                                 inteiro((primeiraCor + d) % kDetalhamentos + 1)});
                for (int k = s2.inteiro(1, t.maxVolumesPerProductVariant); k > 0;
                     --k, ++n.variantCompositions)
                    composicao(daVariante, idVarianteProduto);
            }
        }
        n.products = t.products;
        n.productVariants = idVarianteProduto;

        // Workstations, one per order number, and the processes of every piece at them, drawn
        // from a generator of their own so that the rest of the data stays as it was. The
        // plants' staff and fixed costs are spread over the workstations.
        Sorteio sp(t.seed ^ 0x5EEDull);
        Insercao posto(c, "POSTOTRABALHO",
                       {"ID_POSTOTRABALHO", "DESC_POSTOTRABALHO", "IDORDEM_POSTOTRABALHO",
                        "PERPRODUTIVIDADE_POSTOTRABALHO", "HORASTRABALHO_POSTOTRABALHO"});
        for (int w = 1; w <= t.workstations; ++w) {
            // 420 to 540 minutes become hours and minutes: 485 gives 8:05.
            const int minutos = sp.inteiro(7 * 60, 9 * 60);
            posto({inteiro(w), texto("Posto " + std::to_string(w)), inteiro(w),
                   decimal6(sp.inteiro(60, 100)), Time{minutos / 60, minutos % 60, 0, 0}});
        }
        Insercao processo(c, "PECAS_PROCESSOS",
                          {"PECAS_PECAS_PROCESSOS", "POSTOTRABALHO_PECAS_PROCESSOS",
                           "TEMPOPROCESSO_PECAS_PROCESSOS"});
        // Skipped when there are no workstations, since a draw from 1 to 0 would not be a valid
        // range.
        for (int p = 1; p <= t.pieces && t.workstations > 0; ++p) {
            for (int k = 0; k < t.processesPerPiece; ++k, ++n.processes) {
                // 5 to 600 seconds become minutes and seconds: 125 gives 0:02:05.
                const int segundos = sp.inteiro(5, 600);
                processo({inteiro(p), inteiro(sp.inteiro(1, t.workstations)),
                          Time{0, segundos / 60, segundos % 60, 0}});
            }
        }
        n.workstations = t.workstations;
        // Staff and fixed costs are spread over the workstations round-robin by id: with 6
        // stations, id 7 goes to mod(7, 6) + 1 = 2.
        if (t.workstations > 0) {
            const std::string postos = std::to_string(t.workstations);
            c.execute("update FUNCIONARIO set POSTOTRABALHO_FUNCIONARIO = mod(ID_FUNCIONARIO, " +
                      postos + ") + 1");
            c.execute("update CUSTFIXO set POSTOTRABALHO_CUSTFIXO = mod(ID_CUSTFIXO, " + postos +
                      ") + 1");
        }
        // Makes every inserted row and both updates durable at once.
        escopo.commit();
    }

    // New rows the apps add later get keys past the ones given here.
    const std::pair<const char*, int> chaves[] = {
        {"UNDFABRIL", t.plants},
        {"EMPRESA", t.companies},
        {"MATPRIMA", n.rawMaterials},
        {"MATPRIMACONVER", t.rawMaterials},
        {"FMLCOMPPECA", t.formulas},
        {"PECAS", t.pieces},
        {"PRODUTO", t.volumes},
        {"DETALHAMENTO", kDetalhamentos},
        {"DETALHAMENTOPROD", idVariante},
        {"GRUPO", 2},
        {"LINHA", 5},
        {"PRODMEST", t.products},
        {"DETPRODMEST", idVarianteProduto},
        {"POSTOTRABALHO", t.workstations},
    };
    // Runs after the commit, one statement per table, on the column named ID_<table>.
    // MATPRIMACONVER uses rawMaterials because converter ids equal material ids and never exceed
    // it.
    for (const auto& [tabela, ultima] : chaves)
        c.execute("alter table " + std::string(tabela) + " alter column ID_" + tabela +
                  " restart with " + std::to_string(ultima));
    return n;
}

// Embedded Firebird connection parameters, as SYSDBA with the WIN1252 character set, for the given
// file.
db::ConnectionParams syntheticParams(const std::filesystem::path& file) {
    return db::ConnectionParams{{"DriverID", "FB"},
                                {"User_Name", "SYSDBA"},
                                {"CharacterSet", "WIN1252"},
                                {"Database", file.string()}};
}

// The schema script must run before the fill, because the fill inserts into its tables and
// restarts their identity columns.
SyntheticCounts createSyntheticCustomer(const db::ConnectionParams& params,
                                        const std::filesystem::path& schemaScript,
                                        const SyntheticSize& size,
                                        const db::CreateOptions& options) {
    db::Connection::createDatabase(params, options);
    db::Connection c(params);
    db::runScriptFile(c, schemaScript);
    return fillSyntheticCustomer(c, size);
}

const std::vector<CalculatedTable>& calculatedTables() {
    // The tables whose rows are compared, each with the key column that orders them. The list is
    // built once on first use.
    static const std::vector<CalculatedTable> tables = {
        {"UNDFABRIL", "ID_UNDFABRIL"},
        {"EMPRESA", "ID_EMPRESA"},
        {"UNIDFABRIL_EMPRESA", "ID_UNIDFABRIL_EMPRESA"},
        {"MATPRIMA", "ID_MATPRIMA"},
        {"MATPRIMA_MATPRIMA", "ID_MATMAT"},
        {"COMPPRINCIPAL", "ID_COMPPRINCIPAL"},
        {"COMP", "ID_COMP"},
        {"PECAS_MATPRIMA", "ID_PECAS_MATPRIMA"},
        {"PECAS", "ID_PECAS"},
        {"PRODUTO_PECAS", "ID_PRODUTO_PECAS"},
        {"CUSTO", "ID_CUSTO"},
        {"PRODUTO_PRODUTO", "ID_PRODPROD"},
        {"COMPSEMDIF_PRODMEST", "ID_COMPSEMDIF_PRODMEST"},
        {"COMPPRODMEST", "ID_COMPPRODMEST"},
        {"PRODMEST", "ID_PRODMEST"},
    };
    return tables;
}

std::vector<std::string> rowsOf(db::Connection& c, const CalculatedTable& table) {
    // Ordering by key makes the output independent of storage order, so two databases that hold
    // the same rows give equal lists.
    db::Query q(c, std::string("select * from ") + table.table + " order by " + table.key);
    q.open();
    std::vector<std::string> out;
    for (; !q.eof(); q.next()) {
        std::string row;
        for (int i = 0; i < q.fieldCount(); ++i)
            row += q.field(i).name() + "=" + q.field(i).asString() + "|";
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace tarvento::bench
