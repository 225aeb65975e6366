// Volume cost rows, the shares of volumes inside volumes and the single-volume recalculation,
// on real customer databases.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cost/calcula_custo.h"
#include "db/query.h"
#include "tests/cost/cost_fixture.h"

namespace tarvento::cost::test {
namespace {

// A decimal(18,6) column's value after storing `v`.
long double seis(long double v) {
    return static_cast<long double>(std::llroundl(v * 1000000)) / 1000000;
}

// Plants: 1 with CIF 20000 over 20 working days, linked to company 1 (revenue 100000) with a
// revenue share and markup 20, and by a second, later link that must not count; 2 without link;
// 3 linked with a revenue share of 0. Every volume but 50 and 55 has main components of material
// 30 and of service 10 (base 4) and two pieces whose lines carry material 50, services 5,
// total 55 and base 6. Volume 20 has two calculated variants (one with components of material 8
// and service 2) and two that are not calculated. A cost row of a product (7) exists from
// before, and so does a variant row of volume 55 with ratios that cannot be recomputed.
std::string dadosDosVolumes() {
    std::string sql = R"(
insert into UNDFABRIL (ID_UNDFABRIL, TOTALCIF_UNDFABRIL, TOTALCDF_UNDFABRIL, TOTALMOD_UNDFABRIL,
  TOTALMOI_UNDFABRIL) values (1, 20000, 0, 0, 0);
insert into UNDFABRIL (ID_UNDFABRIL, TOTALCIF_UNDFABRIL) values (2, 20000);
insert into UNDFABRIL (ID_UNDFABRIL, TOTALCIF_UNDFABRIL) values (3, 20000);
insert into EMPRESA (ID_EMPRESA, PARAMFATURAMENTO_EMPRESA) values (1, 100000);
insert into UNIDFABRIL_EMPRESA (ID_UNIDFABRIL_EMPRESA, ID_UNDFABRIL_UNIDFABRIL_EMPRESA,
  ID_EMPRESA_UNIDFABRIL_EMPRESA, VLRRATFATSOBCUSTOFIXO_UNDFABEMP, PERCUSTOFIXOMARKUP_UNDFABEMP)
  values (9, 1, 1, 1, 99);
insert into UNIDFABRIL_EMPRESA (ID_UNIDFABRIL_EMPRESA, ID_UNDFABRIL_UNIDFABRIL_EMPRESA,
  ID_EMPRESA_UNIDFABRIL_EMPRESA, VLRRATFATSOBCUSTOFIXO_UNDFABEMP, PERCUSTOFIXOMARKUP_UNDFABEMP)
  values (1, 1, 1, 50000, 20);
insert into UNIDFABRIL_EMPRESA (ID_UNIDFABRIL_EMPRESA, ID_UNDFABRIL_UNIDFABRIL_EMPRESA,
  ID_EMPRESA_UNIDFABRIL_EMPRESA, VLRRATFATSOBCUSTOFIXO_UNDFABEMP, PERCUSTOFIXOMARKUP_UNDFABEMP)
  values (3, 3, 1, 0, 30);
insert into GRUPO values (1, 'Volumes', 'VOLUME');
insert into GRUPO values (2, 'Produtos', 'PRODUTO');
insert into LINHA values (4, 'Quarto');
insert into MATPRIMA (ID_MATPRIMA, TIPO_MATPRIMA) values (1, 0);
insert into MATPRIMA (ID_MATPRIMA, TIPO_MATPRIMA) values (2, 1);
insert into PECAS (ID_PECAS, TOTALMATPRIMA_PECAS, TOTALSERVICOSTER_PECAS,
  TOTALBASECALCRATCUSFIX_PECAS, VLRTOTALMATPRIMA_PECAS) values (1, 25, 2.5, 3, 27.5);
insert into DETALHAMENTO values (1, 'Branco', false);
insert into DETALHAMENTO values (2, 'Preto', false);
insert into DETALHAMENTO values (3, 'Fora de linha', true);
insert into DETALHAMENTOPROD values (201, 20, 1, false);
insert into DETALHAMENTOPROD values (202, 20, 2, false);
insert into DETALHAMENTOPROD values (203, 20, 3, false);
insert into DETALHAMENTOPROD values (204, 20, 1, true);
insert into DETALHAMENTOPROD values (551, 55, 1, false);
insert into COMP (ID_COMP, ID_DETALHAMENTOPROD_COMP, ID_MATPRIMA, VLRTOTAL_COMP) values (1, 201, 1, 8);
insert into COMP (ID_COMP, ID_DETALHAMENTOPROD_COMP, ID_MATPRIMA, VLRTOTAL_COMP) values (2, 201, 2, 2);
insert into COMP (ID_COMP, ID_DETALHAMENTOPROD_COMP, ID_MATPRIMA, VLRTOTAL_COMP) values (3, 204, 1, 500);
insert into PRODUTO_INCIDENTESVEND (PRODUTO_INCIDENTESVEND, PER_INCIDENTESVEND) values (10, 3.5);
insert into PRODUTO_INCIDENTESVEND (PRODUTO_INCIDENTESVEND, PER_INCIDENTESVEND) values (10, 2.25);
insert into CUSTO (ID_CUSTO, IDENTIFICADOR_CUSTO, TIPO_CUSTO, ITEM_CUSTO, VLRTOTAL_CUSTO, ATIVO_CUSTO)
  values (7, '2|99|0', 2, 99, 50, true);
insert into CUSTO (ID_CUSTO, IDENTIFICADOR_CUSTO, PERMATPRIMACPV_CUSTO, PERMATPRIMASERVTERC_CUSTO)
  values (3, '1|55|551', 0.5, 0.25);
)";
    struct Volume {
        int id, grupo, unidade;
        double qtdProduz;
        bool status, comInsumos;
    };
    const Volume volumes[] = {
        {10, 1, 1, 100, false, true}, {20, 1, 1, 100, false, true},  {30, 1, 1, 0, false, true},
        {40, 1, 2, 100, false, true}, {50, 1, 1, 100, false, false}, {55, 1, 1, 100, false, false},
        {60, 2, 1, 100, false, true}, {70, 1, 1, 100, true, true},   {80, 1, 3, 100, false, true}};
    for (const Volume& v : volumes) {
        const std::string id = std::to_string(v.id);
        sql +=
            "insert into PRODUTO (ID_PRODUTO, DESC_PRODUTO, REF_PRODUTO, DESCREDUZ_PRODUTO, "
            "STATUS_PRODUTO, ID_GRUPO, ID_UNDFABRIL_PRODUTO, ID_LINHA_PRODUTO, "
            "QTDPRODUZ_PRODUTO, VLRTOTALCOMPRA_PRODUTO, LUCROMIN_PRODUTO, "
            "PESOEMBALADO_PRODUTO, PRODEMDESENVOLVIMENTO_PRODUTO) values (" +
            id + ", 'Armario " + id + "', 'REFERENCIA-MUITO-LONGA-" + id + "', 'Armário grande', " +
            (v.status ? "true" : "false") + ", " + std::to_string(v.grupo) + ", " +
            std::to_string(v.unidade) + ", 4, " + std::to_string(v.qtdProduz) +
            ", 0, 12.5, 7.25, true);\n";
        if (!v.comInsumos)
            continue;
        sql +=
            "insert into COMPPRINCIPAL (ID_PRODUTO_COMPPRINCIPAL, ID_MATPRIMA_COMPPRINCIPAL, "
            "VLRTOTAL_COMPPRINCIPAL, BASECALCRATCUSFIX_COMPPRINCIPAL) values (" +
            id + ", 1, 30, 99);\n";
        sql +=
            "insert into COMPPRINCIPAL (ID_PRODUTO_COMPPRINCIPAL, ID_MATPRIMA_COMPPRINCIPAL, "
            "VLRTOTAL_COMPPRINCIPAL, BASECALCRATCUSFIX_COMPPRINCIPAL) values (" +
            id + ", 2, 10, 4);\n";
        sql +=
            "insert into PRODUTO_PECAS (PRODUTO_PRODUTO_PECAS, PECAS_PRODUTO_PECAS, "
            "QTD_PRODUTO_PECAS, VLRMATPRIMATOTAL_PRODUTO_PECAS) values (" +
            id + ", 1, 2, 55);\n";
    }
    return sql;
}

class CustoVolume : public ::testing::TestWithParam<CommitMode> {
  protected:
    void SetUp() override { banco_.executa(dadosDosVolumes()); }

