/*
 * Implements CostDatabase, which gives each test its own customer database with a single
 * connection; every script and read goes through that connection. valor and numero both read the
 * first field of the first row.
 */
#include "tests/cost/cost_fixture.h"

#include "common/numeric.h"
#include "db/query.h"
#include "db/script.h"
#include "tests/support/table_rows.h"

namespace tarvento::cost::test {

// conexao_ is built from banco_, so banco_ must stay declared before it.
CostDatabase::CostDatabase()
    : banco_(tarvento::test::TestDatabase::customer()), conexao_(banco_.connect()) {}

void CostDatabase::executa(std::string_view script) {
    db::runScript(*conexao_, script);
}

db::Value CostDatabase::valor(std::string_view sql) {
    db::Query q(*conexao_, std::string(sql));
    q.open();
    if (q.isEmpty())
        return db::Null{};
    return q.field(0).value();
}

long double CostDatabase::numero(std::string_view sql) {
    db::Query q(*conexao_, std::string(sql));
    q.open();
    // When there is no row, numero returns 0.
    return q.isEmpty() ? 0 : q.field(0).asFloat();
}

std::vector<std::string> CostDatabase::linhas(std::string_view tabela, std::string_view chave) {
    return tarvento::test::tableRows(*conexao_, tabela, chave);
}

std::string commitModeName(const ::testing::TestParamInfo<CommitMode>& info) {
    // Any mode other than EachStatement is named "Shared".
    return info.param == CommitMode::EachStatement ? "EachStatement" : "Shared";
}

long double comoFloat(long double v) {
    return throughSingle(v);
}

}  // namespace tarvento::cost::test
