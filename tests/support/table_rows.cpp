/*
 * Renders every row of a table as one text line by reading it with db::Query.
 */
#include "tests/support/table_rows.h"

#include "db/query.h"

namespace tarvento::test {

std::vector<std::string> tableRows(db::Connection& connection, std::string_view table,
                                   std::string_view orderBy) {
    // `table` and `orderBy` are pasted into the SQL as they are, so they must be identifiers or
    // expressions.
    db::Query q(connection,
                "select * from " + std::string(table) + " order by " + std::string(orderBy));
    q.open();
    std::vector<std::string> rows;
    for (; !q.eof(); q.next()) {
        std::string row;
        for (int i = 0; i < q.fieldCount(); ++i) {
            const db::Field f = q.field(i);
            // Every column ends with '|', for example "ID=1|NOME=NULL|".
            row += f.name() + "=" + (f.isNull() ? std::string("NULL") : f.asString()) + "|";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace tarvento::test