    long double custo(const std::string& coluna, const std::string& identidade) {
        return banco_.numero("select " + coluna + " from CUSTO where IDENTIFICADOR_CUSTO = '" +
                             identidade + "'");
    }
    db::Value valor(const std::string& coluna, const std::string& identidade) {
        return banco_.valor("select " + coluna + " from CUSTO where IDENTIFICADOR_CUSTO = '" +
                            identidade + "'");
    }
    long double conta(const std::string& onde) {
        return banco_.numero("select count(*) from CUSTO where " + onde);
    }

    CostDatabase banco_;
};

// The figures of one volume row that every case checks.
struct CasoVolume {
    const char* identidade;
    long double servicos, materia, vlrtMatPrima, cpv, servTerc, vlrCif, base, total, perCif, markup;
};

TEST_P(CustoVolume, EveryCalculatedVolumeGetsItsRow) {
    ASSERT_TRUE(TCalculCusto::CalculaCustoVolume(banco_.conexao(), 20, -1, GetParam()));

    const CasoVolume casos[] = {
        // Plant CIF 20000 over 20 days and 100 a day: 10 per unit; CIF is 20 % of the company's
        // revenue; the base is the material (80) plus the service and piece bases (4 + 6).
        {"1|10|0", 15, 80, 95, 85.0L / 55, 15.0L / 55, 10, 90, 105, 20, 20},
        // No daily production: no fixed costs, the rest as above.
        {"1|30|0", 15, 80, 95, 85.0L / 55, 15.0L / 55, 0, 90, 95, 20, 20},
        // No plant link, or a link without revenue share: no percentages and no markup.
        {"1|40|0", 15, 80, 95, 85.0L / 55, 15.0L / 55, 10, 90, 105, 0, 0},
        {"1|80|0", 15, 80, 95, 85.0L / 55, 15.0L / 55, 10, 90, 105, 0, 0},
        // Nothing to cost: both ratios divide by zero and become 0.
        {"1|50|0", 0, 0, 0, 0, 0, 10, 0, 10, 20, 20},
        // Variant rows add their own components to materials and services; their base is the
        // material alone.
        {"1|20|201", 17, 88, 105, 88.0L / 65, 17.0L / 65, 10, 88, 115, 20, 20},
        {"1|20|202", 15, 80, 95, 80.0L / 55, 15.0L / 55, 10, 80, 105, 20, 20},
    };
    for (const CasoVolume& c : casos) {
        SCOPED_TRACE(c.identidade);
        const std::string id = c.identidade;
        EXPECT_EQ(custo("TOTSERVICOSTERCEIRIZADOS_CUSTO", id), c.servicos);
        EXPECT_EQ(custo("TOTMATPRIMA_CUSTO", id), c.materia);
        EXPECT_EQ(custo("VLRTMATPRIMA_CUSTO", id), comoFloat(c.vlrtMatPrima));
        EXPECT_EQ(custo("PERMATPRIMACPV_CUSTO", id), seis(c.cpv));
        EXPECT_EQ(custo("PERMATPRIMASERVTERC_CUSTO", id), seis(c.servTerc));
        EXPECT_EQ(custo("VLRCIF_CUSTO", id), comoFloat(c.vlrCif));
        EXPECT_EQ(custo("VLRCDF_CUSTO", id), 0);
        EXPECT_EQ(custo("VLRCPVBASECALCULOCF_CUSTO", id), c.base);
        EXPECT_EQ(custo("VLRTOTAL_CUSTO", id), comoFloat(c.total));
        EXPECT_EQ(custo("PERCIF_CUSTO", id), c.perCif);
        EXPECT_EQ(custo("PERCUSTOFIXOMARKUP_CUSTO", id), c.markup);
        const long double item = c.vlrtMatPrima == 0 ? 0 : c.markup * (c.base / c.vlrtMatPrima);
        EXPECT_EQ(custo("PERCUSTOFIXOITEM_CUSTO", id), seis(item));
        EXPECT_EQ(custo("TIPO_CUSTO", id), 1);
        EXPECT_EQ(custo("ATIVO_CUSTO", id), 1);
    }

    // The descriptive columns of the volume; a reference and a short description longer than
    // their columns are cut to them.
    EXPECT_EQ(valor("DESC_CUSTO", "1|10|0"), db::Value(std::string("Armario 10")));
    EXPECT_EQ(valor("REF_CUSTO", "1|10|0"), db::Value(std::string("REFERENCIA-MUITO-LON")));
    EXPECT_EQ(valor("DESCREDUZ_CUSTO", "1|10|0"), db::Value(std::string("Armário gr")));
    EXPECT_EQ(valor("IDENTIFICADOR2_CUSTO", "1|10|0"), db::Value(std::string("1|10|0")));
    EXPECT_EQ(custo("ITEM_CUSTO", "1|10|0"), 10);
    EXPECT_EQ(custo("LINHA_CUSTO", "1|10|0"), 4);
    EXPECT_EQ(custo("GRUPO_CUSTO", "1|10|0"), 1);
    EXPECT_EQ(custo("UNDFABRIL_CUSTO", "1|10|0"), 1);
    EXPECT_EQ(custo("ITEMINCIDENTES_CUSTO", "1|10|0"), 5.75L);
    EXPECT_EQ(custo("ITEMLUCROMIN_CUSTO", "1|10|0"), 12.5L);
    EXPECT_EQ(custo("ITEMPESO_CUSTO", "1|10|0"), 7.25L);
    EXPECT_EQ(custo("PRODEMDESENVOLVIMENTO_CUSTO", "1|10|0"), 1);
    EXPECT_TRUE(db::isNull(valor("DETALHAMENTOPROD_CUSTO", "1|10|0")));
    EXPECT_EQ(valor("DESC_CUSTO", "1|20|201"), db::Value(std::string("Armario 20 Branco")));
    EXPECT_EQ(valor("IDENTIFICADOR2_CUSTO", "1|20|202"), db::Value(std::string("1|20|2")));
    EXPECT_EQ(custo("DETALHAMENTOPROD_CUSTO", "1|20|202"), 2);

    // A variant whose ratios cannot be computed keeps those it had.
    EXPECT_EQ(custo("PERMATPRIMACPV_CUSTO", "1|55|551"), 0.5L);
    EXPECT_EQ(custo("PERMATPRIMASERVTERC_CUSTO", "1|55|551"), 0.25L);
    EXPECT_EQ(custo("ATIVO_CUSTO", "1|55|551"), 1);

    // Only calculated volumes of the VOLUME group, only calculated variants of them; new rows
    // are numbered after the highest number there was.
    EXPECT_EQ(conta("ITEM_CUSTO in (60, 70)"), 0);
    EXPECT_EQ(conta("ITEM_CUSTO = 20"), 2);
    EXPECT_EQ(
        banco_.numero("select min(ID_CUSTO) from CUSTO where ID_CUSTO <> 3 and TIPO_CUSTO = 1"), 8);
    // The product row from before is marked as not written by this calculation.
    EXPECT_EQ(custo("ATIVO_CUSTO", "2|99|0"), 0);
    EXPECT_EQ(custo("VLRTOTAL_CUSTO", "2|99|0"), 50);

    // A second run finds every row by its identity and rewrites it in place.
    const auto antes = banco_.linhas("CUSTO", "ID_CUSTO");
    ASSERT_TRUE(TCalculCusto::CalculaCustoVolume(banco_.conexao(), 20, -1, GetParam()));
    EXPECT_EQ(banco_.linhas("CUSTO", "ID_CUSTO"), antes);
}

TEST_P(CustoVolume, NoWorkingDaysMeansNoFixedCosts) {
    ASSERT_TRUE(TCalculCusto::CalculaCustoVolume(banco_.conexao(), 0, -1, GetParam()));
    EXPECT_EQ(
        conta("VLRCIF_CUSTO <> 0 or VLRCDF_CUSTO <> 0 or VLRMOD_CUSTO <> 0 or VLRMOI_CUSTO <> 0"),
        0);
    EXPECT_EQ(custo("VLRTOTAL_CUSTO", "1|10|0"), 95);
    EXPECT_EQ(custo("PERCIF_CUSTO", "1|10|0"), 20);
}

// One volume: only its rows, and no other row loses its mark.
TEST_P(CustoVolume, OneVolumeTouchesOnlyItsRows) {
    ASSERT_TRUE(TCalculCusto::CalculaCustoVolume(banco_.conexao(), 20, 10, GetParam()));
    EXPECT_EQ(conta("TIPO_CUSTO = 1"), 1);
    EXPECT_EQ(custo("VLRTOTAL_CUSTO", "1|10|0"), 105);
    EXPECT_EQ(custo("ATIVO_CUSTO", "2|99|0"), 1);

    // A volume outside the VOLUME group is nothing to calculate.
    const auto antes = banco_.linhas("CUSTO", "ID_CUSTO");
    ASSERT_TRUE(TCalculCusto::CalculaCustoVolume(banco_.conexao(), 20, 60, GetParam()));
    EXPECT_EQ(banco_.linhas("CUSTO", "ID_CUSTO"), antes);
}

INSTANTIATE_TEST_SUITE_P(Commits, CustoVolume, bothCommitModes(), commitModeName);

// ---------------------------------------------------------------- volumes inside volumes

// Volume 5 (cost row 1) goes twice into volume 6 (row 2), whose row goes into volume 8 (row 4).
// Volume 7 has a row per variant (5 and 6), both holding volume 5 once, and a product 7 whose
// row must not take any share.
constexpr const char* kVolumesDentro = R"(
insert into CUSTO (ID_CUSTO, IDENTIFICADOR_CUSTO, TIPO_CUSTO, ITEM_CUSTO, ATIVO_CUSTO,
  VLRTMATPRIMA_CUSTO, TOTMATPRIMA_CUSTO, VLRCDF_CUSTO, VLRCIF_CUSTO, VLRMOD_CUSTO, VLRMOI_CUSTO,
  VLRTOTAL_CUSTO) values (1, '1|5|0', 1, 5, true, 40, 40, 4, 6, 8, 2, 60);
insert into CUSTO (ID_CUSTO, IDENTIFICADOR_CUSTO, TIPO_CUSTO, ITEM_CUSTO, ATIVO_CUSTO,
  VLRTMATPRIMA_CUSTO, TOTMATPRIMA_CUSTO, VLRCDF_CUSTO, VLRCIF_CUSTO, VLRMOD_CUSTO, VLRMOI_CUSTO,
  VLRTOTAL_CUSTO) values (2, '1|6|0', 1, 6, true, 100, 100, 1, 1, 1, 1, 104);
insert into CUSTO (ID_CUSTO, IDENTIFICADOR_CUSTO, TIPO_CUSTO, ITEM_CUSTO, ATIVO_CUSTO,
  VLRTMATPRIMA_CUSTO, TOTMATPRIMA_CUSTO, VLRTOTAL_CUSTO) values (3, '2|7|0', 2, 7, true, 1, 1, 1);
insert into CUSTO (ID_CUSTO, IDENTIFICADOR_CUSTO, TIPO_CUSTO, ITEM_CUSTO, ATIVO_CUSTO,
  VLRTMATPRIMA_CUSTO, TOTMATPRIMA_CUSTO, VLRTOTAL_CUSTO) values (4, '1|8|0', 1, 8, true, 0, 0, 0);
insert into CUSTO (ID_CUSTO, IDENTIFICADOR_CUSTO, TIPO_CUSTO, ITEM_CUSTO, ATIVO_CUSTO,
  VLRTMATPRIMA_CUSTO, TOTMATPRIMA_CUSTO, VLRTOTAL_CUSTO) values (5, '1|7|71', 1, 7, true, 10, 10, 10);
insert into CUSTO (ID_CUSTO, IDENTIFICADOR_CUSTO, TIPO_CUSTO, ITEM_CUSTO, ATIVO_CUSTO,
  VLRTMATPRIMA_CUSTO, TOTMATPRIMA_CUSTO, VLRTOTAL_CUSTO) values (6, '1|7|72', 1, 7, true, 20, 20, 20);
insert into PRODUTO (ID_PRODUTO, VINCPROD_PRODUTO) values (5, false);
insert into PRODUTO (ID_PRODUTO, VINCPROD_PRODUTO) values (6, true);
insert into PRODUTO (ID_PRODUTO, VINCPROD_PRODUTO) values (7, true);
insert into PRODUTO (ID_PRODUTO, VINCPROD_PRODUTO) values (8, true);
insert into PRODUTO_PRODUTO (ID_PRODPROD, PRODUTO_PRODPROD, CUSTO_PRODPROD, QTDVOL_PRODPROD,
  PERMATPRIMA_PRODPROD, PERCDF_PRODPROD, PERCIF_PRODPROD, PERMOD_PRODPROD, PERMOI_PRODPROD)
  values (1, 6, 1, 2, 50, 100, 50, 25, 0);
insert into PRODUTO_PRODUTO (ID_PRODPROD, PRODUTO_PRODPROD, CUSTO_PRODPROD, QTDVOL_PRODPROD,
  PERMATPRIMA_PRODPROD, PERCDF_PRODPROD, PERCIF_PRODPROD, PERMOD_PRODPROD, PERMOI_PRODPROD)
  values (2, 8, 2, 1, 100, 0, 0, 0, 0);
insert into PRODUTO_PRODUTO (ID_PRODPROD, PRODUTO_PRODPROD, CUSTO_PRODPROD, QTDVOL_PRODPROD,
  PERMATPRIMA_PRODPROD, PERCDF_PRODPROD, PERCIF_PRODPROD, PERMOD_PRODPROD, PERMOI_PRODPROD)
  values (3, 7, 1, 1, 100, 0, 0, 0, 0);
)";

