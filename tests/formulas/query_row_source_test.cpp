// Formulas evaluated against the current row of a real query on an embedded Firebird database.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "db/query.h"
#include "db/script.h"
#include "formulas/calc.h"
#include "formulas/query_row_source.h"
#include "tests/support/test_database.h"

namespace tarvento::formulas {
namespace {

// Each test starts on a fresh empty database. It creates PECAS and MATPRIMA and seeds two piece
// rows and one material row. Piece row 2 leaves the width and process count NULL so the tests can
// check how NULL fields read.
class QueryRowSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The database sits in an optional so it is built here in SetUp rather than in the
        // constructor; the connection is then taken from it.
        db_.emplace(test::TestDatabase::empty());
        conn_ = db_->connect();
        // The column types the piece and raw-material rows really have: exact numerics,
        // single-precision floats and integer counts.
        db::runScript(*conn_, R"(
            create table PECAS (
              ID_PECAS integer not null primary key,
              COMP_PECAS numeric(18,6), LARG_PECAS numeric(18,6),
              QTDPROCESSOS_PECAS float, LINHAPINTURA_PECAS integer);
            create table MATPRIMA (
              ID_MATPRIMA integer not null primary key, CONSUMOPAD_MATPRIMA numeric(18,6));
            insert into PECAS values (1, 2500.5, 600, 1.5, 2);
            insert into PECAS values (2, 1200, null, null, 1);
            insert into MATPRIMA values (1, 0.25);
        )");
    }

    // Evaluates against the queries' current rows; returns the value as text with ".".
    std::string evaluate(const std::string& formula, const RowSources& sources) {
        // Calcular writes its status into message_, which each test compares with the success text
        // or the error it expects.
        const FormulaValue v = TfrmCalc::instance().Calcular(formula, sources, message_);
        return toText(v, '.');
    }

    // db_ is declared before conn_, so the connection is destroyed before the database it points
    // into.
    std::optional<test::TestDatabase> db_;
    std::unique_ptr<db::Connection> conn_;
    std::string message_;
};

// Field names are matched without regard to case. COMP_PECAS 2500.5 times LINHAPINTURA_PECAS 2
// gives 5001. The area formula gives 2.5005 × 0.6 × 2 × 0.25 = 0.75015, and
// AREA(2500.5,600)/1000000 gives 1.5003. On the second row each result that uses the NULL width
// reads 0.
TEST_F(QueryRowSourceTest, ReadsTheRowTheQueryIsOn) {
    db::Query pieces(*conn_, "select * from PECAS order by ID_PECAS");
    db::Query materials(*conn_, "select * from MATPRIMA");
    pieces.open();
    materials.open();
    // The source reads whatever row the query is on at evaluation time, which is why the same
    // formulas give new values after next(). The name is the prefix of its error messages.
    const QueryRowSource piece(pieces, "qryFmlPecas");
    const QueryRowSource material(materials, "qryFmlMatPrima");
    const RowSources sources{&piece, &material};

    struct Case {
        const char* formula;
        const char* first;   // on the first piece row
        const char* second;  // after moving the query to the second row
    };
    const Case cases[] = {
        {"PECA_COMPRIMENTO*PECA_PINTURA_LADOS", "5001", "1200"},
        {"peca_largura", "600", "0"},       // NULL numeric reads as 0
        {"Peca_Qtd_Processo", "1.5", "0"},  // float column, NULL on the second row
        {"(PECA_COMPRIMENTO/1000)*(PECA_LARGURA/1000)*PECA_PINTURA_LADOS*MATPRIMA_CONSUMO_PADRAO",
         "0.75015", "0"},
        {"AREA(PECA_COMPRIMENTO,PECA_LARGURA)/1000000", "1.5003", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(evaluate(c.formula, sources), c.first);
        EXPECT_EQ(message_, TfrmCalc::kMensagemSucesso);
    }
    // Only the pieces query moves; the materials query stays on its single row.
    pieces.next();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(evaluate(c.formula, sources), c.second);
        EXPECT_EQ(message_, TfrmCalc::kMensagemSucesso);
    }
}

// The formula's second name maps to ESP_PECAS, which this select leaves out. Evaluation then
// fails: the formula text comes back unchanged and the message names the source.
TEST_F(QueryRowSourceTest, MissingColumnFailsWithTheSourceName) {
    db::Query pieces(*conn_, "select ID_PECAS, COMP_PECAS from PECAS");
    pieces.open();
    const QueryRowSource piece(pieces, "qryFmlPecas");
    EXPECT_EQ(evaluate("PECA_COMPRIMENTO+PECA_ESPESSURA", {&piece, &piece}),
              "PECA_COMPRIMENTO+PECA_ESPESSURA");
    EXPECT_EQ(message_, "qryFmlPecas: Field 'ESP_PECAS' not found");
}

// No rows match, so every field reads 0 and 0+0+1 gives 1. The columns still come from the opened
// statement, so a name outside the table is still reported missing.
TEST_F(QueryRowSourceTest, QueryWithoutRowsReadsZeroButStillKnowsItsColumns) {
    db::Query pieces(*conn_, "select * from PECAS where ID_PECAS < 0");
    pieces.open();
    const QueryRowSource piece(pieces, "qryFmlPecas");
    EXPECT_EQ(evaluate("PECA_COMPRIMENTO+PECA_LARGURA+1", {&piece, nullptr}), "1");
    EXPECT_EQ(message_, TfrmCalc::kMensagemSucesso);
    // Only the message matters here; the returned text is ignored.
    evaluate("PECA_PESO", {&piece, nullptr});
    EXPECT_EQ(message_, "qryFmlPecas: Field 'PESO_PECAS' not found");
}

// Without open() no field exists, but a formula that uses no field still evaluates.
TEST_F(QueryRowSourceTest, ClosedQueryHasNoColumns) {
    db::Query pieces(*conn_, "select * from PECAS");
    const QueryRowSource piece(pieces, "qryFmlPecas");
    EXPECT_EQ(evaluate("2*3", {&piece, &piece}), "6");
    EXPECT_EQ(evaluate("PECA_COMPRIMENTO", {&piece, &piece}), "PECA_COMPRIMENTO");
    EXPECT_EQ(message_, "qryFmlPecas: Field 'COMP_PECAS' not found");
}

}  // namespace
}  // namespace tarvento::formulas
