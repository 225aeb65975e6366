// Composition values, product cost rows and spare-part prices, on real customer databases.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/numeric.h"
#include "cost/calcula_custo.h"
#include "tests/cost/cost_fixture.h"

namespace tarvento::cost::test {
namespace {

// ---------------------------------------------------------------- compositions

// Plant 1: CIF 20000, CDF 4000, MOD 10000, MOI 2000 for the period.
// Volume 10 (100 a day): main components 20 + 10, pieces 55, sales charges 12, variant
// components 6 + 4 in catalogue variant 1 (and 500 in a variant that is not calculated).
// Volume 11: bought in ready-made for 80, nothing else, no daily production.
// Volume 12 is not calculated.
// Product 1 depends on its volumes, product 2 does not, product 3 is not calculated.
// Product variants: 11 (catalogue 1), 12 (catalogue 3, which volume 10 lacks), 31 (product 3).
// Every line starts with the values 7 so that a line left alone shows.
constexpr const char* kComposicoes = R"(
insert into UNDFABRIL (ID_UNDFABRIL, TOTALCIF_UNDFABRIL, TOTALCDF_UNDFABRIL, TOTALMOD_UNDFABRIL,
  TOTALMOI_UNDFABRIL) values (1, 20000, 4000, 10000, 2000);
insert into MATPRIMA (ID_MATPRIMA, TIPO_MATPRIMA) values (1, 0);
insert into MATPRIMA (ID_MATPRIMA, TIPO_MATPRIMA) values (2, 1);
insert into PRODUTO (ID_PRODUTO, STATUS_PRODUTO, ID_UNDFABRIL_PRODUTO, QTDPRODUZ_PRODUTO,
  VLRTOTALCOMPRA_PRODUTO) values (10, false, 1, 100, 0);
insert into PRODUTO (ID_PRODUTO, STATUS_PRODUTO, ID_UNDFABRIL_PRODUTO, QTDPRODUZ_PRODUTO,
  VLRTOTALCOMPRA_PRODUTO) values (11, false, 1, 0, 80);
insert into PRODUTO (ID_PRODUTO, STATUS_PRODUTO, ID_UNDFABRIL_PRODUTO, QTDPRODUZ_PRODUTO,
  VLRTOTALCOMPRA_PRODUTO) values (12, true, 1, 100, 0);
insert into COMPPRINCIPAL (ID_PRODUTO_COMPPRINCIPAL, ID_MATPRIMA_COMPPRINCIPAL,
  VLRTOTAL_COMPPRINCIPAL) values (10, 1, 20);
insert into COMPPRINCIPAL (ID_PRODUTO_COMPPRINCIPAL, ID_MATPRIMA_COMPPRINCIPAL,
  VLRTOTAL_COMPPRINCIPAL) values (10, 2, 10);
insert into PRODUTO_PECAS (PRODUTO_PRODUTO_PECAS, VLRMATPRIMATOTAL_PRODUTO_PECAS) values (10, 55);
insert into PRODUTO_INCIDENTESVEND (PRODUTO_INCIDENTESVEND, PER_INCIDENTESVEND) values (10, 12);
insert into DETALHAMENTOPROD values (101, 10, 1, false);
insert into DETALHAMENTOPROD values (102, 10, 2, true);
insert into COMP (ID_DETALHAMENTOPROD_COMP, ID_MATPRIMA, VLRTOTAL_COMP) values (101, 1, 6);
insert into COMP (ID_DETALHAMENTOPROD_COMP, ID_MATPRIMA, VLRTOTAL_COMP) values (101, 2, 4);
insert into COMP (ID_DETALHAMENTOPROD_COMP, ID_MATPRIMA, VLRTOTAL_COMP) values (102, 1, 500);
insert into PRODMEST (ID_PRODMEST, STATUS_PRODMEST, CAPPRODINDEPENDENTEVOL_PRODMEST)
  values (1, false, false);
insert into PRODMEST (ID_PRODMEST, STATUS_PRODMEST, CAPPRODINDEPENDENTEVOL_PRODMEST)
  values (2, false, true);
insert into PRODMEST (ID_PRODMEST, STATUS_PRODMEST, CAPPRODINDEPENDENTEVOL_PRODMEST)
  values (3, true, false);
insert into DETPRODMEST values (11, 1, 1);
insert into DETPRODMEST values (12, 1, 3);
insert into DETPRODMEST values (31, 3, 1);
insert into COMPSEMDIF_PRODMEST values (1, 2, 10, 1, 50, 100, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7);
insert into COMPSEMDIF_PRODMEST values (2, 1, 11, 1, 100, 50, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7);
insert into COMPSEMDIF_PRODMEST values (3, 1, 10, 2, 100, 50, 100, 10, 0, 7, 7, 7, 7, 7, 7, 7);
insert into COMPSEMDIF_PRODMEST values (4, 3, 10, 1, 100, 0, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7);
insert into COMPSEMDIF_PRODMEST values (5, 1, 12, 1, 100, 0, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7);
insert into COMPPRODMEST values (1, 11, 10, 1, 100, 100, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7);
insert into COMPPRODMEST values (2, 12, 10, 1, 100, 0, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7);
insert into COMPPRODMEST values (3, 31, 10, 1, 100, 0, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7);
insert into COMPPRODMEST values (4, 11, 11, 1, 100, 100, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7);
)";

// One line's written values: material, CIF, CDF, MOD, MOI, daily quantity, sales charges.
using Valores = std::vector<long double>;

class Composicoes : public ::testing::TestWithParam<CommitMode> {
  protected:
    void SetUp() override { banco_.executa(kComposicoes); }

