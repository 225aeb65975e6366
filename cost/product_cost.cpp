// Product costs: one CUSTO row per calculated product, or per calculated variant of it, built
// from the composition values; the daily production of products whose capacity depends on their
// volumes; and, last step of a full calculation, the zeroing of the rows it has not written.

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/currency.h"
#include "common/numeric.h"
#include "cost/calcula_custo.h"
#include "cost/cost_rows.h"
#include "cost/engine_support.h"

namespace tarvento::cost {

using detail::CostColumns;
using detail::CostRows;
using detail::CurrencySumsByKey;
using detail::cutToColumn;
using detail::grava;
using detail::linhas;
using detail::numberOrZero;
using detail::quotient;
using detail::SumsByKey;

namespace {

// A calculated product variant: its link, catalogue variant and the catalogue's description.
struct ProductVariant {
    // The DETPRODMEST id; it keys the variant's own composition sums and goes into the row
    // identity.
    std::int64_t link = 0;
    // The DETALHAMENTO id; it forms the second identity of the cost row.
    std::int64_t catalogue = 0;
    std::string desc;
};

// The composition sums of the products and of their variants, the variants themselves and the
// fixed costs and labour of all plants, read once per run.
class ProductInputs {
  public:
    // Every query here runs once, when the object is built. The common sums are keyed by product
    // and hold five sums plus the line count. The variant sums are keyed by DETPRODMEST id and
    // hold five sums. The incident sums are kept apart as currency.
    explicit ProductInputs(db::Connection& c)
        : comuns_(sums(c,
                       "select prodmest_compsemdif_prodmest, "
                       "SUM(VLRMATPRIMA_COMPSEMDIF_PRODMEST), SUM(VLRCIF_COMPSEMDIF_PRODMEST), "
                       "SUM(VLRCDF_COMPSEMDIF_PRODMEST), SUM(VLRMOD_COMPSEMDIF_PRODMEST), "
                       "SUM(VLRMOI_COMPSEMDIF_PRODMEST), count(ID_COMPSEMDIF_PRODMEST) from "
                       "compsemdif_prodmest group by prodmest_compsemdif_prodmest",
                       6)),
          incidentesComuns_(currencySums(c,
                                         "select prodmest_compsemdif_prodmest, "
                                         "SUM(PRODINCID_COMPSEMDIF_PRODMEST) from "
                                         "compsemdif_prodmest group by "
                                         "prodmest_compsemdif_prodmest")),
          vinculos_(sums(c,
                         "select detprodmest.id_detprodmest, SUM(VLRMATPRIMA_COMPPRODMEST), "
                         "SUM(VLRCIF_COMPPRODMEST), SUM(VLRCDF_COMPPRODMEST), "
                         "SUM(VLRMOD_COMPPRODMEST), SUM(VLRMOI_COMPPRODMEST) from compprodmest, "
                         "detprodmest where compprodmest.detprodmest_compprodmest = "
                         "detprodmest.id_detprodmest group by detprodmest.id_detprodmest",
                         5)),
          incidentesVinculos_(currencySums(c,
                                           "select detprodmest.id_detprodmest, "
                                           "SUM(PRODUTOINCIDENTES_COMPPRODMEST) from compprodmest, "
                                           "detprodmest where "
                                           "compprodmest.detprodmest_compprodmest = "
                                           "detprodmest.id_detprodmest group by "
                                           "detprodmest.id_detprodmest")) {
        // Only variants whose catalogue entry has status false are listed. Thanks to the ordering,
        // each product's vector comes out in ascending link order.
        db::Query q(c,
                    "select prodmest.id_prodmest, detprodmest.id_detprodmest, "
                    "detprodmest.detalhamento_detprodmest, detalhamento.desc_detalhamento from "
                    "prodmest,detprodmest,detalhamento where detprodmest.prodmest_detprodmest = "
                    "prodmest.id_prodmest and detalhamento.id_detalhamento = "
                    "detprodmest.detalhamento_detprodmest and detalhamento.status_detalhamento = "
                    "false order by prodmest.id_prodmest, detprodmest.id_detprodmest");
        q.open();
        for (; !q.eof(); q.next())
            variantes_[q.field(0).asInteger()].push_back(ProductVariant{
                q.field(1).asInteger(), q.field(2).asInteger(), q.field(3).asString()});
        q.close();

        // These are the products with at least one variant that has composition lines of its own;
        // calculaProdutos uses this to decide whether to re-estimate the daily production.
        q.setSql(
            "select distinct detprodmest.prodmest_detprodmest from compprodmest, detprodmest "
            "where compprodmest.DETPRODMEST_COMPPRODMEST = detprodmest.id_detprodmest");
        q.open();
        for (; !q.eof(); q.next())
            comComposicaoVariante_.insert(q.field(0).asInteger());
        q.close();

        // The fixed costs and labour of every plant, for the capacity estimate.
        q.setSql("select sum(VLR_CUSTFIXO) from custfixo");
        q.open();
        totalFixos_ = q.field(0).asFloat();
        q.setSql("select sum(TOTALCUSTO_FUNCIONARIO) from FUNCIONARIO");
        q.open();
        totalFixos_ += q.field(0).asFloat();
    }

