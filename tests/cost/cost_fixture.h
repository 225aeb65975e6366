#pragma once
// A fresh customer database for the cost engine's tests, with the few reads the tests need.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cost/calcula_custo.h"
#include "db/connection.h"
#include "db/value.h"
#include "tests/support/test_database.h"

namespace tarvento::cost::test {

class CostDatabase {
  public:
    CostDatabase();

    db::Connection& conexao() { return *conexao_; }
    const tarvento::test::TestDatabase& banco() const { return banco_; }

    // Runs a script of statements separated by ";".
    void executa(std::string_view script);

    // The first column of the first row (NULL when there is no row).
    db::Value valor(std::string_view sql);
    // The same read as a number, NULL as 0.
    long double numero(std::string_view sql);

    // Every row of a table in key order, each as one text ("COLUMN=value|..."), so two
    // databases can be compared row by row.
    std::vector<std::string> linhas(std::string_view tabela, std::string_view chave);

  private:
    tarvento::test::TestDatabase banco_;
    std::unique_ptr<db::Connection> conexao_;
};

// Every engine test that writes runs in both commit modes: they must leave the same rows.
inline auto bothCommitModes() {
    return ::testing::Values(CommitMode::EachStatement, CommitMode::SharedTransaction);
}
std::string commitModeName(const ::testing::TestParamInfo<CommitMode>& info);

// A value a FLOAT column holds after storing `v`.
long double comoFloat(long double v);

}  // namespace tarvento::cost::test
