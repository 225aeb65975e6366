// Choice of the request's database from the welcome message or the fallback fields, and the
// access tag.

#include <gtest/gtest.h>

#include <fstream>

#include "server/tenant.h"
#include "tests/support/test_database.h"

namespace tarvento::server {
namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

TenantSettings settings(std::string server = {}) {
    TenantSettings s;
    s.databaseFolder = "/srv/bd";
    s.firebirdServer = std::move(server);
    s.firebirdPort = "3050";
    s.firebirdUser = "SYSDBA";
    s.firebirdPassword = "segredo";
    return s;
}

TEST(ChooseDatabase, WelcomeMessageNamesTheCustomerFileWithTheFixedSettings) {
    DatabaseChoice embedded = chooseDatabase("ACME", settings(), {});
    EXPECT_TRUE(embedded.refusal.empty());
    EXPECT_EQ(embedded.params.items(), (Items{{"DriverID", "FB"},
                                              {"CharacterSet", "WIN1252"},
                                              {"User_Name", "SYSDBA"},
                                              {"Password", "segredo"},
                                              {"Database", "/srv/bd/ACME.FDB"}}));

    DatabaseChoice remote = chooseDatabase("ACME", settings("127.0.0.1"), {});
    EXPECT_EQ(remote.params.get("Server"), "127.0.0.1");
    EXPECT_EQ(remote.params.get("Port"), "3050");
    EXPECT_EQ(remote.params.connectionString(), "127.0.0.1/3050:/srv/bd/ACME.FDB");

    // The master database is an ordinary name too.
    EXPECT_EQ(chooseDatabase("HALVORO", settings(), {}).params.get("Database"),
              masterDatabasePath(settings()).string());
    // Blanks inside or around a plain name are kept as sent.
    EXPECT_EQ(chooseDatabase(" ACME", settings(), {}).params.get("Database"), "/srv/bd/ ACME.FDB");
}

// A name finds its file in the database folder without regard to letter case; a file of exactly
// that name wins over files that differ only in case.
TEST(ChooseDatabase, TheNameFindsItsFileIgnoringLetterCase) {
    test::TempDir folder;
    for (const char* file : {"ACME.FDB", "Dup.FDB", "DUP.FDB", "misto.fdb", "Halvoro.Fdb"})
        std::ofstream(folder.path() / file) << "";
    TenantSettings s = settings();
    s.databaseFolder = folder.path();
    const std::pair<const char*, const char*> cases[] = {
        {"acme", "ACME.FDB"}, {"ACME", "ACME.FDB"},   {"Dup", "Dup.FDB"},   {"DUP", "DUP.FDB"},
        {"dup", "DUP.FDB"},   {"MISTO", "misto.fdb"}, {"nada", "nada.FDB"},  // no such file: the
                                                                             // name as written
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ(chooseDatabase(name, s, {}).params.get("Database"),
                  (folder.path() / file).string())
            << name;
    EXPECT_EQ(masterDatabasePath(s), folder.path() / "Halvoro.Fdb");
}

// A name placed on a server of its own reaches that server and file, whatever the letter case
// of the welcome message and whatever the folder or the default server say; other names keep
// the folder.
TEST(ChooseDatabase, APlacedNameReachesItsServerAndFile) {
    for (const std::string defaultServer : {"", "fb0"}) {
        TenantSettings s = settings(defaultServer);
        s.placements["acme"] = parsePlacement("fb2/3051:/dados/ACME.FDB");
        s.placements["loja"] = parsePlacement("fb3:/dados/loja.fdb");
        const std::pair<const char*, const char*> cases[] = {
            {"ACME", "fb2/3051:/dados/ACME.FDB"},
            {"acme", "fb2/3051:/dados/ACME.FDB"},
            {"Loja", "fb3/3050:/dados/loja.fdb"},  // no port: the configured one
        };
        for (const auto& [name, target] : cases) {
            const DatabaseChoice c = chooseDatabase(name, s, {});
            EXPECT_TRUE(c.refusal.empty());
            EXPECT_EQ(c.params.connectionString(), target) << name;
            EXPECT_EQ(c.params.get("User_Name"), "SYSDBA");
            EXPECT_EQ(c.params.get("Password"), "segredo");
        }
        const DatabaseChoice other = chooseDatabase("OUTRA", s, {});
        EXPECT_EQ(other.params.get("Database"), "/srv/bd/OUTRA.FDB");
        EXPECT_EQ(other.params.get("Server"), defaultServer);
        // A refused name stays refused even when a placement would match its letters.
        s.placements["a:b"] = parsePlacement("fb2:/x.fdb");
        EXPECT_FALSE(chooseDatabase("a:b", s, {}).refusal.empty());
    }
}

TEST(ParsePlacement, ReadsHostPortAndPathAndRefusesOtherForms) {
    const DatabasePlacement p = parsePlacement(" 10.0.0.7/3051:C:/dados/X.FDB ");
    EXPECT_EQ(p.server, "10.0.0.7");
    EXPECT_EQ(p.port, "3051");
    EXPECT_EQ(p.path, "C:/dados/X.FDB");  // the first colon ends the host
    for (const char* bad : {"", "fb2", "fb2/3051", ":/x.fdb", "fb2:", "fb2/:/x.fdb",
                            "fb2/30a1:/x.fdb", "/3051:/x.fdb"})
        EXPECT_THROW(parsePlacement(bad), std::invalid_argument) << bad;
}

TEST(ChooseDatabase, FallbackBuildsTheConnectionStringFromTheConfiguredFields) {
    struct Case {
        const char* servidor;
        const char* porta;
        const char* caminho;
        const char* completo;
        const char* database;
    };
    const Case cases[] = {
        {"srv", "3051", "D:\\data\\x.fdb", "", "srv/3051:D:\\data\\x.fdb"},
        {"srv", "0", "D:\\data\\x.fdb", "", "srv:D:\\data\\x.fdb"},
        {"srv", "", "D:\\data\\x.fdb", "", "srv:D:\\data\\x.fdb"},
        {"", "3051", "D:\\data\\x.fdb", "", "D:\\data\\x.fdb"},
        {"srv", "3051", "D:\\data\\x.fdb", "outro:/y.fdb", "outro:/y.fdb"},  // complete wins
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        FallbackConnection f{c.caminho, c.porta, c.servidor, "user", "pw", c.completo};
        {
            DatabaseChoice choice = chooseDatabase("", settings("ignored"), f);
            EXPECT_TRUE(choice.refusal.empty());
            EXPECT_EQ(choice.params.items(), (Items{{"DriverID", "FB"},
                                                    {"CharacterSet", "ISO8859_1"},
                                                    {"User_Name", "user"},
                                                    {"Password", "pw"},
                                                    {"Database", c.database}}))
                << c.servidor << " " << c.porta << " " << c.completo;
        }
    }
}

TEST(ChooseDatabase, ANameThatIsNotAPlainFileNameSelectsNothing) {
    const char*
        refused[] = {"../ACME", "..",   "a/b",         "a\\b", "C:ACME", "ACME\n",
                     "A\x01",   "a*",   "a?",          "a|b",  "<a>",    "\"a\"",
                     ".",       "x..y", "/etc/passwd", "   "};  // blanks alone name no file, and
                                                                // are not the fallback
    for (const char* name : refused) {
        EXPECT_FALSE(isPlainDatabaseName(name)) << name;
        DatabaseChoice choice = chooseDatabase(name, settings(), {});
        EXPECT_FALSE(choice.refusal.empty()) << name;
        EXPECT_NE(choice.refusal.find(name), std::string::npos) << choice.refusal;
        EXPECT_FALSE(choice.params.has("Database")) << name;
        // Everything but the file is set, so that a switch to the master database can open it.
        EXPECT_EQ(choice.params.get("CharacterSet"), "WIN1252") << name;
        EXPECT_EQ(choice.params.get("User_Name"), "SYSDBA") << name;
        EXPECT_EQ(choice.params.get("Password"), "segredo") << name;
    }
    for (const char* name : {"ACME", "cliente_01", "Móveis Silva", "a.b", "HALVORO"})
        EXPECT_TRUE(isPlainDatabaseName(name)) << name;
}

TEST(AccessTag, KeysIgnoreCaseAndNumbersBecomeText) {
    struct Case {
        const char* tag;
        const char* usuario;
        const char* fkValue;
    };
    const Case cases[] = {
        {R"({"USUARIO":"ana","FKVALUE":"12"})", "ana", "12"},
        {R"({"usuario":"ana","fkvalue":7})", "ana", "7"},
        {R"({"Usuario":"bia","FkValue":-3.5})", "bia", "-3.5"},
        {R"({"usuario":"ana"})", "ana", ""},
        {R"({"FKVALUE":null,"USUARIO":true})", "true", ""},
        {R"({})", "", ""},
        {R"(["ana"])", "", ""},
        {"not json", "", ""},
        {R"({"usuario":"ana")", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        AccessTag tag = readAccessTag(c.tag);
        EXPECT_EQ(tag.usuario, c.usuario) << c.tag;
        EXPECT_EQ(tag.fkValue, c.fkValue) << c.tag;
    }
}

}  // namespace
}  // namespace tarvento::server