    // Material, CIF, CDF, MOD, MOI and the count of lines of the common compositions.
    const std::vector<long double>& comuns(std::int64_t produto) const {
        return comuns_.of(produto);
    }
    Currency incidentesComuns(std::int64_t produto) const { return incidentesComuns_.of(produto); }
    // Material, CIF, CDF, MOD and MOI of a variant's own compositions.
    const std::vector<long double>& vinculo(std::int64_t link) const { return vinculos_.of(link); }
    Currency incidentesVinculo(std::int64_t link) const { return incidentesVinculos_.of(link); }
    // Products without active variants get a shared empty vector, so callers can simply test
    // `empty()`.
    const std::vector<ProductVariant>& variantes(std::int64_t produto) const {
        static const std::vector<ProductVariant> kNenhuma;
        const auto found = variantes_.find(produto);
        return found == variantes_.end() ? kNenhuma : found->second;
    }
    bool temComposicaoDeVariante(std::int64_t produto) const {
        return comComposicaoVariante_.count(produto) != 0;
    }
    long double totalFixos() const { return totalFixos_; }

  private:
    static SumsByKey sums(db::Connection& c, const char* sql, int count) {
        db::Query q(c, sql);
        return SumsByKey(q, count);
    }
    static CurrencySumsByKey currencySums(db::Connection& c, const char* sql) {
        db::Query q(c, sql);
        return CurrencySumsByKey(q);
    }

    SumsByKey comuns_;
    CurrencySumsByKey incidentesComuns_;
    SumsByKey vinculos_;
    CurrencySumsByKey incidentesVinculos_;
    std::unordered_map<std::int64_t, std::vector<ProductVariant>> variantes_;
    std::set<std::int64_t> comComposicaoVariante_;
    long double totalFixos_ = 0;
};

// The columns of the product row that reach the cost row.
struct ProductColumns {
    // The fields are bound once to the product query and follow its cursor row by row.
    explicit ProductColumns(db::Query& q)
        : id(q.field("ID_PRODMEST")),
          desc(q.field("DESC_PRODMEST")),
          ref(q.field("REF_PRODMEST")),
          descReduz(q.field("DESCREDUZ_PRODMEST")),
          linha(q.field("ID_LINHA_PRODMEST")),
          grupo(q.field("ID_GRUPO_PRODMEST")),
          undFabril(q.field("ID_UNDFABRIL_PRODMEST")),
          lucroMin(q.field("LUCROMIN_PRODMEST")),
          peso(q.field("PESO_PRODMEST")),
          independente(q.field("CAPPRODINDEPENDENTEVOL_PRODMEST")),
          qtdProduz(q.field("QTDPRODUZ_PRODMEST")) {}

