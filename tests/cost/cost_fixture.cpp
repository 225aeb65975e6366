#include "tests/cost/cost_fixture.h"

#include "common/numeric.h"
#include "db/query.h"
#include "db/script.h"

namespace tarvento::cost::test {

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
    return q.isEmpty() ? 0 : q.field(0).asFloat();
}

std::vector<std::string> CostDatabase::linhas(std::string_view tabela, std::string_view chave) {
    db::Query q(*conexao_,
                "select * from " + std::string(tabela) + " order by " + std::string(chave));
    q.open();
    std::vector<std::string> out;
    for (; !q.eof(); q.next()) {
        std::string linha;
        for (int i = 0; i < q.fieldCount(); ++i) {
            const db::Field f = q.field(i);
            linha += f.name() + "=" + (f.isNull() ? std::string("NULL") : f.asString()) + "|";
        }
        out.push_back(std::move(linha));
    }
    return out;
}

std::string commitModeName(const ::testing::TestParamInfo<CommitMode>& info) {
    return info.param == CommitMode::EachStatement ? "EachStatement" : "Shared";
}

long double comoFloat(long double v) {
    return throughSingle(v);
}

}  // namespace tarvento::cost::test