class VolumeVolume : public ::testing::TestWithParam<CommitMode> {
  protected:
    void SetUp() override { banco_.executa(kVolumesDentro); }
    long double custo(const char* coluna, int id) {
        return banco_.numero(std::string("select ") + coluna +
                             " from CUSTO where ID_CUSTO = " + std::to_string(id));
    }
    long double vinculo(const char* coluna, int id) {
        return banco_.numero(std::string("select ") + coluna +
                             " from PRODUTO_PRODUTO where ID_PRODPROD = " + std::to_string(id));
    }
    CostDatabase banco_;
};

TEST_P(VolumeVolume, SharesComeFromTheRowsAsTheyWereThenTheTotalsGrow) {
    ASSERT_TRUE(TCalculCusto::CalculaVolumeVolume(banco_.conexao(), GetParam()));

    // Twice volume 5, half its material (40), all of its CDF (4), half its CIF (6), a quarter
    // of its MOD (8), none of its MOI.
    EXPECT_EQ(vinculo("VLRMATPRIMA_PRODPROD", 1), 40);
    EXPECT_EQ(vinculo("VLRCDF_PRODPROD", 1), 8);
    EXPECT_EQ(vinculo("VLRCIF_PRODPROD", 1), 6);
    EXPECT_EQ(vinculo("VLRMOD_PRODPROD", 1), 4);
    EXPECT_EQ(vinculo("VLRMOI_PRODPROD", 1), 0);
    EXPECT_EQ(custo("VLRTMATPRIMA_CUSTO", 2), 140);
    EXPECT_EQ(custo("TOTMATPRIMA_CUSTO", 2), 140);
    EXPECT_EQ(custo("VLRCDF_CUSTO", 2), 9);
    EXPECT_EQ(custo("VLRCIF_CUSTO", 2), 7);
    EXPECT_EQ(custo("VLRMOD_CUSTO", 2), 5);
    EXPECT_EQ(custo("VLRMOI_CUSTO", 2), 1);
    EXPECT_EQ(custo("VLRTOTAL_CUSTO", 2), 104 + 8 + 6 + 4 + 0 + 40);

    // Volume 6 passes on the material it had before this run (100), not 140.
    EXPECT_EQ(vinculo("VLRMATPRIMA_PRODPROD", 2), 100);
    EXPECT_EQ(custo("VLRTOTAL_CUSTO", 4), 100);

    // Each current row of volume 7 holds the inner volume; its product row takes nothing.
    EXPECT_EQ(custo("VLRTMATPRIMA_CUSTO", 5), 50);
    EXPECT_EQ(custo("VLRTMATPRIMA_CUSTO", 6), 60);
    EXPECT_EQ(custo("VLRTOTAL_CUSTO", 3), 1);
    // The inner volume itself is not changed.
    EXPECT_EQ(custo("VLRTOTAL_CUSTO", 1), 60);
}

