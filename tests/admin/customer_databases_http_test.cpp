// Provisioning, side copies, deletion and registry lookups of customer databases, over real
// HTTP on real database files.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "common/datetime.h"
#include "server/base64.h"
#include "tests/admin/admin_fixture.h"
#include "tests/support/firebird_tools.h"

namespace tarvento::admin::test {
namespace {

using tarvento::test::validateDatabase;

std::string yymmdd(const Date& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", d.year % 100, d.month, d.day);
    return text;
}

std::string ddmmyyyy(const Date& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", d.day, d.month, d.year);
    return text;
}

HttpReply liberaBdNovo(const AdminServer& s, const std::string& cliente, const std::string& banco,
                       const std::string& welcome = "HALVORO") {
    return s.send("/ServerEventsCusto/LiberaBdNovo",
                  {{"pNomeCliente", cliente}, {"pNomeBanco", banco}}, welcome);
}

// ---------------------------------------------------------------- LiberaBdNovo

// The welcome message names ACME: the event still works on the master database.
TEST(LiberaBdNovo, CreatesTheDatabaseFromTheTemplateAndRegistersIt) {
    AdminServer s;
    s.connect("HALVORO")->execute(
        "insert into BANCO (DESC_BANCO, BANCO_BANCO, COD_BANCO) values ('Antiga', 'ANTIGA', 41)");
    s.connect("ZERADO")->execute("insert into REGIAO (DESC_REGIAO) values ('do modelo')");

    const Date before = localNow().date;
    HttpReply reply = liberaBdNovo(s, "Móveis D'Ouro", "NOVA", "ACME");
    const Date after = localNow().date;
    EXPECT_EQ(AdminServer::typed(reply), nlohmann::json({{"pResult", true}}));
    const Date day = fs::exists(s.file("NOVA" + yymmdd(before))) ? before : after;
    const std::string name = "NOVA" + yymmdd(day);

    ASSERT_TRUE(fs::exists(s.file(name)));
    EXPECT_EQ(validateDatabase(s.params(name)), "");
    EXPECT_EQ(s.rows(name, "select DESC_REGIAO from REGIAO"), "do modelo;");
    EXPECT_EQ(s.rows("HALVORO",
                     "select DESC_BANCO, BANCO_BANCO, SQL_BANCO, COD_BANCO, DATALIBERACAO_BANCO, "
                     "SISTEMA_BANCO from BANCO where COD_BANCO > 41"),
              "Móveis D'Ouro|" + name + "|True|42|" + ddmmyyyy(day) + "|TARVENTO;");
    EXPECT_EQ(s.rows("ACME", "select count(*) from BANCO"), "0;");

    // The new customer finds its database by name and works on it.
    EXPECT_EQ(s.send("/mobile/getbancodataware", {{"pDatabaseDesc", "Móveis D'Ouro"}}).body, name);
    EXPECT_EQ(AdminServer::typed(s.send("/ServerEventsCusto/ProxyEmpresa", {}, name)),
              nlohmann::json({{"pProxyUsername", ""},
                              {"pProxyPassword", ""},
                              {"pProxyPort", ""},
                              {"pProxyServer", ""}}));
}

// Every failure answers 500 with its reason and leaves the folder and the registry as they were:
// never a registry row without its file, never a file without its row.
TEST(LiberaBdNovo, FailuresLeaveNoFileAndNoRow) {
    struct Case {
        const char* what;
        std::function<void(AdminServer&)> setup;
        std::string cliente;
        std::string banco;
        std::string message;  // part of the answer
    };
    const std::string today = yymmdd(localNow().date);
    const std::vector<Case> cases = {
        {"template missing", [](AdminServer& s) { fs::remove(s.file("ZERADO")); }, "Nova", "NOVA",
         "modelo"},
        {"master missing", [](AdminServer& s) { fs::remove(s.file("HALVORO")); }, "Nova", "NOVA",
         "HALVORO.FDB"},
        {"name with a path", [](AdminServer&) {}, "Nova", "../fora", "não é um nome"},
        {"name with a separator", [](AdminServer&) {}, "Nova", "sub/NOVA", "não é um nome"},
        {"database of the day exists",
         [](AdminServer& s) { ASSERT_EQ(liberaBdNovo(s, "Primeira", "NOVA").status, 200); },
         "Segunda", "NOVA", "NOVA" + today + " já existe"},
        {"registry row refused (customer name too long)", [](AdminServer&) {}, std::string(40, 'X'),
         "NOVA", "truncation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AdminServer s;
        c.setup(s);
        const std::vector<std::string> files = s.files();
        const bool hasMaster = fs::exists(s.file("HALVORO"));
        const std::string registry =
            hasMaster ? s.rows("HALVORO", "select COD_BANCO, BANCO_BANCO from BANCO") : "";

        HttpReply reply = liberaBdNovo(s, c.cliente, c.banco);
        EXPECT_EQ(reply.status, 500);
        EXPECT_NE(reply.body.find(c.message), std::string::npos) << reply.body;
        EXPECT_EQ(s.files(), files);
        if (hasMaster) {
            EXPECT_EQ(s.rows("HALVORO", "select COD_BANCO, BANCO_BANCO from BANCO"), registry);
        }
    }
}

TEST(LiberaBdNovo, SimultaneousCallsGetDistinctRegistryNumbers) {
    AdminServer s;
    constexpr int kCalls = 6;
    std::vector<int> status(kCalls);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCalls; ++i)
        threads.emplace_back([&, i] {
            status[i] =
                liberaBdNovo(s, "Cliente " + std::to_string(i), "C" + std::to_string(i)).status;
        });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kCalls; ++i)
        EXPECT_EQ(status[i], 200) << i;
    EXPECT_EQ(s.rows("HALVORO",
                     "select count(distinct COD_BANCO), count(*), min(COD_BANCO), "
                     "max(COD_BANCO) from BANCO"),
              "6|6|1|6;");
}

// ---------------------------------------------------------------- getBanco, getbancodataware

TEST(DatabaseRegistry, LooksTheDatabaseUpByCustomerName) {
    AdminServer s;
    {
        auto master = s.connect("HALVORO");
        master->execute(
            "insert into BANCO (DESC_BANCO, BANCO_BANCO) values ('Móveis D''Ouro', "
            "'MOVEIS240305')");
        master->execute("insert into BANCO (DESC_BANCO, BANCO_BANCO) values ('Aspas', 'AB\"C\\D')");
    }
    const std::string moveis = server::base64Encode("Móveis D'Ouro");

    // The plain answer, character for character.
    EXPECT_EQ(s.send("/mobile/getBanco", {{"pDatabaseDesc", "Móveis D'Ouro"}}).body,
              "[{\"BANCO\":\"MOVEIS240305\",\"BASE64\":\"TU9WRUlTMjQwMzA1\"}]");

    struct Case {
        std::string desc;
        std::string decode;
        std::string banco;  // empty: FALHA
    };
    const std::vector<Case> cases = {
        {"Móveis D'Ouro", "false", "MOVEIS240305"},
        {moveis, "true", "MOVEIS240305"},
        {moveis.substr(0, 8) + "\r\n" + moveis.substr(8), "true", "MOVEIS240305"},
        {"Móveis D'Ouro", "true", "MOVEIS240305"},  // not base64: used as sent
        {moveis, "false", ""},                      // not decoded without the flag
        {"Aspas", "", "AB\"C\\D"},                  // a name that needs escaping
        {"Ninguém", "false", ""},
        {"Móveis D", "false", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc + " decode=" + c.decode);
        HttpReply reply =
            s.send("/mobile/getBanco", {{"pDatabaseDesc", c.desc}, {"pDecodeDatabase", c.decode}});
        ASSERT_EQ(reply.status, 200) << reply.body;
        if (c.banco.empty()) {
            EXPECT_EQ(reply.body, "FALHA");
            continue;
        }
        nlohmann::json json = nlohmann::json::parse(reply.body, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << reply.body;
        EXPECT_EQ(json, nlohmann::json::array(
                            {{{"BANCO", c.banco}, {"BASE64", server::base64Encode(c.banco)}}}));
    }

    EXPECT_EQ(s.send("/mobile/getbancodataware", {{"pDatabaseDesc", "Aspas"}}).body, "AB\"C\\D");
    EXPECT_EQ(s.send("/mobile/getbancodataware", {{"pDatabaseDesc", "Ninguém"}}).body, "FALHA");
    // The lookup reads the database the welcome message selected.
    EXPECT_EQ(s.send("/mobile/getbancodataware", {{"pDatabaseDesc", "Aspas"}}, "ACME").body,
              "FALHA");
}

// ---------------------------------------------------------------- CopiaBD, DeletaBD

// Requests keep inserting rows into ACME while it is copied: the copy is complete, validates
// and opens with the rows committed before it began, and nothing but the copy is left behind.
TEST(CopiaBD, CopiesADatabaseWhileRequestsWriteToIt) {
    AdminServer s;
    {
        auto acme = s.connect("ACME");
        db::TransactionScope scope(*acme);
        for (int i = 0; i < 2000; ++i)
            acme->execute("insert into REGIAO (DESC_REGIAO) values ('antes')");
    }
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        while (!stop) {
            HttpReply r = s.send("/mobile/request",
                                 {{"pTabela", "REGIAO"},
                                  {"pPk", "ID_REGIAO"},
                                  {"pRegistro", "0"},
                                  {"pJson", "{\"DESC_REGIAO\":\"durante\"}"}},
                                 "ACME", "POST");
            if (r.status == 200)
                ++written;
        }
    });
    while (written < 5)
        std::this_thread::yield();
    const int writtenBefore = written;
    HttpReply reply = s.send("/ServerEventsCusto/CopiaBD", {{"banco", "ACME"}});
    const int writtenAfter = written;
    stop = true;
    writer.join();

