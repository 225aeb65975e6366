// Volume costs: one CUSTO row per calculated volume, or per calculated variant of it; the shares
// of the volumes packed inside other volumes; the recalculation of a single volume.

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/currency.h"
#include "cost/calcula_custo.h"
#include "cost/cost_rows.h"
#include "cost/engine_support.h"

namespace tarvento::cost {

using detail::CostColumns;
using detail::CostRows;
using detail::cutToColumn;
using detail::grava;
using detail::linhas;
using detail::numberOrZero;
using detail::PlantFigures;
using detail::PlantFiguresTable;
using detail::quotient;
using detail::setSqlForItem;
using detail::SumsByKey;

namespace {

// A volume variant that is calculated: its link, its catalogue variant and the catalogue
// variant's description.
struct Variant {
    // The detalhamentoprod link's own id: it keys the variant's component sums and ends the row
    // identity, so each link gets its own CUSTO row.
    std::int64_t id = 0;
    // The detalhamento id behind the link, written to the row's detalhamentoProd column and used
    // in the second identifier instead of the link id.
    std::int64_t catalogue = 0;
    // Appended to the volume's description after a space to name the variant's row.
    std::string desc;
};

// What a volume's cost is built from besides the volume row itself, read once for every volume
// of the run (or for the one volume of a single-volume run).
class VolumeInputs {
  public:
    // Every query runs here, once; afterwards each accessor is a map lookup, so calculaVolumes
    // asks per volume and per variant without touching the database. The count passed to sums is
    // how many summed columns follow the key column, and the accessors index them in select order.
    // Material sums take raw materials whose TIPO_MATPRIMA is not 1, service sums those whose type
    // is 1; component sums are keyed by variant link, the others by volume.
    VolumeInputs(db::Connection& c, int item)
        : incidentes_(detail::salesChargesByVolume(c, item)),
          materiais_(sums(c, item, 1,
                          "select compprincipal.id_produto_compprincipal, "
                          "sum(VLRTOTAL_COMPPRINCIPAL) from compprincipal, matprima where "
                          "matprima.id_matprima = compprincipal.id_matprima_compprincipal and "
                          "MATPRIMA.TIPO_MATPRIMA <> 1 ",
                          "and compprincipal.id_produto_compprincipal = :pItem ",
                          "group by compprincipal.id_produto_compprincipal")),
          servicos_(sums(c, item, 2,
                         "select compprincipal.id_produto_compprincipal, "
                         "sum(VLRTOTAL_COMPPRINCIPAL), sum(BASECALCRATCUSFIX_COMPPRINCIPAL) from "
                         "compprincipal, matprima where matprima.id_matprima = "
                         "compprincipal.id_matprima_compprincipal and MATPRIMA.TIPO_MATPRIMA = 1 ",
                         "and compprincipal.id_produto_compprincipal = :pItem ",
                         "group by compprincipal.id_produto_compprincipal")),
          // Row by row, in extended precision: the fixed-cost base, the raw-material value and
          // the service and material parts of every piece line.
          pecas_(sums(c, item, 4,
                      "select produto_pecas.produto_produto_pecas, "
                      "TOTALBASECALCRATCUSFIX_PECAS * QTD_PRODUTO_PECAS as TOTAL, "
                      "VLRMATPRIMATOTAL_PRODUTO_PECAS as VLRMATPRIMATOTAL, "
                      "TOTALSERVICOSTER_PECAS*QTD_PRODUTO_PECAS as TOTALSERVICOSTER, "
                      "TOTALMATPRIMA_PECAS*QTD_PRODUTO_PECAS as TOTALMATPRIMA from produto_pecas "
                      "left join pecas on (produto_pecas.pecas_produto_pecas = pecas.id_pecas) ",
                      "where produto_pecas.produto_produto_pecas = :pItem ", "")),
          componentes_(sums(c, item, 3,
                            "select comp.id_detalhamentoprod_comp, sum(VLRTOTAL_COMP), "
                            "sum(case when MATPRIMA.TIPO_MATPRIMA <> 1 then VLRTOTAL_COMP end), "
                            "sum(case when MATPRIMA.TIPO_MATPRIMA = 1 then VLRTOTAL_COMP end) "
                            "from detalhamentoprod, comp, matprima where "
                            "comp.id_detalhamentoprod_comp = detalhamentoprod.id_detalhamentoprod "
                            "and matprima.id_matprima = comp.id_matprima and "
                            "STATUS_DETALHAMENTOPROD = FALSE ",
                            "and detalhamentoprod.id_prod_detalhamentoprod = :pItem ",
                            "group by comp.id_detalhamentoprod_comp")) {
        // Only variants whose link and detalhamento are both active (status false) load; ordering
        // by volume, then link id, fixes the order in which a volume's variant rows are written.
        db::Query q(c);
        setSqlForItem(q,
                      "select detalhamentoprod.id_prod_detalhamentoprod, "
                      "detalhamentoprod.id_detalhamentoprod, "
                      "detalhamentoprod.id_detalhamento_detalhamentopro, "
                      "detalhamento.desc_detalhamento from detalhamentoprod, detalhamento where "
                      "detalhamentoprod.id_detalhamento_detalhamentopro = "
                      "detalhamento.id_detalhamento and detalhamento.status_detalhamento = false "
                      "and STATUS_DETALHAMENTOPROD = FALSE ",
                      "and detalhamentoprod.id_prod_detalhamentoprod = :pItem ",
                      "order by detalhamentoprod.id_prod_detalhamentoprod, "
                      "detalhamentoprod.id_detalhamentoprod",
                      item);
        q.open();
        // Column 0 is the volume, so each volume's list grows in link-id order.
        for (; !q.eof(); q.next())
            variantes_[q.field(0).asInteger()].push_back(
                Variant{q.field(1).asInteger(), q.field(2).asInteger(), q.field(3).asString()});
    }