    Valores linha(const std::string& tabela, const std::string& fim, const std::string& incidentes,
                  int id) {
        Valores v;
        for (const char* coluna :
             {"VLRMATPRIMA", "VLRCIF", "VLRCDF", "VLRMOD", "VLRMOI", "CAPPROD"})
            v.push_back(banco_.numero("select " + std::string(coluna) + fim + " from " + tabela +
                                      " where ID" + fim + " = " + std::to_string(id)));
        v.push_back(banco_.numero("select " + incidentes + " from " + tabela + " where ID" + fim +
                                  " = " + std::to_string(id)));
        return v;
    }
    Valores comum(int id) {
        return linha("COMPSEMDIF_PRODMEST", "_COMPSEMDIF_PRODMEST", "PRODINCID_COMPSEMDIF_PRODMEST",
                     id);
    }
    Valores variante(int id) {
        return linha("COMPPRODMEST", "_COMPPRODMEST", "PRODUTOINCIDENTES_COMPPRODMEST", id);
    }

    CostDatabase banco_;
};

const Valores kIntocada = {7, 7, 7, 7, 7, 7, 7};

TEST_P(Composicoes, CommonLinesTakeTheirShareOfTheVolume) {
    ASSERT_TRUE(TCalculCusto::CalculaCompSemDifProd(banco_.conexao(), 20, GetParam()));
    // Twice the volume's 30 + 55; fixed costs per day over 100 a day: CIF 2 × (0.5 × 1000 / 100),
    // CDF 2 × (1 × 200 / 100), MOD 2 × (0.1 × 500 / 100).
    EXPECT_EQ(comum(3), (Valores{170, 10, 4, 1, 0, 100, 12}));
    // Bought in ready-made: its value alone; no daily production, no fixed costs.
    EXPECT_EQ(comum(2), (Valores{80, 0, 0, 0, 0, 0, 0}));
    // A product of independent capacity takes no fixed costs from its volumes.
    EXPECT_EQ(comum(1), (Valores{42.5L, 0, 0, 0, 0, 100, 12}));
    // A product that is not calculated still has its common lines valued...
    EXPECT_EQ(comum(4), (Valores{85, 0, 0, 0, 0, 100, 12}));
    // ...but a volume that is not calculated is not.
    EXPECT_EQ(comum(5), kIntocada);
}

TEST_P(Composicoes, VariantLinesAddTheVolumesComponentsOfTheSameCatalogueVariant) {
    ASSERT_TRUE(TCalculCusto::CalculaCompProd(banco_.conexao(), 20, GetParam()));
    EXPECT_EQ(variante(1), (Valores{95, 10, 0, 0, 0, 100, 12}));
    // The volume has no components of catalogue variant 3.
    EXPECT_EQ(variante(2), (Valores{85, 0, 0, 0, 0, 100, 12}));
    EXPECT_EQ(variante(4), (Valores{80, 0, 0, 0, 0, 0, 0}));
    // The variant lines of a product that is not calculated are left alone.
    EXPECT_EQ(variante(3), kIntocada);
}

// Working days 0 divide by zero at the first line that shares fixed costs: false, with the
// lines before it valued and the others left as they were.
TEST_P(Composicoes, NoWorkingDaysFailAtTheFirstLineWithFixedCosts) {
    EXPECT_FALSE(TCalculCusto::CalculaCompSemDifProd(banco_.conexao(), 0, GetParam()));
    EXPECT_EQ(comum(1)[0], 42.5L);
    EXPECT_EQ(comum(2)[0], 80);
    EXPECT_EQ(comum(3), kIntocada);
    EXPECT_EQ(comum(4), kIntocada);

    EXPECT_FALSE(TCalculCusto::CalculaCompProd(banco_.conexao(), 0, GetParam()));
    EXPECT_EQ(variante(1), kIntocada);
}

INSTANTIATE_TEST_SUITE_P(Commits, Composicoes, bothCommitModes(), commitModeName);

// ---------------------------------------------------------------- products

// Plant 1: CIF 20000, its link a revenue share of 50000 and markup 25; plant 2: a link without
// revenue share, markup 30. All plants together have fixed costs and labour of 70000.
// Product 1: no variants, two common lines (material 50, CIF 2, CDF 1, MOD 3, MOI 1, sales
// charges 12), its cost row from before (42). Product 2: variants 21 and 22 (and 23 of a
// catalogue variant that is not calculated) with compositions of their own and one common line.
// Products 3 and 4: independent capacity, 100 and 0 a day. Product 5: on plant 2. Product 6: a
// variant without compositions. Product 7: not calculated.
constexpr const char* kProdutos = R"(
insert into UNDFABRIL (ID_UNDFABRIL, TOTALCIF_UNDFABRIL, TOTALCDF_UNDFABRIL, TOTALMOD_UNDFABRIL,
  TOTALMOI_UNDFABRIL) values (1, 20000, 0, 0, 0);
insert into UNDFABRIL (ID_UNDFABRIL, TOTALCIF_UNDFABRIL) values (2, 20000);
insert into EMPRESA (ID_EMPRESA, PARAMFATURAMENTO_EMPRESA) values (1, 100000);
insert into UNIDFABRIL_EMPRESA (ID_UNDFABRIL_UNIDFABRIL_EMPRESA, ID_EMPRESA_UNIDFABRIL_EMPRESA,
  VLRRATFATSOBCUSTOFIXO_UNDFABEMP, PERCUSTOFIXOMARKUP_UNDFABEMP) values (1, 1, 50000, 25);
insert into UNIDFABRIL_EMPRESA (ID_UNDFABRIL_UNIDFABRIL_EMPRESA, ID_EMPRESA_UNIDFABRIL_EMPRESA,
  VLRRATFATSOBCUSTOFIXO_UNDFABEMP, PERCUSTOFIXOMARKUP_UNDFABEMP) values (2, 1, 0, 30);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (1, 'CIF', 30000);
insert into CUSTFIXO (ID_UNDFABRIL_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (0, 'CDF', 20000);
insert into FUNCIONARIO (UNDFABRIL_FUNCIONARIO, TIPOCUSTO_FUNCIONARIO, TOTALCUSTO_FUNCIONARIO)
  values (2, 0, 20000);
insert into DETALHAMENTO values (1, 'Branco', false);
insert into DETALHAMENTO values (2, 'Preto', false);
insert into DETALHAMENTO values (3, 'Fora de linha', true);
insert into PRODMEST (ID_PRODMEST, DESC_PRODMEST, REF_PRODMEST, DESCREDUZ_PRODMEST,
  STATUS_PRODMEST, ID_LINHA_PRODMEST, ID_GRUPO_PRODMEST, ID_UNDFABRIL_PRODMEST,
  LUCROMIN_PRODMEST, PESO_PRODMEST, CAPPRODINDEPENDENTEVOL_PRODMEST, QTDPRODUZ_PRODMEST)
  values (1, 'Cadeira', 'CAD-1', 'Cadeira de balanço', false, 4, 2, 1, 15, 3.5, false, 0);
insert into PRODMEST (ID_PRODMEST, DESC_PRODMEST, STATUS_PRODMEST, ID_UNDFABRIL_PRODMEST,
  CAPPRODINDEPENDENTEVOL_PRODMEST, QTDPRODUZ_PRODMEST) values (2, 'Mesa', false, 1, false, 0);
insert into PRODMEST (ID_PRODMEST, STATUS_PRODMEST, ID_UNDFABRIL_PRODMEST,
  CAPPRODINDEPENDENTEVOL_PRODMEST, QTDPRODUZ_PRODMEST) values (3, false, 1, true, 100);
insert into PRODMEST (ID_PRODMEST, STATUS_PRODMEST, ID_UNDFABRIL_PRODMEST,
  CAPPRODINDEPENDENTEVOL_PRODMEST, QTDPRODUZ_PRODMEST) values (4, false, 1, true, 0);
insert into PRODMEST (ID_PRODMEST, STATUS_PRODMEST, ID_UNDFABRIL_PRODMEST,
  CAPPRODINDEPENDENTEVOL_PRODMEST, QTDPRODUZ_PRODMEST) values (5, false, 2, false, 0);
insert into PRODMEST (ID_PRODMEST, STATUS_PRODMEST, ID_UNDFABRIL_PRODMEST,
  CAPPRODINDEPENDENTEVOL_PRODMEST, QTDPRODUZ_PRODMEST) values (6, false, 1, false, 33);
insert into PRODMEST (ID_PRODMEST, STATUS_PRODMEST) values (7, true);
insert into DETPRODMEST values (21, 2, 1);
insert into DETPRODMEST values (22, 2, 2);
insert into DETPRODMEST values (23, 2, 3);
insert into DETPRODMEST values (61, 6, 1);
insert into COMPSEMDIF_PRODMEST (PRODMEST_COMPSEMDIF_PRODMEST, VLRMATPRIMA_COMPSEMDIF_PRODMEST,
  VLRCIF_COMPSEMDIF_PRODMEST, VLRCDF_COMPSEMDIF_PRODMEST, VLRMOD_COMPSEMDIF_PRODMEST,
  VLRMOI_COMPSEMDIF_PRODMEST, PRODINCID_COMPSEMDIF_PRODMEST) values (1, 20, 1, 0.5, 1, 0.5, 5);
insert into COMPSEMDIF_PRODMEST (PRODMEST_COMPSEMDIF_PRODMEST, VLRMATPRIMA_COMPSEMDIF_PRODMEST,
  VLRCIF_COMPSEMDIF_PRODMEST, VLRCDF_COMPSEMDIF_PRODMEST, VLRMOD_COMPSEMDIF_PRODMEST,
  VLRMOI_COMPSEMDIF_PRODMEST, PRODINCID_COMPSEMDIF_PRODMEST) values (1, 30, 1, 0.5, 2, 0.5, 7);
insert into COMPSEMDIF_PRODMEST (PRODMEST_COMPSEMDIF_PRODMEST, VLRMATPRIMA_COMPSEMDIF_PRODMEST,
  VLRCIF_COMPSEMDIF_PRODMEST, PRODINCID_COMPSEMDIF_PRODMEST) values (2, 10, 1, 1);
insert into COMPSEMDIF_PRODMEST (PRODMEST_COMPSEMDIF_PRODMEST, VLRMATPRIMA_COMPSEMDIF_PRODMEST,
  VLRCIF_COMPSEMDIF_PRODMEST) values (3, 40, 99);
insert into COMPSEMDIF_PRODMEST (PRODMEST_COMPSEMDIF_PRODMEST, VLRMATPRIMA_COMPSEMDIF_PRODMEST)
  values (4, 40);
insert into COMPSEMDIF_PRODMEST (PRODMEST_COMPSEMDIF_PRODMEST, VLRMATPRIMA_COMPSEMDIF_PRODMEST,
  VLRCIF_COMPSEMDIF_PRODMEST) values (5, 10, 1);
insert into COMPSEMDIF_PRODMEST (PRODMEST_COMPSEMDIF_PRODMEST, VLRMATPRIMA_COMPSEMDIF_PRODMEST)
  values (6, 4);
insert into COMPPRODMEST (DETPRODMEST_COMPPRODMEST, VLRMATPRIMA_COMPPRODMEST, VLRCIF_COMPPRODMEST,
  PRODUTOINCIDENTES_COMPPRODMEST) values (21, 5, 2, 2);
insert into COMPPRODMEST (DETPRODMEST_COMPPRODMEST, VLRMATPRIMA_COMPPRODMEST, VLRCIF_COMPPRODMEST,
  PRODUTOINCIDENTES_COMPPRODMEST) values (22, 7, 4, 3);
insert into CUSTO (ID_CUSTO, IDENTIFICADOR_CUSTO, TIPO_CUSTO, ITEM_CUSTO, ATIVO_CUSTO,
  VLRTOTAL_CUSTO) values (40, '2|98|0', 2, 98, false, 99);
insert into CUSTO (ID_CUSTO, IDENTIFICADOR_CUSTO, TIPO_CUSTO, ITEM_CUSTO, ATIVO_CUSTO,
  VLRTOTAL_CUSTO) values (41, '1|5|0', 1, 5, true, 12);
insert into CUSTO (ID_CUSTO, IDENTIFICADOR_CUSTO, TIPO_CUSTO, ITEM_CUSTO, ATIVO_CUSTO,
  VLRTOTAL_CUSTO, DETPRODMEST_CUSTO) values (42, '2|1|0', 2, 1, false, 1, 77);
)";

class CustoProduto : public ::testing::TestWithParam<CommitMode> {
  protected:
    void SetUp() override { banco_.executa(kProdutos); }
    long double custo(const std::string& coluna, const std::string& identidade) {
        return banco_.numero("select " + coluna + " from CUSTO where IDENTIFICADOR_CUSTO = '" +
                             identidade + "'");
    }
    db::Value texto(const std::string& coluna, const std::string& identidade) {
        return banco_.valor("select " + coluna + " from CUSTO where IDENTIFICADOR_CUSTO = '" +
                            identidade + "'");
    }
    long double quantidade(int produto) {
        return banco_.numero("select QTDPRODUZ_PRODMEST from PRODMEST where ID_PRODMEST = " +
                             std::to_string(produto));
    }
    CostDatabase banco_;
};

// Material, CIF, CDF, MOD, MOI, total, CIF percent, markup and sales charges of one row.
struct CasoProduto {
    const char* identidade;
    long double mp, cif, cdf, mod, moi, total, perCif, markup, incidentes;
};

TEST_P(CustoProduto, EveryCalculatedProductGetsItsRows) {
    ASSERT_TRUE(TCalculCusto::CalculaCustoProduto(banco_.conexao(), 20, GetParam()));

    const CasoProduto casos[] = {
        // CIF 20000 over the plant's revenue share 50000: 40 percent.
        {"2|1|0", 50, 2, 1, 3, 1, 57, 40, 25, 12},
        // Each variant: its own compositions plus the common ones.
        {"2|2|21", 15, 3, 0, 0, 0, 18, 40, 25, 3},
        {"2|2|22", 17, 5, 0, 0, 0, 22, 40, 25, 4},
        // Independent capacity: the plant's CIF over 20 days and 100 a day; none at 0 a day.
        {"2|3|0", 40, 10, 0, 0, 0, 50, 40, 25, 0},
        {"2|4|0", 40, 0, 0, 0, 0, 40, 40, 25, 0},
        // A link without revenue share: no percentages, the markup all the same.
        {"2|5|0", 10, 1, 0, 0, 0, 11, 0, 30, 0},
        {"2|6|61", 4, 0, 0, 0, 0, 4, 40, 25, 0},
    };
    for (const CasoProduto& c : casos) {
        SCOPED_TRACE(c.identidade);
        const std::string id = c.identidade;
        EXPECT_EQ(custo("VLRTMATPRIMA_CUSTO", id), c.mp);
        EXPECT_EQ(custo("VLRCIF_CUSTO", id), c.cif);
        EXPECT_EQ(custo("VLRCDF_CUSTO", id), c.cdf);
        EXPECT_EQ(custo("VLRMOD_CUSTO", id), c.mod);
        EXPECT_EQ(custo("VLRMOI_CUSTO", id), c.moi);
        EXPECT_EQ(custo("VLRTOTAL_CUSTO", id), c.total);
        EXPECT_EQ(custo("PERCIF_CUSTO", id), c.perCif);
        EXPECT_EQ(custo("PERCUSTOFIXOMARKUP_CUSTO", id), c.markup);
        EXPECT_EQ(custo("VLRCPVBASECALCULOCF_CUSTO", id), c.mp);
        EXPECT_EQ(custo("PERCUSTOFIXOITEM_CUSTO", id), c.markup);
        EXPECT_EQ(custo("ITEMINCIDENTES_CUSTO", id), c.incidentes);
        EXPECT_EQ(custo("TIPO_CUSTO", id), 2);
        EXPECT_EQ(custo("ATIVO_CUSTO", id), 1);
    }

    // The row from before is updated in place; a row without variant keeps its variant column.
    EXPECT_EQ(custo("ID_CUSTO", "2|1|0"), 42);
    EXPECT_EQ(custo("DETPRODMEST_CUSTO", "2|1|0"), 77);
    EXPECT_EQ(texto("DESCREDUZ_CUSTO", "2|1|0"), db::Value(std::string("Cadeira de")));
    EXPECT_EQ(texto("REF_CUSTO", "2|1|0"), db::Value(std::string("CAD-1")));
    EXPECT_EQ(texto("IDENTIFICADOR2_CUSTO", "2|1|0"), db::Value(std::string("2|1|0")));
    EXPECT_EQ(custo("ITEMPESO_CUSTO", "2|1|0"), 3.5L);
    EXPECT_EQ(custo("ITEMLUCROMIN_CUSTO", "2|1|0"), 15);
    EXPECT_EQ(custo("LINHA_CUSTO", "2|1|0"), 4);
    EXPECT_EQ(custo("GRUPO_CUSTO", "2|1|0"), 2);
    EXPECT_EQ(custo("UNDFABRIL_CUSTO", "2|1|0"), 1);
    EXPECT_EQ(texto("DESC_CUSTO", "2|2|21"), db::Value(std::string("Mesa Branco")));
    EXPECT_EQ(texto("IDENTIFICADOR2_CUSTO", "2|2|22"), db::Value(std::string("2|2|2")));
    EXPECT_EQ(custo("DETPRODMEST_CUSTO", "2|2|22"), 22);

    // Daily production: 70000 / (7 / 2 lines) / 20 days, and 70000 / (8 / 2 variants) / 20.
    EXPECT_EQ(quantidade(1), 1000);
    EXPECT_EQ(quantidade(2), 875);
    EXPECT_EQ(quantidade(5), 3500);
    // Entered by the user (independent), or a variant without compositions: left alone.
    EXPECT_EQ(quantidade(3), 100);
    EXPECT_EQ(quantidade(6), 33);

    // New rows follow the highest number; the product not calculated has none; the stale row
    // of a product that no longer exists costs nothing, the current rows keep their totals.
    EXPECT_EQ(banco_.numero("select min(ID_CUSTO) from CUSTO where ID_CUSTO > 42"), 43);
    EXPECT_EQ(banco_.numero("select count(*) from CUSTO where ITEM_CUSTO = 7"), 0);
    EXPECT_EQ(custo("VLRTOTAL_CUSTO", "2|98|0"), 0);
    EXPECT_EQ(custo("VLRTOTAL_CUSTO", "1|5|0"), 12);

    // A second run updates the same rows: no duplicates, and a material of 0 gives no markup
    // on the item.
    banco_.executa(
        "update COMPSEMDIF_PRODMEST set VLRMATPRIMA_COMPSEMDIF_PRODMEST = 0 "
        "where PRODMEST_COMPSEMDIF_PRODMEST = 5");
    ASSERT_TRUE(TCalculCusto::CalculaCustoProduto(banco_.conexao(), 20, GetParam()));
    EXPECT_EQ(banco_.numero("select count(*) from CUSTO"), 9);
    EXPECT_EQ(custo("PERCUSTOFIXOITEM_CUSTO", "2|5|0"), 0);
    EXPECT_EQ(custo("VLRTOTAL_CUSTO", "2|5|0"), 1);
}

// Working days 0 divide by zero for the first product that needs them: the error leaves the
// call, and what was posted before it stays.
TEST_P(CustoProduto, NoWorkingDaysEndTheCallWithTheDivisionError) {
    try {
        TCalculCusto::CalculaCustoProduto(banco_.conexao(), 0, GetParam());
        FAIL() << "expected the division error";
    } catch (const ArithmeticError& e) {
        EXPECT_STREQ(e.what(), "Floating point division by zero");
    }
    EXPECT_EQ(custo("VLRTOTAL_CUSTO", "2|1|0"), 57);
    EXPECT_EQ(quantidade(1), 0);
    EXPECT_EQ(banco_.numero("select count(*) from CUSTO where ITEM_CUSTO = 2"), 0);
    EXPECT_EQ(custo("VLRTOTAL_CUSTO", "2|98|0"), 99);
}

INSTANTIATE_TEST_SUITE_P(Commits, CustoProduto, bothCommitModes(), commitModeName);

// ---------------------------------------------------------------- spare parts

// Volume 1: a cost row with CIF 6, CDF 2, MOD 10, MOI 2 and total 100, after a product row with
// the same number. Volume 2: no fixed costs. Volume 3: only an inactive row. Volume 4: a row per
// variant, the first by key with CIF 10 of 100.
constexpr const char* kPecas = R"(
insert into CUSTO (ID_CUSTO, TIPO_CUSTO, ITEM_CUSTO, ATIVO_CUSTO, VLRCIF_CUSTO, VLRCDF_CUSTO,
  VLRMOD_CUSTO, VLRMOI_CUSTO, VLRTOTAL_CUSTO) values (1, 2, 1, true, 50, 0, 0, 0, 100);
insert into CUSTO (ID_CUSTO, TIPO_CUSTO, ITEM_CUSTO, ATIVO_CUSTO, VLRCIF_CUSTO, VLRCDF_CUSTO,
  VLRMOD_CUSTO, VLRMOI_CUSTO, VLRTOTAL_CUSTO) values (2, 1, 1, true, 6, 2, 10, 2, 100);
insert into CUSTO (ID_CUSTO, TIPO_CUSTO, ITEM_CUSTO, ATIVO_CUSTO, VLRCIF_CUSTO, VLRCDF_CUSTO,
  VLRMOD_CUSTO, VLRMOI_CUSTO, VLRTOTAL_CUSTO) values (3, 1, 2, true, 0, 0, 0, 0, 40);
insert into CUSTO (ID_CUSTO, TIPO_CUSTO, ITEM_CUSTO, ATIVO_CUSTO, VLRCIF_CUSTO, VLRCDF_CUSTO,
  VLRMOD_CUSTO, VLRMOI_CUSTO, VLRTOTAL_CUSTO) values (4, 1, 3, false, 50, 0, 0, 0, 100);
insert into CUSTO (ID_CUSTO, TIPO_CUSTO, ITEM_CUSTO, ATIVO_CUSTO, VLRCIF_CUSTO, VLRCDF_CUSTO,
  VLRMOD_CUSTO, VLRMOI_CUSTO, VLRTOTAL_CUSTO) values (6, 1, 4, true, 50, 0, 0, 0, 100);
insert into CUSTO (ID_CUSTO, TIPO_CUSTO, ITEM_CUSTO, ATIVO_CUSTO, VLRCIF_CUSTO, VLRCDF_CUSTO,
  VLRMOD_CUSTO, VLRMOI_CUSTO, VLRTOTAL_CUSTO) values (5, 1, 4, true, 10, 0, 0, 0, 100);
insert into PRODUTO_PECAS (ID_PRODUTO_PECAS, PRODUTO_PRODUTO_PECAS, QTD_PRODUTO_PECAS,
  VLRMATPRIMATOTAL_PRODUTO_PECAS) values (1, 1, 5, 50);
insert into PRODUTO_PECAS (ID_PRODUTO_PECAS, PRODUTO_PRODUTO_PECAS, QTD_PRODUTO_PECAS,
  VLRMATPRIMATOTAL_PRODUTO_PECAS) values (2, 1, 5, 0);
insert into PRODUTO_PECAS (ID_PRODUTO_PECAS, PRODUTO_PRODUTO_PECAS, QTD_PRODUTO_PECAS,
  VLRMATPRIMATOTAL_PRODUTO_PECAS) values (3, 2, 4, 30);
insert into PRODUTO_PECAS (ID_PRODUTO_PECAS, PRODUTO_PRODUTO_PECAS, QTD_PRODUTO_PECAS,
  VLRMATPRIMATOTAL_PRODUTO_PECAS) values (4, 3, 4, 30);
insert into PRODUTO_PECAS (ID_PRODUTO_PECAS, PRODUTO_PRODUTO_PECAS, QTD_PRODUTO_PECAS,
  VLRMATPRIMATOTAL_PRODUTO_PECAS) values (5, 4, 2, 20);
)";