// After the cost table was emptied the lines name rows that no longer exist: false, with the
// lines valued before the missing row written and no total changed.
TEST_P(VolumeVolume, ALineNamingAMissingCostRowFails) {
    banco_.executa("update PRODUTO_PRODUTO set CUSTO_PRODPROD = 99 where ID_PRODPROD = 2");
    EXPECT_FALSE(TCalculCusto::CalculaVolumeVolume(banco_.conexao(), GetParam()));
    EXPECT_EQ(vinculo("VLRMATPRIMA_PRODPROD", 1), 40);
    EXPECT_EQ(vinculo("VLRMATPRIMA_PRODPROD", 3), 0);
    EXPECT_EQ(custo("VLRTOTAL_CUSTO", 2), 104);

    ASSERT_TRUE(TCalculCusto::LimpTabCusto(banco_.conexao()));
    EXPECT_FALSE(TCalculCusto::CalculaVolumeVolume(banco_.conexao(), GetParam()));
}

// An outer volume without a current cost row of its own cannot receive its shares.
TEST_P(VolumeVolume, AnOuterVolumeWithoutCurrentRowFails) {
    banco_.executa("update CUSTO set ATIVO_CUSTO = false where ID_CUSTO = 4");
    EXPECT_FALSE(TCalculCusto::CalculaVolumeVolume(banco_.conexao(), GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Commits, VolumeVolume, bothCommitModes(), commitModeName);

}  // namespace
}  // namespace tarvento::cost::test
