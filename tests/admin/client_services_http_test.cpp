// The version check, file downloads and proxy settings of the desktop clients, and the web
// shop's release event, over real HTTP.

#include <gtest/gtest.h>

#include <fstream>

#include "server/base64.h"
#include "tests/admin/admin_fixture.h"

namespace tarvento::admin::test {
namespace {

// The version lives in the master database whatever the welcome message names (ACME's own
// VERSAO table is empty).
TEST(AtualizaSistema, ComparesWithTheStoredVersionDateAsText) {
    AdminServer s;
    auto atualizar = [&s](const std::string& versao) {
        return AdminServer::typed(
                   s.send("/ServerEventsCusto/AtualizaSistema", {{"pDataVersao", versao}}, "ACME"))
            .at("pAtualizar");
    };
    // An empty table: always an update.
    EXPECT_EQ(atualizar(""), "SIM");

    s.connect("HALVORO")->execute(
        "insert into VERSAO (TARVENTO_DATA_VERSAO, TARVENTO_ATUALIZA_VERSAO) values "
        "('2024-02-20', 1)");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"20/02/2024", "NAO"},  {"", "SIM"},          {"19/02/2024", "SIM"}, {"2024-02-20", "SIM"},
        {" 20/02/2024", "SIM"}, {"20/2/2024", "SIM"},
    };
    for (const auto& [versao, expected] : cases)
        EXPECT_EQ(atualizar(versao), expected) << versao;
}

TEST(AtualizaSistema, MissingMasterDatabaseIsAnError) {
    AdminServer s;
    fs::remove(s.file("HALVORO"));
    HttpReply reply =
        s.send("/ServerEventsCusto/AtualizaSistema", {{"pDataVersao", "20/02/2024"}}, "ACME");
    EXPECT_EQ(reply.status, 500);
    EXPECT_NE(reply.body.find("HALVORO.FDB"), std::string::npos) << reply.body;
}

TEST(DownloadFile, HandsOutFilesOfTheDownloadFolderOnly) {
    AdminServer s;
    const std::string planilha("PK\x03\x04\0\0 planilha \xff\n", 18);
    std::ofstream(s.downloads() / "Tabela de preços.xlsx", std::ios::binary) << planilha;
    std::ofstream(s.folder() / "segredo.txt") << "fora da pasta";
    fs::create_symlink(s.folder() / "segredo.txt", s.downloads() / "atalho.txt");
    fs::create_directory(s.downloads() / "pasta");

    auto download = [&s](const std::string& arquivo) {
        return s.send("/ServerEventsCusto/DownloadFile", {{"Arquivo", arquivo}}, "ACME");
    };
    // Found, blanks around the name removed; the bytes travel as base64.
    for (const char* name : {"Tabela de preços.xlsx", "  Tabela de preços.xlsx \t"}) {
        nlohmann::json json = AdminServer::typed(download(name));
        EXPECT_EQ(server::base64Decode(json.at("Result").get<std::string>()), planilha) << name;
    }
    // No regular file of that name inside the folder: an empty blob.
    for (const char* name : {"nao-existe.xlsx", "atalho.txt", "pasta", ""})
        EXPECT_EQ(AdminServer::typed(download(name)), nlohmann::json({{"Result", ""}})) << name;
    // Names that would leave the folder are refused.
    for (const char* name : {"../../etc/passwd", "../segredo.txt", "/etc/passwd",
                             "pasta/../../segredo.txt", "..", "..\\segredo.txt"}) {
        HttpReply reply = download(name);
        EXPECT_EQ(reply.status, 500) << name;
        EXPECT_NE(reply.body.find("não é um nome de arquivo válido"), std::string::npos)
            << reply.body;
        EXPECT_EQ(reply.body.find("fora da pasta"), std::string::npos);
    }
    // Without the parameter nothing is done.
    EXPECT_EQ(AdminServer::typed(s.send("/ServerEventsCusto/DownloadFile", {}, "ACME")),
              nlohmann::json::object());
}

TEST(ProxyEmpresa, AnswersTheFirstRowAsText) {
    AdminServer s;
    auto proxy = [&s] {
        return AdminServer::typed(s.send("/ServerEventsCusto/ProxyEmpresa", {}, "ACME"));
    };
    EXPECT_EQ(proxy(), nlohmann::json({{"pProxyUsername", ""},
                                       {"pProxyPassword", ""},
                                       {"pProxyPort", ""},
                                       {"pProxyServer", ""}}));
    auto acme = s.connect("ACME");
    acme->execute(
        "insert into PROXY (USERNAME_PROXY, PASSWORD_PROXY, PORT_PROXY, SERVER_PROXY) "
        "values ('ana', null, 3128, 'proxy.acme.local')");
    acme->execute(
        "insert into PROXY (USERNAME_PROXY, PASSWORD_PROXY, PORT_PROXY, SERVER_PROXY) "
        "values ('outro', 'x', 1, 'outro')");
    acme.reset();
    EXPECT_EQ(proxy(), nlohmann::json({{"pProxyUsername", "ana"},
                                       {"pProxyPassword", ""},
                                       {"pProxyPort", "3128"},
                                       {"pProxyServer", "proxy.acme.local"}}));
    // The master database has no PROXY table: the database error is the answer.
    EXPECT_EQ(s.send("/ServerEventsCusto/ProxyEmpresa", {}, "HALVORO").status, 500);
}

TEST(LiberaBdCliente, DoesNothingAndAcknowledges) {
    AdminServer s;
    const std::vector<std::string> before = s.files();
    HttpReply reply = s.send("/wordpress/LiberaBdCliente",
                             {{"pJson", "{\"cliente\":\"Nova\"}"}, {"pSistema", "TARVENTO"}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, kAck);
    EXPECT_EQ(s.files(), before);
}

}  // namespace
}  // namespace tarvento::admin::test
