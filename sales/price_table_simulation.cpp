/*
 * Moves a sales order onto another price table. Each item of the order is matched to the row of
 * the new table that has the item's cost identifier, and that row's cost and sale price are copied
 * into the item. The order's own table changes only when every item found a row. The answer is
 * "OK", or else the names of the items that found no row. `splitDelimited` splits the list of item
 * identifiers before they go into the lookup statement.
 */
#include "sales/price_table_simulation.h"

#include "common/text.h"
#include "db/query.h"
#include "sales/statement_values.h"

namespace tarvento::sales {
namespace {

// Blank or control character (a NUL ends the text, as it ends the app's strings).
bool isSeparatorBlank(char c) {
    // Only codes 1 to 32 are blanks, because the test is on the unsigned byte; bytes above 127 are
    // ordinary characters.
    return c != '\0' && static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

// text    = { blank } [ entry { { blank } [ delimiter { blank } ] entry } ]
// entry   = quoted | { any character but blank and delimiter }
// quoted  = '"' { any character but '"' | '""' } [ '"' ]
std::vector<std::string> PriceTableSimulation::splitDelimited(std::string_view text,
                                                              char delimiter) {
    // Everything from the first NUL on is ignored.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    std::vector<std::string> entries;
    std::size_t i = 0;
    while (i < text.size() && isSeparatorBlank(text[i]))
        ++i;
    while (i < text.size()) {
        std::string entry;
        // Inside quotes, a doubled quote gives one quote, so "a""b" reads as a"b. Without a
        // closing quote, the entry runs to the end of the text.
        if (text[i] == '"') {
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    ++i;
                    if (i >= text.size() || text[i] != '"')
                        break;
                }
                entry += text[i++];
            }
        } else {
            const std::size_t start = i;
            // A blank also ends an unquoted entry, so "a b" gives two entries with no delimiter
            // between them.
            while (i < text.size() && !isSeparatorBlank(text[i]) && text[i] != delimiter)
                ++i;
            entry.assign(text.substr(start, i - start));
        }
        entries.push_back(std::move(entry));
        while (i < text.size() && isSeparatorBlank(text[i]))
            ++i;
        if (i < text.size() && text[i] == delimiter) {
            // A delimiter at the very end adds an empty last entry, so "a, b," gives "a", "b", "".
            // Two delimiters in a row give an empty entry between them. Empty or all-blank text
            // gives no entries.
            if (i + 1 == text.size())
                entries.emplace_back();
            do
                ++i;
            while (i < text.size() && isSeparatorBlank(text[i]));
        }
    }
    return entries;
}

std::string PriceTableSimulation::AtualizaItensComercializados(db::Connection& connection,
                                                               std::int64_t pTabPrecoNova,
                                                               std::int64_t pComercializacaoID) {
    const std::string tabela = std::to_string(pTabPrecoNova);
    const std::string pedido = std::to_string(pComercializacaoID);
    db::TransactionScope transaction(connection);

    db::Query itens(connection,
                    "select IDCUSTO_ITENSCOMERCIALIZADOS,CUSTOITEM_ITENSCOMERCIALIZADOS,"
                    "PRECOTAB_ITENSCOMERCIALIZADOS, \n"
                    "ITEM_ITENSCOMERCIALIZADOS,COMER_ITENSCOMERCIALIZADOS,ID_ITENSCOMERCIALIZADOS "
                    "\n"
                    "from ITENSCOMERCIALIZADOS \n"
                    "where COMER_ITENSCOMERCIALIZADOS = " +
                        pedido);
    itens.open();

    std::string identificadores;
    for (; !itens.eof(); itens.next())
        identificadores += itens.field(0).asString() + ",";
    // The sentinel keeps the `in (...)` list from being empty for an order without items. Each id
    // ends with ",", so the sentinel splits off as its own entry.
    identificadores += "0|0|0";

    std::string lista;
    // Each entry goes into the statement as a quoted literal.
    for (const std::string& entrada : splitDelimited(identificadores, ','))
        lista += sqlQuoted(entrada) + ",";
    lista += sqlQuoted("0|0|0");

    db::Query linhas(
        connection,
        "select CUSTO_TABPRECOVOL,PRECOVEND_TABPRECOVOL,IDENTIFICADOR_CUSTO_TABPRECOVOL,"
        "PRECOTABELAITEM_TABPRECOVOL from TABPRECOVOL where TABPRECO_TABPRECOVOL = " +
            tabela + " and IDENTIFICADOR_CUSTO_TABPRECOVOL in (" + lista + ") ");
    linhas.open();

    std::string faltando;
    // The items were already read once to collect the ids, so the cursor is rewound first.
    for (itens.first(); !itens.eof(); itens.next()) {
        std::string nome = itens.field("ITEM_ITENSCOMERCIALIZADOS").asString();
        const std::string identificador = itens.field("IDCUSTO_ITENSCOMERCIALIZADOS").asString();
        // Every table row is scanned for each item, and the first row with the same identifier is
        // used.
        for (linhas.first(); !linhas.eof(); linhas.next()) {
            if (linhas.field("IDENTIFICADOR_CUSTO_TABPRECOVOL").asString() != identificador)
                continue;
            itens.edit();
            itens.field("CUSTOITEM_ITENSCOMERCIALIZADOS")
                .set(linhas.field("CUSTO_TABPRECOVOL").asFloat());
            itens.field("PRECOTAB_ITENSCOMERCIALIZADOS")
                .set(linhas.field("PRECOVEND_TABPRECOVOL").asFloat());
            itens.post();
            // An empty name marks the item as matched, so it is left out of the missing list.
            nome.clear();
            break;
        }
        if (!nome.empty())
            faltando += "| " + nome;
    }

    // The key is selected too, so that the row can be written back.
    db::Query ordem(connection,
                    "select TABPRECO_COMERCIALIZACAO, ID_COMERCIALIZACAO from comercializacao "
                    "where id_comercializacao = " +
                        pedido);
    ordem.open();
    std::string resposta = "OK";
    // If any item is missing, the order keeps its old table. Items matched before that are still
    // written, because the commit below runs in both cases.
    if (!faltando.empty()) {
        // This drops the leading "| ": missing items "A" and "B" give "A| B".
        resposta = faltando.substr(2);
    } else if (!ordem.isEmpty()) {
        ordem.edit();
        ordem.field("TABPRECO_COMERCIALIZACAO").set(pTabPrecoNova);
        ordem.post();
    }
    transaction.commit();
    return resposta;
}

}  // namespace tarvento::sales
