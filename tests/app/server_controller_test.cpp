// The start/stop action and the configuration file, driven as the server's window drives them,
// with requests over real HTTP against real embedded databases.

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "admin/admin_events.h"
#include "app/server_controller.h"
#include "tests/app/marked_databases.h"
#include "tests/server/http_test_client.h"
#include "tests/support/test_database.h"

namespace tarvento::app {
namespace {

using test::createMarkedDatabase;
using test::HttpTestClient;

// The same password goes into config.ini as SenhaHttp and into the Basic credentials of every
// request.
const std::string kPassword = "Cfg-Senha-77";

// Reads the file byte for byte, so "before" and "after" comparisons see every change, line ends
// included.
std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Keys of one section of an INI text, in file order.
std::vector<std::string> sectionKeys(const std::string& text, const std::string& section) {
    std::vector<std::string> keys;
    std::istringstream in(text);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[') {
            // A section header must start at column 0. Its name is the text between "[" and the
            // first "]", untrimmed and case-sensitive, so "[CONEXAO]" gives "CONEXAO".
            current = line.substr(1, line.find(']') - 1);
        } else if (current == section && line.find('=') != std::string::npos) {
            // The key is everything before the first "=", so "Servidor=a=b" yields "Servidor".
            keys.push_back(line.substr(0, line.find('=')));
        }
    }
    return keys;
}

// Each test gets its own temporary working directory. The controller is built lazily on first use,
// so a test can write config.ini before it is read. Calling controller_.reset() makes the next
// controller() call build a fresh one from the file as it then stands.
class ServerControllerTest : public ::testing::Test {
  protected:
    std::filesystem::path config() const { return dir_.path() / "config.ini"; }

    // extraServidor is appended after the SERVIDOR keys, so it lands in that section and must end
    // with its own "\n".
    void writeConfig(const std::string& portaLocal, const std::string& extraServidor = {}) {
        write(config(),
              "[CONEXAO]\nPortaLocal=" + portaLocal + "\n[SERVIDOR]\nSenhaHttp=" + kPassword +
                  "\nEnderecoEscuta=127.0.0.1\n" + test::poolConfigLine() + extraServidor);
    }

    ServerController& controller() {
        if (!controller_) {
            // The marked-database registry adds mobile/getBanco and mobile/getVersao, so requests
            // can tell which database and attachment served them.
            controller_ =
                std::make_unique<ServerController>(dir_.path(), test::markedDatabaseRegistry());
            controller_->loadConfiguration();
        }
        return *controller_;
    }

    // The configs here use PortaLocal=0, so the socket layer chooses the port. The real one must
    // be asked of the controller after the start.
    test::HttpReply get(const std::string& target) {
        HttpTestClient client(controller().listeningPort());
        return client.get(target, test::basicAuth("custo", kPassword));
    }

