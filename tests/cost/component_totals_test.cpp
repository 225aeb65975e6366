// Values of main component lines and variant component lines, and the costs of composed raw
// materials, on real customer databases.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cost/calcula_custo.h"
#include "tests/cost/cost_fixture.h"

namespace tarvento::cost::test {
namespace {

// One component line and what valuing it must give. The same line is put into a main
// component (volume 1) and into a variant component (variant 10 of volume 1).
struct Conversor {
    const char* especie;
    double fator;
};
struct CasoLinha {
    const char* nome;
    const char* unidade;  // UNID_MATPRIMA of the raw material
    bool usaConversor;
    std::optional<Conversor> conversor;  // no converter row when empty
    double comp, larg, esp, qtd, perPerda, custo, absorve;
    long double consumo, perda, vlrConsumo, vlrTotal, base;
};

const std::vector<CasoLinha> kCasos = {
    // Every value is rounded into its float column before the next step reads it.
    {"M3", "M3", false, {}, 2, 0.5, 0.1, 4, 10, 100, 50, 0.4L, 0.04L, 0.44L, 44, 22},
    {"M2", "M2", false, {}, 2, 0.5, 0.1, 4, 10, 100, 50, 4, 0.4L, 4.4L, 440, 220},
    // Units are compared with their letter case: these count units.
    {"m3", "m3", false, {}, 2, 0.5, 0.1, 4, 10, 100, 50, 4, 0.4L, 4.4L, 440, 220},
    {"m2", "m2", false, {}, 2, 0.5, 0.1, 4, 10, 100, 50, 4, 0.4L, 4.4L, 440, 220},
    {"fator2", "UN", true, Conversor{"UN", 2}, 0, 0, 0, 3, 10, 100, 50, 6, 0.6L, 6.6L, 660, 330},
    // The converter's unit replaces the raw material's.
    {"unidadeDoConversor", "UN", true, Conversor{"M2", 2}, 2, 2, 0, 3, 10, 100, 50, 24, 2.4L, 26.4L,
     2640, 1320},
    {"conversorDesligado", "UN", false, Conversor{"M2", 2}, 2, 2, 0, 3, 10, 100, 50, 3, 0.3L, 3.3L,
     330, 165},
    // The base is taken from the value as its float column keeps it: 123.40000152...
    {"baseDoValorGravado",
     "UN",
     false,
     {},
     0,
     0,
     0,
     1,
     0,
     123.4,
     100,
     1,
     0,
     1,
     123.4L,
     123.400002L},
    // Flag set without a converter row: no unit (quantity counts), then a factor of 0.
    {"semConversor", "M2", true, {}, 2, 2, 0, 3, 10, 100, 50, 0, 0, 0, 0, 0},
};

// Keys of the rows made for case i: base + i.
constexpr int kMatPrima = 100, kConversor = 200, kPrincipal = 300, kVariante = 400;

std::string n(double v) {
    return std::to_string(v);
}

// Volume 1 and its variant 10 are calculated; volume 2 (status true) and variant 11 (status
// true) are not; volume 3 is calculated and has one line of its own.
void semeiaComponentes(CostDatabase& banco) {
    banco.executa(R"(
insert into PRODUTO (ID_PRODUTO, STATUS_PRODUTO) values (1, false);
insert into PRODUTO (ID_PRODUTO, STATUS_PRODUTO) values (2, true);
insert into PRODUTO (ID_PRODUTO, STATUS_PRODUTO) values (3, false);
insert into DETALHAMENTOPROD values (10, 1, 1, false);
insert into DETALHAMENTOPROD values (11, 1, 2, true);
insert into DETALHAMENTOPROD values (12, 2, 1, false);
insert into DETALHAMENTOPROD values (13, 3, 1, false);
insert into MATPRIMA (ID_MATPRIMA, UNID_MATPRIMA, VLRCUSTO_MATPRIMA, PERABSORVECUSTOSFIXOS_MATPRIMA)
  values (99, 'UN', 1, 100);
insert into COMPPRINCIPAL (ID_COMPPRINCIPAL, ID_PRODUTO_COMPPRINCIPAL, ID_MATPRIMA_COMPPRINCIPAL,
  QTD_COMPPRINCIPAL, CONSUMO_COMPPRINCIPAL) values (900, 2, 99, 5, 7);
insert into COMPPRINCIPAL (ID_COMPPRINCIPAL, ID_PRODUTO_COMPPRINCIPAL, ID_MATPRIMA_COMPPRINCIPAL,
  QTD_COMPPRINCIPAL, CONSUMO_COMPPRINCIPAL) values (903, 3, 99, 5, 7);
insert into COMP (ID_COMP, ID_DETALHAMENTOPROD_COMP, ID_MATPRIMA, QTD_COMP, CONSUMO_COMP)
  values (911, 11, 99, 5, 7);
insert into COMP (ID_COMP, ID_DETALHAMENTOPROD_COMP, ID_MATPRIMA, QTD_COMP, CONSUMO_COMP)
  values (912, 12, 99, 5, 7);
insert into COMP (ID_COMP, ID_DETALHAMENTOPROD_COMP, ID_MATPRIMA, QTD_COMP, CONSUMO_COMP)
  values (913, 13, 99, 5, 7);
)");
    for (std::size_t i = 0; i < kCasos.size(); ++i) {
        const CasoLinha& c = kCasos[i];
        const auto id = [i](int base) { return std::to_string(base + static_cast<int>(i)); };
        const std::string conversor = c.conversor ? id(kConversor) : "999";
        std::string sql =
            "insert into MATPRIMA (ID_MATPRIMA, UNID_MATPRIMA, VLRCUSTO_MATPRIMA, "
            "PERABSORVECUSTOSFIXOS_MATPRIMA) values (" +
            id(kMatPrima) + ", '" + c.unidade + "', " + n(c.custo) + ", " + n(c.absorve) + ");\n";
        if (c.conversor)
            sql += "insert into MATPRIMACONVER values (" + conversor + ", " + id(kMatPrima) +
                   ", '" + c.conversor->especie + "', " + n(c.conversor->fator) + ");\n";
        const std::string medidas = std::string(c.usaConversor ? "true" : "false") + ", " +
                                    n(c.comp) + ", " + n(c.larg) + ", " + n(c.esp) + ", " +
                                    n(c.qtd) + ", " + n(c.perPerda);
        sql +=
            "insert into COMPPRINCIPAL (ID_COMPPRINCIPAL, ID_PRODUTO_COMPPRINCIPAL, "
            "ID_MATPRIMA_COMPPRINCIPAL, MATPRIMACONVER_COMPPRINCIPAL, CONVERSOR_COMPPRINCIPAL, "
            "COMP_COMPPRINCIPAL, LARG_COMPPRINCIPAL, ESP_COMPPRINCIPAL, QTD_COMPPRINCIPAL, "
            "PERPERDA_COMPPRINCIPAL) values (" +
            id(kPrincipal) + ", 1, " + id(kMatPrima) + ", " + conversor + ", " + medidas + ");\n";
        sql +=
            "insert into COMP (ID_COMP, ID_DETALHAMENTOPROD_COMP, ID_MATPRIMA, "
            "MATPRIMACONVER_COMP, CONVERSOR_COMP, COMP_COMP, LARG_COMP, ESP_COMP, QTD_COMP, "
            "PERPERDA_COMP) values (" +
            id(kVariante) + ", 10, " + id(kMatPrima) + ", " + conversor + ", " + medidas + ");\n";
        banco.executa(sql);
    }
}

class Componentes : public ::testing::TestWithParam<CommitMode> {
  protected:
    void SetUp() override { semeiaComponentes(banco_); }