    // Sales charges of the volume, copied onto each of its rows as itemIncidentes.
    Currency incidentes(std::int64_t volume) const { return incidentes_.of(volume); }
    // Main components of materials (every kind but services).
    long double cpm(std::int64_t volume) const { return materiais_.of(volume)[0]; }
    // Main components of services, and their fixed-cost base.
    long double cps(std::int64_t volume) const { return servicos_.of(volume)[0]; }
    // Second summed column of the service query: the services' fixed-cost base, which figuresOf
    // adds to the piece lines' base.
    long double baseServicos(std::int64_t volume) const { return servicos_.of(volume)[1]; }
    // Piece lines: fixed-cost base, raw-material value, service and material parts.
    const std::vector<long double>& pecas(std::int64_t volume) const { return pecas_.of(volume); }
    // Variant components: all, materials, services.
    const std::vector<long double>& componentes(std::int64_t variant) const {
        // Keyed by Variant::id, the link id, because the component query groups by
        // comp.id_detalhamentoprod_comp.
        return componentes_.of(variant);
    }
    // A volume with no loaded variant gets the shared static empty list, so callers can hold a
    // reference either way and read empty as one row without variant.
    const std::vector<Variant>& variantes(std::int64_t volume) const {
        static const std::vector<Variant> kNenhuma;
        const auto found = variantes_.find(volume);
        return found == variantes_.end() ? kNenhuma : found->second;
    }

  private:
    // Binds the item filter through setSqlForItem and hands the query to SumsByKey, which keeps
    // count sums per key.
    static SumsByKey sums(db::Connection& c, int item, int count, std::string_view head,
                          std::string_view condition, std::string_view tail) {
        db::Query q(c);
        setSqlForItem(q, head, condition, tail, item);
        return SumsByKey(q, count);
    }

    detail::CurrencySumsByKey incidentes_;
    SumsByKey materiais_, servicos_, pecas_, componentes_;
    // Variant links of each volume, filled by the constructor's own query rather than by
    // SumsByKey.
    std::unordered_map<std::int64_t, std::vector<Variant>> variantes_;
};

// The columns of the volume query that reach the cost row.
struct VolumeColumns {
    // The fields are bound once to the volume query; calculaVolumes builds this before its loop,
    // and each read then yields the record the query currently stands on.
    explicit VolumeColumns(db::Query& q)
        : id(q.field("ID_PRODUTO")),
          undFabril(q.field("ID_UNDFABRIL_PRODUTO")),
          linha(q.field("ID_LINHA_PRODUTO")),
          grupo(q.field("ID_GRUPO")),
          desc(q.field("DESC_PRODUTO")),
          ref(q.field("REF_PRODUTO")),
          descReduz(q.field("DESCREDUZ_PRODUTO")),
          qtdProduz(q.field("QTDPRODUZ_PRODUTO")),
          vlrCompra(q.field("VLRTOTALCOMPRA_PRODUTO")),
          lucroMin(q.field("LUCROMIN_PRODUTO")),
          peso(q.field("PESOEMBALADO_PRODUTO")),
          emDesenvolvimento(q.field("PRODEMDESENVOLVIMENTO_PRODUTO")) {}

