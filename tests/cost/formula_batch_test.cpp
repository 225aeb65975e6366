// The piece formula batch and the piece lines of volumes, on real customer databases.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cost/calcula_custo.h"
#include "tests/cost/cost_fixture.h"

namespace tarvento::cost::test {
namespace {

// Raw materials: 1 material (cost 20, half of its value is fixed-cost base), 2 service (cost 5),
// 3 material of kind 2 with a converter of factor 2, 4 material with a standard consumption of
// 0.75, 5 of kind 3 (neither material nor service), 6 material measured by area (cost 4).
// Piece 1 (2 × 0.5): a formula line, a service line and a kind-3 line left as it was.
// Piece 2: a service line on a line that still holds a material value of 3, a converter line,
// a line whose formula reads the raw material, an M2 line without formula and no loss.
// Piece 3 has no lines.
constexpr const char* kPecas = R"(
insert into MATPRIMA (ID_MATPRIMA, UNID_MATPRIMA, VLRCUSTO_MATPRIMA, TIPO_MATPRIMA,
  PERABSORVECUSTOSFIXOS_MATPRIMA) values (1, 'UN', 20, 0, 50);
insert into MATPRIMA (ID_MATPRIMA, UNID_MATPRIMA, VLRCUSTO_MATPRIMA, TIPO_MATPRIMA,
  PERABSORVECUSTOSFIXOS_MATPRIMA) values (2, 'UN', 5, 1, 0);
insert into MATPRIMA (ID_MATPRIMA, UNID_MATPRIMA, VLRCUSTO_MATPRIMA, TIPO_MATPRIMA,
  PERABSORVECUSTOSFIXOS_MATPRIMA) values (3, 'UN', 1, 2, 0);
insert into MATPRIMA (ID_MATPRIMA, UNID_MATPRIMA, VLRCUSTO_MATPRIMA, TIPO_MATPRIMA,
  CONSUMOPAD_MATPRIMA) values (4, 'UN', 2, 0, 0.75);
insert into MATPRIMA (ID_MATPRIMA, UNID_MATPRIMA, VLRCUSTO_MATPRIMA, TIPO_MATPRIMA)
  values (5, 'UN', 100, 3);
insert into MATPRIMA (ID_MATPRIMA, UNID_MATPRIMA, VLRCUSTO_MATPRIMA, TIPO_MATPRIMA)
  values (6, 'M2', 4, 0);
insert into MATPRIMACONVER values (1, 3, 'CX', 2);
insert into FMLCOMPPECA values (1, 'Um quarto', 'PECA_COMPRIMENTO * PECA_LARGURA / 4');
insert into FMLCOMPPECA values (2, 'Padrao', 'MATPRIMA_CONSUMO_PADRAO * 2');
insert into PECAS (ID_PECAS, ESPECIE_PECAS, COMP_PECAS, LARG_PECAS) values (1, 'UN', 2, 0.5);
insert into PECAS (ID_PECAS, ESPECIE_PECAS) values (2, 'UN');
insert into PECAS (ID_PECAS, VLRTOTALMATPRIMA_PECAS, TOTALMATPRIMA_PECAS, TOTALSERVICOSTER_PECAS,
  TOTALBASECALCRATCUSFIX_PECAS) values (3, 99, 99, 99, 99);
insert into PECAS_MATPRIMA (ID_PECAS_MATPRIMA, PECAS_PECAS_MATPRIMA, MATPRIMA_PECAS_MATPRIMA,
  MATPRIMA_FML_PECAS_MATPRIMA, USAFORMULA_PECAS_MATPRIMA, CONVERSOR_PECAS_MATPRIMA,
  ESPECIE_PECAS_MATPRIMA, COMP_PECAS_MATPRIMA, LARG_PECAS_MATPRIMA, ESP_PECAS_MATPRIMA,
  QTD_PECAS_MATPRIMA, PERPERDA_PECAS_MATPRIMA) values (11, 1, 1, 1, true, false, 'UN', 0, 0, 0, 4, 10);
insert into PECAS_MATPRIMA (ID_PECAS_MATPRIMA, PECAS_PECAS_MATPRIMA, MATPRIMA_PECAS_MATPRIMA,
  USAFORMULA_PECAS_MATPRIMA, CONVERSOR_PECAS_MATPRIMA, ESPECIE_PECAS_MATPRIMA,
  COMP_PECAS_MATPRIMA, LARG_PECAS_MATPRIMA, ESP_PECAS_MATPRIMA, QTD_PECAS_MATPRIMA,
  PERPERDA_PECAS_MATPRIMA, TOTALMATPRIMA_PECASMATPRIMA) values (12, 1, 2, false, false, 'UN', 0, 0, 0, 1, 0, 0);
insert into PECAS_MATPRIMA (ID_PECAS_MATPRIMA, PECAS_PECAS_MATPRIMA, MATPRIMA_PECAS_MATPRIMA,
  USAFORMULA_PECAS_MATPRIMA, ESPECIE_PECAS_MATPRIMA, QTD_PECAS_MATPRIMA, CONSUMO_PECAS_MATPRIMA,
  VLRTOTAL_PECAS_MATPRIMA, BASECALCRATCUSFIX_PECASMATPRIMA, TOTALMATPRIMA_PECASMATPRIMA,
  TOTALSERVICOSTER_PECASMATPRIMA) values (13, 1, 5, false, 'UN', 1, 9, 7, 1, 0, 0);
insert into PECAS_MATPRIMA (ID_PECAS_MATPRIMA, PECAS_PECAS_MATPRIMA, MATPRIMA_PECAS_MATPRIMA,
  USAFORMULA_PECAS_MATPRIMA, CONVERSOR_PECAS_MATPRIMA, ESPECIE_PECAS_MATPRIMA,
  COMP_PECAS_MATPRIMA, LARG_PECAS_MATPRIMA, ESP_PECAS_MATPRIMA, QTD_PECAS_MATPRIMA,
  PERPERDA_PECAS_MATPRIMA, TOTALMATPRIMA_PECASMATPRIMA) values (21, 2, 2, false, false, 'UN', 0, 0, 0, 1, 0, 3);
insert into PECAS_MATPRIMA (ID_PECAS_MATPRIMA, PECAS_PECAS_MATPRIMA, MATPRIMA_PECAS_MATPRIMA,
  USAFORMULA_PECAS_MATPRIMA, MATPRIMACONVER_PECAS_MATPRIMA, CONVERSOR_PECAS_MATPRIMA,
  ESPECIE_PECAS_MATPRIMA, COMP_PECAS_MATPRIMA, LARG_PECAS_MATPRIMA, ESP_PECAS_MATPRIMA,
  QTD_PECAS_MATPRIMA, PERPERDA_PECAS_MATPRIMA) values (22, 2, 3, false, 1, true, 'UN', 0, 0, 0, 3, 10);
insert into PECAS_MATPRIMA (ID_PECAS_MATPRIMA, PECAS_PECAS_MATPRIMA, MATPRIMA_PECAS_MATPRIMA,
  MATPRIMA_FML_PECAS_MATPRIMA, USAFORMULA_PECAS_MATPRIMA, CONVERSOR_PECAS_MATPRIMA,
  ESPECIE_PECAS_MATPRIMA, QTD_PECAS_MATPRIMA) values (23, 2, 4, 2, true, false, 'UN', 2);
insert into PECAS_MATPRIMA (ID_PECAS_MATPRIMA, PECAS_PECAS_MATPRIMA, MATPRIMA_PECAS_MATPRIMA,
  USAFORMULA_PECAS_MATPRIMA, CONVERSOR_PECAS_MATPRIMA, ESPECIE_PECAS_MATPRIMA,
  COMP_PECAS_MATPRIMA, LARG_PECAS_MATPRIMA, ESP_PECAS_MATPRIMA, QTD_PECAS_MATPRIMA,
  PERPERDA_PECAS_MATPRIMA) values (24, 2, 6, false, false, 'M2', 2, 0.5, 0, 3, 10);
)";

using V = std::vector<long double>;

class LotePecas : public ::testing::TestWithParam<CommitMode> {
  protected:
    // CONSUMO, PERDA, VLRCONSUMO, VLRTOTAL, TOTALMATPRIMA, TOTALSERVICOSTER, BASECALC.
    V linha(int id) {
        const std::string onde =
            " from PECAS_MATPRIMA where ID_PECAS_MATPRIMA = " + std::to_string(id);
        V v;
        for (const char* c :
             {"CONSUMO_PECAS_MATPRIMA", "PERDA_PECAS_MATPRIMA", "VLRCONSUMO_PECAS_MATPRIMA",
              "VLRTOTAL_PECAS_MATPRIMA", "TOTALMATPRIMA_PECASMATPRIMA",
              "TOTALSERVICOSTER_PECASMATPRIMA", "BASECALCRATCUSFIX_PECASMATPRIMA"})
            v.push_back(banco_.numero(std::string("select ") + c + onde));
        return v;
    }
    // VLRTOTALMATPRIMA, TOTALMATPRIMA, TOTALSERVICOSTER, TOTALBASECALCRATCUSFIX.
    V peca(int id) {
        const std::string onde = " from PECAS where ID_PECAS = " + std::to_string(id);
        V v;
        for (const char* c : {"VLRTOTALMATPRIMA_PECAS", "TOTALMATPRIMA_PECAS",
                              "TOTALSERVICOSTER_PECAS", "TOTALBASECALCRATCUSFIX_PECAS"})
            v.push_back(banco_.numero(std::string("select ") + c + onde));
        return v;
    }
    CostDatabase banco_;
};

TEST_P(LotePecas, ValuesMaterialsThenServicesThenThePieceTotals) {
    banco_.executa(kPecas);
    ASSERT_EQ(TCalculCusto::CalculaFmlTodasPecas(banco_.conexao(), GetParam()), "");

    // Formula 2 × 0.5 / 4 = 0.25 per unit, 4 units, 10 % loss, cost 20, half as base.
    EXPECT_EQ(linha(11), (V{1, 0.1L, 1.1L, 22, 22, 0, 11}));
    // A service line keeps the material value apart and adds it to its own.
    EXPECT_EQ(linha(12), (V{1, 0, 1, 5, 0, 5, 0}));
    EXPECT_EQ(linha(21), (V{1, 0, 1, 8, 3, 5, 0}));
    // Kind 3 is in no pass: the line keeps what it had.
    EXPECT_EQ(linha(13), (V{9, 0, 0, 7, 0, 0, 1}));
    // The consumption is stored before the conversion; loss and consumed quantity after it.
    EXPECT_EQ(linha(22), (V{3, 0.6L, 6.6L, 6.6L, 6.6L, 0, 0}));
    // The formula reads the raw material's standard consumption from the batch row; no loss.
    EXPECT_EQ(linha(23), (V{3, 0, 3, 6, 6, 0, 0}));
    EXPECT_EQ(linha(24), (V{3, 0.3L, 3.3L, 13.2L, 13.2L, 0, 0}));

    // Totals of every line, whatever the kind of its raw material.
    EXPECT_EQ(peca(1), (V{34, 22, 5, 12}));
    EXPECT_EQ(peca(2), (V{33.8L, 28.8L, 5, 0}));
    // No lines: the old totals stay.
    EXPECT_EQ(peca(3), (V{99, 99, 99, 99}));
}

// A formula that does not evaluate stops the batch at its line. The service pass and the
// piece totals never run.
TEST_P(LotePecas, ABrokenFormulaNamesItsPieceAndStops) {
    banco_.executa(kPecas);
    banco_.executa(R"(
insert into FMLCOMPPECA values (3, 'Quebrada', 'PECA_COMPRIMENTO *');
insert into PECAS (ID_PECAS, VLRTOTALMATPRIMA_PECAS) values (12, 99);
insert into PECAS_MATPRIMA (ID_PECAS_MATPRIMA, PECAS_PECAS_MATPRIMA, MATPRIMA_PECAS_MATPRIMA,
  MATPRIMA_FML_PECAS_MATPRIMA, USAFORMULA_PECAS_MATPRIMA, QTD_PECAS_MATPRIMA)
  values (120, 12, 1, 3, true, 1);
)");
    EXPECT_EQ(TCalculCusto::CalculaFmlTodasPecas(banco_.conexao(), GetParam()),
              "Erro ao calcular fórmula na peça: 12");
    EXPECT_EQ(linha(12), (V{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(linha(120), (V{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(peca(1), (V{0, 0, 0, 0}));
    EXPECT_EQ(peca(12), (V{99, 0, 0, 0}));
}

// A quantity that is not a number is reported the same way, for the line's piece.
TEST_P(LotePecas, AnEmptyQuantityIsReportedAsAFailureOfItsPiece) {
    banco_.executa(kPecas);
    banco_.executa(
        "update PECAS_MATPRIMA set QTD_PECAS_MATPRIMA = null "
        "where ID_PECAS_MATPRIMA = 21");
    EXPECT_EQ(TCalculCusto::CalculaFmlTodasPecas(banco_.conexao(), GetParam()),
              "Erro ao calcular fórmula na peça: 2");
    // The material pass completed; the totals were not written.
    EXPECT_EQ(linha(11)[3], 22);
    EXPECT_EQ(peca(1), (V{0, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Commits, LotePecas, bothCommitModes(), commitModeName);

// Whatever the commit mode, a batch that stops leaves exactly the same rows.
TEST(LotePecasCommits, BothModesLeaveTheSameRowsAfterABrokenFormula) {
    const char* quebrada = R"(
insert into FMLCOMPPECA values (3, 'Quebrada', 'PECA_COMPRIMENTO *');
insert into PECAS (ID_PECAS) values (12);
insert into PECAS_MATPRIMA (ID_PECAS_MATPRIMA, PECAS_PECAS_MATPRIMA, MATPRIMA_PECAS_MATPRIMA,
  MATPRIMA_FML_PECAS_MATPRIMA, USAFORMULA_PECAS_MATPRIMA, QTD_PECAS_MATPRIMA)
  values (15, 12, 4, 3, true, 1);
)";
    CostDatabase cada, unica;
    for (CostDatabase* b : {&cada, &unica}) {
        b->executa(kPecas);
        b->executa(quebrada);
    }
    const std::string a =
        TCalculCusto::CalculaFmlTodasPecas(cada.conexao(), CommitMode::EachStatement);
    const std::string b =
        TCalculCusto::CalculaFmlTodasPecas(unica.conexao(), CommitMode::SharedTransaction);
    EXPECT_EQ(a, "Erro ao calcular fórmula na peça: 12");
    EXPECT_EQ(a, b);
    EXPECT_EQ(cada.linhas("PECAS_MATPRIMA", "ID_PECAS_MATPRIMA"),
              unica.linhas("PECAS_MATPRIMA", "ID_PECAS_MATPRIMA"));
    EXPECT_EQ(cada.linhas("PECAS", "ID_PECAS"), unica.linhas("PECAS", "ID_PECAS"));
}

// ---------------------------------------------------------------- piece lines of volumes

// Volumes 1 and 3 are calculated, volume 2 is not. Pieces: 5 counted in units without a length,
// 6 by area (2 × 3), 7 by volume without a thickness; each is worth 10.
constexpr const char* kVolumes = R"(
insert into PRODUTO (ID_PRODUTO, STATUS_PRODUTO) values (1, false);
insert into PRODUTO (ID_PRODUTO, STATUS_PRODUTO) values (2, true);
insert into PRODUTO (ID_PRODUTO, STATUS_PRODUTO) values (3, false);
insert into PECAS (ID_PECAS, ESPECIE_PECAS, VLRTOTALMATPRIMA_PECAS) values (5, 'UN', 10);
insert into PECAS (ID_PECAS, ESPECIE_PECAS, COMP_PECAS, LARG_PECAS, VLRTOTALMATPRIMA_PECAS)
  values (6, 'M2', 2, 3, 10);
insert into PECAS (ID_PECAS, ESPECIE_PECAS, COMP_PECAS, LARG_PECAS, VLRTOTALMATPRIMA_PECAS)
  values (7, 'M3', 2, 0.5, 10);
insert into PRODUTO_PECAS (ID_PRODUTO_PECAS, PRODUTO_PRODUTO_PECAS, PECAS_PRODUTO_PECAS,
  QTD_PRODUTO_PECAS, PERPERDA_PRODUTO_PECAS) values (51, 1, 5, 3, 0);
insert into PRODUTO_PECAS (ID_PRODUTO_PECAS, PRODUTO_PRODUTO_PECAS, PECAS_PRODUTO_PECAS,
  QTD_PRODUTO_PECAS, PERPERDA_PRODUTO_PECAS) values (52, 1, 6, 2, 10);
insert into PRODUTO_PECAS (ID_PRODUTO_PECAS, PRODUTO_PRODUTO_PECAS, PECAS_PRODUTO_PECAS,
  QTD_PRODUTO_PECAS, CONSUMO_PRODUTO_PECAS) values (53, 1, 7, 4, 7);
insert into PRODUTO_PECAS (ID_PRODUTO_PECAS, PRODUTO_PRODUTO_PECAS, PECAS_PRODUTO_PECAS,
  QTD_PRODUTO_PECAS, CONSUMO_PRODUTO_PECAS) values (54, 2, 5, 4, 7);
insert into PRODUTO_PECAS (ID_PRODUTO_PECAS, PRODUTO_PRODUTO_PECAS, PECAS_PRODUTO_PECAS,
  QTD_PRODUTO_PECAS) values (55, 3, 5, 1);
)";

class PecasDosVolumes : public ::testing::TestWithParam<CommitMode> {
  protected:
    // CONSUMO, PERDA, VLRCONSUMO, VLRMATPRIMATOTAL.
    V linha(int id) {
        const std::string onde =
            " from PRODUTO_PECAS where ID_PRODUTO_PECAS = " + std::to_string(id);
        V v;
        for (const char* c : {"CONSUMO_PRODUTO_PECAS", "PERDA_PRODUTO_PECAS",
                              "VLRCONSUMO_PRODUTO_PECAS", "VLRMATPRIMATOTAL_PRODUTO_PECAS"})
            v.push_back(banco_.numero(std::string("select ") + c + onde));
        return v;
    }
    CostDatabase banco_;
};

TEST_P(PecasDosVolumes, ValuesThePieceLinesWithThePieceValues) {
    banco_.executa(kVolumes);
    ASSERT_TRUE(TCalculCusto::CalculaVolumeCalcConsumoTodasPecas(banco_.conexao(), 3, GetParam()));
    EXPECT_EQ(linha(55), (V{1, 0, 1, 10}));
    EXPECT_EQ(linha(51), (V{0, 0, 0, 0}));

    ASSERT_TRUE(TCalculCusto::CalculaVolumeCalcConsumoTodasPecas(banco_.conexao(), -1, GetParam()));
    // Units: the missing length becomes 0 and changes nothing; 3 × 10.
    EXPECT_EQ(linha(51), (V{3, 0, 3, 30}));
    // Area: 2 × 3 × 2 pieces, 10 % loss, worth 10 each.
    EXPECT_EQ(linha(52), (V{12, 1.2L, 13.2L, 132}));
    // Volume without thickness: nothing, and the missing loss counts as 0.
    EXPECT_EQ(linha(53), (V{0, 0, 0, 0}));
    EXPECT_EQ(linha(54), (V{7, 0, 0, 0}));
}

TEST_P(PecasDosVolumes, AnEmptyQuantityFails) {
    banco_.executa(kVolumes);
    banco_.executa("update PRODUTO_PECAS set QTD_PRODUTO_PECAS = null where ID_PRODUTO_PECAS = 55");
    EXPECT_FALSE(TCalculCusto::CalculaVolumeCalcConsumoTodasPecas(banco_.conexao(), 3, GetParam()));
    EXPECT_EQ(linha(55), (V{0, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Commits, PecasDosVolumes, bothCommitModes(), commitModeName);

}  // namespace
}  // namespace tarvento::cost::test