    long double coluna(const std::string& tabela, const std::string& coluna, int id) {
        return banco_.numero("select " + coluna + "_" + tabela + " from " + tabela + " where ID_" +
                             tabela + " = " + std::to_string(id));
    }

    void esperaLinha(const std::string& tabela, int id, const CasoLinha& c, bool comBase) {
        SCOPED_TRACE(tabela + " " + c.nome);
        EXPECT_EQ(coluna(tabela, "CONSUMO", id), comoFloat(c.consumo));
        EXPECT_EQ(coluna(tabela, "PERDA", id), comoFloat(c.perda));
        EXPECT_EQ(coluna(tabela, "VLRCONSUMO", id), comoFloat(c.vlrConsumo));
        EXPECT_EQ(coluna(tabela, "VLRTOTAL", id), comoFloat(c.vlrTotal));
        if (comBase) {
            EXPECT_EQ(banco_.numero("select BASECALCRATCUSFIX_COMPPRINCIPAL from COMPPRINCIPAL "
                                    "where ID_COMPPRINCIPAL = " +
                                    std::to_string(id)),
                      c.base);
        }
    }

    CostDatabase banco_;
};

TEST_P(Componentes, MainComponentLinesOfEveryCalculatedVolume) {
    ASSERT_TRUE(TCalculCusto::CalculaVlrTotalCompPrincipal(banco_.conexao(), -1, GetParam()));
    for (std::size_t i = 0; i < kCasos.size(); ++i)
        esperaLinha("COMPPRINCIPAL", kPrincipal + static_cast<int>(i), kCasos[i], true);
    EXPECT_EQ(coluna("COMPPRINCIPAL", "CONSUMO", 903), 5);
    // A volume whose status is true is never calculated.
    EXPECT_EQ(coluna("COMPPRINCIPAL", "CONSUMO", 900), 7);
}

TEST_P(Componentes, VariantComponentLinesOfEveryCalculatedVariant) {
    ASSERT_TRUE(TCalculCusto::CalculaVlrTotCompDet(banco_.conexao(), 0, GetParam()));
    for (std::size_t i = 0; i < kCasos.size(); ++i)
        esperaLinha("COMP", kVariante + static_cast<int>(i), kCasos[i], false);
    EXPECT_EQ(coluna("COMP", "CONSUMO", 913), 5);
    // An inactive variant, and a variant of an inactive volume.
    EXPECT_EQ(coluna("COMP", "CONSUMO", 911), 7);
    EXPECT_EQ(coluna("COMP", "CONSUMO", 912), 7);
}

// One volume limits the run to its lines; an inactive volume values nothing and is no failure.
TEST_P(Componentes, OneVolume) {
    ASSERT_TRUE(TCalculCusto::CalculaVlrTotalCompPrincipal(banco_.conexao(), 3, GetParam()));
    ASSERT_TRUE(TCalculCusto::CalculaVlrTotCompDet(banco_.conexao(), 3, GetParam()));
    EXPECT_EQ(coluna("COMPPRINCIPAL", "CONSUMO", 903), 5);
    EXPECT_EQ(coluna("COMP", "CONSUMO", 913), 5);
    EXPECT_EQ(coluna("COMPPRINCIPAL", "CONSUMO", kPrincipal), 0);
    EXPECT_EQ(coluna("COMP", "CONSUMO", kVariante), 0);

    const auto principal = banco_.linhas("COMPPRINCIPAL", "ID_COMPPRINCIPAL");
    const auto variantes = banco_.linhas("COMP", "ID_COMP");
    EXPECT_TRUE(TCalculCusto::CalculaVlrTotalCompPrincipal(banco_.conexao(), 2, GetParam()));
    EXPECT_TRUE(TCalculCusto::CalculaVlrTotCompDet(banco_.conexao(), 2, GetParam()));
    EXPECT_EQ(banco_.linhas("COMPPRINCIPAL", "ID_COMPPRINCIPAL"), principal);
    EXPECT_EQ(banco_.linhas("COMP", "ID_COMP"), variantes);
}

// A value beyond the float range stops the run: that line keeps every old value.
TEST_P(Componentes, AValueBeyondTheFloatRangeFailsAndLeavesItsLineUntouched) {
    banco_.executa(R"(
insert into MATPRIMA (ID_MATPRIMA, UNID_MATPRIMA, VLRCUSTO_MATPRIMA) values (98, 'UN', 1000000);
insert into COMPPRINCIPAL (ID_COMPPRINCIPAL, ID_PRODUTO_COMPPRINCIPAL, ID_MATPRIMA_COMPPRINCIPAL,
  QTD_COMPPRINCIPAL, PERPERDA_COMPPRINCIPAL, CONSUMO_COMPPRINCIPAL) values (950, 3, 98, 3e38, 0, 7);
)");
    EXPECT_FALSE(TCalculCusto::CalculaVlrTotalCompPrincipal(banco_.conexao(), 3, GetParam()));
    EXPECT_EQ(coluna("COMPPRINCIPAL", "CONSUMO", 950), 7);
    EXPECT_EQ(coluna("COMPPRINCIPAL", "VLRTOTAL", 950), 0);
}

INSTANTIATE_TEST_SUITE_P(Commits, Componentes, bothCommitModes(), commitModeName);

// ---------------------------------------------------------------- composed raw materials

// Raw materials 1 and 2 are ingredients; 10, 20 and 30 are composed:
//   10  one line of 3 units of raw material 1 (cost 2.34567, which enters as 2.3457) with 10 %
//       loss, and one line of raw material 2 measured by a converter (factor 2) in "M2";
//   20  one line of 2 units of composed raw material 10, whose cost is 10 before the run;
//   30  no lines.
constexpr const char* kCompostas = R"(
insert into MATPRIMA (ID_MATPRIMA, UNID_MATPRIMA, VLRCUSTO_MATPRIMA, FICHATECNICA_MATPRIMA)
  values (1, 'M2', 2.34567, false);
insert into MATPRIMA (ID_MATPRIMA, UNID_MATPRIMA, VLRCUSTO_MATPRIMA, FICHATECNICA_MATPRIMA)
  values (2, 'UN', 0.5, false);
insert into MATPRIMA (ID_MATPRIMA, UNID_MATPRIMA, VLRCUSTO_MATPRIMA, FICHATECNICA_MATPRIMA)
  values (10, 'UN', 10, true);
insert into MATPRIMA (ID_MATPRIMA, UNID_MATPRIMA, VLRCUSTO_MATPRIMA, FICHATECNICA_MATPRIMA)
  values (20, 'UN', 0, true);
insert into MATPRIMA (ID_MATPRIMA, UNID_MATPRIMA, VLRCUSTO_MATPRIMA, FICHATECNICA_MATPRIMA)
  values (30, 'UN', 5, true);
insert into MATPRIMACONVER values (7, 2, 'CX', 2);
insert into MATPRIMA_MATPRIMA (ID_MATMAT, MASTERMATPRIMA_MATMAT, MATPRIMA_MATMAT,
  MATPRIMACONVER_MATMAT, CONVERSOR_MATMAT, ESPECIE_MATMAT, COMP_MATMAT, LARG_MATMAT, ESP_MATMAT,
  QTD_MATMAT, PERPERDA_MATMAT) values (101, 10, 1, null, false, 'UN', 0, 0, 0, 3, 10);
insert into MATPRIMA_MATPRIMA (ID_MATMAT, MASTERMATPRIMA_MATMAT, MATPRIMA_MATMAT,
  MATPRIMACONVER_MATMAT, CONVERSOR_MATMAT, ESPECIE_MATMAT, COMP_MATMAT, LARG_MATMAT, ESP_MATMAT,
  QTD_MATMAT, PERPERDA_MATMAT) values (102, 10, 2, 7, true, 'M2', 2, 0.5, 0, 3, 0);
insert into MATPRIMA_MATPRIMA (ID_MATMAT, MASTERMATPRIMA_MATMAT, MATPRIMA_MATMAT,
  MATPRIMACONVER_MATMAT, CONVERSOR_MATMAT, ESPECIE_MATMAT, COMP_MATMAT, LARG_MATMAT, ESP_MATMAT,
  QTD_MATMAT, PERPERDA_MATMAT) values (201, 20, 10, null, false, 'UN', 0, 0, 0, 2, 0);
)";

class Compostas : public ::testing::TestWithParam<CommitMode> {
  protected:
    long double custo(int id) {
        return banco_.numero("select VLRCUSTO_MATPRIMA from MATPRIMA where ID_MATPRIMA = " +
                             std::to_string(id));
    }
    std::vector<long double> linha(int id) {
        const std::string onde = " from MATPRIMA_MATPRIMA where ID_MATMAT = " + std::to_string(id);
        return {banco_.numero("select CONSUMO_MATMAT" + onde),
                banco_.numero("select VLRPERDA_MATMAT" + onde),
                banco_.numero("select VLRCONSUMO_MATMAT" + onde),
                banco_.numero("select VLRTOTAL_MATMAT" + onde)};
    }
    CostDatabase banco_;
};

TEST_P(Compostas, LinesAndCostsReachOneLevelPerRun) {
    banco_.executa(kCompostas);
    ASSERT_TRUE(TCalculCusto::CalculaVinculosMatPrimaMatprima(banco_.conexao(), GetParam()));
    using V = std::vector<long double>;
    // The line's own unit counts (the ingredient's M2 does not); 3.3 × 2.3457.
    EXPECT_EQ(linha(101), (V{3, 0.3L, 3.3L, 7.74081L}));
    // M2: 2 × 0.5 × 3 = 3 before conversion, 6 after; 6 × 0.5.
    EXPECT_EQ(linha(102), (V{3, 0, 6, 3}));
    // Composed 10 enters composed 20 with its cost from before the run.
    EXPECT_EQ(linha(201), (V{2, 0, 2, 20}));
    EXPECT_EQ(custo(10), 10.7408L);
    EXPECT_EQ(custo(20), 20);
    EXPECT_EQ(custo(30), 0);

    // The next run reaches one level further.
    ASSERT_TRUE(TCalculCusto::CalculaVinculosMatPrimaMatprima(banco_.conexao(), GetParam()));
    EXPECT_EQ(linha(201), (V{2, 0, 2, 21.4816L}));
    EXPECT_EQ(custo(20), 21.4816L);
    EXPECT_EQ(custo(10), 10.7408L);
}

// A dimension that is not a number fails the run before any cost changes; the lines valued
// before it keep their new values.
TEST_P(Compostas, AnEmptyDimensionFailsBeforeAnyCostIsWritten) {
    banco_.executa(kCompostas);
    banco_.executa("update MATPRIMA_MATPRIMA set LARG_MATMAT = null where ID_MATMAT = 201");
    EXPECT_FALSE(TCalculCusto::CalculaVinculosMatPrimaMatprima(banco_.conexao(), GetParam()));
    EXPECT_EQ(custo(10), 10);
    EXPECT_EQ(custo(20), 0);
    EXPECT_EQ(custo(30), 5);
    EXPECT_EQ(linha(201), (std::vector<long double>{0, 0, 0, 0}));
    EXPECT_EQ(linha(101)[3], 7.74081L);
}

INSTANTIATE_TEST_SUITE_P(Commits, Compostas, bothCommitModes(), commitModeName);

}  // namespace
}  // namespace tarvento::cost::test
