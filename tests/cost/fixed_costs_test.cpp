// Fixed costs and labour shared over plants and companies, the marking of joined result sets
// and the emptying of the cost table, on real customer databases.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cost/calcula_custo.h"
#include "db/error.h"
#include "db/query.h"
#include "tests/cost/cost_fixture.h"

namespace tarvento::cost::test {
namespace {

// Plants, fixed-cost items, staff, companies and links that together show every sharing rule:
//   plant 0  the general plant (CIF 1000 + 500, CDF 300, direct staff 2000, no indirect staff)
//            with a link of its own, which the sharing and the link percentages skip;
//   plant 1  own CIF 100 and CDF 750, takes 10 % of the general CIF: total 1000;
//   plant 5  own direct staff 1400, takes 5 % of the general MOD: total 1500;
//            (company 1: revenue 10000, fixed costs 1000 + 1500 = 2500)
//   plant 2  own CIF 10 and two links to company 2 (20 % and 40 % of the general CIF);
//            company 2 has no revenue of reference;
//   plant 3  no link at all, own CIF 70 and indirect staff 30, a total left from before;
//   plant 4  own CIF 100000 and 2.02 % of the general CIF, a sum a float cannot hold;
//   plant 6  own CIF 100.1, which a float column cannot hold exactly; company 3;
//   plants 8 and 9  own CIF 100 and 200 in company 7 (revenue 300): thirds;
//   company 4 has no plant.
constexpr const char* kUnidades = R"(
insert into UNDFABRIL (ID_UNDFABRIL, DESC_UNDFABRIL) values (0, 'Geral');
insert into UNDFABRIL (ID_UNDFABRIL, DESC_UNDFABRIL) values (1, 'Corte');
insert into UNDFABRIL (ID_UNDFABRIL, DESC_UNDFABRIL) values (2, 'Duas empresas');
insert into UNDFABRIL (ID_UNDFABRIL, DESC_UNDFABRIL, TOTALCUSTOSFIXOS_UNDFABRIL)
  values (3, 'Sem vinculo', 123.456);
insert into UNDFABRIL (ID_UNDFABRIL, DESC_UNDFABRIL) values (4, 'Grande');
insert into UNDFABRIL (ID_UNDFABRIL, DESC_UNDFABRIL) values (5, 'Montagem');
insert into UNDFABRIL (ID_UNDFABRIL, DESC_UNDFABRIL) values (6, 'Pintura');
insert into UNDFABRIL (ID_UNDFABRIL, DESC_UNDFABRIL) values (8, 'Terco');
insert into UNDFABRIL (ID_UNDFABRIL, DESC_UNDFABRIL) values (9, 'Dois tercos');
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (0, 'CIF', 1000);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (0, 'CIF', 500);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (0, 'CDF', 300);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (1, 'CIF', 100);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (1, 'CDF', 750);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (2, 'CIF', 10);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (3, 'CIF', 70);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (4, 'CIF', 100000);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (6, 'CIF', 100.1);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (8, 'CIF', 100);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (9, 'CIF', 200);
insert into FUNCIONARIO (UNDFABRIL_FUNCIONARIO, TIPOCUSTO_FUNCIONARIO, TOTALCUSTO_FUNCIONARIO)
  values (0, 0, 2000);
insert into FUNCIONARIO (UNDFABRIL_FUNCIONARIO, TIPOCUSTO_FUNCIONARIO, TOTALCUSTO_FUNCIONARIO)
  values (5, 0, 1400);
insert into FUNCIONARIO (UNDFABRIL_FUNCIONARIO, TIPOCUSTO_FUNCIONARIO, TOTALCUSTO_FUNCIONARIO)
  values (3, 1, 30);
insert into EMPRESA (ID_EMPRESA, PARAMFATURAMENTO_EMPRESA) values (1, 10000);
insert into EMPRESA (ID_EMPRESA, PARAMFATURAMENTO_EMPRESA) values (2, 0);
insert into EMPRESA (ID_EMPRESA, PARAMFATURAMENTO_EMPRESA) values (3, 1000);
insert into EMPRESA (ID_EMPRESA, PARAMFATURAMENTO_EMPRESA, CUSTOFIXOTOTAL_EMPRESA,
  PERCUSTFIXOSOBFAT_EMPRESA) values (4, 500, 9, 9);
insert into EMPRESA (ID_EMPRESA, PARAMFATURAMENTO_EMPRESA) values (7, 300);
insert into EMPRESA (ID_EMPRESA, PARAMFATURAMENTO_EMPRESA) values (8, 0);
insert into UNIDFABRIL_EMPRESA values (10, 0, 1, 50, 50, 50, 50, 7, 7, 7);
insert into UNIDFABRIL_EMPRESA values (11, 1, 1, 10, 0, 0, 0, null, null, null);
insert into UNIDFABRIL_EMPRESA values (15, 5, 1, 0, 0, 5, 0, null, null, null);
insert into UNIDFABRIL_EMPRESA values (21, 2, 2, 20, 0, 0, 0, 7, 7, 7);
insert into UNIDFABRIL_EMPRESA values (22, 2, 2, 40, 0, 0, 0, 7, 7, 7);
insert into UNIDFABRIL_EMPRESA values (14, 4, 8, 2.02, 0, 0, 0, null, null, null);
insert into UNIDFABRIL_EMPRESA values (16, 6, 3, 0, 0, 0, 0, null, null, null);
insert into UNIDFABRIL_EMPRESA values (18, 8, 7, 0, 0, 0, 0, null, null, null);
insert into UNIDFABRIL_EMPRESA values (19, 9, 7, 0, 0, 0, 0, null, null, null);
)";

struct Totais {
    long double cif, cdf, mod, moi, fixos;
};

class CifCdfModMoi : public ::testing::TestWithParam<CommitMode> {
  protected:
    Totais unidade(int id) {
        const std::string onde = " from UNDFABRIL where ID_UNDFABRIL = " + std::to_string(id);
        return {banco_.numero("select TOTALCIF_UNDFABRIL" + onde),
                banco_.numero("select TOTALCDF_UNDFABRIL" + onde),
                banco_.numero("select TOTALMOD_UNDFABRIL" + onde),
                banco_.numero("select TOTALMOI_UNDFABRIL" + onde),
                banco_.numero("select TOTALCUSTOSFIXOS_UNDFABRIL" + onde)};
    }
    long double empresa(const char* coluna, int id) {
        return banco_.numero(std::string("select ") + coluna +
                             " from EMPRESA where ID_EMPRESA = " + std::to_string(id));
    }
    std::vector<long double> vinculo(int id) {
        const std::string onde =
            " from UNIDFABRIL_EMPRESA where ID_UNIDFABRIL_EMPRESA = " + std::to_string(id);
        return {banco_.numero("select PERCUSTFIXOSOBEMPRESA_UNDFABEMP" + onde),
                banco_.numero("select VLRRATFATSOBCUSTOFIXO_UNDFABEMP" + onde),
                banco_.numero("select PERCUSTOFIXOMARKUP_UNDFABEMP" + onde)};
    }
    // Link ids in the order the operation reads them.
    std::vector<int> ordemDosVinculos(const std::string& sql) {
        db::Query q(banco_.conexao(), sql);
        q.open();
        std::vector<int> ids;
        for (; !q.eof(); q.next())
            ids.push_back(static_cast<int>(q.field("ID_UNIDFABRIL_EMPRESA").asInteger()));
        return ids;
    }

