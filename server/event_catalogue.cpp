/*
 * Holds the fixed table of published events and answers lookups into it, along with the text names
 * of HTTP methods, data modes, parameter types and directions. The table lives in a function-local
 * static that is built on first use and never changed, so the span from eventCatalogue and the
 * pointers from findEvent and findParam stay valid for the rest of the program. findEvent reaches
 * an event by group and name regardless of letter case. It does so through a hash index built once
 * from the table, keyed by the lower-cased text makeEventKey writes into a per-thread buffer.
 * parseHttpMethod and httpMethodName convert between methods and their upper-case names.
 */
#include "server/event_catalogue.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "server/ascii.h"

namespace tarvento::server {
namespace {

// Short aliases so each table row below fits on a line or two; Patch has none because no row uses
// it, and parseHttpMethod spells it out in full.
constexpr auto Dataware = DataMode::Dataware;
constexpr auto Raw = DataMode::Raw;
// Plain and ByMethod name the two handler shapes Dispatcher::dispatch can run: a plain one gets
// the context, parameters and result text, while a by-method one also gets a call holding the
// request's method and headers, whose status becomes the answer's status.
constexpr auto Plain = HandlerKind::Plain;
constexpr auto ByMethod = HandlerKind::ByMethod;
constexpr auto In = ParamDirection::In;
constexpr auto Out = ParamDirection::Out;
constexpr auto InOut = ParamDirection::InOut;
constexpr auto Txt = ParamType::Text;
constexpr auto Int = ParamType::Integer;
constexpr auto Bool = ParamType::Boolean;
constexpr auto Flt = ParamType::Float;
constexpr auto Dt = ParamType::DateTime;
constexpr auto Blob = ParamType::Blob;
constexpr auto Stm = ParamType::Stream;
constexpr auto Get = HttpMethod::Get;
constexpr auto Post = HttpMethod::Post;
constexpr auto Put = HttpMethod::Put;
constexpr auto Delete = HttpMethod::Delete;

// The five group names, in the same spelling and order as the sections of the table; eventGroups
// hands them out as a span over this array, which lives for the whole program.
constexpr std::array<std::string_view, 5> kGroups = {"ServerEventsCusto", "mobile", "dashboards",
                                                     "wordpress", "TekSystem"};

// Every event the server publishes. Each route is "/" + group + "/" + event; every HTTP method
// reaches the event, every event requires authentication, and parameters a client sends beyond
// the declared ones still reach the handler.
const std::vector<EventDef>& table() {
    // Built on the first call, under the thread-safe initialization of a function-local static,
    // and never changed afterwards, so the addresses of its rows stay fixed; findEvent's index and
    // the span from eventCatalogue rely on that. Each row gives the group, the event name, the
    // data mode, the handler shape, the HTTP methods (kEveryMethod or a list passed to methods)
    // and the parameters as name, direction and type.
    static const std::vector<EventDef> events = {
        // clang-format off
        // ServerEventsCusto
        {"ServerEventsCusto", "CopiaBD", Dataware, Plain, kEveryMethod, {{"banco", In, Txt}}},
        {"ServerEventsCusto", "DeletaBD", Dataware, Plain, kEveryMethod, {{"banco", In, Txt}}},
        {"ServerEventsCusto", "custoLimpTabCusto", Dataware, Plain, kEveryMethod,
         {{"result", Out, Bool}}},
        {"ServerEventsCusto", "custoCalcCifCdfMod", Dataware, Plain, kEveryMethod,
         {{"result", Out, Bool}}},
        {"ServerEventsCusto", "custoCalcVinculosMatprimaMatprima", Dataware, Plain, kEveryMethod,
         {{"result", Out, Bool}}},
        {"ServerEventsCusto", "custoCalcFmlTodasPecas", Dataware, Plain, kEveryMethod,
         {{"result", Out, Bool}}},
        {"ServerEventsCusto", "custoVolumeCalcConsumoTodasPecas", Dataware, Plain, kEveryMethod,
         {{"result", Out, Bool}}},
        {"ServerEventsCusto", "custoCalcVlrTotCompPrincipal", Dataware, Plain, kEveryMethod,
         {{"result", Out, Bool}}},
        {"ServerEventsCusto", "custoCalcVlrTotCompDet", Dataware, Plain, kEveryMethod,
         {{"result", Out, Bool}}},
        {"ServerEventsCusto", "custoCalcCustoVolume", Dataware, Plain, kEveryMethod,
         {{"result", Out, Bool}, {"diasuteis", In, Int}}},
        {"ServerEventsCusto", "custoCalcCompProd", Dataware, Plain, kEveryMethod,
         {{"result", Out, Bool}, {"diasuteis", In, Int}}},
        {"ServerEventsCusto", "custoCalcCompSemDifProd", Dataware, Plain, kEveryMethod,
         {{"result", Out, Bool}, {"diasuteis", In, Int}}},
        {"ServerEventsCusto", "custoCalcCustoProd", Dataware, Plain, kEveryMethod,
         {{"result", Out, Bool}, {"diasuteis", In, Int}}},
        {"ServerEventsCusto", "custoCalcCustoPecas", Dataware, Plain, kEveryMethod,
         {{"result", Out, Bool}}},
        {"ServerEventsCusto", "custoCalcCustoUnicoVolume", Dataware, Plain, kEveryMethod,
         {{"result", Out, Bool}, {"item", In, Int}}},
        {"ServerEventsCusto", "custoCalcVolumeVolume", Dataware, Plain, kEveryMethod,
         {{"result", Out, Bool}}},
        {"ServerEventsCusto", "DateTime", Dataware, Plain, kEveryMethod, {{"result", Out, Dt}}},
        {"ServerEventsCusto", "capProdutivaCalcula", Dataware, Plain, kEveryMethod,
         {{"result", Out, Bool}}},
        {"ServerEventsCusto", "postoTrabQtdOperadoresAuxiliares", Dataware, Plain, kEveryMethod,
         {{"pCodPostoTrab", In, Int}, {"resultOperadores", Out, Int},
          {"resultAuxiliares", Out, Int}}},
        {"ServerEventsCusto", "postoTrabHorasTrabHorasDisp", Dataware, Plain, kEveryMethod,
         {{"pSaida1", In, Txt}, {"pSaida2", In, Txt}, {"pEntrada1", In, Txt},
          {"pEntrada2", In, Txt}, {"pIntervalo1", In, Txt}, {"pIntervalo2", In, Txt},
          {"pMaquinaOuOperador", In, Txt}, {"pLimpeza", In, Txt}, {"resultHorasTrab", Out, Txt},
          {"resultHorasDisp", Out, Txt}}},
        {"ServerEventsCusto", "CadfmlPecaCompTesteFormula", Dataware, Plain, kEveryMethod,
         {{"pFormula", In, Txt}, {"pCodPeca", In, Txt}, {"pResult", Out, Txt},
          {"pCodMatPrima", In, Txt}}},
        {"ServerEventsCusto", "GenericCalculaConsumoComposicao", Dataware, Plain, kEveryMethod,
         {{"pResultTempPerda", Out, Flt}, {"pResultTempVlrConsumo", Out, Flt},
          {"pResultTempVlrTotal", Out, Flt}, {"pResultTempConsumo", Out, Flt},
          {"pUsaConversor", In, Bool}, {"pConversao", In, Flt}, {"pVlrCusto_MatPrima", In, Flt},
          {"pUnidade", In, Txt}, {"pComp", In, Txt}, {"pLarg", In, Txt}, {"pEsp", In, Txt},
          {"pQtd", In, Txt}, {"pPerPerda", In, Txt}, {"pUsaFormula", In, Bool},
          {"pFormula", In, Txt}, {"pCodPeca", In, Int}, {"pCodMatPrima", In, Int},
          {"pCodPecas_MatPrima", In, Int}, {"pQualFormula", In, Txt}}},
        {"ServerEventsCusto", "DownloadFile", Dataware, Plain, kEveryMethod,
         {{"Arquivo", In, Txt}, {"Result", Out, Blob}}},
        {"ServerEventsCusto", "AtualizaSistema", Dataware, Plain, kEveryMethod,
         {{"pDataVersao", InOut, Txt}, {"pAtualizar", InOut, Txt}}},
        {"ServerEventsCusto", "ProxyEmpresa", Dataware, Plain, kEveryMethod,
         {{"pProxyUsername", Out, Txt}, {"pProxyPassword", Out, Txt}, {"pProxyPort", Out, Txt},
          {"pProxyServer", Out, Txt}}},
        {"ServerEventsCusto", "LiberaBdNovo", Dataware, Plain, kEveryMethod,
         {{"pResult", Out, Bool}, {"pNomeCliente", In, Txt}, {"pNomeBanco", In, Txt}}},

        // mobile
        {"mobile", "getBanco", Raw, Plain, kEveryMethod,
         {{"pDatabaseDesc", In, Txt}, {"pDecodeDatabase", In, Txt}}},
        {"mobile", "getbancodataware", Raw, Plain, kEveryMethod, {{"pDatabaseDesc", In, Txt}}},
        {"mobile", "request", Raw, ByMethod, methods({Get, Post, Put, Delete}),
         {{"pJson", In, Txt}, {"pSql", In, Txt}, {"pTabela", In, Txt}, {"pPk", In, Txt},
          {"pRegistro", In, Txt}, {"pEncodeSql", In, Txt}}},
        {"mobile", "calcPrecoVenda", Raw, Plain, kEveryMethod,
         {{"pPerComissao", In, Txt}, {"pCodEmpresa", In, Txt}, {"pPerICMS", In, Txt},
          {"pPerNFE", In, Txt}, {"pPerFinanceiro", In, Txt}, {"pDiasPrazo", In, Txt},
          {"pPerFrete", In, Txt}, {"pPerLucro", In, Txt}, {"pVlrCustoItem", In, Txt}}},
        {"mobile", "calcLucroPrecoVenda", Raw, Plain, kEveryMethod,
         {{"pPerComissao", In, Txt}, {"pCodEmpresa", In, Txt}, {"pPerICMS", In, Txt},
          {"pPerNFE", In, Txt}, {"pPerFinanceiro", In, Txt}, {"pDiasPrazo", In, Txt},
          {"pPerFrete", In, Txt}, {"pPrecoItemTabela", In, Txt}, {"pDesconto1", In, Txt},
          {"pDesconto2", In, Txt}, {"pDesconto3", In, Txt}, {"pDesconto4", In, Txt},
          {"pDesconto5", In, Txt}, {"pDesconto6", In, Txt}, {"pCustoItem", In, Txt},
          {"pQuantidade", In, Txt}, {"pCalculaTodosItensComercializacao", In, Txt},
          {"pPerCredito", In, Txt}, {"pVpc", In, Txt}}},
        {"mobile", "getVersao", Raw, Plain, kEveryMethod, {{"pApp", In, Txt}}},
        {"mobile", "indexPecas", Raw, ByMethod, methods({Get, Post, Delete}), {}},
        {"mobile", "indexUsuario", Raw, ByMethod, methods({Get, Post, Delete}), {}},
        {"mobile", "indexEmpresa", Raw, ByMethod, methods({Get, Post, Delete}), {}},
        {"mobile", "getInsidentesVend", Raw, ByMethod, methods({Get}), {{"pEmpresa", In, Txt}}},
        {"mobile", "getTabPrecoVol_TabPreco", Raw, ByMethod, methods({Get}),
         {{"pTabPreco", In, Txt}}},
        {"mobile", "getCustFixo_Vlr", Raw, ByMethod, methods({Get}), {{"pTipo", In, Txt}}},
        {"mobile", "getFuncionario_TotalCusto", Raw, ByMethod, methods({Get}),
         {{"pTipoCusto", In, Txt}}},
        {"mobile", "getUsuarioAutenticacao", Raw, ByMethod, methods({Get}),
         {{"pLogin", In, Txt}, {"pSenha", In, Txt}}},
        {"mobile", "indexCusto", Raw, ByMethod, methods({Get}),
         {{"pCod", In, Txt}, {"pFiltro", In, Txt}, {"pQuery", In, Txt}, {"pTipo", In, Txt}}},
        {"mobile", "getRepresentante", Raw, ByMethod, methods({Get}), {{"pId", In, Txt}}},
        {"mobile", "pesquisaTabPreco_Rep", Raw, ByMethod, methods({Get}),
         {{"pFiltro", In, Txt}, {"pQuery", In, Txt}, {"pRepresentante", In, Txt}}},
        {"mobile", "pesquisaTabprecoVol", Raw, ByMethod, methods({Get}),
         {{"pFiltro", In, Txt}, {"pQuery", In, Txt}, {"pTabPreco", In, Txt}}},
        {"mobile", "tabelaPrecos", Raw, ByMethod, methods({Get, Post, Delete}),
         {{"pCod", In, Int}, {"pRepresentante", In, Int}}},
        {"mobile", "comercializacao", Raw, ByMethod, methods({Get, Post, Delete}),
         {{"pRepresentante", In, Int}, {"pCod", In, Txt}}},
        {"mobile", "getComercializacao", Raw, ByMethod, methods({Get}), {{"pCod", In, Txt}}},
        {"mobile", "itensComercializados", Raw, ByMethod, methods({Get, Post, Delete}),
         {{"pComercializacao", In, Int}, {"pCod", In, Txt}}},
        {"mobile", "getCliente", Raw, ByMethod, methods({Get}), {{"pRepresentante", In, Txt}}},
        {"mobile", "getComissao", Raw, ByMethod, methods({Get}), {}},
        {"mobile", "getCondicaoPagamento", Raw, ByMethod, methods({Get}), {}},
        {"mobile", "Simulador_AtualizaItensComercializados", Raw, ByMethod, kEveryMethod,
         {{"pTabPrecoNova", In, Txt}, {"pComercializacaoID", In, Txt}}},
        {"mobile", "indexCliente", Raw, ByMethod, methods({Get, Post, Delete}),
         {{"pCod", In, Txt}}},
        {"mobile", "indexRegiao", Raw, ByMethod, methods({Get, Post, Delete}), {{"pCod", In, Txt}}},
        {"mobile", "TabPreco_PrazoFin", Raw, ByMethod, methods({Get}), {{"pTabPreco", In, Txt}}},
        {"mobile", "DatasetStream", Dataware, Plain, kEveryMethod,
         {{"pEntrada", In, Stm}, {"pSaida", Out, Stm}, {"pSql", In, Txt}}},

        // dashboards
        {"dashboards", "representanteTotalVendas", Raw, Plain, kEveryMethod,
         {{"pRepresentante", In, Txt}, {"pAno", In, Txt}}},

        // wordpress
        {"wordpress", "LiberaBdCliente", Raw, Plain, kEveryMethod,
         {{"pJson", In, Txt}, {"pSistema", In, Txt}}},

        // TekSystem
        {"TekSystem", "request", Raw, ByMethod, kEveryMethod,
         {{"pJson", In, Txt}, {"pSql", In, Txt}, {"pTabela", In, Txt}, {"pPk", In, Txt},
          {"pRegistro", In, Txt}, {"pEncodeSql", In, Txt}}},
        {"TekSystem", "postItem_Saldo", Raw, Plain, kEveryMethod,
         {{"pJson", In, Txt}, {"pEmpresa", In, Txt}, {"pQualificacao", In, Txt},
          {"pJsonVariacao", In, Txt}, {"pJsonCor", In, Txt}, {"pJsonAcabamento", In, Txt}}},
        {"TekSystem", "postItem_TabPreco", Raw, Plain, kEveryMethod,
         {{"pJson", In, Txt}, {"pEmpresa", In, Txt}, {"pQualificacao", In, Txt},
          {"pTabelaTek", In, Txt}, {"pPrazoTek", In, Txt}}},

        // clang-format on
    };
    // Hands back a reference to the one static table, so no caller copies it.
    return events;
}

}  // namespace

// Matches the name exactly, letter case included, against the five methods in turn: "POST" gives
// Post, while "post", "HEAD" or an empty name give nullopt. Dispatcher passes the request's method
// text here when it builds the call for a by-method handler.
std::optional<HttpMethod> parseHttpMethod(std::string_view name) {
    for (HttpMethod m : {Get, Post, Put, HttpMethod::Patch, Delete})
        if (name == httpMethodName(m))
            return m;
    return std::nullopt;
}

// Upper-case names, the only spellings parseHttpMethod accepts; a value outside the five
// enumerators falls through the switch to the empty string.
const char* httpMethodName(HttpMethod m) {
    switch (m) {
        case HttpMethod::Get:
            return "GET";
        case HttpMethod::Post:
            return "POST";
        case HttpMethod::Put:
            return "PUT";
        case HttpMethod::Patch:
            return "PATCH";
        case HttpMethod::Delete:
            return "DELETE";
    }
    return "";
}

// Walks the declared parameters in table order and returns the first whose name equals paramName
// ignoring letter case, so "PSQL" finds pSql; nullptr when none matches, and otherwise a pointer
// into the static table.
const ParamDef* EventDef::findParam(std::string_view paramName) const {
    auto it = std::find_if(params.begin(), params.end(),
                           [&](const ParamDef& p) { return iequals(p.name, paramName); });
    return it == params.end() ? nullptr : &*it;
}

// A view of the whole table in declaration order; the first call builds the table, and the view
// stays valid for the program's life since the table is never changed.
std::span<const EventDef> eventCatalogue() {
    return table();
}

// A view over kGroups, valid for the whole program.
std::span<const std::string_view> eventGroups() {
    return kGroups;
}

namespace {

// "group\nevent" in lower case, written into `key` (whose room is reused).
void makeEventKey(std::string& key, std::string_view group, std::string_view event) {
    // assign reuses the string's capacity. The newline separator keeps apart pairs that would
    // otherwise join to the same text, e.g. ("ab","c") and ("a","bc") become "ab\nc" and "a\nbc";
    // names reaching here from Dispatcher never hold a newline because parseRoute rejects control
    // characters. ("mobile","getBanco") becomes "mobile\ngetbanco".
    key.assign(group).append("\n").append(event);
    asciiLowerInPlace(key);
}

}  // namespace

const EventDef* findEvent(std::string_view group, std::string_view event) {
    // Every request looks its event up: an index by lower-case names, built once, instead of a
    // walk through the whole table (the first of equal names wins, as in the table's order).
    static const auto index = [] {
        // The initialization of the static is thread-safe, so concurrent first lookups build the
        // map only once and later ones only read it.
        std::unordered_map<std::string, const EventDef*> byName;
        for (const EventDef& e : table()) {
            std::string key;
            makeEventKey(key, e.group, e.name);
            // emplace leaves an existing key alone, which is what makes the earlier row win when
            // two rows differ only in letter case.
            byName.emplace(std::move(key), &e);
        }
        return byName;
    }();
    thread_local std::string key;  // made again for every lookup, in the thread's own room
    // Being thread_local, the key's buffer is never shared between concurrent dispatches and keeps
    // its capacity, so after a thread's first lookups no allocation is needed unless a longer name
    // arrives.
    makeEventKey(key, group, event);
    // The request's names are lowered the same way as the index keys, so "/MOBILE/GETBANCO" finds
    // mobile/getBanco; a group or event absent from the table gives nullptr, which Dispatcher
    // answers with 404.
    auto found = index.find(key);
    return found == index.end() ? nullptr : found->second;
}

// Dataware events are wrapped by Params::toDatawareJson in Dispatcher's compose, while Raw events
// answer with the handler's text, or the default acknowledgement when that is blank after
// trimming. Any value other than Dataware gets the Raw name.
const char* dataModeName(DataMode m) {
    return m == DataMode::Dataware ? "dmDataware" : "dmRAW";
}

// Short text names of the parameter types; a value outside the seven enumerators gives the empty
// string.
const char* paramTypeName(ParamType t) {
    switch (t) {
        case ParamType::Text:
            return "txt";
        case ParamType::Integer:
            return "int";
        case ParamType::Boolean:
            return "bool";
        case ParamType::Float:
            return "flt";
        case ParamType::DateTime:
            return "dt";
        case ParamType::Blob:
            return "blob";
        case ParamType::Stream:
            return "stm";
    }
    return "";
}

// Text names of the directions, with "in-out" for InOut; any other value gives the empty string.
const char* paramDirectionName(ParamDirection d) {
    switch (d) {
        case ParamDirection::In:
            return "in";
        case ParamDirection::Out:
            return "out";
        case ParamDirection::InOut:
            return "in-out";
    }
    return "";
}

}  // namespace tarvento::server