    EXPECT_EQ(AdminServer::typed(reply), nlohmann::json::object());
    EXPECT_EQ(s.files(), (std::vector<std::string>{"ACME.FDB", "HALVORO.FDB", "ZERADO.FDB",
                                                   "downloads", "localACME.FDB"}));
    EXPECT_EQ(validateDatabase(s.params("localACME")), "");
    HttpReply count = s.send("/mobile/request",
                             {{"pSql",
                               "select count(*) as N from REGIAO where DESC_REGIAO = "
                               "'durante'"}},
                             "localACME");
    ASSERT_EQ(count.status, 200) << count.body;
    const int copied = nlohmann::json::parse(count.body).at(0).at("N").get<int>();
    EXPECT_GE(copied, writtenBefore);
    EXPECT_LE(copied, writtenAfter);
    EXPECT_EQ(s.rows("localACME", "select count(*) from REGIAO where DESC_REGIAO = 'antes'"),
              "2000;");
}

TEST(CopiaBD, KeepsAnExistingCopyAndIgnoresAMissingSource) {
    AdminServer s;
    ASSERT_EQ(s.send("/ServerEventsCusto/CopiaBD", {{"banco", "ACME"}}).status, 200);
    s.connect("localACME")->execute("insert into REGIAO (DESC_REGIAO) values ('na copia')");
    s.connect("ACME")->execute("insert into REGIAO (DESC_REGIAO) values ('no original')");

    EXPECT_EQ(AdminServer::typed(s.send("/ServerEventsCusto/CopiaBD", {{"banco", "ACME"}})),
              nlohmann::json::object());
    EXPECT_EQ(s.rows("localACME", "select DESC_REGIAO from REGIAO"), "na copia;");

    EXPECT_EQ(AdminServer::typed(s.send("/ServerEventsCusto/CopiaBD", {{"banco", "NAOEXISTE"}})),
              nlohmann::json::object());
    EXPECT_FALSE(fs::exists(s.file("localNAOEXISTE")));
}