    db::Field id, undFabril, linha, grupo, desc, ref, descReduz, qtdProduz, vlrCompra, lucroMin,
        peso, emDesenvolvimento;
};

// The figures of one volume that every one of its rows shares.
struct VolumeFigures {
    // The volume id as text, the middle part of each row identity.
    std::string id;
    // Plant totals as percentages of revenue, the plant markup and the sales charges; the four
    // percentages and the markup stay zero when the plant has no revenue share or revenue.
    Currency perCif, perCdf, perMod, perMoi, markup, incidentes;
    long double cif = 0, cdf = 0, mod = 0, moi = 0;  // per unit
    // buy is the purchase value; cpm and cps the main-component material and service sums; base
    // the service base plus the piece lines' base; pt, ps and pm the piece lines' raw-material
    // value, service part and material part.
    long double buy = 0, cpm = 0, cps = 0, base = 0, pm = 0, ps = 0, pt = 0;
};

// Gathers the figures writeVolumeRow shares across the volume's row or all its variant rows, so
// the plant and input lookups happen once per volume.
VolumeFigures figuresOf(const VolumeColumns& v, const PlantFigures& plant,
                        const VolumeInputs& inputs, int pDiasUteis) {
    VolumeFigures f;
    const std::int64_t id = v.id.asInteger();
    f.id = std::to_string(id);
    // The percentages are the plant's totals over its company's revenue of reference; a plant
    // without a revenue share has none, nor a markup.
    if (plant.revenueShare > Currency() && plant.revenue > Currency()) {
        f.perCif = detail::percentOf(plant.cif, plant.revenue);
        f.perCdf = detail::percentOf(plant.cdf, plant.revenue);
        f.perMod = detail::percentOf(plant.mod, plant.revenue);
        f.perMoi = detail::percentOf(plant.moi, plant.revenue);
        f.markup = plant.markup;
    }
    // The plant's totals for the period, spread over the working days and the volume's daily
    // production.
    const long double qtdProduz = v.qtdProduz.asFloat();
    // With no daily production or fewer than one working day the per-unit costs stay zero instead
    // of dividing by zero; e.g. a plant CIF of 22000 over 22 days at 50 units a day gives 20 per
    // unit.
    if (qtdProduz > 0 && pDiasUteis >= 1) {
        f.cif = plant.cif / pDiasUteis / qtdProduz;
        f.cdf = plant.cdf / pDiasUteis / qtdProduz;
        f.mod = plant.mod / pDiasUteis / qtdProduz;
        f.moi = plant.moi / pDiasUteis / qtdProduz;
    }
    f.incidentes = inputs.incidentes(id);
    f.buy = v.vlrCompra.asFloat();
    f.cpm = inputs.cpm(id);
    f.cps = inputs.cps(id);
    // Indices follow the piece query's column order: fixed-cost base, raw-material value,
    // services, materials.
    const std::vector<long double>& pecas = inputs.pecas(id);
    f.base = inputs.baseServicos(id) + pecas[0];
    f.pt = pecas[1];
    f.ps = pecas[2];
    f.pm = pecas[3];
    return f;
}

// Writes the cost row of a volume, or of one of its variants, and posts it. Every value read
// back ("stored") is the value as its column keeps it.
void writeVolumeRow(CostRows& rows, const CostColumns& c, const VolumeColumns& v,
                    const VolumeFigures& f, const Variant* variant,
                    const std::vector<long double>* componentes) {
    // E.g. volume 42 gives "1|42|0" without variant and "1|42|7" for link 7; the same string goes
    // to identificador below, so a later run addresses the same row.
    const std::string identity = "1|" + f.id + "|" + (variant ? std::to_string(variant->id) : "0");
    rows.editOrInsert(identity);

    c.desc.set(variant ? v.desc.asString() + " " + variant->desc : v.desc.asString());
    // Component sums of the variant by index: all, materials, services; a row without variant adds
    // none of them.
    const long double vt = componentes ? (*componentes)[0] : 0;
    const long double vm = componentes ? (*componentes)[1] : 0;
    const long double vs = componentes ? (*componentes)[2] : 0;
    // grava's return lets the totals below build on stored values; e.g. cps 10, ps 5 and vs 3
    // store 18 in services for a variant row.
    const long double servicos = grava(c.totServicos, variant ? (f.cps + f.ps) + vs : f.cps + f.ps);
    // Material includes the purchase value; e.g. cpm 30, pm 12, vm 8 and buy 50 give 100 for a
    // variant, 92 without the variant part.
    const long double materia =
        grava(c.totMatPrima, variant ? ((f.cpm + f.pm) + vm) + f.buy : (f.cpm + f.pm) + f.buy);
    // Materials plus services as stored: 100 + 18 = 118 in the example above.
    const long double vlrtMatPrima = grava(c.vlrtMatPrima, materia + servicos);
    if (!variant) {
        // Without variant the numerator uses pt, the piece lines' whole raw-material value, and a
        // ratio with no value is written as 0; e.g. cpm 30, pt 20, buy 50 give 50 / 70.
        c.perMatPrimaCpv.set(quotient(f.cpm + f.pt, f.buy + f.pt).value_or(0));
        c.perMatPrimaServTerc.set(quotient(f.cps + f.ps, f.buy + f.pt).value_or(0));
    } else {
        // A variant row keeps its previous ratios when they cannot be computed.
        const long double divisor = (f.buy + f.pt) + vt;
        if (const auto r = quotient((f.cpm + f.pm) + vm, divisor))
            c.perMatPrimaCpv.set(*r);
        if (const auto r = quotient((f.cps + f.ps) + vs, divisor))
            c.perMatPrimaServTerc.set(*r);
    }
    // Per-unit costs are read back as stored before they enter vlrTotal.
    const long double cdf = grava(c.vlrCdf, f.cdf);
    const long double cif = grava(c.vlrCif, f.cif);
    const long double mod = grava(c.vlrMod, f.mod);
    const long double moi = grava(c.vlrMoi, f.moi);
    c.perCdf.set(db::currencyValue(f.perCdf));
    c.perCif.set(db::currencyValue(f.perCif));
    c.perMod.set(db::currencyValue(f.perMod));
    c.perMoi.set(db::currencyValue(f.perMoi));
    c.perCustoFixoMarkup.set(db::currencyValue(f.markup));
    // The markup is read back from its column so the item percentage uses the stored value.
    const long double markup = c.perCustoFixoMarkup.asFloat();
    // A variant row's base is its material alone; a row without variant adds the fixed-cost base
    // of services and piece lines.
    const long double base = grava(c.vlrCpvBase, variant ? materia + 0 : materia + f.base);
    // E.g. markup 12, base 80 and raw-material total 100 give 9.6; a quotient with no value makes
    // it 0.
    c.perCustoFixoItem.set(markup * quotient(base, vlrtMatPrima).value_or(0));
    c.vlrTotal.set((((vlrtMatPrima + cdf) + cif) + mod) + moi);
    c.linha.set(numberOrZero(v.linha));
    c.grupo.set(numberOrZero(v.grupo));
    c.undFabril.set(numberOrZero(v.undFabril));
    // Type 1 marks a volume row; the spare-part pricing reads only active rows of this type.
    c.tipo.set(std::int64_t{1});
    c.item.set(v.id.asInteger());
    if (variant)
        c.detalhamentoProd.set(variant->catalogue);
    c.ref.set(cutToColumn(c.ref, v.ref.asString()));
    c.descReduz.set(cutToColumn(c.descReduz, v.descReduz.asString()));
    c.identificador.set(identity);
    // For a variant the second identifier uses the catalogue variant id, so links to the same
    // detalhamento share it; without variant it repeats the identity.
    c.identificador2.set(variant ? "1|" + f.id + "|" + std::to_string(variant->catalogue)
                                 : c.identificador.asString());
    c.itemLucroMin.set(numberOrZero(v.lucroMin));
    c.itemPeso.set(numberOrZero(v.peso));
    c.itemIncidentes.set(db::currencyValue(f.incidentes));
    c.prodEmDesenvolvimento.set(v.emDesenvolvimento.asBoolean());
    // Marking the row active undoes the reset of a full run, so afterwards only the rows that run
    // rewrote stay active.
    c.ativo.set(true);
    rows.query().post();
}

void calculaVolumes(db::Connection& conexao, int pDiasUteis, int pItem) {
    // A run over all volumes starts a full calculation: every row is stale until rewritten.
    if (pItem < 1)
        conexao.execute("update CUSTO set ATIVO_CUSTO = false");
    CostRows rows(conexao);
    const CostColumns colunas(rows);

    // Only active products of group category VOLUME joined to their group, plant and line are
    // costed; a product missing any join gets no row.
    db::Query volumes(conexao);
    setSqlForItem(volumes,
                  linhas({"SELECT * FROM PRODUTO,GRUPO, UNDFABRIL, linha ",
                          "where PRODUTO.ID_GRUPO = GRUPO.ID_GRUPO and ",
                          "GRUPO.CATEGORIA_GRUPO = 'VOLUME' and ",
                          "PRODUTO.id_undfabril_PRODUTO = undfabril.id_undfabril and ",
                          "PRODUTO.id_linha_produto = LINHA.id_linha and ",
                          "PRODUTO.status_produto = FALSE "}),
                  " and PRODUTO.id_produto = :pItem ", "\nORDER BY PRODUTO.ID_PRODUTO ", pItem);
    volumes.open();
    const VolumeColumns volume(volumes);
    // Inputs are read with the same pItem as the volume query, so they cover the same volumes.
    const VolumeInputs inputs(conexao, pItem);
    const PlantFiguresTable plants(conexao);

    for (; !volumes.eof(); volumes.next()) {
        // Each volume's figures come from its own plant's entry.
        const VolumeFigures f = figuresOf(volume, plants.of(volume.undFabril), inputs, pDiasUteis);
        const std::vector<Variant>& variantes = inputs.variantes(volume.id.asInteger());
        if (variantes.empty()) {
            writeVolumeRow(rows, colunas, volume, f, nullptr, nullptr);
            continue;
        }
        // Otherwise one row per variant, each with its own component sums; this run writes no row
        // without variant for that volume.
        for (const Variant& variante : variantes)
            writeVolumeRow(rows, colunas, volume, f, &variante, &inputs.componentes(variante.id));
    }
}

// Raised when a link names no cost row or a flagged volume has no active row; the wrapper turns it
// into false.
constexpr const char* kErroVolumeDentroDeVolume =
    "ERRO CRITICO VOLUME DENTRO DE VOLUME no servidor";

// Shares first, from the cost rows as they were read; totals after, so a volume passes on only
// its own calculated cost (one level of nesting per run).
void calculaVolumeVolume(db::Connection& conexao) {
    CostRows rows(conexao);
    const CostColumns custo(rows);

    db::Query vinculos(conexao, "select * from produto_produto order by ID_PRODPROD");
    vinculos.open();
    TCalculCusto::SetaFkNoID(vinculos, "PRODPROD");
    const db::Field custoVinculo = vinculos.field("CUSTO_PRODPROD");
    const db::Field qtdVol = vinculos.field("QTDVOL_PRODPROD");
    // percentual and valor name the link's columns; origem is the inner volume's cost column, read
    // from whatever row rows stands on.
    struct Parte {
        std::string_view percentual;
        std::string_view valor;
        const db::Field& origem;
    };
    const Parte partes[] = {
        {"PERMATPRIMA_PRODPROD", "VLRMATPRIMA_PRODPROD", custo.vlrtMatPrima},
        {"PERCDF_PRODPROD", "VLRCDF_PRODPROD", custo.vlrCdf},
        {"PERCIF_PRODPROD", "VLRCIF_PRODPROD", custo.vlrCif},
        {"PERMOD_PRODPROD", "VLRMOD_PRODPROD", custo.vlrMod},
        {"PERMOI_PRODPROD", "VLRMOI_PRODPROD", custo.vlrMoi},
    };
    for (; !vinculos.eof(); vinculos.next()) {
        // moveToId puts rows on the link's cost row so each origem reads that inner volume; a null
        // or missing cost row aborts the whole run.
        if (custoVinculo.isNull() || !rows.moveToId(custoVinculo.asInteger()))
            throw std::runtime_error(kErroVolumeDentroDeVolume);
        const long double qtd = qtdVol.asFloat();
        vinculos.edit();
        // Each share is quantity times cost times percent; e.g. qtd 2, CDF 10 and 50 percent store
        // 10.
        for (const Parte& p : partes)
            vinculos.field(p.valor).set(
                qtd * (p.origem.asFloat() * (vinculos.field(p.percentual).asFloat() / 100)));
        vinculos.post();
    }

    // Opened by SumsByKey only after the link loop, so the sums see the values it posted; the five
    // sums follow the key as material, CDF, CIF, MOD, MOI.
    db::Query q(
        conexao,
        linhas({"select PRODUTO_PRODPROD, ", "sum(VLRMATPRIMA_PRODPROD) as VLRMATPRIMA_PRODPROD, ",
                "sum(VLRCDF_PRODPROD) as VLRCDF_PRODPROD, ",
                "sum(VLRCIF_PRODPROD) as VLRCIF_PRODPROD, ",
                "sum(VLRMOD_PRODPROD) as VLRMOD_PRODPROD, ",
                "sum(VLRMOI_PRODPROD) as VLRMOI_PRODPROD ", "from PRODUTO_PRODUTO ",
                "left join custo on (produto_produto.custo_prodprod = custo.id_custo) ",
                "group by PRODUTO_PRODPROD"}));
    const SumsByKey somas(q, 5);

    // Only volumes flagged VINCPROD receive the shares.
    db::Query externos(conexao,
                       "select ID_PRODUTO from PRODUTO where VINCPROD_PRODUTO = True order by "
                       "ID_PRODUTO");
    externos.open();
    for (; !externos.eof(); externos.next()) {
        const std::int64_t volume = externos.field(0).asInteger();
        // Every current row of the volume, the one without variant or each variant's, holds the
        // volumes packed inside it.
        const std::vector<std::size_t>& destinos = rows.activeRowsOf(1, volume);
        if (destinos.empty())
            throw std::runtime_error(kErroVolumeDentroDeVolume);
        const std::vector<long double>& s = somas.of(volume);
        const long double mat = s[0], cdf = s[1], cif = s[2], mod = s[3], moi = s[4];
        for (std::size_t at : destinos) {
            rows.query().moveTo(at);
            rows.query().edit();
            // The total is read before the edits and raised by all five shares; material enters
            // both material columns but the total once; e.g. total 100 with shares 1, 2, 3, 4 and
            // 10 becomes 120.
            const long double total = custo.vlrTotal.asFloat();
            custo.vlrCdf.set(custo.vlrCdf.asFloat() + cdf);
            custo.vlrCif.set(custo.vlrCif.asFloat() + cif);
            custo.vlrMod.set(custo.vlrMod.asFloat() + mod);
            custo.vlrMoi.set(custo.vlrMoi.asFloat() + moi);
            custo.totMatPrima.set(custo.totMatPrima.asFloat() + mat);
            custo.vlrtMatPrima.set(custo.vlrtMatPrima.asFloat() + mat);
            custo.vlrTotal.set(((((total + cdf) + cif) + mod) + moi) + mat);
            rows.query().post();
        }
    }
}

}  // namespace

// executa runs the calculation under pCommit; any exception, from it or from executa, becomes
// false.
bool TCalculCusto::CalculaCustoVolume(db::Connection& pConnection, int pDiasUteis, int pItem,
                                      CommitMode pCommit) {
    try {
        return detail::executa(pConnection, pCommit, [&] {
            calculaVolumes(pConnection, pDiasUteis, pItem);
            return true;
        });
    } catch (...) {
        return false;
    }
}

bool TCalculCusto::CalculaVolumeVolume(db::Connection& pConnection, CommitMode pCommit) {
    try {
        return detail::executa(pConnection, pCommit, [&] {
            calculaVolumeVolume(pConnection);
            return true;
        });
    } catch (...) {
        return false;
    }
}

// Working days come from the first CUSTOCOMPLEMENTOS row by id; an empty table gives 0, for which
// figuresOf leaves per-unit plant costs at zero.
int TCalculCusto::workingDays(db::Connection& pConnection) {
    db::Query q(pConnection,
                "select DIASUTEIS_CUSTOCOMPLEMENTOS from CUSTOCOMPLEMENTOS order by "
                "ID_CUSTOCOMPLEMENTOS");
    q.open();
    return q.isEmpty() ? 0 : static_cast<int>(q.field(0).asInteger());
}

// Reads the working days first and runs the volume cost last; the formula step counts as
// successful when it returns an empty result, and the answer is true only when every step
// succeeded.
bool TCalculCusto::CalculaCustoUnicoVolume(db::Connection& pConnection, int pItem,
                                           CommitMode pCommit) {
    const int diasUteis = workingDays(pConnection);
    // Each step runs whatever the previous one answered.
    bool ok = CalculaFmlTodasPecas(pConnection, pCommit).empty();
    ok = CalculaVolumeCalcConsumoTodasPecas(pConnection, pItem, pCommit) && ok;
    ok = CalculaVlrTotalCompPrincipal(pConnection, pItem, pCommit) && ok;
    ok = CalculaVlrTotCompDet(pConnection, pItem, pCommit) && ok;
    ok = CalculaCustoVolume(pConnection, diasUteis, pItem, pCommit) && ok;
    return ok;
}

}  // namespace tarvento::cost