class PecasAssistencia : public ::testing::TestWithParam<CommitMode> {
  protected:
    void SetUp() override { banco_.executa(kPecas); }
    long double linha(const char* coluna, int id) {
        return banco_.numero(std::string("select ") + coluna +
                             " from PRODUTO_PECAS where ID_PRODUTO_PECAS = " + std::to_string(id));
    }
    CostDatabase banco_;
};

// The fixed share, total, cost per piece and fixed share per piece of one line.
struct CasoPeca {
    int linha;
    long double perFix, fixo, total, porPeca, fixoPorPeca;
};

TEST_P(PecasAssistencia, LinesCarryTheirVolumesShareOfFixedCosts) {
    ASSERT_TRUE(TCalculCusto::CalculaCustoPecasAssistencia(banco_.conexao(), GetParam()));
    const CasoPeca casos[] = {
        // Fixed costs 20 of 100: 20 percent of the line's 50.
        {1, 20, 10, 60, 12, 2},
        // No raw material: nothing to load.
        {2, 20, 0, 0, 0, 0},
        // No fixed costs, or no current volume row (a product row of the same number does not
        // count): the raw material alone.
        {3, 0, 0, 30, 7.5L, 0},
        {4, 0, 0, 30, 7.5L, 0},
        // A volume with variants: its first row by key (CIF 10 of 100).
        {5, 10, 2, 22, 11, 1},
    };
    for (const CasoPeca& c : casos) {
        SCOPED_TRACE("linha " + std::to_string(c.linha));
        EXPECT_EQ(linha("PERCUSTFIXVOL_PRODUTO_PECAS", c.linha), c.perFix);
        EXPECT_EQ(linha("CUSTFIXOPECA_PRODUTO_PECAS", c.linha), c.fixo);
        EXPECT_EQ(linha("CUSTOTOTALPECA_PRODUTO_PECAS", c.linha), c.total);
        EXPECT_EQ(linha("CUSTOPORPECA_PRODUTO_PECAS", c.linha), c.porPeca);
        EXPECT_EQ(linha("CUSTOFIXOUNITARIO_PRODUTO_PECAS", c.linha), c.fixoPorPeca);
    }
    // Each kind's percent of the volume's total, its share of the line and per piece.
    EXPECT_EQ(linha("PERMODPECA_PRODUTO_PECAS", 1), 10);
    EXPECT_EQ(linha("TOTALMODPECA_PRODUTO_PECAS", 1), 5);
    EXPECT_EQ(linha("MODPECA_PRODUTO_PECAS", 1), 1);
    EXPECT_EQ(linha("PERCIFPECA_PRODUTO_PECAS", 1), 6);
    EXPECT_EQ(linha("TOTALCIFPECA_PRODUTO_PECAS", 1), 3);
    EXPECT_EQ(linha("CIFPECA_PRODUTO_PECAS", 1), 0.6L);
    EXPECT_EQ(linha("PERCDFPECA_PRODUTO_PECAS", 1), 2);
    EXPECT_EQ(linha("TOTALMOIPECA_PRODUTO_PECAS", 1), 1);
    EXPECT_EQ(linha("PERCIFPECA_PRODUTO_PECAS", 2), 6);
    EXPECT_EQ(linha("CIFPECA_PRODUTO_PECAS", 2), 0);
}

// A line of no pieces that costs something cannot be divided: false, the lines before it priced.
TEST_P(PecasAssistencia, ALineWithoutPiecesButWithACostFails) {
    banco_.executa("update PRODUTO_PECAS set QTD_PRODUTO_PECAS = 0 where ID_PRODUTO_PECAS = 3");
    EXPECT_FALSE(TCalculCusto::CalculaCustoPecasAssistencia(banco_.conexao(), GetParam()));
    EXPECT_EQ(linha("CUSTOTOTALPECA_PRODUTO_PECAS", 1), 60);
    EXPECT_EQ(banco_.numero("select count(*) from PRODUTO_PECAS where "
                            "CUSTOTOTALPECA_PRODUTO_PECAS is not null"),
              2);
}

INSTANTIATE_TEST_SUITE_P(Commits, PecasAssistencia, bothCommitModes(), commitModeName);

}  // namespace
}  // namespace tarvento::cost::test