// Only side copies are deleted: the customer database itself stays whatever name is sent.
TEST(DeletaBD, DeletesOnlyTheSideCopy) {
    AdminServer s;
    ASSERT_EQ(s.send("/ServerEventsCusto/CopiaBD", {{"banco", "ACME"}}).status, 200);
    ASSERT_TRUE(fs::exists(s.file("localACME")));

    EXPECT_EQ(AdminServer::typed(s.send("/ServerEventsCusto/DeletaBD", {{"banco", "ACME"}})),
              nlohmann::json::object());
    EXPECT_FALSE(fs::exists(s.file("localACME")));
    EXPECT_EQ(s.rows("ACME", "select count(*) from BANCO"), "0;");

    // Nothing to delete: ACME has no side copy now, and localACME is no name to send.
    EXPECT_EQ(s.send("/ServerEventsCusto/DeletaBD", {{"banco", "ACME"}}).status, 200);
    EXPECT_EQ(s.send("/ServerEventsCusto/DeletaBD", {{"banco", "localACME"}}).status, 200);
    EXPECT_EQ(s.files(),
              (std::vector<std::string>{"ACME.FDB", "HALVORO.FDB", "ZERADO.FDB", "downloads"}));
}

// A side copy someone has open is not deleted from under them: the answer says why, and the
// copy stays whole until it is closed.
TEST(DeletaBD, RefusesADatabaseInUse) {
    AdminServer s;
    ASSERT_EQ(s.send("/ServerEventsCusto/CopiaBD", {{"banco", "ACME"}}).status, 200);
    auto user = s.connect("localACME");
    user->execute("insert into REGIAO (DESC_REGIAO) values ('em uso')");

    HttpReply reply = s.send("/ServerEventsCusto/DeletaBD", {{"banco", "ACME"}});
    EXPECT_EQ(reply.status, 500);
    EXPECT_NE(reply.body.find("localACME está em uso e não foi apagado"), std::string::npos)
        << reply.body;
    user->execute("insert into REGIAO (DESC_REGIAO) values ('ainda em uso')");
    user.reset();
    EXPECT_EQ(validateDatabase(s.params("localACME")), "");
    EXPECT_EQ(s.rows("localACME", "select count(*) from REGIAO"), "2;");

    EXPECT_EQ(s.send("/ServerEventsCusto/DeletaBD", {{"banco", "ACME"}}).status, 200);
    EXPECT_FALSE(fs::exists(s.file("localACME")));
}

