/*
 * Builds the SQL text of the sales app's data events and runs the few events that write or read
 * directly. Each statement method takes the request's parameter list, converts or checks every
 * value it uses through the statement-value helpers, and returns the complete statement for the
 * table routes to run. The two search methods also take a connection, so a client-chosen column
 * can be checked against the catalogue before it is spliced in. DeletaComercializacao and
 * getVersao run their own queries and return the reply text themselves.
 */
#include "sales/app_data.h"

#include "common/text.h"
#include "db/query.h"
#include "sales/statement_values.h"
#include "server/ascii.h"
#include "server/routes/rotas.h"
#include "server/routes/row_set_json.h"

namespace tarvento::sales {
namespace {

// Integers go into statements as plain decimal text, with a leading minus sign when negative and
// no digit grouping.
std::string decimal(std::int64_t n) {
    return std::to_string(n);
}

// "%" + text + "%" as a literal: the like pattern of the searches. The client's "%" and "_" stay
// wildcards, as the app's search box has always treated them.
std::string containsPattern(std::string_view text) {
    // For "ab" the pattern is the quoted literal of "%ab%". An empty query gives "%%", which
    // matches every non-null value.
    return sqlQuoted("%" + std::string(text) + "%");
}

}  // namespace

std::string SalesAppData::comercializacao(const server::Params& p) {
    return "select * from COMERCIALIZACAO "
           "inner join cliente on (comercializacao.cli_comercializacao = cliente.id_cliente) "
           "inner join regiao on (cliente.regiao_cliente = regiao.id_regiao) "
           "inner join comissao on (comercializacao.comissao_comercializacao = "
           "comissao.id_comissao) "
           "inner join condicaopag on (comercializacao.condicaopag_comercializacao = "
           "condicaopag.id_condicaopag) "
           "where REP_COMERCIALIZACAO = " +
           decimal(wholeParam(p, "pRepresentante"));
}

std::string SalesAppData::itensComercializados(const server::Params& p) {
    return "select * from ITENSCOMERCIALIZADOS where COMER_ITENSCOMERCIALIZADOS = " +
           decimal(wholeParam(p, "pComercializacao"));
}

// Both codes are read first, so a bad pCod fails even when no representative is sent.
std::string SalesAppData::tabelaPrecos(const server::Params& p) {
    const std::int32_t representante = wholeParam(p, "pRepresentante");
    const std::int32_t cod = wholeParam(p, "pCod");
    std::string sql = "select * from TABPRECO ";
    // With representative 7 and code 0 the text ends in "rep_rep_tabpreco = 7 ". With 0 and 3 it
    // is "select * from TABPRECO where ID_TABPRECO = 3". With both 0 it lists every table.
    if (representante != 0) {
        sql +=
            "inner join rep_tabpreco on (tabpreco.id_tabpreco = "
            "rep_tabpreco.tabpreco_rep_tabpreco) "
            "where rep_tabpreco.rep_rep_tabpreco = " +
            decimal(representante) + " ";
        if (cod != 0)
            sql += "and ID_TABPRECO = " + decimal(cod);
    } else if (cod != 0) {
        sql += "where ID_TABPRECO = " + decimal(cod);
    }
    return sql;
}

std::string SalesAppData::getCliente(const server::Params& p) {
    return "select * from cliente "
           "inner join regiao on (cliente.regiao_cliente = regiao.id_regiao) "
           "where REPRESENTANTE_CLIENTE = " +
           decimal(numberParam(p, "pRepresentante"));
}

std::string SalesAppData::getComercializacao(const server::Params& p) {
    return "SELECT * FROM COMERCIALIZACAO "
           "inner join cliente on (comercializacao.cli_comercializacao = cliente.id_cliente) "
           "inner join comissao on (comercializacao.comissao_comercializacao = "
           "comissao.id_comissao) "
           "inner join condicaopag on (comercializacao.condicaopag_comercializacao = "
           "condicaopag.id_condicaopag) "
           "WHERE ID_COMERCIALIZACAO = " +
           decimal(wholeParam(p, "pCod"));
}

// SUM over no matching rows yields NULL, so a type without fixed costs still answers one row,
// whose value is null.
std::string SalesAppData::getCustFixo_Vlr(const server::Params& p) {
    return "select cast(SUM(VLR_CUSTFIXO) as float) \"VLR_CUSTFIXO\" from CUSTFIXO "
           "where TIPO_CUSTFIXO = " +
           sqlQuoted(p.asString("pTipo"));
}

std::string SalesAppData::getFuncionario_TotalCusto(const server::Params& p) {
    return "select cast(SUM(TOTALCUSTO_FUNCIONARIO) as float) \"TOTALCUSTO_FUNCIONARIO\" from "
           "FUNCIONARIO "
           "where TIPOCUSTO_FUNCIONARIO = " +
           sqlQuoted(p.asString("pTipoCusto"));
}

std::string SalesAppData::getInsidentesVend(const server::Params& p) {
    return "select * from insidentesvend "
           "where ID_EMPRESA_INSIDENTESVEND = " +
           decimal(numberParam(p, "pEmpresa"));
}

std::string SalesAppData::getRepresentante(const server::Params& p) {
    return "select * from REPRESENTANTE "
           "where ID_REPRESENTANTE = " +
           decimal(numberParam(p, "pId"));
}

std::string SalesAppData::getTabPrecoVol_TabPreco(const server::Params& p) {
    return "select ID_TABPRECOVOL, DESC_TABPRECOVOL, PRECOVEND_TABPRECOVOL, "
           "IDENTIFICADOR_CUSTO_TABPRECOVOL "
           "from TABPRECOVOL "
           "where TABPRECO_TABPRECOVOL = " +
           decimal(numberParam(p, "pTabPreco")) +
           " "
           "order by ID_TABPRECOVOL desc";
}

std::string SalesAppData::TabPreco_PrazoFin(const server::Params& p) {
    // "first 1" limits the answer to a single row even when the price table has several volume
    // lines.
    return "select first 1 PRAZO_TABPRECO, CONFIGFINANCEIRO_TABPRECOVOL from tabpreco "
           "inner join tabprecovol on (tabpreco.id_tabpreco = tabprecovol.tabpreco_tabprecovol) "
           "where id_tabpreco = " +
           decimal(numberParam(p, "pTabPreco"));
}

// Login and password both enter as quoted literals; the rows returned are those matching both.
std::string SalesAppData::getUsuarioAutenticacao(const server::Params& p) {
    return "SELECT * FROM usuario WHERE login_usuario = " + sqlQuoted(p.asString("pLogin")) +
           " "
           "AND senha_usuario = " +
           sqlQuoted(p.asString("pSenha"));
}

std::string SalesAppData::pesquisaTabPreco_Rep(db::Connection& c, const server::Params& p) {
    const std::int64_t representante = numberParam(p, "pRepresentante");
    const std::string filtro = p.asString("pFiltro");
    // A column name cannot be quoted as a literal. So it is checked against the columns of the
    // four joined tables before it is written bare into the where clause, and a name outside them
    // throws before any SQL is built.
    requireColumnOf(c, {"REP_TABPRECO", "REPRESENTANTE", "TABPRECO", "POLITICACOMERCIAL"}, filtro,
                    "pFiltro");
    return "select id_tabpreco, desc_tabpreco from rep_tabpreco "
           "inner join representante on (rep_tabpreco.rep_rep_tabpreco = "
           "representante.id_representante) "
           "inner join tabpreco on (rep_tabpreco.tabpreco_rep_tabpreco = tabpreco.id_tabpreco) "
           "inner join politicacomercial on (tabpreco.id_tabpreco = "
           "politicacomercial.tabpreco_politicacomercial) "
           "where rep_tabpreco.rep_rep_tabpreco = " +
           decimal(representante) + " and " + filtro + " like " +
           containsPattern(p.asString("pQuery"));
}

std::string SalesAppData::pesquisaTabprecoVol(const server::Params& p) {
    return "select ID_TABPRECOVOL, DESC_TABPRECOVOL, PRECOVEND_TABPRECOVOL, CUSTO_TABPRECOVOL, "
           "IDENTIFICADOR_CUSTO_TABPRECOVOL from TABPRECOVOL "
           "where TABPRECO_TABPRECOVOL = " +
           decimal(numberParam(p, "pTabPreco")) +
           " and "
           "DESC_TABPRECOVOL like " +
           containsPattern(p.asString("pQuery")) +
           " "
           "order by ID_TABPRECOVOL desc";
}

// The filtered branch needs pTipo and a CUSTO column; pCod is then never read.
std::string SalesAppData::indexCusto(db::Connection& c, const server::Params& p) {
    const std::string filtro = p.asString("pFiltro");
    if (!filtro.empty()) {
        const std::int64_t tipo = numberParam(p, "pTipo");
        requireColumnOf(c, {"CUSTO"}, filtro, "pFiltro");
        return "SELECT id_custo,desc_custo FROM CUSTO "
               "WHERE TIPO_CUSTO = " +
               decimal(tipo) + " and " + filtro + " like " + containsPattern(p.asString("pQuery")) +
               " ORDER BY desc_custo ASC ";
    }
    // The app sends 0 or nothing for "every cost"; the choice is made on the text as sent, so a
    // negative code lists every cost as well.
    const std::string cod = p.asString("pCod");
    if (server::trimmed(cod).empty())
        return "select * from CUSTO ";
    // numberParam runs before the text comparison, so a non-integer pCod throws here before the
    // choice is made.
    const std::int64_t id = numberParam(p, "pCod");
    // The order is by text, not by number. "007" sorts after "0" and selects cost 7, and "00" also
    // sorts after "0", giving where id_custo = 0 rather than every cost.
    if (cod > std::string_view("0"))
        return "select * from CUSTO where id_custo = " + decimal(id);
    return "select * from CUSTO ";
}

// Only months with sales appear, because the rows come from grouping the year's orders by month.
// The app gets between zero and twelve rows, in month order.
std::string SalesAppData::representanteTotalVendas(const server::Params& p) {
    const std::int64_t ano = numberParam(p, "pAno");
    const std::int64_t representante = numberParam(p, "pRepresentante");
    return "SELECT extract(month from EMISSAO_COMERCIALIZACAO) as mes, "
           "SUM(TOTALFAT_COMERCIALIZACAO) as faturamento, "
           "SUM(TOTALCOMISSAO_COMERCIALIZACAO) as comissao "
           "FROM COMERCIALIZACAO "
           "where extract(year from EMISSAO_COMERCIALIZACAO) = " +
           decimal(ano) +
           " and "
           "REP_COMERCIALIZACAO = " +
           decimal(representante) +
           " "
           "group by extract(month from EMISSAO_COMERCIALIZACAO) "
           "order by mes asc ";
}

// The code is written in decimal once and used by both deletes: the items go first, then the
// order.
std::string SalesAppData::DeletaComercializacao(db::Connection& c, std::int32_t pCod) {
    const std::string cod = decimal(pCod);
    try {
        db::Query qryConsulta(c);
        qryConsulta.setSql("DELETE from ITENSCOMERCIALIZADOS where COMER_ITENSCOMERCIALIZADOS = " +
                           cod);
        qryConsulta.exec();
        qryConsulta.setSql("DELETE from COMERCIALIZACAO where ID_COMERCIALIZACAO = " + cod);
        qryConsulta.exec();
    } catch (const std::exception&) {
        // The route below deletes the order once more and its answer is the reply either way.
    }
    // Reached on both paths, so the client always receives the route's answer and never the
    // exception caught above.
    return server::TRotas::Delete(c, "COMERCIALIZACAO", pCod);
}

std::string SalesAppData::getVersao(db::Connection& c, std::string_view pApp) {
    db::Query qryConsulta(c);
    // Only these three exact, case-sensitive names choose a query; any other name returns empty
    // text without touching the database.
    if (pApp == "HALVORO") {
        qryConsulta.setSql(
            "SELECT HALVORO_DATA_VERSAO,HALVORO_ANDROID_VERSAO,HALVORO_IOS_VERSAO,"
            "HALVORO_ATUALIZA_VERSAO FROM versao");
    } else if (pApp == "QUILLON") {
        qryConsulta.setSql(
            "SELECT QUILLON_DATA_VERSAO,QUILLON_ANDROID_VERSAO,QUILLON_IOS_VERSAO,"
            "QUILLON_ATUALIZA_VERSAO \nfrom versao");
    } else if (pApp == "TARVENTO") {
        qryConsulta.setSql("SELECT TARVENTO_DATA_VERSAO,TARVENTO_ATUALIZA_VERSAO \nfrom versao");
    } else {
        return {};
    }
    qryConsulta.open();
    // Only the first row is read; any further rows of VERSAO are ignored.
    if (qryConsulta.isEmpty())
        return {};
    // The texts are escaped as the row-set JSON writes them, so that a quote, a backslash or a
    // control character in a stored version still gives JSON the app can read. The one value
    // written unquoted (an integer column) is null when NULL, not nothing.
    auto text = [&qryConsulta](int column) {
        std::string out;
        server::appendEscapedText(out, qryConsulta.field(column).asString());
        return out;
    };
    // TARVENTO reads two columns and answers a bare object. The other apps read four columns and
    // answer a one-element array.
    if (pApp == "TARVENTO") {
        // A NULL update flag becomes the JSON literal null. Otherwise its escaped text is written
        // without quotes, since the column holds an integer.
        const std::string atualiza = qryConsulta.field(1).isNull() ? "null" : text(1);
        return "{\"DATA_VERSAO\":\"" + text(0) + "\",\"ATUALIZA_VERSAO\":" + atualiza + "}";
    }
    // The columns are selected as date, Android, iOS, update but written as date, update, Android,
    // iOS, hence indices 0, 3, 1, 2.
    return "[{\"DATA_VERSAO\":\"" + text(0) + "\",\"ATUALIZA_VERSAO\":\"" + text(3) +
           "\",\"ANDROID_VERSAO\":\"" + text(1) + "\",\"IOS_VERSAO\":\"" + text(2) + "\"}]";
}

}  // namespace tarvento::sales
