#pragma once
// Moving a sales order to another price table. Every item of the order looks for the line of the
// new table that has its cost identifier and takes that line's cost and sale price. When every
// item found its line the order is switched to the new table; otherwise the order keeps its
// table and the reply names the items left without a line, while the items that did find one
// keep their new cost and price (the app shows the simulation and lets the user decide).
//
// The price lines are read with one statement: the new table's lines whose identifier is in the
// list of the order's identifiers. That list is made the way the app has always made it, by
// splitting the joined identifiers as delimited text, so an identifier holding a blank is split
// in parts and its item never finds a line.
//
// Everything the operation writes goes in one transaction, committed when it ends, also when it
// stops on an error: the rows left are those that were stored before the error.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace tarvento::sales {

class PriceTableSimulation {
  public:
    PriceTableSimulation() = delete;

    // Reprices the items of order `pComercializacaoID` from price table `pTabPrecoNova`. Answers
    // "OK" when every item found its line (the order now names the new table, when it exists),
    // or the designations of the items without a line, in item order, joined by "| " ("Mesa|
    // Cadeira"); an item whose designation is empty is not named. Database errors are thrown.
    static std::string AtualizaItensComercializados(db::Connection& connection,
                                                    std::int64_t pTabPrecoNova,
                                                    std::int64_t pComercializacaoID);

    // Splits delimited text as the app's string lists do: at every `delimiter` and at every blank
    // or control character; a stretch starting with a double quote runs to the next lone double
    // quote, keeps its blanks and delimiters, loses its quotes and reads a doubled quote as one.
    // Blanks around entries are dropped; consecutive delimiters give empty entries, and a
    // trailing delimiter gives one last empty entry.
    static std::vector<std::string> splitDelimited(std::string_view text, char delimiter);
};

}  // namespace tarvento::sales