    CostDatabase banco_;
};

void esperaTotais(const Totais& real, const Totais& esperado, const char* unidade) {
    SCOPED_TRACE(unidade);
    EXPECT_EQ(real.cif, comoFloat(esperado.cif));
    EXPECT_EQ(real.cdf, comoFloat(esperado.cdf));
    EXPECT_EQ(real.mod, comoFloat(esperado.mod));
    EXPECT_EQ(real.moi, comoFloat(esperado.moi));
    EXPECT_EQ(real.fixos, esperado.fixos);
}

TEST_P(CifCdfModMoi, SharesTheGeneralPlantAndTotalsCompaniesAndLinks) {
    banco_.executa(kUnidades);
    ASSERT_TRUE(TCalculCusto::CalculaCifCdfModMoi(banco_.conexao(), GetParam()));

    // The general plant keeps its own totals: its link is not shared.
    esperaTotais(unidade(0), {1500, 300, 2000, 0, 3800}, "geral");
    // 10 % of 1500 plus its own 100.
    esperaTotais(unidade(1), {250, 750, 0, 0, 1000}, "corte");
    esperaTotais(unidade(5), {0, 0, 1500, 0, 1500}, "montagem");
    // Without a link: its own totals, and the total fixed costs it had before.
    esperaTotais(unidade(3), {70, 0, 0, 30, 123.456L}, "sem vinculo");
    // The float column keeps 100.0999984..., and the total is built from that stored value.
    esperaTotais(unidade(6), {100.1L, 0, 0, 0, 100.099998L}, "pintura");
    // The total takes the new CIF before it is rounded into its float column (100030.296875).
    const long double cifGrande = static_cast<long double>(2.02f) / 100 * 1500 + 100000;
    esperaTotais(unidade(4), {cifGrande, 0, 0, 0, 100030.3L}, "grande");

    // Two links: the share of the link read last wins, the shares are never added.
    const std::vector<int> ordem = ordemDosVinculos(
        "select * from undfabril,unidfabril_empresa where "
        "unidfabril_empresa.id_undfabril_unidfabril_empresa = "
        "undfabril.id_undfabril");
    int ultimo = 0;
    for (int id : ordem)
        if (id == 21 || id == 22)
            ultimo = id;
    const long double cifDuas = ultimo == 21 ? 310 : 610;
    esperaTotais(unidade(2), {cifDuas, 0, 0, 0, cifDuas}, "duas empresas");

    EXPECT_EQ(empresa("CUSTOFIXOTOTAL_EMPRESA", 1), 2500);
    EXPECT_EQ(empresa("PERCUSTFIXOSOBFAT_EMPRESA", 1), 0.25L);
    // Each link of plant 2 counts its total once more; no revenue means no fraction.
    EXPECT_EQ(empresa("CUSTOFIXOTOTAL_EMPRESA", 2), 2 * cifDuas);
    EXPECT_EQ(empresa("PERCUSTFIXOSOBFAT_EMPRESA", 2), 0);
    // 100.099998 as currency is 100.1.
    EXPECT_EQ(empresa("CUSTOFIXOTOTAL_EMPRESA", 3), 100.1L);
    EXPECT_EQ(empresa("PERCUSTFIXOSOBFAT_EMPRESA", 3), 0.1001L);
    // A company without plants is written back to zero.
    EXPECT_EQ(empresa("CUSTOFIXOTOTAL_EMPRESA", 4), 0);
    EXPECT_EQ(empresa("PERCUSTFIXOSOBFAT_EMPRESA", 4), 0);

    using V = std::vector<long double>;
    EXPECT_EQ(vinculo(11), (V{40, 4000, 10}));
    EXPECT_EQ(vinculo(15), (V{60, 6000, 15}));
    EXPECT_EQ(vinculo(16), (V{100, 1000, 10.01L}));
    // Thirds: each expression is rounded once to a ten-thousandth, and the revenue share
    // multiplies the percentage as stored (33.3333).
    EXPECT_EQ(vinculo(18), (V{33.3333L, 99.9999L, 33.3333L}));
    EXPECT_EQ(vinculo(19), (V{66.6667L, 200.0001L, 66.6667L}));
    // Skipped: the general plant's link and the links of a company without revenue.
    EXPECT_EQ(vinculo(10), (V{7, 7, 7}));
    EXPECT_EQ(vinculo(21), (V{7, 7, 7}));
    EXPECT_EQ(vinculo(22), (V{7, 7, 7}));

    // A second run recomputes everything from the inputs and changes nothing.
    const auto antes = banco_.linhas("UNDFABRIL", "ID_UNDFABRIL");
    ASSERT_TRUE(TCalculCusto::CalculaCifCdfModMoi(banco_.conexao(), GetParam()));
    EXPECT_EQ(banco_.linhas("UNDFABRIL", "ID_UNDFABRIL"), antes);
}

// Company 2 has revenue but its only real plant has no costs: the division of the link
// percentages fails there. The plant and company totals and the links read before it stay
// written; the others keep their values.
TEST_P(CifCdfModMoi, AZeroCompanyTotalFailsAtItsLinkAndKeepsWhatWasWritten) {
    banco_.executa(R"(
insert into UNDFABRIL (ID_UNDFABRIL) values (0);
insert into UNDFABRIL (ID_UNDFABRIL) values (1);
insert into UNDFABRIL (ID_UNDFABRIL) values (2);
insert into UNDFABRIL (ID_UNDFABRIL) values (3);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (1, 'CIF', 100);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (3, 'CDF', 50);
insert into EMPRESA (ID_EMPRESA, PARAMFATURAMENTO_EMPRESA) values (1, 1000);
insert into EMPRESA (ID_EMPRESA, PARAMFATURAMENTO_EMPRESA) values (2, 1000);
insert into UNIDFABRIL_EMPRESA values (1, 1, 1, 0, 0, 0, 0, 7, 7, 7);
insert into UNIDFABRIL_EMPRESA values (2, 2, 2, 0, 0, 0, 0, 7, 7, 7);
insert into UNIDFABRIL_EMPRESA values (3, 3, 1, 0, 0, 0, 0, 7, 7, 7);
)");
    EXPECT_FALSE(TCalculCusto::CalculaCifCdfModMoi(banco_.conexao(), GetParam()));

    EXPECT_EQ(unidade(1).fixos, 100);
    EXPECT_EQ(unidade(3).fixos, 50);
    EXPECT_EQ(empresa("CUSTOFIXOTOTAL_EMPRESA", 1), 150);
    EXPECT_EQ(empresa("PERCUSTFIXOSOBFAT_EMPRESA", 1), 0.15L);
    EXPECT_EQ(empresa("CUSTOFIXOTOTAL_EMPRESA", 2), 0);

    const std::vector<int> ordem = ordemDosVinculos(
        "select * from unidfabril_empresa inner join empresa on "
        "(unidfabril_empresa.id_empresa_unidfabril_empresa = empresa.id_empresa) inner join "
        "undfabril on (unidfabril_empresa.id_undfabril_unidfabril_empresa = "
        "undfabril.id_undfabril)");
    bool antesDaFalha = true;
    for (int id : ordem) {
        SCOPED_TRACE("vinculo " + std::to_string(id));
        if (id == 2)
            antesDaFalha = false;
        const std::vector<long double> v = vinculo(id);
        if (antesDaFalha)
            EXPECT_NE(v[0], 7);
        else
            EXPECT_EQ(v, (std::vector<long double>{7, 7, 7}));
    }
}

// Shares of 0.5 % and 99.5 % of a revenue of 10000.27: the first is 50.00135, an exact half,
// which goes to the even neighbour, and the two shares add up to the revenue exactly. The
// thirds of a revenue of 1 show the rounding of shares that are not halves.
TEST_P(CifCdfModMoi, RevenueSharesRoundExactHalvesToEvenAndAddUpToTheRevenue) {
    banco_.executa(R"(
insert into UNDFABRIL (ID_UNDFABRIL) values (0);
insert into UNDFABRIL (ID_UNDFABRIL) values (1);
insert into UNDFABRIL (ID_UNDFABRIL) values (2);
insert into UNDFABRIL (ID_UNDFABRIL) values (3);
insert into UNDFABRIL (ID_UNDFABRIL) values (4);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (1, 'CIF', 5);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (2, 'CIF', 995);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (3, 'CIF', 1);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (4, 'CIF', 2);
insert into EMPRESA (ID_EMPRESA, PARAMFATURAMENTO_EMPRESA) values (1, 10000.27);
insert into EMPRESA (ID_EMPRESA, PARAMFATURAMENTO_EMPRESA) values (2, 1);
insert into UNIDFABRIL_EMPRESA values (1, 1, 1, 0, 0, 0, 0, 7, 7, 7);
insert into UNIDFABRIL_EMPRESA values (2, 2, 1, 0, 0, 0, 0, 7, 7, 7);
insert into UNIDFABRIL_EMPRESA values (3, 3, 2, 0, 0, 0, 0, 7, 7, 7);
insert into UNIDFABRIL_EMPRESA values (4, 4, 2, 0, 0, 0, 0, 7, 7, 7);
)");
    ASSERT_TRUE(TCalculCusto::CalculaCifCdfModMoi(banco_.conexao(), GetParam()));
    const struct {
        int vinculo;
        long double percentual, parte;
    } casos[] = {
        {1, 0.5L, 50.0014L},
        {2, 99.5L, 9950.2686L},
        {3, 33.3333L, 0.3333L},  // 1 * 33.3333 % = 0.333333
        {4, 66.6667L, 0.6667L},  // 1 * 66.6667 % = 0.666667
    };
    for (const auto& c : casos) {
        SCOPED_TRACE("vinculo " + std::to_string(c.vinculo));
        const std::vector<long double> v = vinculo(c.vinculo);
        EXPECT_EQ(v[0], c.percentual);
        EXPECT_EQ(v[1], c.parte);
    }
    EXPECT_EQ(banco_.numero("select sum(VLRRATFATSOBCUSTOFIXO_UNDFABEMP) from UNIDFABRIL_EMPRESA "
                            "where ID_EMPRESA_UNIDFABRIL_EMPRESA = 1"),
              10000.27L);
}

TEST_P(CifCdfModMoi, WithoutPlantsOnlyTheCompaniesAreWritten) {
    banco_.executa(
        "insert into EMPRESA (ID_EMPRESA, PARAMFATURAMENTO_EMPRESA, CUSTOFIXOTOTAL_EMPRESA) "
        "values (1, 1000, 5)");
    EXPECT_TRUE(TCalculCusto::CalculaCifCdfModMoi(banco_.conexao(), GetParam()));
    EXPECT_EQ(empresa("CUSTOFIXOTOTAL_EMPRESA", 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Commits, CifCdfModMoi, bothCommitModes(), commitModeName);

// The division failure leaves the same rows whether each post commits on its own or the whole
// operation runs in one transaction.
TEST(CifCdfModMoiCommits, BothModesLeaveTheSameRowsAfterAFailure) {
    const char* dados = R"(
insert into UNDFABRIL (ID_UNDFABRIL) values (0);
insert into UNDFABRIL (ID_UNDFABRIL) values (1);
insert into UNDFABRIL (ID_UNDFABRIL) values (2);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (0, 'CIF', 999);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (1, 'CIF', 100);
insert into EMPRESA (ID_EMPRESA, PARAMFATURAMENTO_EMPRESA) values (1, 1000);
insert into EMPRESA (ID_EMPRESA, PARAMFATURAMENTO_EMPRESA) values (2, 1000);
insert into UNIDFABRIL_EMPRESA values (1, 1, 1, 12.5, 0, 0, 0, 7, 7, 7);
insert into UNIDFABRIL_EMPRESA values (2, 2, 2, 0, 0, 0, 0, 7, 7, 7);
)";
    CostDatabase cada, unica;
    cada.executa(dados);
    unica.executa(dados);
    EXPECT_FALSE(TCalculCusto::CalculaCifCdfModMoi(cada.conexao(), CommitMode::EachStatement));
    EXPECT_FALSE(TCalculCusto::CalculaCifCdfModMoi(unica.conexao(), CommitMode::SharedTransaction));
    for (const char* t : {"UNDFABRIL", "EMPRESA", "UNIDFABRIL_EMPRESA"}) {
        SCOPED_TRACE(t);
        const std::string chave = std::string("ID_") + t;
        EXPECT_EQ(cada.linhas(t, chave), unica.linhas(t, chave));
    }
}

// ---------------------------------------------------------------- SetaFkNoID

class SetaFkNoID : public ::testing::Test {
  protected:
    void SetUp() override {
        banco_.executa(R"(
insert into MATPRIMA (ID_MATPRIMA, DESC_MATPRIMA, VLRCUSTO_MATPRIMA) values (1, 'Cola', 3);
insert into MATPRIMA_MATPRIMA (ID_MATMAT, MASTERMATPRIMA_MATMAT, MATPRIMA_MATMAT, CONSUMO_MATMAT)
  values (40, 9, 1, 0);
)");
    }
    CostDatabase banco_;
};

// A short table name reaches its table through its key column, and only the marked table's
// columns are written, in the row its key finds.
TEST_F(SetaFkNoID, WritesOnlyTheMarkedColumnsIntoTheFirstTablesRow) {
    db::Query q(banco_.conexao(),
                "select * from MATPRIMA_MATPRIMA inner join MATPRIMA on "
                "(MATPRIMA_MATPRIMA.MATPRIMA_MATMAT = MATPRIMA.ID_MATPRIMA)");
    q.open();
    TCalculCusto::SetaFkNoID(q, "MATMAT");
    q.edit();
    q.field("CONSUMO_MATMAT").set(2.5L);
    q.field("DESC_MATPRIMA").set(std::string("Nao gravar"));
    q.post();
    EXPECT_EQ(banco_.numero("select CONSUMO_MATMAT from MATPRIMA_MATPRIMA where ID_MATMAT = 40"),
              2.5L);
    EXPECT_EQ(db::Value(std::string("Cola")),
              banco_.valor("select DESC_MATPRIMA from MATPRIMA where ID_MATPRIMA = 1"));
}

// Marking the second table of a join writes that table's row, found by its own key, and none of
// the first table's columns.
TEST_F(SetaFkNoID, AMarkedSecondTableIsWrittenInItsOwnRow) {
    db::Query q(banco_.conexao(),
                "select * from MATPRIMA_MATPRIMA inner join MATPRIMA on "
                "(MATPRIMA_MATPRIMA.MATPRIMA_MATMAT = MATPRIMA.ID_MATPRIMA)");
    q.open();
    TCalculCusto::SetaFkNoID(q, "MATPRIMA");
    q.edit();
    q.field("DESC_MATPRIMA").set(std::string("Cola branca"));
    q.field("CONSUMO_MATMAT").set(2.5L);
    q.post();
    EXPECT_EQ(db::Value(std::string("Cola branca")),
              banco_.valor("select DESC_MATPRIMA from MATPRIMA where ID_MATPRIMA = 1"));
    EXPECT_EQ(banco_.numero("select CONSUMO_MATMAT from MATPRIMA_MATPRIMA where ID_MATMAT = 40"),
              0);
}

// The key is compared with its letter case: a lower-case name marks no key and no column, so
// the post writes nothing.
TEST_F(SetaFkNoID, NamesAreCaseSignificant) {
    db::Query q(banco_.conexao(), "select * from MATPRIMA_MATPRIMA");
    q.open();
    TCalculCusto::SetaFkNoID(q, "matmat");
    q.edit();
    q.field("CONSUMO_MATMAT").set(2.5L);
    q.post();
    EXPECT_EQ(banco_.numero("select CONSUMO_MATMAT from MATPRIMA_MATPRIMA"), 0);
}

// An explicit key column finds the row; a closed query is left as it was.
TEST_F(SetaFkNoID, AnExplicitKeyFindsTheRowAndAClosedQueryIsUntouched) {
    db::Query q(banco_.conexao(), "select * from MATPRIMA_MATPRIMA");
    TCalculCusto::SetaFkNoID(q, "MATMAT", "MASTERMATPRIMA_MATMAT");
    q.open();
    // Unmarked: the first table is written, found by its primary key.
    q.edit();
    q.field("VLRTOTAL_MATMAT").set(1.25L);
    q.post();
    EXPECT_EQ(banco_.numero("select VLRTOTAL_MATMAT from MATPRIMA_MATPRIMA"), 1.25L);

    TCalculCusto::SetaFkNoID(q, "MATMAT", "MASTERMATPRIMA_MATMAT");
    q.edit();
    q.field("VLRTOTAL_MATMAT").set(4.5L);
    q.post();
    EXPECT_EQ(banco_.numero("select VLRTOTAL_MATMAT from MATPRIMA_MATPRIMA "
                            "where MASTERMATPRIMA_MATMAT = 9"),
              4.5L);
}

// ---------------------------------------------------------------- LimpTabCusto

TEST(LimpTabCusto, EmptiesTheTableAndNumbersNewRowsFromOne) {
    CostDatabase banco;
    banco.executa(R"(
insert into CUSTO (ID_CUSTO, DESC_CUSTO) values (5, 'a');
insert into CUSTO (ID_CUSTO, DESC_CUSTO) values (6, 'b');
)");
    EXPECT_TRUE(TCalculCusto::LimpTabCusto(banco.conexao()));
    EXPECT_EQ(banco.numero("select count(*) from CUSTO"), 0);
    banco.executa("insert into CUSTO (DESC_CUSTO) values ('novo')");
    EXPECT_EQ(banco.numero("select ID_CUSTO from CUSTO"), 1);
}

// A key that cannot be restarted answers false after the rows are gone; a delete that fails
// is not caught.
TEST(LimpTabCusto, ARestartFailureIsFalseAndADeleteFailureThrows) {
    auto vazio = tarvento::test::TestDatabase::empty();
    auto c = vazio.connect();
    EXPECT_THROW(TCalculCusto::LimpTabCusto(*c), db::DbError);

    c->execute("create table CUSTO (ID_CUSTO integer, DESC_CUSTO varchar(10))");
    c->execute("insert into CUSTO values (3, 'x')");
    EXPECT_FALSE(TCalculCusto::LimpTabCusto(*c));
    db::Query q(*c, "select count(*) from CUSTO");
    q.open();
    EXPECT_EQ(q.field(0).asInteger(), 0);
}

}  // namespace
}  // namespace tarvento::cost::test