    db::Field id, desc, ref, descReduz, linha, grupo, undFabril, lucroMin, peso, independente,
        qtdProduz;
};

// The values of one product cost row.
struct ProductRow {
    // The identity is "2|product|link" for a variant row and "2|product|0" for a product without
    // variants. The second identity puts the catalogue id in place of the link.
    std::string identity, identity2, desc;
    std::optional<std::int64_t> link;  // variant rows
    long double mp = 0, cif = 0, cdf = 0, mod = 0, moi = 0;
    Currency incidentes;
};

// The figures every row of one product shares: the plant's percentages and markup.
struct ProductFigures {
    Currency perCif, perCdf, perMod, perMoi, markup;
};

// Writes one cost row, found or created by its identity, so each run updates the same row. The
// fixed-cost item percentage is the markup as stored, read back from its column, times base / mp.
// When the quotient yields no value, it is 0. The total is mp + CIF + CDF + MOD + MOI, for example
// 10 + 2 + 1 + 3 + 0.5 = 16.5.
void writeProductRow(CostRows& rows, const CostColumns& c, const ProductColumns& p,
                     const ProductFigures& f, const ProductRow& r) {
    rows.editOrInsert(r.identity);
    c.desc.set(r.desc);
    const long double mp = grava(c.vlrtMatPrima, r.mp);
    c.vlrCif.set(r.cif);
    c.vlrCdf.set(r.cdf);
    c.vlrMod.set(r.mod);
    c.vlrMoi.set(r.moi);
    c.perCif.set(db::currencyValue(f.perCif));
    c.perCdf.set(db::currencyValue(f.perCdf));
    c.perMod.set(db::currencyValue(f.perMod));
    c.perMoi.set(db::currencyValue(f.perMoi));
    c.perCustoFixoMarkup.set(db::currencyValue(f.markup));
    const long double markup = c.perCustoFixoMarkup.asFloat();
    // Both mp and this base come from `grava`, which returns the value it writes to its column.
    const long double base = grava(c.vlrCpvBase, mp + 0);
    c.perCustoFixoItem.set(markup * quotient(base, mp).value_or(0));
    c.vlrTotal.set((((mp + r.cif) + r.cdf) + r.mod) + r.moi);
    c.linha.set(numberOrZero(p.linha));
    c.grupo.set(numberOrZero(p.grupo));
    c.undFabril.set(numberOrZero(p.undFabril));
    // Type 2 matches the "2|" prefix of the identities built in calculaProdutos.
    c.tipo.set(std::int64_t{2});
    c.item.set(p.id.asInteger());
    // Only variant rows set DETPRODMEST; a row without a link leaves the column as it was.
    if (r.link)
        c.detProdMest.set(*r.link);
    c.ref.set(cutToColumn(c.ref, p.ref.asString()));
    c.descReduz.set(cutToColumn(c.descReduz, p.descReduz.asString()));
    c.identificador.set(r.identity);
    c.identificador2.set(r.identity2);
    c.itemLucroMin.set(numberOrZero(p.lucroMin));
    c.itemPeso.set(numberOrZero(p.peso));
    c.itemIncidentes.set(db::currencyValue(r.incidentes));
    // Marking the row active keeps it out of the final zeroing in calculaProdutos.
    c.ativo.set(true);
    rows.query().post();
}

// For each active product, in id order: works out the plant percentages, writes the product row or
// one row per variant, and then may rewrite the product's daily production. At the end it zeroes
// the total of every cost row still marked inactive.
void calculaProdutos(db::Connection& conexao, int pDiasUteis) {
    CostRows rows(conexao);
    const CostColumns custo(rows);
    db::Query produtos(conexao, linhas({"select * from PRODMEST ", "where STATUS_PRODMEST = FALSE ",
                                        "order by ID_PRODMEST"}));
    produtos.open();
    TCalculCusto::SetaFkNoID(produtos, "PRODMEST");
    const ProductColumns produto(produtos);
    const detail::PlantFiguresTable plants(conexao);
    const ProductInputs inputs(conexao);
    const long double dias = pDiasUteis;

    for (; !produtos.eof(); produtos.next()) {
        const std::int64_t id = produto.id.asInteger();
        const std::string numero = std::to_string(id);

        // The plant's totals as currency over the plant's share of its company's revenue.
        const detail::PlantFigures& plant = plants.of(produto.undFabril);
        ProductFigures f;
        f.markup = plant.markup;
        // The percentages are filled only when both the revenue share and the revenue are
        // positive; otherwise they stay at a default Currency.
        if (plant.revenueShare > Currency() && plant.revenue > Currency()) {
            f.perCif = detail::percentOf(plant.cif, plant.revenueShare);
            f.perCdf = detail::percentOf(plant.cdf, plant.revenueShare);
            f.perMod = detail::percentOf(plant.mod, plant.revenueShare);
            f.perMoi = detail::percentOf(plant.moi, plant.revenueShare);
        }

        // A product of independent capacity spreads the plant's totals over its entered daily
        // production; working days 0 then divide by zero.
        const bool independente = produto.independente.asBoolean();
        const long double qtdProduz = produto.qtdProduz.asFloat();
        // Spreads the plant's totals per unit: each total is rounded through Currency, then
        // divided by working days and by daily production. Example: CIF 2200 over 22 days and 50
        // units gives 100 / 50 = 2. A production of 0 or less leaves all four values at 0.
        const auto porUnidade = [&](ProductRow& r) {
            if (qtdProduz <= 0)
                return;
            const auto comoMoeda = [&](long double total) {
                return Currency::fromLongDouble(total).toLongDouble();
            };
            r.cif = divide(divide(comoMoeda(plant.cif), dias), qtdProduz);
            r.cdf = divide(divide(comoMoeda(plant.cdf), dias), qtdProduz);
            r.mod = divide(divide(comoMoeda(plant.mod), dias), qtdProduz);
            r.moi = divide(divide(comoMoeda(plant.moi), dias), qtdProduz);
        };

        const std::vector<long double>& comum = inputs.comuns(id);
        const std::vector<ProductVariant>& variantes = inputs.variantes(id);
        // The fixed costs of the compositions, for the capacity estimate.
        long double r = 0;
        if (variantes.empty()) {
            ProductRow linha;
            linha.identity = "2|" + numero + "|0";
            linha.identity2 = linha.identity;
            linha.desc = produto.desc.asString();
            // The material value always comes from the compositions, even when the fixed costs are
            // spread per unit.
            linha.mp = comum[0];
            if (independente) {
                porUnidade(linha);
            } else {
                linha.cif = comum[1];
                linha.cdf = comum[2];
                linha.mod = comum[3];
                linha.moi = comum[4];
                r = ((linha.cif + linha.cdf) + linha.mod) + linha.moi;
            }
            linha.incidentes = inputs.incidentesComuns(id);
            writeProductRow(rows, custo, produto, f, linha);
        } else {
            // Each variant row adds the variant's own sums to the product's common sums, with
            // separate identities and the catalogue description appended.
            for (const ProductVariant& v : variantes) {
                const std::vector<long double>& proprio = inputs.vinculo(v.link);
                ProductRow linha;
                linha.identity = "2|" + numero + "|" + std::to_string(v.link);
                linha.identity2 = "2|" + numero + "|" + std::to_string(v.catalogue);
                linha.desc = produto.desc.asString() + " " + v.desc;
                linha.link = v.link;
                linha.mp = proprio[0] + comum[0];
                if (independente) {
                    porUnidade(linha);
                } else {
                    long double* valores[] = {&linha.cif, &linha.cdf, &linha.mod, &linha.moi};
                    // Positions k + 1, that is 1 to 4, hold CIF, CDF, MOD and MOI. Both the
                    // variant's and the common parts go into `r`, so the common part is counted
                    // once per variant.
                    for (std::size_t k = 0; k < 4; ++k) {
                        *valores[k] = proprio[k + 1] + comum[k + 1];
                        r += proprio[k + 1];
                        r += comum[k + 1];
                    }
                }
                linha.incidentes = inputs.incidentesVinculo(v.link) + inputs.incidentesComuns(id);
                writeProductRow(rows, custo, produto, f, linha);
            }
        }

        // The daily production the period's fixed costs and labour correspond to, at the
        // average composition fixed cost per unit. A product with variants but no variant
        // composition keeps its quantity.
        if (!variantes.empty() && !inputs.temComposicaoDeVariante(id))
            continue;
        if (r > 0 && !independente) {
            // The divisor is the common line count for a product without variants, or the number
            // of variants otherwise. Example: total fixed costs 44000, r 200 and d 4 give 44000 /
            // 50 = 880, and 880 / 22 days = 40 a day.
            const long double d =
                variantes.empty() ? comum[5] : static_cast<long double>(variantes.size());
            produtos.edit();
            produto.qtdProduz.set(divide(divide(inputs.totalFixos(), divide(r, d)), dias));
            produtos.post();
        }
    }

    // Rows of volumes and products the calculation did not reach (deleted, switched off) keep
    // their values but cost nothing.
    conexao.execute("update custo set VLRTOTAL_CUSTO = 0 where ativo_custo = FALSE");
}

}  // namespace

// Returns true after the calculation. There is no try here, so an exception thrown inside reaches
// the caller, unlike in the batch functions.
bool TCalculCusto::CalculaCustoProduto(db::Connection& pConnection, int pDiasUteis,
                                       CommitMode pCommit) {
    return detail::executa(pConnection, pCommit, [&] {
        calculaProdutos(pConnection, pDiasUteis);
        return true;
    });
}

}  // namespace tarvento::cost
