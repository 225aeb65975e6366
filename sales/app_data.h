#pragma once
// The sales app's data events: its sales orders and their items, clients, regions, price tables
// and their lines, commissions, payment conditions, representatives, users and their login,
// companies, pieces and costs, the app version check, and the dashboard's monthly sales of a
// representative. Most events are one SELECT answered as row-set JSON by the generic table
// routes (server::TRotas); what this module owns is each statement and how the request's
// parameters enter it.
//
// Parameters enter the statements only through sales/statement_values.h: numbers checked and
// written in decimal, column names checked against the catalogue, other text as string
// literals. A parameter that fails its check throws std::invalid_argument (status 500) before
// any statement runs. A statement the database rejects throws db::DbError (status 500).

#include <cstdint>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "server/params.h"

namespace tarvento::sales {

class SalesAppData {
  public:
    SalesAppData() = delete;

    // The SELECT each GET answers, built from the request's parameters. Those reading whole
    // numbers (pCod, pRepresentante, pComercializacao as the parameter list converts them: empty
    // is 0) fail with the parameter list's conversion error; those taking a number as written
    // refuse anything but an integer.
    static std::string comercializacao(const server::Params& p);       // whole pRepresentante
    static std::string itensComercializados(const server::Params& p);  // whole pComercializacao
    // Four statements: by representative and/or price table, each only when not 0.
    static std::string tabelaPrecos(const server::Params& p);        // whole pRepresentante, pCod
    static std::string getCliente(const server::Params& p);          // pRepresentante
    static std::string getComercializacao(const server::Params& p);  // whole pCod
    static std::string getCustFixo_Vlr(const server::Params& p);     // pTipo as a literal
    static std::string getFuncionario_TotalCusto(const server::Params& p);  // pTipoCusto literal
    static std::string getInsidentesVend(const server::Params& p);          // pEmpresa
    static std::string getRepresentante(const server::Params& p);           // pId
    static std::string getTabPrecoVol_TabPreco(const server::Params& p);    // pTabPreco
    static std::string TabPreco_PrazoFin(const server::Params& p);          // pTabPreco
    static std::string getUsuarioAutenticacao(const server::Params& p);  // pLogin, pSenha literals
    // pRepresentante; pFiltro must name a column of the joined tables; pQuery searched with like.
    static std::string pesquisaTabPreco_Rep(db::Connection& c, const server::Params& p);
    // pTabPreco; the search is always on the line description (pFiltro is not used).
    static std::string pesquisaTabprecoVol(const server::Params& p);
    // With pFiltro: the costs of type pTipo whose column pFiltro (a column of CUSTO) contains
    // pQuery, in description order. Without: every cost, or the cost pCod when its text sorts
    // after "0" ("5" and "10" select one cost; "", "0" and "-1" select all). pCod must be an
    // integer unless it is empty.
    static std::string indexCusto(db::Connection& c, const server::Params& p);
    // Sales by month of the year pAno of the representative pRepresentante.
    static std::string representanteTotalVendas(const server::Params& p);

    // Deletes a sales order: its items, then the order, then the order again through the table
    // route, whose answer ("OK" or the refusal's message) is the reply. A refusal of the first
    // two statements is not an error: the route's answer replaces it.
    static std::string DeletaComercializacao(db::Connection& c, std::int32_t pCod);

    // The published versions of the app `pApp` ("HALVORO", "QUILLON" or "TARVENTO", letter case
    // significant) from the first row of VERSAO, in the app's own reply form; the column texts go
    // in as they are. Empty text for another app or an empty table (the default acknowledgement).
    static std::string getVersao(db::Connection& c, std::string_view pApp);
};

}  // namespace tarvento::sales