// Names that are not plain file names are refused before any file is touched.
// The attachments the server itself keeps between requests do not keep a database open around
// its copy or its deletion: a request leaves its attachment idle in the pool, and the copy
// closes those of its source, the deletion those of the side copy, which it then deletes.
TEST(CopiaBDAndDeletaBD, LetGoOfTheAttachmentsTheServerKeeps) {
    AdminServer s(std::make_shared<db::ConnectionPool>());  // kept attachments, whatever the suite
    auto idle = [&s](const std::string& name) {
        return s.pool().counts(s.file(name).string()).idle;
    };
    ASSERT_EQ(s.send("/ServerEventsCusto/ProxyEmpresa", {}, "ACME").status, 200);
    ASSERT_EQ(idle("ACME"), 1u);
    ASSERT_EQ(s.send("/ServerEventsCusto/CopiaBD", {{"banco", "ACME"}}).status, 200);
    EXPECT_EQ(idle("ACME"), 0u);
    ASSERT_TRUE(fs::exists(s.file("localACME")));

    ASSERT_EQ(s.send("/ServerEventsCusto/ProxyEmpresa", {}, "localACME").status, 200);
    ASSERT_EQ(idle("localACME"), 1u);
    const HttpReply reply = s.send("/ServerEventsCusto/DeletaBD", {{"banco", "ACME"}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_FALSE(fs::exists(s.file("localACME")));
    EXPECT_EQ(idle("localACME"), 0u);
    // The database serves requests again once the deletion is over: a new copy opens.
    ASSERT_EQ(s.send("/ServerEventsCusto/CopiaBD", {{"banco", "ACME"}}).status, 200);
    EXPECT_EQ(s.send("/ServerEventsCusto/ProxyEmpresa", {}, "localACME").status, 200);
}

TEST(CopiaBDAndDeletaBD, RefuseNamesThatAreNotPlainFileNames) {
    AdminServer s;
    fs::create_directory(s.folder() / "sub");
    fs::copy_file(s.file("ACME"), s.folder() / "sub" / "ACME.FDB");
    fs::copy_file(s.file("ACME"), s.folder() / "sub" / "localACME.FDB");
    const std::vector<std::string> before = s.files();
    for (const char* event : {"CopiaBD", "DeletaBD"}) {
        for (const char* banco : {"../ACME", "sub/ACME", "sub\\ACME", "..", "", " ", "AC:ME"}) {
            SCOPED_TRACE(std::string(event) + " " + banco);
            HttpReply reply =
                s.send(std::string("/ServerEventsCusto/") + event, {{"banco", banco}});
            EXPECT_EQ(reply.status, 500);
            EXPECT_NE(reply.body.find("não é um nome de banco de dados válido"), std::string::npos)
                << reply.body;
        }
    }
    EXPECT_EQ(s.files(), before);
    EXPECT_TRUE(fs::exists(s.folder() / "sub" / "localACME.FDB"));
}

}  // namespace
}  // namespace tarvento::admin::test
