// The customer and master schemas, built from their scripts through the access layer: the
// column types the server's arithmetic depends on, keys the database fills, the identity
// restart of the tables the server empties, and the statements of the audit writer and the
// registry that must run on them as written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/connection.h"
#include "db/query.h"
#include "tests/support/test_database.h"
#include "tests/tools/catalogue.h"

namespace tarvento::tools::test {
namespace {

using tarvento::test::TestDatabase;

struct ColumnCase {
    const char* table;
    const char* column;
    const char* type;
};

// The columns whose kind changes results: 32-bit floats round every stored cost, currency
// keeps four decimals, the six-decimal columns keep six, and the time columns must read both
// as text and as a fraction of a day.
const ColumnCase kCustomerColumns[] = {
    // Plants, companies and their links.
    {"UNDFABRIL", "TOTALCIF_UNDFABRIL", "FLOAT"},
    {"UNDFABRIL", "TOTALMOI_UNDFABRIL", "FLOAT"},
    {"UNDFABRIL", "TOTALCUSTOSFIXOS_UNDFABRIL", "NUMERIC(18,6)"},
    {"UNDFABRIL", "DESC_UNDFABRIL", "VARCHAR(50)"},
    {"EMPRESA", "PARAMFATURAMENTO_EMPRESA", "NUMERIC(18,4)"},
    {"EMPRESA", "CUSTOFIXOTOTAL_EMPRESA", "NUMERIC(18,4)"},
    {"EMPRESA", "PERCUSTFIXOSOBFAT_EMPRESA", "NUMERIC(18,4)"},
    {"EMPRESA", "UMDOZE_AVOSCOMISSAO_EMPRESA", "BOOLEAN"},
    {"UNIDFABRIL_EMPRESA", "PERCIF_UNIDFABRIL_EMPRESA", "FLOAT"},
    {"UNIDFABRIL_EMPRESA", "PERCUSTFIXOSOBEMPRESA_UNDFABEMP", "NUMERIC(18,4)"},
    {"UNIDFABRIL_EMPRESA", "VLRRATFATSOBCUSTOFIXO_UNDFABEMP", "NUMERIC(18,4)"},
    {"UNIDFABRIL_EMPRESA", "PERCUSTOFIXOMARKUP_UNDFABEMP", "NUMERIC(18,4)"},
    {"CUSTOCOMPLEMENTOS", "DIASUTEIS_CUSTOCOMPLEMENTOS", "INTEGER"},
    // Raw materials and component lines.
    {"MATPRIMA", "VLRCUSTO_MATPRIMA", "NUMERIC(18,6)"},
    {"MATPRIMA", "PERABSORVECUSTOSFIXOS_MATPRIMA", "NUMERIC(18,6)"},
    {"MATPRIMA", "CONSUMOPAD_MATPRIMA", "NUMERIC(18,6)"},
    {"MATPRIMA", "UNID_MATPRIMA", "VARCHAR(10)"},
    {"MATPRIMA", "FICHATECNICA_MATPRIMA", "BOOLEAN"},
    {"MATPRIMACONVER", "CONVERSAO_MATPRIMACONVER", "NUMERIC(18,6)"},
    {"COMPPRINCIPAL", "QTD_COMPPRINCIPAL", "FLOAT"},
    {"COMPPRINCIPAL", "VLRTOTAL_COMPPRINCIPAL", "FLOAT"},
    {"COMPPRINCIPAL", "BASECALCRATCUSFIX_COMPPRINCIPAL", "NUMERIC(18,6)"},
    {"COMP", "VLRCONSUMO_COMP", "FLOAT"},
    {"MATPRIMA_MATPRIMA", "QTD_MATMAT", "FLOAT"},
    {"MATPRIMA_MATPRIMA", "VLRTOTAL_MATMAT", "NUMERIC(18,6)"},
    // Pieces and their formula variables.
    {"PECAS", "COMP_PECAS", "NUMERIC(18,6)"},
    {"PECAS", "PESO_PECAS", "NUMERIC(18,6)"},
    {"PECAS", "QTDPROCESSOS_PECAS", "FLOAT"},
    {"PECAS", "ACABAMENTOPUFACE_PECAS", "INTEGER"},
    {"PECAS", "VLRTOTALMATPRIMA_PECAS", "NUMERIC(18,6)"},
    {"PECAS_MATPRIMA", "COMP_PECAS_MATPRIMA", "FLOAT"},
    {"PECAS_MATPRIMA", "VLRTOTAL_PECAS_MATPRIMA", "NUMERIC(18,6)"},
    {"PECAS_MATPRIMA", "TOTALMATPRIMA_PECASMATPRIMA", "NUMERIC(18,6)"},
    {"FMLCOMPPECA", "FORMULA_FMLCOMPPECA", "VARCHAR(500)"},
    {"PRODUTO_PECAS", "QTD_PRODUTO_PECAS", "FLOAT"},
    {"PRODUTO_PECAS", "PERPERDA_PRODUTO_PECAS", "NUMERIC(18,6)"},
    {"PRODUTO_PECAS", "PERCUSTFIXVOL_PRODUTO_PECAS", "NUMERIC(9,6)"},
    {"PRODUTO_PECAS", "CUSTOPORPECA_PRODUTO_PECAS", "NUMERIC(18,6)"},
    // Volumes, products and the cost table.
    {"PRODUTO", "QTDPRODUZ_PRODUTO", "FLOAT"},
    {"PRODUTO", "VLRTOTALCOMPRA_PRODUTO", "NUMERIC(18,6)"},
    {"PRODUTO", "PESOEMBALADO_PRODUTO", "NUMERIC(18,6)"},
    {"PRODMEST", "QTDPRODUZ_PRODMEST", "FLOAT"},
    {"PRODMEST", "PESO_PRODMEST", "NUMERIC(18,6)"},
    {"CUSTO", "VLRTMATPRIMA_CUSTO", "FLOAT"},
    {"CUSTO", "TOTMATPRIMA_CUSTO", "NUMERIC(18,6)"},
    {"CUSTO", "PERCIF_CUSTO", "NUMERIC(18,4)"},
    {"CUSTO", "PERCUSTOFIXOMARKUP_CUSTO", "NUMERIC(18,4)"},
    {"CUSTO", "VLRCPVBASECALCULOCF_CUSTO", "NUMERIC(18,6)"},
    {"CUSTO", "PERCUSTOFIXOITEM_CUSTO", "NUMERIC(18,6)"},
    {"CUSTO", "VLRTOTAL_CUSTO", "FLOAT"},
    {"CUSTO", "ITEMINCIDENTES_CUSTO", "NUMERIC(18,4)"},
    {"CUSTO", "ATIVO_CUSTO", "BOOLEAN"},
    {"CUSTO", "IDENTIFICADOR_CUSTO", "VARCHAR(30)"},
    {"CUSTO", "DESC_CUSTO", "VARCHAR(500)"},
    {"CUSTO", "DESCREDUZ_CUSTO", "VARCHAR(10)"},
    // Workstations and capacity.
    {"POSTOTRABALHO", "HORASTRABALHO_POSTOTRABALHO", "TIME"},
    {"POSTOTRABALHO", "PERPRODUTIVIDADE_POSTOTRABALHO", "NUMERIC(18,6)"},
    {"POSTOTRABALHO", "TOTALCUSTOHORACDF_POSTOTRABALHO", "DOUBLE PRECISION"},
    {"PECAS_PROCESSOS", "TEMPOPROCESSO_PECAS_PROCESSOS", "TIME"},
    {"PECAS_PROCESSOS", "TEMPOPADRAO_PECAS_PROCESSOS", "TIME"},
    {"CAPACPRODUTIVA", "ITEM_CAPACPRODUTIVA", "VARCHAR(50)"},
    {"CAPACPRODUTIVA", "TEMPOTOTAL_CAPACPRODUTIVA", "TIME"},
    {"CAPACPRODUTIVA", "POSTOTRAB1_CAPACPRODUTIVA", "TIME"},
    {"CAPACPRODUTIVA", "POSTOTRAB50_CAPACPRODUTIVA", "TIME"},
    {"CAPACPRODUTIVA", "CUSTOHORA50_CAPACPRODUTIVA", "NUMERIC(18,6)"},
    {"CAPACPRODUTIVA", "CUSTOTOTAL_CAPACPRODUTIVA", "NUMERIC(18,6)"},
    // Sales.
    {"INSIDENTESVEND", "PER_INSIDENTESVEND", "NUMERIC(18,4)"},
    {"COMERCIALIZACAO", "STATUS_COMERCIALIZACAO", "VARCHAR(1)"},
    {"COMERCIALIZACAO", "TOTALPERLUCRO_COMERCIALIZACAO", "NUMERIC(18,4)"},
    {"COMERCIALIZACAO", "EMISSAO_COMERCIALIZACAO", "DATE"},
    {"COMERCIALIZACAO", "TOTALITENS_COMERCIALIZACAO", "INTEGER"},
    {"POLITICACOMERCIAL", "LUCROMAX_POLITICACOMERCIAL", "NUMERIC(18,4)"},
    {"ITENSCOMERCIALIZADOS", "QTD_ITENSCOMERCIALIZADOS", "INTEGER"},
    {"ITENSCOMERCIALIZADOS", "IDCUSTO_ITENSCOMERCIALIZADOS", "VARCHAR(30)"},
    {"TABPRECOVOL", "IDENTIFICADOR_CUSTO_TABPRECOVOL", "VARCHAR(30)"},
    // ERP, audit and registry.
    {"ITEM_SALDO", "CUSTOGERAL_ITEM_SALDO", "NUMERIC(18,4)"},
    {"TABELA_PRECO", "PRECO_TABPRECO", "NUMERIC(18,4)"},
    {"ITEM", "DIFERENCIAPRECOGRCOR_ITEM", "VARCHAR(1)"},
    {"LOG", "ACAO_LOG", "CHAR(1)"},
    {"LOG", "DATA_LOG", "TIMESTAMP"},
    {"LOG", "CHAVE_LOG", "INTEGER"},
    {"LOG", "ATUALIZACAO_LOG", "VARCHAR(500)"},
    {"BANCO", "BANCO_BANCO", "VARCHAR(36)"},
    {"BANCO", "DATALIBERACAO_BANCO", "DATE"},
    {"VERSAO", "TARVENTO_ZIPBYTES_VERSAO", "BLOB BINARY"},
};

class CustomerSchema : public ::testing::Test {
  protected:
    TestDatabase database = TestDatabase::customer();
    std::unique_ptr<db::Connection> connection = database.connect();
};

TEST_F(CustomerSchema, ColumnsHaveTheKindsTheArithmeticReliesOn) {
    for (const ColumnCase& c : kCustomerColumns)
        EXPECT_EQ(columnType(*connection, c.table, c.column), c.type) << c.table << "." << c.column;
}

TEST_F(CustomerSchema, EveryTableHasAPrimaryKey) {
    db::Query q(*connection,
                "select trim(r.rdb$relation_name) from rdb$relations r "
                "where r.rdb$system_flag = 0 and r.rdb$view_blr is null and not exists ("
                "select 1 from rdb$relation_constraints c where c.rdb$relation_name = "
                "r.rdb$relation_name and c.rdb$constraint_type = 'PRIMARY KEY')");
    q.open();
    std::vector<std::string> withoutKey;
    for (; !q.eof(); q.next())
        withoutKey.push_back(q.field(0).asString());
    EXPECT_TRUE(withoutKey.empty()) << "first table without a key: " << withoutKey.front();
}

// The apps insert rows of any table with the key left out (generic routes, generic requests,
// change batches): the database must fill it. ITEM and COR are keyed by the ERP's own codes,
// and LOG requires its columns (its insert is checked below).
TEST_F(CustomerSchema, RowsInsertedWithoutAKeyGetOneFromTheDatabase) {
    for (const std::string& table : userTables(*connection)) {
        if (table == "ITEM" || table == "COR" || table == "LOG")
            continue;
        SCOPED_TRACE(table);
        EXPECT_NO_THROW(connection->execute("insert into " + table + " default values"));
        EXPECT_NO_THROW(connection->execute("insert into " + table + " default values"));
        EXPECT_EQ(scalar(*connection, "select count(*) from " + table), 2);
    }
}

// The cost table and the capacity matrix are emptied and their identity restarted, so that
// the next rows are numbered from 1 again; an explicit key (the cost engine numbers its own
// rows) is accepted all the same.
TEST_F(CustomerSchema, EmptiedTablesRestartTheirKeysAtOne) {
    struct Case {
        const char* table;
        const char* key;
    };
    for (Case c : {Case{"CUSTO", "ID_CUSTO"}, Case{"CAPACPRODUTIVA", "ID_CAPACPRODUTIVA"}}) {
        SCOPED_TRACE(c.table);
        const std::string table = c.table;
        const std::string key = c.key;
        for (int i = 0; i < 3; ++i)
            connection->execute("insert into " + table + " default values");
        connection->execute("insert into " + table + " (" + key + ") values (40)");
        EXPECT_EQ(scalar(*connection, "select max(" + key + ") from " + table), 40);

        connection->execute("delete from " + table);
        connection->execute("Alter table " + table + " alter column " + key + " restart");
        connection->execute("insert into " + table + " default values");
        connection->execute("insert into " + table + " default values");
        EXPECT_EQ(scalar(*connection, "select min(" + key + ") from " + table), 1);
        EXPECT_EQ(scalar(*connection, "select max(" + key + ") from " + table), 2);
    }
}

TEST_F(CustomerSchema, AuditRowsAreWrittenByTheAuditStatement) {
    db::Query q(*connection,
                "insert INTO LOG ( ACAO_LOG, DATA_LOG, USUARIO_LOG, TABELA_LOG, CHAVE_LOG, "
                "CAMPO_LOG, ATUALIZACAO_LOG, TABELAMESTRE_LOG) VALUES (:ACAO, CURRENT_TIMESTAMP, "
                ":USUARIO, :TABELA, :CHAVE, :CAMPO, :ATUALIZACAO, :TABELAMESTRE) RETURNING "
                "ID_LOG AS SERIAL");
    q.setParam("ACAO", std::string("I"));
    q.setParam("USUARIO", std::string("joão"));
    q.setParam("TABELA", std::string("CLIENTE"));
    q.setParam("CHAVE", std::int64_t{7});
    q.setParam("CAMPO", std::string("NOME_CLIENTE"));
    q.setParam("ATUALIZACAO", std::string(500, 'x'));
    q.setParam("TABELAMESTRE", std::string());
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.field("SERIAL").asInteger(), 1);
    EXPECT_EQ(scalar(*connection,
                     "select count(*) from LOG where USUARIO_LOG = 'joão' and "
                     "DATA_LOG is not null"),
              1);
}

// The registry and version tables exist in both databases (the master is also reached as a
// customer database) and must stay the same in both scripts.
TEST(MasterSchema, HoldsTheRegistryAndVersionsAsTheCustomerSchemaDoes) {
    TestDatabase master = TestDatabase::master();
    TestDatabase customer = TestDatabase::customer();
    auto m = master.connect();
    auto c = customer.connect();
    EXPECT_EQ(userTables(*m), (std::vector<std::string>{"BANCO", "VERSAO"}));
    for (const char* table : {"BANCO", "VERSAO"}) {
        std::vector<std::string> inMaster = columnDefinitions(*m, table);
        EXPECT_FALSE(inMaster.empty()) << table;
        EXPECT_EQ(inMaster, columnDefinitions(*c, table)) << table;
    }
    EXPECT_EQ(columnType(*m, "BANCO", "ID_BANCO"), "INTEGER");
    EXPECT_EQ(columnType(*m, "VERSAO", "TARVENTO_DATA_VERSAO"), "DATE");
}

// A new customer is registered with bound parameters and the next registry number read back.
TEST(MasterSchema, RegistersACustomerDatabase) {
    TestDatabase master = TestDatabase::master();
    auto m = master.connect();
    for (int round = 1; round <= 2; ++round) {
        db::Query max(*m, "select MAX(COD_BANCO) as crescente from BANCO");
        max.open();
        std::int64_t next = max.field("CRESCENTE").asInteger() + 1;
        db::Query insert(*m,
                         "insert into BANCO (DESC_BANCO, BANCO_BANCO, SQL_BANCO, COD_BANCO, "
                         "DATALIBERACAO_BANCO, SISTEMA_BANCO) values (:pNomeCliente, "
                         ":pNomeBanco, :SqlBanco, :CodBanco, :DataLiberacao, :Sistema)");
        insert.setParam("pNomeCliente", std::string("Móveis D'Ouro"));
        insert.setParam("pNomeBanco", std::string("ACME240305"));
        insert.setParam("SqlBanco", true);
        insert.setParam("CodBanco", next);
        insert.setParam("DataLiberacao", DateTime{{2024, 3, 5}, {14, 30, 0, 0}});
        insert.setParam("Sistema", std::string("TARVENTO"));
        insert.exec();
        EXPECT_EQ(next, round);
    }
    db::Query q(*m, "SELECT * FROM BANCO where DESC_BANCO = 'Móveis D''Ouro' order by ID_BANCO");
    q.open();
    ASSERT_EQ(q.recordCount(), 2u);
    EXPECT_EQ(q.field("ID_BANCO").asInteger(), 1);
    EXPECT_EQ(q.field("BANCO_BANCO").asString(), "ACME240305");
    EXPECT_EQ(q.field("DATALIBERACAO_BANCO").asString(), "05/03/2024");
}

}  // namespace
}  // namespace tarvento::tools::test