    // The action must fail with `message` and change nothing: Offline, file as it was.
    void expectRefusedStart(const std::string& message) {
        // The state is captured before the start, so the check below can prove the failed start
        // neither created nor rewrote the file.
        bool existed = std::filesystem::exists(config());
        std::string before = existed ? read(config()) : "";
        try {
            // While offline, the toggle means "start"; here it must throw.
            controller().toggleService();
            ADD_FAILURE() << "started";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
        EXPECT_FALSE(controller().online());
        EXPECT_EQ(controller().statusText(), "Offline");
        EXPECT_EQ(std::filesystem::exists(config()), existed);
        if (existed) {
            EXPECT_EQ(read(config()), before);
        }
    }

    test::TempDir dir_;
    std::unique_ptr<ServerController> controller_;
};

TEST_F(ServerControllerTest, WithoutConfigFileTheEmptyPortIsNotAnIntegerAndNothingIsSaved) {
    EXPECT_EQ(controller().fields().portaLocal, "");
    expectRefusedStart("'' is not a valid integer value");
}

TEST_F(ServerControllerTest, ANonIntegerPortIsRefusedWithTheConversionMessage) {
    // "80a" and "8081.0" fail the integer conversion. 70000 converts but is above 65535, the
    // largest TCP port, so only the number itself is required in that message.
    for (const char* port : {"80a", "8081.0", "abc"}) {
        writeConfig(port);
        // Drops the controller so the next controller() call reads the file just written.
        controller_.reset();
        expectRefusedStart(std::string("'") + port + "' is not a valid integer value");
    }
    writeConfig("70000");
    controller_.reset();
    expectRefusedStart("70000");
}

// Extra=fica is a key the server does not own; the saved SERVIDOR section must keep it after
// PoolConexoes. The start also writes all seven CONEXAO keys in the fixed order below, even though
// the file had only PortaLocal.
TEST_F(ServerControllerTest, StartAndStopToggleTheServiceAndSaveTheSevenKeysInOrder) {
    writeConfig("0", "Extra=fica\n");
    controller().toggleService();
    ASSERT_TRUE(controller().online());
    EXPECT_EQ(controller().statusText(), "Online");
    test::HttpReply r = get("/ServerEventsCusto/DateTime");
    EXPECT_EQ(r.status, 200) << r.body;

    const std::vector<std::string> order = {"PortaLocal", "Caminho",    "Porta",   "Servidor",
                                            "LoginBanco", "SenhaBanco", "Completo"};
    std::string saved = read(config());
    EXPECT_EQ(sectionKeys(saved, "CONEXAO"), order);
    EXPECT_EQ(sectionKeys(saved, "SERVIDOR"),
              (std::vector<std::string>{"SenhaHttp", "EnderecoEscuta", "PoolConexoes", "Extra"}));

    // What the user typed is what the stop saves.
    ConnectionFields f = controller().fields();
    // The new field values reach the file only through the stop below.
    f.servidor = "srv";
    f.senhaBanco = "s3";
    controller().setFields(f);
    std::uint16_t port = controller().listeningPort();
    controller().toggleService();
    EXPECT_FALSE(controller().online());
    // Once stopped, nothing listens on the old port, so the connection is refused.
    EXPECT_THROW(HttpTestClient{port}, boost::system::system_error);
    saved = read(config());
    EXPECT_NE(saved.find("Servidor=srv\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("SenhaBanco=s3\n"), std::string::npos) << saved;
    EXPECT_EQ(sectionKeys(saved, "CONEXAO"), order);

    // A second start after a stop works with the same controller.
    controller().toggleService();
    EXPECT_TRUE(controller().online());
    EXPECT_EQ(get("/ServerEventsCusto/DateTime").status, 200);
}

TEST_F(ServerControllerTest, APortInUseIsReportedAndTheServiceStaysOffline) {
    boost::asio::io_context io;
    // The acceptor holds a loopback port until the end of the test, so the start must fail on it
    // and name the port in its message.
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    std::string port = std::to_string(taken.local_endpoint().port());
    writeConfig(port);
    expectRefusedStart(port);
}

TEST_F(ServerControllerTest, WithoutAnHttpPasswordTheServerRefusesToStart) {
    // Without a SERVIDOR section there is no SenhaHttp, and the refusal names that key.
    write(config(), "[CONEXAO]\nPortaLocal=0\n");
    expectRefusedStart("SenhaHttp");
}

TEST_F(ServerControllerTest, DatabaseFolderIsRelativeToTheWorkingDirectory) {
    std::filesystem::create_directory(dir_.path() / "bancos");
    createMarkedDatabase(dir_.path() / "bancos" / "ALFA.FDB", "alfa");
    writeConfig("0", "PastaBancos=bancos\n");
    controller().toggleService();
    // dwwelcomemessage=ALFA chooses a database by name. The "alfa" body shows it was opened from
    // bancos/ALFA.FDB under the working directory.
    test::HttpReply r = get("/mobile/getBanco?dwwelcomemessage=ALFA");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "alfa");
    // The default folder is "data" under the working directory.
    EXPECT_EQ(PlatformSettings{}.pastaBancos, "data");
}

// The download folder is configured like the database folder; by default it is
// Arquivos/Planilhas-Importacao under the working directory.
TEST_F(ServerControllerTest, DownloadFolderIsRelativeToTheWorkingDirectory) {
    // Only the admin events are registered, which is enough for DownloadFile.
    auto registry = std::make_shared<server::EventRegistry>();
    admin::registerAdminEvents(*registry);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "Arquivos/Planilhas-Importacao"},
        {"PastaDownload=planilhas\n", "planilhas"},
    };
    // Each case writes a file whose content names its folder. The body then proves which folder
    // served it. A separate controller per case loads that case's config.
    for (const auto& [key, folder] : cases) {
        std::filesystem::create_directories(dir_.path() / folder);
        write(dir_.path() / folder / "modelo.csv", "arquivo de " + folder);
        writeConfig("0", key);
        ServerController c(dir_.path(), registry);
        c.loadConfiguration();
        c.toggleService();
        HttpTestClient client(c.listeningPort());
        test::HttpReply r = client.get("/ServerEventsCusto/DownloadFile?Arquivo=modelo.csv",
                                       test::basicAuth("custo", kPassword));
        ASSERT_EQ(r.status, 200) << r.body;
        // The file content comes back base64-encoded in the JSON "Result" field.
        EXPECT_EQ(nlohmann::json::parse(r.body).at("Result"),
                  server::base64Encode("arquivo de " + folder));
    }
}

// Fields set while online change the database of the very next request, with no stop and start in
// between.
TEST_F(ServerControllerTest, ConnectionFieldsTypedWhileOnlineTakeEffectForTheNextRequest) {
    createMarkedDatabase(dir_.path() / "um.fdb", "um");
    createMarkedDatabase(dir_.path() / "dois.fdb", "dois");
    writeConfig("0");
    controller().toggleService();

    ConnectionFields f = controller().fields();
    f.caminho = (dir_.path() / "um.fdb").string();
    controller().setFields(f);
    EXPECT_EQ(get("/mobile/getBanco").body, "um");

    f.caminho = (dir_.path() / "dois.fdb").string();
    controller().setFields(f);
    EXPECT_EQ(get("/mobile/getBanco").body, "dois");
}

TEST_F(ServerControllerTest, ThePoolKeysDecideHowRequestsShareAttachments) {
    std::filesystem::create_directory(dir_.path() / "data");
    createMarkedDatabase(dir_.path() / "data" / "ALFA.FDB", "alfa");
    auto configure = [&](const std::string& keys) {
        write(config(), "[CONEXAO]\nPortaLocal=0\n[SERVIDOR]\nSenhaHttp=" + kPassword +
                            "\nEnderecoEscuta=127.0.0.1\n" + keys);
        controller_.reset();
    };
    // getVersao answers the attachment number, so two equal answers mean both requests shared one
    // attachment.
    auto attachment = [&] { return get("/mobile/getVersao?dwwelcomemessage=ALFA").body; };

    struct Case {
        std::string keys;
        bool shared;
    };
    const Case cases[] = {
        {"", true},  // on by default
        {"PoolConexoes=1\nConexoesPorBanco=1\n", true},
        {"PoolConexoes=0\n", false},
    };
    // Each case starts, compares two consecutive requests, then shuts down before configure drops
    // the controller.
    for (const Case& c : cases) {
        configure(c.keys);
        controller().toggleService();
        std::string first = attachment();
        EXPECT_EQ(attachment() == first, c.shared) << c.keys;
        controller().shutdown();
    }

    // An idle attachment closes after its time: the next request gets another.
    configure("ConexaoOciosaSegundos=1\n");
    controller().toggleService();
    std::string first = attachment();
    // 2.5 s is well past the one-second idle limit, so the pooled attachment has closed before the
    // next request.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_NE(attachment(), first);
    controller().shutdown();

    // Invalid pool values refuse the start with these messages: a flag other than 1 or 0, a
    // per-database count below 1, and a non-integer idle time.
    const std::pair<std::string, std::string> refused[] = {
        {"PoolConexoes=sim\n", "PoolConexoes deve ser 1 (ligado) ou 0 (desligado)"},
        {"ConexoesPorBanco=0\n", "ConexoesPorBanco deve ser ao menos 1"},
        {"ConexaoOciosaSegundos=x\n", "'x' is not a valid integer value"},
    };
    for (const auto& [keys, message] : refused) {
        configure(keys);
        expectRefusedStart(message);
    }
}

// A [BANCOS] line that cannot be read refuses the start and names the line.
TEST_F(ServerControllerTest, AnUnreadablePlacementRefusesTheStart) {
    // The cases are a value without a port, a non-numeric port, and a name with path parts.
    const std::pair<std::string, std::string> refused[] = {
        {"LOJA=fb2/3050\n", "[BANCOS] LOJA: 'fb2/3050' não tem a forma servidor/porta:caminho"},
        {"LOJA=fb2/porta:/x.fdb\n", "[BANCOS] LOJA:"},
        {"../LOJA=fb2:/x.fdb\n", "[BANCOS] '../LOJA' não é um nome de banco de dados válido"},
    };
    for (const auto& [line, message] : refused) {
        write(config(), "[CONEXAO]\nPortaLocal=0\n[SERVIDOR]\nSenhaHttp=" + kPassword +
                            "\nEnderecoEscuta=127.0.0.1\n[BANCOS]\n" + line);
        controller_.reset();
        expectRefusedStart(message);
    }
}

}  // namespace
}  // namespace tarvento::app
