// A full calculation over a synthetic manufacturer, every step in dependency order: every step
// completes, and running every statement on its own leaves exactly the rows that one
// transaction per operation leaves.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bench/cost/synthetic_customer.h"
#include "cost/calcula_custo.h"
#include "cost/calculation_steps.h"
#include "db/query.h"
#include "tests/support/test_database.h"

namespace tarvento::cost::test {
namespace {

namespace fs = std::filesystem;

// Builds the same connection settings for every file, varying only the database path, so the
// source and its copy are opened alike.
db::ConnectionParams paramsFor(const fs::path& file) {
    return db::ConnectionParams{{"DriverID", "FB"},
                                {"CharacterSet", "WIN1252"},
                                {"User_Name", "SYSDBA"},
                                {"Database", file.string()}};
}

// Returns the first column of the first row as an integer. It serves both count(*) and max()
// queries, so each query passed here must yield one row.
std::int64_t conta(db::Connection& c, const std::string& sql) {
    db::Query q(c, sql);
    q.open();
    return q.field(0).asInteger();
}

// Runs the steps of fullCalculation() in their listed order. A step reports success with an empty
// string. Any other text fails the check, and the step's event is printed with it. EXPECT rather
// than ASSERT lets the later steps still run after a failure.
void calculaTudo(db::Connection& c, CommitMode modo) {
    for (const CalculationStep& passo : fullCalculation())
        EXPECT_EQ(passo.run(c, 21, modo), "") << passo.event;
}

TEST(SyntheticRun, EveryOperationCompletesAndBothCommitModesAgree) {
    tarvento::test::TempDir pasta;
    const fs::path origem = pasta.path() / "sintetico.fdb";
    db::CreateOptions opcoes;
    opcoes.forcedWrites = false;
    const bench::SyntheticSize tamanho = bench::SyntheticSize::small();
    const bench::SyntheticCounts n = bench::createSyntheticCustomer(
        paramsFor(origem), tarvento::test::sourceDir() / "schema" / "customer.sql", tamanho,
        opcoes);
    // The copy is taken before any connection is opened and before any step runs, so both files
    // start with identical rows.
    const fs::path copia = pasta.path() / "copia.fdb";
    fs::copy_file(origem, copia);

    db::Connection cada(paramsFor(origem));
    db::Connection unica(paramsFor(copia));
    // These checks confirm that the counts reported by the generator match the tables. Later
    // comparisons then rest on data of a known shape.
    EXPECT_EQ(conta(cada, "select count(*) from PECAS_MATPRIMA"), n.pieceLines);
    EXPECT_EQ(conta(cada, "select count(*) from PECAS_MATPRIMA where USAFORMULA_PECAS_MATPRIMA"),
              n.pieceLinesByFormula);
    EXPECT_EQ(conta(cada, "select count(*) from MATPRIMA where FICHATECNICA_MATPRIMA"),
              n.composedRawMaterials);
    EXPECT_EQ(conta(cada, "select count(*) from UNIDFABRIL_EMPRESA"), n.plantLinks);
    // More links than plants means at least one plant is linked to several companies.
    EXPECT_GT(n.plantLinks, tamanho.plants);
    EXPECT_EQ(conta(cada, "select count(*) from PRODUTO_PRODUTO"), n.volumesInVolumes);
    EXPECT_GT(n.volumesInVolumes, 0);
    EXPECT_EQ(conta(cada, "select count(*) from DETPRODMEST"), n.productVariants);
    EXPECT_EQ(conta(cada, "select count(*) from COMPPRODMEST"), n.variantCompositions);

    // Each commit mode runs on its own file, so the two results can be compared table by table
    // afterwards.
    calculaTudo(cada, CommitMode::EachStatement);
    calculaTudo(unica, CommitMode::SharedTransaction);
    // Something was computed everywhere.
    EXPECT_EQ(conta(cada, "select count(*) from PECAS where VLRTOTALMATPRIMA_PECAS is null"), 0);
    EXPECT_EQ(conta(cada,
                    "select count(*) from COMPPRINCIPAL where VLRTOTAL_COMPPRINCIPAL is "
                    "null and ID_PRODUTO_COMPPRINCIPAL in (select ID_PRODUTO from PRODUTO "
                    "where not STATUS_PRODUTO)"),
              0);
    // Every calculated volume and product has its rows, numbered from 1.
    EXPECT_EQ(conta(cada, "select count(*) from CUSTO where TIPO_CUSTO = 1"), n.volumeCostRows);
    // This holds only when the ids run from 1 to the row count with no gap or repeat. For example,
    // ids 1, 2, 3 give max 3 and count 3, but ids 1, 2, 4 give max 4 against count 3.
    EXPECT_EQ(conta(cada, "select max(ID_CUSTO) from CUSTO"),
              conta(cada, "select count(*) from CUSTO"));
    // Expects exactly one distinct item per product master whose STATUS_PRODMEST is false.
    EXPECT_EQ(conta(cada, "select count(distinct ITEM_CUSTO) from CUSTO where TIPO_CUSTO = 2"),
              conta(cada, "select count(*) from PRODMEST where not STATUS_PRODMEST"));
    EXPECT_EQ(conta(cada,
                    "select count(*) from PRODUTO_PECAS where CUSTOTOTALPECA_PRODUTO_PECAS "
                    "is null"),
              0);

    // SCOPED_TRACE names the table, so a mismatch says which calculated table differs between the
    // two modes.
    for (const bench::CalculatedTable& tabela : bench::calculatedTables()) {
        SCOPED_TRACE(tabela.table);
        EXPECT_EQ(bench::rowsOf(cada, tabela), bench::rowsOf(unica, tabela));
    }
}

}  // namespace
}  // namespace tarvento::cost::test
