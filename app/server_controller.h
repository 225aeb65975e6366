#pragma once
// Start, stop and configuration of the HTTP service, as the server's window (or the console
// program) drives them. The configuration file "config.ini" lives in the working directory the
// controller was given:
//
//   [CONEXAO]   PortaLocal, Caminho, Porta, Servidor, LoginBanco, SenhaBanco, Completo
//               (the port of the service and the fallback connection fields; free text, written
//               back in this order at every start and stop)
//   [SERVIDOR]  PastaBancos, PastaDownload, UsuarioHttp, SenhaHttp, FirebirdServidor,
//               FirebirdPorta, FirebirdUsuario, FirebirdSenha, EnderecoEscuta, MaxRequisicoes,
//               PoolConexoes, ConexoesPorBanco, ConexaoOciosaSegundos
//               (read only; see README)
//
// All calls come from one thread (the window's); request threads only read the connection fields,
// through a copy taken under a lock.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/event_registry.h"
#include "server/http_server.h"
#include "server/tenant.h"

namespace tarvento::app {

// The CONEXAO fields: the service port and the fallback connection of requests that send no
// welcome message.
struct ConnectionFields {
    std::string portaLocal = "8081";  // what the port field holds before the file is read
    std::string caminho;
    std::string porta;
    std::string servidor;
    std::string loginBanco;
    std::string senhaBanco;
    std::string completo;
};

// The SERVIDOR settings, as text; converted when the service starts.
struct PlatformSettings {
    std::string pastaBancos = "data";
    std::string pastaDownload = "Arquivos/Planilhas-Importacao";
    std::string usuarioHttp = "custo";
    std::string senhaHttp;
    std::string firebirdServidor;
    std::string firebirdPorta = "3050";
    std::string firebirdUsuario = "SYSDBA";
    std::string firebirdSenha;
    std::string enderecoEscuta = "0.0.0.0";
    std::string maxRequisicoes = "100";
    std::string poolConexoes = "1";            // 1: attachments kept between requests; 0: not
    std::string conexoesPorBanco = "8";        // attachments open at once per database
    std::string conexaoOciosaSegundos = "60";  // an idle attachment closes after this
    // [BANCOS]: NAME=host/port:path places the customer database NAME on that Firebird server.
    std::vector<std::pair<std::string, std::string>> bancos;
};

inline constexpr const char* kConfigFileName = "config.ini";

// "major.minor.release.build" of this program.
std::string programVersion();
// The HTTP library's name and version, shown beside the program's.
std::string httpLibraryVersion();

class ServerController {
  public:
    ServerController(std::filesystem::path workingDirectory,
                     std::shared_ptr<const server::EventRegistry> registry);
    ~ServerController();  // ends the service without saving
    ServerController(const ServerController&) = delete;
    ServerController& operator=(const ServerController&) = delete;

    // Reads the connection fields, the service port and the SERVIDOR settings from config.ini
    // (a missing file or key gives the defaults: empty fields and port, see PlatformSettings).
    void loadConfiguration();

    // The start/stop action. In order: converts the port field to an integer (a text that is not
    // one throws "'<text>' is not a valid integer value" and nothing changes); stops the service
    // when it runs, starts it otherwise (a failure to start throws and the service stays
    // Offline, nothing saved); then writes the seven CONEXAO keys to config.ini (a failure to
    // write throws after the service changed state).
    void toggleService();

    // Ends the service without touching the configuration (the program is closing).
    void shutdown();

    bool online() const { return http_ != nullptr && http_->running(); }
    std::string statusText() const { return online() ? "Online" : "Offline"; }
    std::uint16_t listeningPort() const { return online() ? http_->port() : 0; }

    ConnectionFields fields() const;
    // What the user typed: the fallback fields take effect for requests at once, the port at the
    // next start.
    void setFields(ConnectionFields fields);

    const PlatformSettings& platformSettings() const { return platform_; }
    std::filesystem::path configFile() const { return workingDirectory_ / kConfigFileName; }

  private:
    struct SharedFields {
        mutable std::mutex mutex;
        ConnectionFields fields;
    };

    void start(std::uint16_t port);
    void saveConfiguration() const;

    std::filesystem::path workingDirectory_;
    std::shared_ptr<const server::EventRegistry> registry_;
    std::shared_ptr<SharedFields> shared_ = std::make_shared<SharedFields>();
    PlatformSettings platform_;
    std::unique_ptr<server::HttpServer> http_;
};

}  // namespace tarvento::app
