// The tarvento-db executable: the three forms, the databases they leave behind, the demo data
// set, and the refusals (existing file, unusable folder, bad name, failing script).

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/query.h"
#include "tests/support/test_database.h"
#include "tests/tools/catalogue.h"
#include "tests/tools/tool_runner.h"

namespace tarvento::tools::test {
namespace {

namespace fs = std::filesystem;
using tarvento::test::TempDir;
using tarvento::test::TestDatabase;

// Opens a database file by path alone, with no server entry, as SYSDBA with the WIN1252 character
// set the tests check the tool created.
db::ConnectionParams embedded(const fs::path& file) {
    return db::ConnectionParams{{"DriverID", "FB"},
                                {"CharacterSet", "WIN1252"},
                                {"User_Name", "SYSDBA"},
                                {"Database", file.string()}};
}

// Returns bare file names, sorted, so the result compares against a literal list whatever the
// directory iteration order.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder))
        out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

// A failure is reported as exactly one line on the error output, and nothing on the normal one.
void expectRefused(const ToolResult& r, const std::string& reason) {
    // Exit code 1 is the only failure code accepted.
    EXPECT_EQ(r.exitCode, 1);
    // rfind with position 0 only matches at the start, so this checks that the message begins with
    // the tool's prefix.
    EXPECT_EQ(r.err.rfind("tarvento-db: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    // A single newline means the message is one line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
}

// Tables of the database that hold at least one row.
std::vector<std::string> tablesWithRows(db::Connection& c) {
    // Runs one count query per table. An empty result therefore means the database holds no data
    // at all.
    std::vector<std::string> out;
    for (const std::string& t : userTables(c))
        if (scalar(c, "select count(*) from " + t) > 0)
            out.push_back(t);
    return out;
}

// Each test gets two fresh temporary folders. scratch is handed to runTool, and folder is the
// argument given to the tool's commands, so filesIn and is_empty on folder see only what the tool
// made.
class DbTool : public ::testing::Test {
  protected:
    TempDir scratch;  // the tool's output files
    TempDir folder;   // where the tool creates databases

    // options carry the user to run as and the schema folder override that some tests below use.
    ToolResult tool(const std::vector<std::string>& args, const ToolOptions& options = {}) {
        return runTool(args, scratch.path(), options);
    }
};

// init must produce exactly the master and the template. Both must be WIN1252, have forced writes
// on and hold no rows, and the template must match the customer reference column for column.
TEST_F(DbTool, InitCreatesTheMasterAndAnEmptyTemplate) {
    ToolResult r = tool({"init", folder.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(filesIn(folder.path()), (std::vector<fs::path>{"HALVORO.FDB", "ZERADO.FDB"}));

    TestDatabase reference = TestDatabase::customer();
    auto expected = reference.connect();
    for (const char* file : {"HALVORO.FDB", "ZERADO.FDB"}) {
        SCOPED_TRACE(file);
        db::Connection c(embedded(folder.path() / file));
        EXPECT_EQ(scalar(c,
                         "select count(*) from rdb$database "
                         "where rdb$character_set_name = 'WIN1252'"),
                  1);
        // A value of 1 means forced (synchronous) writes are on for the file.
        EXPECT_EQ(scalar(c, "select mon$forced_writes from mon$database"), 1);
        EXPECT_TRUE(tablesWithRows(c).empty());
    }
    db::Connection master(embedded(folder.path() / "HALVORO.FDB"));
    EXPECT_EQ(userTables(master), (std::vector<std::string>{"BANCO", "VERSAO"}));
    db::Connection templ(embedded(folder.path() / "ZERADO.FDB"));
    std::vector<std::string> tables = userTables(templ);
    // The table lists are compared first, so the per-table loop below cannot miss a table that
    // only the reference has.
    EXPECT_EQ(tables, userTables(*expected));
    for (const std::string& t : tables)
        EXPECT_EQ(columnDefinitions(templ, t), columnDefinitions(*expected, t)) << t;
}

TEST_F(DbTool, CreateMakesACustomerDatabaseLikeTheTemplate) {
    ASSERT_EQ(tool({"init", folder.path().string()}).exitCode, 0);
    // The name mixes digits, an underscore and a hyphen, all of which count as a plain file name;
    // the tool adds the .FDB extension itself.
    ToolResult r = tool({"create", folder.path().string(), "ACME_2024-b"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The created file's name is reported on standard output.
    EXPECT_NE(r.out.find("ACME_2024-b.FDB"), std::string::npos) << r.out;

    db::Connection created(embedded(folder.path() / "ACME_2024-b.FDB"));
    db::Connection templ(embedded(folder.path() / "ZERADO.FDB"));
    std::vector<std::string> tables = userTables(created);
    EXPECT_EQ(tables, userTables(templ));
    for (const std::string& t : tables)
        EXPECT_EQ(columnDefinitions(created, t), columnDefinitions(templ, t)) << t;
    EXPECT_TRUE(tablesWithRows(created).empty());
    EXPECT_EQ(scalar(created, "select mon$forced_writes from mon$database"), 1);
}

// Builds the demo database in SetUp for each test. A failed ASSERT there stops the test before its
// body runs.
class DemoDatabase : public DbTool {
  protected:
    void SetUp() override {
        ToolResult r = tool({"demo", folder.path().string(), "DEMO"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Held through a pointer so that it is opened only after the tool has created the file.
        connection = std::make_unique<db::Connection>(embedded(folder.path() / "DEMO.FDB"));
    }
    std::unique_ptr<db::Connection> connection;
};

// Every table a cost, capacity or sales event reads has rows; only the results the events
// write, the audit log and the registry start empty.
TEST_F(DemoDatabase, FillsEveryTableTheEventsRead) {
    // Empty tables are collected in userTables order, which is sorted by name, so the expected
    // list is alphabetical.
    std::vector<std::string> empty;
    for (const std::string& t : userTables(*connection))
        if (scalar(*connection, "select count(*) from " + t) == 0)
            empty.push_back(t);
    EXPECT_EQ(empty, (std::vector<std::string>{"BANCO", "CAPACPRODUTIVA", "CUSTO", "LOG"}));
    // The first plant in key order is the general plant.
    EXPECT_EQ(scalar(*connection, "select first 1 ID_UNDFABRIL from UNDFABRIL order by 1"), 0);
    // Besides the general plant with key 0, there must be more than one real plant.
    EXPECT_GT(scalar(*connection, "select count(*) from UNDFABRIL where ID_UNDFABRIL > 0"), 1);
}

// Rows refer to each other by key without foreign keys: every reference must find its row,
// or the joins of the calculations silently drop lines.
TEST_F(DemoDatabase, EveryReferenceFindsItsRow) {
    struct Ref {
        const char* table;
        const char* column;
        const char* target;
        const char* key;
    };
    // Each entry is a child table, its referencing column, the parent table and the parent key.
    const Ref refs[] = {
        {"UNIDFABRIL_EMPRESA", "ID_UNDFABRIL_UNIDFABRIL_EMPRESA", "UNDFABRIL", "ID_UNDFABRIL"},
        {"UNIDFABRIL_EMPRESA", "ID_EMPRESA_UNIDFABRIL_EMPRESA", "EMPRESA", "ID_EMPRESA"},
        {"CUSTFIXO", "ID_UNDFABRIL_CUSTFIXO", "UNDFABRIL", "ID_UNDFABRIL"},
        {"CUSTFIXO", "POSTOTRABALHO_CUSTFIXO", "POSTOTRABALHO", "ID_POSTOTRABALHO"},
        {"FUNCIONARIO", "UNDFABRIL_FUNCIONARIO", "UNDFABRIL", "ID_UNDFABRIL"},
        {"FUNCIONARIO", "POSTOTRABALHO_FUNCIONARIO", "POSTOTRABALHO", "ID_POSTOTRABALHO"},
        {"FUNCIONARIO", "CARGO_FUNCIONARIO", "CARGO", "ID_CARGO"},
        {"MATPRIMACONVER", "MATPRIMA_MATPRIMACONVER", "MATPRIMA", "ID_MATPRIMA"},
        {"MATPRIMA_MATPRIMA", "MASTERMATPRIMA_MATMAT", "MATPRIMA", "ID_MATPRIMA"},
        {"MATPRIMA_MATPRIMA", "MATPRIMA_MATMAT", "MATPRIMA", "ID_MATPRIMA"},
        {"MATPRIMA_MATPRIMA", "MATPRIMACONVER_MATMAT", "MATPRIMACONVER", "ID_MATPRIMACONVER"},
        {"PECAS_MATPRIMA", "PECAS_PECAS_MATPRIMA", "PECAS", "ID_PECAS"},
        {"PECAS_MATPRIMA", "MATPRIMA_PECAS_MATPRIMA", "MATPRIMA", "ID_MATPRIMA"},
        {"PECAS_MATPRIMA", "MATPRIMA_FML_PECAS_MATPRIMA", "FMLCOMPPECA", "ID_FMLCOMPPECA"},
        {"PECAS_MATPRIMA", "MATPRIMACONVER_PECAS_MATPRIMA", "MATPRIMACONVER", "ID_MATPRIMACONVER"},
        {"PRODUTO", "ID_GRUPO", "GRUPO", "ID_GRUPO"},
        {"PRODUTO", "ID_UNDFABRIL_PRODUTO", "UNDFABRIL", "ID_UNDFABRIL"},
        {"PRODUTO", "ID_LINHA_PRODUTO", "LINHA", "ID_LINHA"},
        {"PRODUTO_INCIDENTESVEND", "PRODUTO_INCIDENTESVEND", "PRODUTO", "ID_PRODUTO"},
        {"PRODUTO_PECAS", "PRODUTO_PRODUTO_PECAS", "PRODUTO", "ID_PRODUTO"},
        {"PRODUTO_PECAS", "PECAS_PRODUTO_PECAS", "PECAS", "ID_PECAS"},
        {"PRODUTO_PRODUTO", "PRODUTO_PRODPROD", "PRODUTO", "ID_PRODUTO"},
        {"COMPPRINCIPAL", "ID_PRODUTO_COMPPRINCIPAL", "PRODUTO", "ID_PRODUTO"},
        {"COMPPRINCIPAL", "ID_MATPRIMA_COMPPRINCIPAL", "MATPRIMA", "ID_MATPRIMA"},
        {"COMPPRINCIPAL", "MATPRIMACONVER_COMPPRINCIPAL", "MATPRIMACONVER", "ID_MATPRIMACONVER"},
        {"DETALHAMENTOPROD", "ID_PROD_DETALHAMENTOPROD", "PRODUTO", "ID_PRODUTO"},
        {"DETALHAMENTOPROD", "ID_DETALHAMENTO_DETALHAMENTOPRO", "DETALHAMENTO", "ID_DETALHAMENTO"},
        {"COMP", "ID_DETALHAMENTOPROD_COMP", "DETALHAMENTOPROD", "ID_DETALHAMENTOPROD"},
        {"COMP", "ID_MATPRIMA", "MATPRIMA", "ID_MATPRIMA"},
        {"PRODMEST", "ID_LINHA_PRODMEST", "LINHA", "ID_LINHA"},
        {"PRODMEST", "ID_GRUPO_PRODMEST", "GRUPO", "ID_GRUPO"},
        {"PRODMEST", "ID_UNDFABRIL_PRODMEST", "UNDFABRIL", "ID_UNDFABRIL"},
        {"DETPRODMEST", "PRODMEST_DETPRODMEST", "PRODMEST", "ID_PRODMEST"},
        {"DETPRODMEST", "DETALHAMENTO_DETPRODMEST", "DETALHAMENTO", "ID_DETALHAMENTO"},
        {"COMPPRODMEST", "DETPRODMEST_COMPPRODMEST", "DETPRODMEST", "ID_DETPRODMEST"},
        {"COMPPRODMEST", "PRODUTO_COMPPRODMEST", "PRODUTO", "ID_PRODUTO"},
        {"COMPSEMDIF_PRODMEST", "PRODMEST_COMPSEMDIF_PRODMEST", "PRODMEST", "ID_PRODMEST"},
        {"COMPSEMDIF_PRODMEST", "PRODUTO_COMPSEMDIF_PRODMEST", "PRODUTO", "ID_PRODUTO"},
        {"PECAS_PROCESSOS", "PECAS_PECAS_PROCESSOS", "PECAS", "ID_PECAS"},
        {"PECAS_PROCESSOS", "POSTOTRABALHO_PECAS_PROCESSOS", "POSTOTRABALHO", "ID_POSTOTRABALHO"},
        {"INSIDENTESVEND", "ID_EMPRESA_INSIDENTESVEND", "EMPRESA", "ID_EMPRESA"},
        {"TRIBCOMERCIAL", "ID_EMPRESA_TRIBCOMERCIAL", "EMPRESA", "ID_EMPRESA"},
        {"CLIENTE", "REPRESENTANTE_CLIENTE", "REPRESENTANTE", "ID_REPRESENTANTE"},
        {"CLIENTE", "REGIAO_CLIENTE", "REGIAO", "ID_REGIAO"},
        {"USUARIO", "REPRESENTANTE_USUARIO", "REPRESENTANTE", "ID_REPRESENTANTE"},
        {"REP_TABPRECO", "REP_REP_TABPRECO", "REPRESENTANTE", "ID_REPRESENTANTE"},
        {"REP_TABPRECO", "TABPRECO_REP_TABPRECO", "TABPRECO", "ID_TABPRECO"},
        {"POLITICACOMERCIAL", "TABPRECO_POLITICACOMERCIAL", "TABPRECO", "ID_TABPRECO"},
        {"TABPRECOVOL", "TABPRECO_TABPRECOVOL", "TABPRECO", "ID_TABPRECO"},
        {"COMERCIALIZACAO", "REP_COMERCIALIZACAO", "REPRESENTANTE", "ID_REPRESENTANTE"},
        {"COMERCIALIZACAO", "CLI_COMERCIALIZACAO", "CLIENTE", "ID_CLIENTE"},
        {"COMERCIALIZACAO", "COMISSAO_COMERCIALIZACAO", "COMISSAO", "ID_COMISSAO"},
        {"COMERCIALIZACAO", "CONDICAOPAG_COMERCIALIZACAO", "CONDICAOPAG", "ID_CONDICAOPAG"},
        {"COMERCIALIZACAO", "TABPRECO_COMERCIALIZACAO", "TABPRECO", "ID_TABPRECO"},
        {"ITENSCOMERCIALIZADOS", "COMER_ITENSCOMERCIALIZADOS", "COMERCIALIZACAO",
         "ID_COMERCIALIZACAO"},
        {"TABELA_PRECO", "AUTOINCTABDET_TABPRECO", "TABELA_DETALHE", "AUTOINC_TABELA_DETALHE"},
        {"TABELA_PRECO", "ITEM_TABPRECO", "ITEM", "CODIGO_ITEM"},
        {"ITEM_SALDO", "ITEM_ITEM_SALDO", "ITEM", "CODIGO_ITEM"},
    };
    // Counts child rows whose reference is not null and finds no parent; a NULL reference is
    // allowed. For example, a FUNCIONARIO row with CARGO_FUNCIONARIO 5 and no CARGO row 5 counts
    // 1, and the failure names FUNCIONARIO.CARGO_FUNCIONARIO.
    for (const Ref& r : refs) {
        std::string sql = std::string("select count(*) from ") + r.table + " c where c." +
                          r.column + " is not null and not exists (select 1 from " + r.target +
                          " t where t." + r.key + " = c." + r.column + ")";
        EXPECT_EQ(scalar(*connection, sql), 0) << r.table << "." << r.column;
    }
}

// Measures that reach the consumption calculation as text must be numbers: a NULL becomes an
// empty text, which fails the whole batch.
TEST_F(DemoDatabase, LineMeasuresAreNumbers) {
    struct Line {
        const char* table;
        const char* columns;
    };
    const Line lines[] = {
        {"PECAS_MATPRIMA",
         "COMP_PECAS_MATPRIMA, LARG_PECAS_MATPRIMA, ESP_PECAS_MATPRIMA, QTD_PECAS_MATPRIMA"},
        {"MATPRIMA_MATPRIMA", "COMP_MATMAT, LARG_MATMAT, ESP_MATMAT, QTD_MATMAT, PERPERDA_MATMAT"},
        {"PRODUTO_PECAS", "QTD_PRODUTO_PECAS"},
    };
    // Splits the column list on commas and joins the "is null" tests with or. The leading space
    // left after each comma does no harm in SQL. PRODUTO_PECAS gives just "QTD_PRODUTO_PECAS is
    // null".
    for (const Line& l : lines) {
        std::string columns = l.columns;
        std::string nulls;
        std::stringstream names(columns);
        for (std::string c; std::getline(names, c, ',');)
            nulls += (nulls.empty() ? "" : " or ") + c + " is null";
        EXPECT_EQ(
            scalar(*connection, std::string("select count(*) from ") + l.table + " where " + nulls),
            0)
            << l.table;
    }
}

// Price-table lines and order items name cost rows by identifier (kind, item, variant link):
// each must be one the cost calculation writes for an active volume or product.
TEST_F(DemoDatabase, CostIdentifiersNameRowsTheCalculationWrites) {
    // UNION also drops duplicate identifiers, so each distinct one is checked once.
    db::Query q(*connection,
                "select IDENTIFICADOR_CUSTO_TABPRECOVOL from TABPRECOVOL union "
                "select IDCUSTO_ITENSCOMERCIALIZADOS from ITENSCOMERCIALIZADOS");
    q.open();
    // An empty result would leave the loop checking nothing, so at least one identifier is
    // required.
    ASSERT_FALSE(q.eof());
    for (; !q.eof(); q.next()) {
        std::string id = q.field(0).asString();
        SCOPED_TRACE(id);
        std::stringstream parts(id);
        std::string kind, item, variant;
        // The identifier is split on '|': "1|12|0" gives kind 1, item 12 and variant 0. An empty
        // variant means it had fewer than three parts.
        std::getline(parts, kind, '|');
        std::getline(parts, item, '|');
        std::getline(parts, variant, '|');
        ASSERT_FALSE(variant.empty());
        std::string sql;
        // Kind 1 is checked against PRODUTO and DETALHAMENTOPROD, and every other kind against
        // PRODMEST and DETPRODMEST. Variant 0 names the item itself, which must then have STATUS
        // false and no variant rows; otherwise the variant row must belong to that item.
        if (kind == "1" && variant == "0")
            sql = "select count(*) from PRODUTO p where p.ID_PRODUTO = " + item +
                  " and p.STATUS_PRODUTO = false and not exists (select 1 from DETALHAMENTOPROD "
                  "d where d.ID_PROD_DETALHAMENTOPROD = p.ID_PRODUTO)";
        else if (kind == "1")
            sql = "select count(*) from DETALHAMENTOPROD where ID_DETALHAMENTOPROD = " + variant +
                  " and ID_PROD_DETALHAMENTOPROD = " + item;
        else if (kind == "2" && variant == "0")
            sql = "select count(*) from PRODMEST p where p.ID_PRODMEST = " + item +
                  " and p.STATUS_PRODMEST = false and not exists (select 1 from DETPRODMEST d "
                  "where d.PRODMEST_DETPRODMEST = p.ID_PRODMEST)";
        else
            sql = "select count(*) from DETPRODMEST where ID_DETPRODMEST = " + variant +
                  " and PRODMEST_DETPRODMEST = " + item;
        // Exactly one row must match.
        EXPECT_EQ(scalar(*connection, sql), 1);
    }
}

// The demo gives its own keys; rows the apps add afterwards must get new ones.
TEST_F(DemoDatabase, IdentitiesContinueAfterTheGivenKeys) {
    // For each identity column, the generator's current value must be at least the largest key
    // already used, or a later insert could collide. gen_id with step 0 reads the value without
    // advancing it.
    for (const IdentityColumn& id : identityColumns(*connection)) {
        std::int64_t used =
            scalar(*connection, "select coalesce(max(" + id.column + "), 0) from " + id.table);
        std::int64_t current =
            scalar(*connection, "select gen_id(" + id.generator + ", 0) from rdb$database");
        EXPECT_GE(current, used) << id.table << "." << id.column;
    }
    // A real insert then shows that the generated key goes past all demo keys: the new row must
    // hold the maximum ID_CLIENTE.
    connection->execute("insert into CLIENTE (NOME_CLIENTE) values ('NOVO CLIENTE')");
    EXPECT_EQ(scalar(*connection,
                     "select ID_CLIENTE from CLIENTE where NOME_CLIENTE = "
                     "'NOVO CLIENTE'"),
              scalar(*connection, "select max(ID_CLIENTE) from CLIENTE"));
}

TEST_F(DemoDatabase, KeepsAccentedTextThroughTheDatabaseCharacterSet) {
    db::Query q(*connection, "select NOME_CLIENTE from CLIENTE where ID_CLIENTE = 2");
    q.open();
    // Reading the name back unchanged shows that the accents survive the trip to and from the
    // database character set. The 18 characters must also take 18 bytes.
    EXPECT_EQ(q.field(0).asString(), "DECORAÇÃO SÃO JOÃO");
    // Stored as one byte per character, as WIN1252 does.
    EXPECT_EQ(
        scalar(*connection, "select octet_length(NOME_CLIENTE) from CLIENTE where ID_CLIENTE = 2"),
        18);
}

// A row is added first so that a refused overwrite can be shown to have left the file untouched.
TEST_F(DbTool, RefusesToOverwriteAnExistingFile) {
    ASSERT_EQ(tool({"create", folder.path().string(), "ACME"}).exitCode, 0);
    db::Connection(embedded(folder.path() / "ACME.FDB"))
        .execute("insert into REGIAO (DESC_REGIAO) values ('MANTIDA')");

    // create and demo both refuse the same existing name.
    expectRefused(tool({"create", folder.path().string(), "ACME"}), "already exists");
    expectRefused(tool({"demo", folder.path().string(), "ACME"}), "already exists");
    db::Connection kept(embedded(folder.path() / "ACME.FDB"));
    EXPECT_EQ(scalar(kept, "select count(*) from REGIAO where DESC_REGIAO = 'MANTIDA'"), 1);

    // init checks both of its files before creating either.
    std::ofstream(folder.path() / "ZERADO.FDB") << "not a database";
    // A placeholder ZERADO.FDB, not even a database, is enough to refuse init, and HALVORO.FDB
    // must not have been created before the check.
    expectRefused(tool({"init", folder.path().string()}), "ZERADO.FDB already exists");
    EXPECT_FALSE(fs::exists(folder.path() / "HALVORO.FDB"));
}

TEST_F(DbTool, RefusesAFolderItCannotUse) {
    // Three unusable targets follow: a folder that does not exist, a path that is a regular file,
    // and a folder that cannot be written.
    fs::path missing = folder.path() / "nao-existe";
    expectRefused(tool({"init", missing.string()}), "does not exist");
    expectRefused(tool({"create", missing.string(), "ACME"}), "does not exist");

    fs::path file = folder.path() / "arquivo";
    std::ofstream(file) << "x";
    expectRefused(tool({"demo", file.string(), "ACME"}), "is not a folder");

    // Root may write anywhere, so the unwritable case runs the tool as an ordinary user.
    fs::path locked = folder.path() / "somente-leitura";
    fs::create_directory(locked);
    ToolOptions options;
    // geteuid 0 means the test runs as root, for whom permission bits do not stop writes.
    if (geteuid() == 0) {
        // The parent is opened to others so that the other user can reach locked. locked stays
        // owned by root and so is not writable by that user.
        fs::permissions(folder.path(), fs::perms(0755));  // reachable, not writable, by others
        options.user = 65534;                             // nobody
    } else {
        // As an ordinary user, removing the write bits from locked is enough.
        fs::permissions(locked, fs::perms(0555));
    }
    ToolResult create = tool({"create", locked.string(), "ACME"}, options);
    // Exit code 127 from the run as the other user is taken as the tool being out of that user's
    // reach, and the test is skipped rather than failed.
    if (options.user && create.exitCode == 127)
        GTEST_SKIP() << "the build folder is out of reach of the user nobody";
    expectRefused(create, "cannot write");
    expectRefused(tool({"init", locked.string()}, options), "cannot write");
    // Write access is restored; the check then shows that neither command left a file in locked.
    fs::permissions(locked, fs::perms(0755));
    EXPECT_TRUE(fs::is_empty(locked));
}

TEST_F(DbTool, RefusesNamesThatAreNotPlainFileNames) {
    // A subfolder is used so that a name escaping upward, such as ../ACME, would show up in folder
    // beside bd.
    fs::path inner = folder.path() / "bd";
    fs::create_directory(inner);
    // These names contain path separators or parent references, or are empty, already carry the
    // extension, have spaces or non-ASCII letters, a drive prefix, or punctuation such as ; or ~.
    const char* names[] = {"../ACME",         "a/b",          "..",    "",      "ACME.FDB",
                           "nome com espaço", "CONFIGURAÇÃO", "C:\\x", "ACME;", "~ACME"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        expectRefused(tool({"create", inner.string(), name}), "invalid database name");
    }
    // Master file names are reserved whatever their case: lower-case halvoro is refused like
    // ZERADO.
    expectRefused(tool({"demo", inner.string(), "halvoro"}), "master database");
    expectRefused(tool({"create", inner.string(), "ZERADO"}), "master database");
    EXPECT_TRUE(fs::is_empty(inner));
    // Nothing was created outside bd either.
    EXPECT_EQ(filesIn(folder.path()), (std::vector<fs::path>{"bd"}));
}

// A script that fails leaves no half-built database behind; the scripts come from the folder
// named by TARVENTO_SCHEMA_DIR.
TEST_F(DbTool, FailingScriptLeavesNoFile) {
    // In a separate schema folder, customer.sql creates table UM twice, so its second statement
    // fails.
    TempDir schema;
    std::ofstream(schema.path() / "customer.sql")
        << "create table UM (ID_UM integer not null primary key);\n"
           "create table UM (ID_UM integer);\n";
    ToolOptions options;
    options.schemaDir = schema.path().string();
    ToolResult r = tool({"create", folder.path().string(), "ACME"}, options);
    expectRefused(r, "customer.sql");
    // The message names both the script and the number of the statement that failed.
    EXPECT_NE(r.err.find("Statement 2"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(folder.path()));

    // The master is removed too when the template that follows it fails.
    std::ofstream(schema.path() / "master.sql") << "create table BANCO (ID_BANCO integer);\n";
    // With a valid master.sql, init builds the master, then fails on the template, and must remove
    // both.
    expectRefused(tool({"init", folder.path().string()}, options), "customer.sql");
    EXPECT_TRUE(fs::is_empty(folder.path()));

    // demo is refused with a message naming demo.sql, which this folder does not contain, and
    // again leaves nothing behind.
    expectRefused(tool({"demo", folder.path().string(), "ACME"}, options), "demo.sql");
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(DbTool, ExplainsItsUse) {
    // --help prints the three forms on standard output and succeeds with nothing on the error
    // output.
    ToolResult help = tool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* form : {"init FOLDER", "create FOLDER NAME", "demo FOLDER NAME"})
        EXPECT_NE(help.out.find(form), std::string::npos) << form;
    EXPECT_TRUE(help.err.empty());

    // Usage errors give the same one-line refusal as other failures.
    expectRefused(tool({}), "missing command");
    expectRefused(tool({"drop", folder.path().string()}), "unknown command");
    expectRefused(tool({"create", folder.path().string()}), "wrong number of arguments");
    expectRefused(tool({"init", folder.path().string(), "EXTRA"}), "wrong number of arguments");
    // None of these calls created anything.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

}  // namespace
}  // namespace tarvento::tools::test
