#include "sales/calc_lucro_preco_venda.h"

#include <optional>

#include "common/numeric.h"
#include "common/text.h"
#include "db/query.h"

namespace tarvento::sales {

namespace {

// One item as the loop values it.
struct Item {
    long double precoTabela = 0;   // PT, per unit
    long double custo = 0;         // CI, per unit
    std::int64_t quantidade = 0;   // Q
    long double descontoItem = 0;  // the item's own extra discount, percent
};

struct ValoresItem {
    LucroItem lucro;
    long double descontos = 0;  // (d1 + ... + d6) times the quantity
    long double custo = 0;      // K: quantity times unit cost
};

ValoresItem valoraItem(const EntradaLucroPrecoVenda& e, const TaxasEmpresa& taxas,
                       long double insidentes, const Item& item) {
    ValoresItem v;
    // An item without a quantity is valued as one unit; its stored quantity stays as it is.
    const std::int64_t Q = item.quantidade < 1 ? 1 : item.quantidade;
    const long double PT = item.precoTabela;

    // Six successive discounts, each on what the previous ones left.
    const long double d1 = guarda(e.pDesconto[0] / 100 * PT);
    const long double d2 = guarda(e.pDesconto[1] / 100 * (PT - d1));
    const long double d3 = guarda(e.pDesconto[2] / 100 * (PT - d1 - d2));
    const long double d4 = guarda(e.pDesconto[3] / 100 * (PT - d1 - d2 - d3));
    const long double d5 = guarda(e.pDesconto[4] / 100 * (PT - d1 - d2 - d3 - d4));
    const long double d6 = guarda(e.pDesconto[5] / 100 * (PT - d1 - d2 - d3 - d4 - d5));
    v.descontos = (d1 + d2 + d3 + d4 + d5 + d6) * Q;
    long double NP = guarda(PT - d1 - d2 - d3 - d4 - d5 - d6);
    // The item's own discount comes last and is not part of the order's discount total.
    if (NP > 0)
        NP = guarda((1 - item.descontoItem / 100) * NP);

    const long double R = guarda(Q * NP);
    v.custo = guarda(Q * item.custo);

    const long double VF = guarda(e.pPerFinanceiro / 100 / 30 * e.pDiasPrazo * R);
    const long double VI = guarda(insidentes / 100 * R);
    const long double VT = guarda((taxas.tributos + e.pPerICMS) * (e.pPerNFE / 100) / 100 * R);
    const long double VR = guarda(e.pPerFrete / 100 * R);
    const long double VC =
        guarda(e.pPerComissao / 100 * TCalcPrecoVenda::BaseComissao(taxas, R, VR, VT));
    const long double VU = taxas.umDozeAvosComissao ? guarda(0.084L * VC) : 0;
    const long double E = guarda(VI + VT + VC + VU + VR + VF);
    const long double L = guarda(R - v.custo - E);
    const long double PL = guarda(divide(L, R) * 100);

    v.lucro = {roundToDouble(R),  roundToDouble(VI), roundToDouble(VT),
               roundToDouble(VF), roundToDouble(VC), roundToDouble(VR),
               roundToDouble(VU), roundToDouble(L),  roundToDouble(PL)};
    return v;
}

void atribui(db::Query& qry, const char* coluna, long double valor) {
    qry.field(coluna).set(db::Value{valor});
}

// An order that yields no items (none, or its price table has no commercial policy) has no
// approval status.
void limpaStatus(db::Connection& connection, const std::string& pedido) {
    db::Query qryPedido(connection,
                        "select * from COMERCIALIZACAO where ID_COMERCIALIZACAO = " + pedido);
    qryPedido.open();
    if (qryPedido.isEmpty())
        return;
    qryPedido.edit();
    qryPedido.field("STATUS_COMERCIALIZACAO").setNull();
    qryPedido.post();
}

}  // namespace

EntradaLucroPrecoVenda TCalcLucroPrecoVenda::LeEntrada(const server::Params& p) {
    // Every number is kept as a double before it is used, as every named value is; one beyond
    // the double range fails here with "Floating point overflow".
    const auto real = [&p](const char* nome) { return guarda(p.asFloat(nome)); };
    EntradaLucroPrecoVenda e;
    e.pPerComissao = real("pPerComissao");
    e.pCodEmpresa = p.asInteger("pCodEmpresa");
    e.pPerICMS = real("pPerICMS");
    e.pPerNFE = real("pPerNFE");
    e.pPerFinanceiro = real("pPerFinanceiro");
    e.pDiasPrazo = real("pDiasPrazo");
    e.pPerFrete = real("pPerFrete");
    e.pPrecoItemTabela = real("pPrecoItemTabela");
    static const char* const kDescontos[] = {"pDesconto1", "pDesconto2", "pDesconto3",
                                             "pDesconto4", "pDesconto5", "pDesconto6"};
    for (std::size_t i = 0; i < e.pDesconto.size(); ++i)
        e.pDesconto[i] = real(kDescontos[i]);
    e.pCustoItem = real("pCustoItem");
    e.pQuantidade = p.asInteger("pQuantidade");
    e.pCalculaTodosItensComercializacao = p.asInteger("pCalculaTodosItensComercializacao");
    e.pPerCredito = real("pPerCredito");
    e.pVpc = real("pVpc");
    return e;
}

std::string TCalcLucroPrecoVenda::CalcLucroPrecoVenda(db::Connection& connection,
                                                      const EntradaLucroPrecoVenda& e) {
    std::int64_t N = e.pCalculaTodosItensComercializacao;
    if (N < 1)
        N = -1;
    const bool pedidoInteiro = N != -1;
    const std::string pedido = std::to_string(N);

    db::Query qryConsulta(connection);
    // Items with the profit thresholds of their order's price table; an order whose price table
    // has no commercial policy yields no rows.
    db::Query qryItens(
        connection,
        "select ITENSCOMERCIALIZADOS.*,politicacomercial.lucromin_politicacomercial,"
        "politicacomercial.lucromax_politicacomercial \n"
        "from ITENSCOMERCIALIZADOS \n"
        "inner join comercializacao on (itenscomercializados.comer_itenscomercializados = "
        "comercializacao.id_comercializacao) \n"
        "inner join tabpreco on (comercializacao.tabpreco_comercializacao = "
        "tabpreco.id_tabpreco) \n"
        "inner join politicacomercial on (tabpreco.id_tabpreco = "
        "politicacomercial.tabpreco_politicacomercial) \n"
        "where COMER_ITENSCOMERCIALIZADOS = " +
            pedido);
    qryItens.open();

    if (pedidoInteiro && qryItens.isEmpty()) {
        limpaStatus(connection, pedido);
        return {};
    }

    // The company's rates do not change while the order is valued, so they are read once, when
    // the first item needs them.
    std::optional<TaxasEmpresa> taxas;
    long double totalPrecoTabela = 0;  // LT: quantity times table price, over the items
    long double totalDescontos = 0;    // DT: quantity times the six discounts, over the items
    long double custoUltimoItem = 0;   // K of the last item valued
    const std::string empresa = std::to_string(e.pCodEmpresa);

    do {
        Item item;
        if (pedidoInteiro) {
            item.precoTabela = campoDouble(qryItens.field("PRECOTAB_ITENSCOMERCIALIZADOS"));
            item.custo = campoDouble(qryItens.field("CUSTOITEM_ITENSCOMERCIALIZADOS"));
            item.quantidade = qryItens.field("QTD_ITENSCOMERCIALIZADOS").asInteger();
            item.descontoItem = campoDouble(qryItens.field("DESCONTO_ITENSCOMERCIALIZADOS"));
            // The stored quantity, even when it is below 1.
            totalPrecoTabela = guarda(totalPrecoTabela + item.quantidade * item.precoTabela);
        } else {
            // Kept as doubles like the column values of the whole-order mode, so both modes
            // value an item from the same numbers.
            item.precoTabela = guarda(e.pPrecoItemTabela);
            item.custo = guarda(e.pCustoItem);
            item.quantidade = e.pQuantidade;
        }

        if (!taxas)
            taxas = TCalcPrecoVenda::LeTaxasEmpresa(qryConsulta, empresa);
        // Credit and VPC are kept as doubles before they join the company's incidentals.
        const long double insidentes =
            guarda(taxas->insidentes + guarda(e.pVpc) + guarda(e.pPerCredito));

        const ValoresItem v = valoraItem(e, *taxas, insidentes, item);
        totalDescontos = guarda(totalDescontos + v.descontos);
        custoUltimoItem = v.custo;

        if (!pedidoInteiro)
            return Resposta(v.lucro);

        const LucroItem& l = v.lucro;
        qryItens.edit();
        atribui(qryItens, "FAT_ITENSCOMERCIALIZADOS", l.faturamento);
        atribui(qryItens, "INSIDENTES_ITENSCOMERCIALIZADOS", l.insidentes);
        atribui(qryItens, "IMPOSTOS_ITENSCOMERCIALIZADOS", l.impostos);
        atribui(qryItens, "FINANCEIRO_ITENSCOMERCIALIZADOS", l.financeiro);
        atribui(qryItens, "COMISSAO_ITENSCOMERCIALIZADOS", l.comissao);
        atribui(qryItens, "FRETE_ITENSCOMERCIALIZADOS", l.frete);
        atribui(qryItens, "UMDOZEAVOS_ITENSCOMERCIALIZADOS", l.umDozeAvos);
        atribui(qryItens, "LUCRO_ITENSCOMERCIALIZADOS", l.lucro);
        atribui(qryItens, "PERLUCRO_ITENSCOMERCIALIZADOS", l.perLucro);
        qryItens.post();
        qryItens.next();
    } while (!qryItens.eof());

    // Order totals, from the values just stored.
    qryConsulta.setSql(
        "SELECT sum(QTD_ITENSCOMERCIALIZADOS) FROM ITENSCOMERCIALIZADOS WHERE "
        "COMER_ITENSCOMERCIALIZADOS = " +
        pedido);
    qryConsulta.open();
    // Stored quantities: an item of quantity 0 adds nothing here although it was valued as 1.
    const std::int64_t totalItens = qryConsulta.field(0).asInteger();
    qryConsulta.close();

    db::Query qrySomas(
        connection,
        "select sum(FAT_ITENSCOMERCIALIZADOS),sum(INSIDENTES_ITENSCOMERCIALIZADOS), \n"
        "sum(IMPOSTOS_ITENSCOMERCIALIZADOS),sum(FINANCEIRO_ITENSCOMERCIALIZADOS), \n"
        "sum(COMISSAO_ITENSCOMERCIALIZADOS),sum(FRETE_ITENSCOMERCIALIZADOS), \n"
        "sum(UMDOZEAVOS_ITENSCOMERCIALIZADOS),sum(LUCRO_ITENSCOMERCIALIZADOS), \n"
        "sum(PERLUCRO_ITENSCOMERCIALIZADOS) from ITENSCOMERCIALIZADOS \n"
        "where COMER_ITENSCOMERCIALIZADOS = " +
            pedido);
    qrySomas.open();
    long double s[8];
    for (int i = 0; i < 8; ++i)
        s[i] = campoDouble(qrySomas.field(i));
    qrySomas.close();

    db::Query qryPedido(connection,
                        "select * from COMERCIALIZACAO where ID_COMERCIALIZACAO = " + pedido);
    qryPedido.open();
    qryPedido.edit();
    atribui(qryPedido, "TOTALFAT_COMERCIALIZACAO", s[0]);
    atribui(qryPedido, "TOTALINSIDENTES_COMERCIALIZACAO", s[1]);
    atribui(qryPedido, "TOTALIMPOSTO_COMERCIALIZACAO", s[2]);
    atribui(qryPedido, "TOTALFINANCEIRO_COMERCIALIZACAO", s[3]);
    atribui(qryPedido, "TOTALCOMISSAO_COMERCIALIZACAO", s[4]);
    atribui(qryPedido, "TOTALFRETE_COMERCIALIZACAO", s[5]);
    atribui(qryPedido, "TOTALCOM_UMDOZE_COMERCIALIZACAO", s[6]);
    qryPedido.field("TOTALITENS_COMERCIALIZACAO").set(db::Value{totalItens});
    atribui(qryPedido, "TOTALLUCRO_COMERCIALIZACAO", s[7]);
    atribui(qryPedido, "TOTALPERLUCRO_COMERCIALIZACAO", guarda(divide(s[7], s[0]) * 100));

    // Approval against the commercial policy of the order's price table (the thresholds of the
    // last item row, all of which carry the same policy), on the profit percentage as the
    // column holds it. A threshold left empty counts as 0.
    const double perLucro = campoDouble(qryPedido.field("TOTALPERLUCRO_COMERCIALIZACAO"));
    const double lucroMax = campoDouble(qryItens.field("LUCROMAX_POLITICACOMERCIAL"));
    const double lucroMin = campoDouble(qryItens.field("LUCROMIN_POLITICACOMERCIAL"));
    const char* status = perLucro >= lucroMax ? "A" : perLucro >= lucroMin ? "E" : "R";
    qryPedido.field("STATUS_COMERCIALIZACAO").set(db::Value{std::string(status)});

    atribui(qryPedido, "TOTALPRECOTAB_COMERCIALIZACAO", totalPrecoTabela);
    atribui(qryPedido, "TOTALDESCONTO_COMERCIALIZACAO", totalDescontos);
    // The line cost of the last item, not a sum over the items.
    atribui(qryPedido, "TOTALCUSTO_COMERCIALIZACAO", custoUltimoItem);
    const long double T = taxas->tributos;
    atribui(qryPedido, "IMPOSTO_COMERCIALIZACAO", guarda(T + e.pPerICMS));
    atribui(qryPedido, "IMPOSTOFEDERAL_COMERCIALIZACAO", T);
    static const char* const kDescontos[] = {
        "DESCONTO1_COMERCIALIZACAO", "DESCONTO2_COMERCIALIZACAO", "DESCONTO3_COMERCIALIZACAO",
        "DESCONTO4_COMERCIALIZACAO", "DESCONTO5_COMERCIALIZACAO", "DESCONTO6_COMERCIALIZACAO"};
    for (int i = 0; i < 6; ++i)
        atribui(qryPedido, kDescontos[i], guarda(e.pDesconto[static_cast<std::size_t>(i)]));
    qryPedido.post();
    return {};
}

std::string TCalcLucroPrecoVenda::Resposta(const LucroItem& l) {
    const std::pair<const char*, double> membros[] = {
        {"LUCRO_VENDA", l.faturamento},
        {"VLR_FINANCEIRO", l.financeiro},
        {"VLR_INSIDENTES", l.insidentes},
        {"VLR_NFE", l.impostos},
        {"VLR_FRETE", l.frete},
        {"VLR_COMISSAO", l.comissao},
        {"UM_DOZE_AVOS_COMISSAO", l.umDozeAvos},
        {"VLR_LUCRO", l.lucro},
        {"PER_LUCRO", l.perLucro},
    };
    std::string texto = "[{";
    bool primeiro = true;
    for (const auto& [chave, valor] : membros) {
        if (!primeiro)
            texto += ',';
        primeiro = false;
        texto += '"';
        texto += chave;
        texto += "\":";
        // The regional text with its decimal separator turned into ".".
        std::string numero = numeroResposta(valor);
        if (const auto virgula = numero.find(','); virgula != std::string::npos)
            numero[virgula] = '.';
        texto += numero;
    }
    texto += "}]";
    return texto;
}

}  // namespace tarvento::sales
