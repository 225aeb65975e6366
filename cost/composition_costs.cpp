// Composition costs: what each product takes from the volumes it is made of, for the volumes of
// each product variant (COMPPRODMEST) and those common to all its variants
// (COMPSEMDIF_PRODMEST). The values come from the volume's own inputs and its plant's totals,
// not from the volume's cost row, so they do not wait for the volume costs.

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "common/currency.h"
#include "common/numeric.h"
#include "cost/calcula_custo.h"
#include "cost/cost_rows.h"
#include "cost/engine_support.h"

namespace tarvento::cost {

using detail::linhas;
using detail::SumsByKey;

namespace {

// What a composition line takes from its volume: the daily production, the plant's totals, the
// sales charges, the main components with the bought-in value, and the piece lines.
struct VolumeValues {
    long double qtdProduz = 0;
    long double cif = 0, cdf = 0, mod = 0, moi = 0;
    Currency incidentes;
    long double principal = 0;  // the main components plus the bought-in value
    long double pecas = 0;
};

// Every volume's values, read once per run; with `porVariante` also the values of the variant
// components of each volume by catalogue variant.
class CompositionVolumes {
  public:
    CompositionVolumes(db::Connection& c, bool porVariante) {
        db::Query q(c,
                    "select produto.id_produto, produto.QTDPRODUZ_PRODUTO, TOTALCIF_UNDFABRIL, "
                    "TOTALCDF_UNDFABRIL, TOTALMOD_UNDFABRIL, TOTALMOI_UNDFABRIL, "
                    "VLRTOTALCOMPRA_PRODUTO from produto left join undfabril on "
                    "(produto.id_undfabril_produto = undfabril.id_undfabril)");
        q.open();
        for (; !q.eof(); q.next()) {
            VolumeValues& v = volumes_[q.field(0).asInteger()];
            v.qtdProduz = q.field(1).asFloat();
            v.cif = q.field(2).asFloat();
            v.cdf = q.field(3).asFloat();
            v.mod = q.field(4).asFloat();
            v.moi = q.field(5).asFloat();
            v.principal = q.field(6).asFloat();
        }
        q.close();

        const detail::CurrencySumsByKey incidentes = detail::salesChargesByVolume(c, 0);
        // The main components of every kind; a volume without them contributes its bought-in
        // value alone. (Summed on their own table: joined from the volumes, every volume would
        // scan all component lines.)
        q.setSql(
            "select compprincipal.id_produto_compprincipal, sum(VLRTOTAL_COMPPRINCIPAL) from "
            "compprincipal group by compprincipal.id_produto_compprincipal");
        const SumsByKey principal(q, 1);
        q.setSql(
            linhas({"select produto_pecas.produto_produto_pecas, "
                    "SUM(VLRMATPRIMATOTAL_PRODUTO_PECAS) ",
                    "from produto_pecas ",
                    "inner join produto on (produto_pecas.produto_produto_pecas = "
                    "produto.id_produto) ",
                    "group by produto_pecas.produto_produto_pecas"}));
        const SumsByKey pecas(q, 1);
        for (auto& [id, v] : volumes_) {
            v.incidentes = incidentes.of(id);
            v.principal = principal.of(id)[0] + v.principal;
            v.pecas = pecas.of(id)[0];
        }

        if (!porVariante)
            return;
        q.setSql(
            "select detalhamentoprod.id_prod_detalhamentoprod, "
            "detalhamentoprod.id_detalhamento_detalhamentopro, sum(VLRTOTAL_COMP) from comp "
            "inner join detalhamentoprod on (comp.id_detalhamentoprod_comp = "
            "detalhamentoprod.id_detalhamentoprod) inner join produto on "
            "(detalhamentoprod.id_prod_detalhamentoprod = produto.id_produto) inner join matprima "
            "on (comp.id_matprima = matprima.id_matprima) where STATUS_DETALHAMENTOPROD = FALSE "
            "group by detalhamentoprod.id_prod_detalhamentoprod, "
            "detalhamentoprod.id_detalhamento_detalhamentopro");
        q.open();
        for (; !q.eof(); q.next())
            componentes_[{q.field(0).asInteger(), q.field(1).asInteger()}] += q.field(2).asFloat();
    }

    const VolumeValues& of(std::int64_t volume) const {
        const auto found = volumes_.find(volume);
        return found == volumes_.end() ? nenhum_ : found->second;
    }
    // The volume's variant components for one catalogue variant.
    long double componentes(std::int64_t volume, const db::Field& catalogue) const {
        if (catalogue.isNull())
            return 0;
        const auto found = componentes_.find({volume, catalogue.asInteger()});
        return found == componentes_.end() ? 0 : found->second;
    }

  private:
    std::unordered_map<std::int64_t, VolumeValues> volumes_;
    std::map<std::pair<std::int64_t, std::int64_t>, long double> componentes_;
    VolumeValues nenhum_;
};

// One kind of composition line: its table's ending and the columns that differ.
struct CompositionKind {
    std::string_view fim;  // "_COMPPRODMEST" or "_COMPSEMDIF_PRODMEST"
    std::string_view incidentes;
    bool porVariante;
};

// Values every line of `q` (open, marked for the line's table) and posts it.
void valueLines(db::Connection& c, db::Query& q, const CompositionKind& kind, int pDiasUteis) {
    const CompositionVolumes volumes(c, kind.porVariante);
    const auto coluna = [&](std::string_view nome) {
        return q.field(std::string(nome) + std::string(kind.fim));
    };
    const db::Field volume = coluna("PRODUTO");
    const db::Field qtdVol = coluna("QTDVOL");
    const db::Field perMatPrima = coluna("PERMATPRIMA");
    const db::Field vlrMatPrima = coluna("VLRMATPRIMA");
    const db::Field capProd = coluna("CAPPROD");
    const db::Field incidentes = q.field(kind.incidentes);
    const db::Field independente = q.field("CAPPRODINDEPENDENTEVOL_PRODMEST");
    const db::Field qtdProduzLinha = q.field("QTDPRODUZ_PRODUTO");
    const std::optional<db::Field> catalogue =
        kind.porVariante ? std::optional<db::Field>(q.field("DETALHAMENTO_DETPRODMEST"))
                         : std::nullopt;
    struct Parte {
        db::Field percentual, valor;
        long double VolumeValues::*total;
    };
    const Parte partes[] = {
        {coluna("PERCIF"), coluna("VLRCIF"), &VolumeValues::cif},
        {coluna("PERCDF"), coluna("VLRCDF"), &VolumeValues::cdf},
        {coluna("PERMOD"), coluna("VLRMOD"), &VolumeValues::mod},
        {coluna("PERMOI"), coluna("VLRMOI"), &VolumeValues::moi},
    };

    for (; !q.eof(); q.next()) {
        const std::int64_t v = volume.asInteger();
        const VolumeValues& dados = volumes.of(v);
        const long double d = catalogue ? volumes.componentes(v, *catalogue) : 0;
        const long double qtd = qtdVol.asFloat();

        q.edit();
        vlrMatPrima.set(qtd *
                        (perMatPrima.asFloat() / 100 * ((dados.principal + d) + dados.pecas)));
        // A product of independent capacity, or a volume without daily production, takes no
        // fixed costs; otherwise the plant's daily totals spread over the volume's production.
        const bool semCustoFixo = independente.asBoolean() || qtdProduzLinha.asFloat() <= 0;
        for (const Parte& p : partes) {
            const long double valor =
                semCustoFixo
                    ? 0
                    : qtd *
                          divide(p.percentual.asFloat() / 100 *
                                     divide(dados.*(p.total), static_cast<long double>(pDiasUteis)),
                                 dados.qtdProduz);
            p.valor.set(valor);
        }
        capProd.set(dados.qtdProduz);
        incidentes.set(db::currencyValue(dados.incidentes));
        q.post();
    }
}

}  // namespace

bool TCalculCusto::CalculaCompProd(db::Connection& pConnection, int pDiasUteis,
                                   CommitMode pCommit) {
    try {
        return detail::executa(pConnection, pCommit, [&] {
            db::Query q(pConnection,
                        linhas({"select * from compprodmest ",
                                "inner join detprodmest on (compprodmest.detprodmest_compprodmest "
                                "= detprodmest.id_detprodmest) ",
                                "inner join prodmest on (detprodmest.prodmest_detprodmest = "
                                "prodmest.id_prodmest) ",
                                "inner join produto on (compprodmest.produto_compprodmest = "
                                "produto.id_produto) ",
                                "where produto.status_produto = false and STATUS_PRODMEST = FALSE ",
                                "order by compprodmest.ID_COMPPRODMEST"}));
            q.open();
            SetaFkNoID(q, "COMPPRODMEST");
            valueLines(pConnection, q, {"_COMPPRODMEST", "PRODUTOINCIDENTES_COMPPRODMEST", true},
                       pDiasUteis);
            return true;
        });
    } catch (...) {
        return false;
    }
}

bool TCalculCusto::CalculaCompSemDifProd(db::Connection& pConnection, int pDiasUteis,
                                         CommitMode pCommit) {
    try {
        return detail::executa(pConnection, pCommit, [&] {
            db::Query q(pConnection,
                        linhas({"select * from compsemdif_prodmest ",
                                "left join produto on (compsemdif_prodmest.produto_compsemdif_"
                                "prodmest = produto.id_produto) ",
                                "left join prodmest on (compsemdif_prodmest.prodmest_compsemdif_"
                                "prodmest = prodmest.id_prodmest) ",
                                "where produto.status_produto = false ",
                                "order by compsemdif_prodmest.ID_COMPSEMDIF_PRODMEST"}));
            q.open();
            SetaFkNoID(q, "COMPSEMDIF_PRODMEST");
            valueLines(pConnection, q,
                       {"_COMPSEMDIF_PRODMEST", "PRODINCID_COMPSEMDIF_PRODMEST", false},
                       pDiasUteis);
            return true;
        });
    } catch (...) {
        return false;
    }
}

}  // namespace tarvento::cost
