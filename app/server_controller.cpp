/*
 * Turns config.ini into a running HTTP service. loadConfiguration stores the CONEXAO fields in a
 * mutex-guarded holder shared with request threads, and keeps the SERVIDOR and BANCOS values as
 * plain text. start converts and checks that text only when the service starts, then builds the
 * dispatcher settings, a connection pool and an HttpServer from it. toggleService starts or stops
 * the service and then writes the CONEXAO keys back to the file. The fallback fields reach the
 * dispatcher through a callback that locks the holder on each call, so a setFields takes effect on
 * the next request without a restart.
 */
#include "app/server_controller.h"

#include <boost/beast/version.hpp>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "app/ini_file.h"
#include "common/text.h"
#include "server/ascii.h"
#include "server/dispatcher.h"

namespace tarvento::app {
namespace {

// Section names used both when reading the file and when writing it back, so the two always
// address the same sections.
constexpr const char* kConexao = "CONEXAO";
constexpr const char* kServidor = "SERVIDOR";
constexpr const char* kBancos = "BANCOS";

// A setting that must be an integer of at least `minimum`.
std::int64_t atLeast(const std::string& key, const std::string& text, std::int64_t minimum) {
    std::int64_t value = parseInteger(text);  // throws the conversion message
    // For example, ConexoesPorBanco "0" with a minimum of 1 throws "ConexoesPorBanco deve ser ao
    // menos 1", so the message names the key that was wrong.
    if (value < minimum)
        throw std::invalid_argument(key + " deve ser ao menos " + std::to_string(minimum));
    return value;
}

db::PoolOptions poolOptions(const PlatformSettings& p) {
    db::PoolOptions o;
    // The text is compared exactly, so values such as "true", "01" or " 1" are refused rather than
    // read as on or off.
    if (p.poolConexoes != "0" && p.poolConexoes != "1")
        throw std::invalid_argument("PoolConexoes deve ser 1 (ligado) ou 0 (desligado), não '" +
                                    p.poolConexoes + "'");
    o.enabled = p.poolConexoes == "1";
    // With the default texts "8" and "60", this gives at most 8 attachments per database and an
    // idle timeout of 60 seconds.
    o.maxPerDatabase = static_cast<std::size_t>(atLeast("ConexoesPorBanco", p.conexoesPorBanco, 1));
    o.idleTimeout =
        std::chrono::seconds(atLeast("ConexaoOciosaSegundos", p.conexaoOciosaSegundos, 1));
    return o;
}

// A placement that cannot be read refuses the start: a database silently opened from the
// folder instead of its server would be another customer's data, or an empty file.
std::map<std::string, server::DatabasePlacement> placements(const PlatformSettings& p) {
    std::map<std::string, server::DatabasePlacement> out;
    for (const auto& [name, where] : p.bancos) {
        // The name is checked as written in the file, before it is lowered to form the key.
        if (!server::isPlainDatabaseName(name))
            throw std::invalid_argument("[BANCOS] '" + name +
                                        "' não é um nome de banco de dados válido");
        try {
            // Keys are lowered, so "Loja" and "LOJA" both land on "loja", and the later entry
            // replaces the earlier one.
            out[server::asciiLowerCopy(name)] = server::parsePlacement(where);
        } catch (const std::invalid_argument& e) {
            // Only invalid_argument gets the section and the name added to its message; any other
            // exception passes up unchanged.
            throw std::invalid_argument("[BANCOS] " + name + ": " + e.what());
        }
    }
    return out;
}

std::uint16_t portNumber(const std::string& text) {
    std::int64_t port = parseInteger(text);  // throws the conversion message
    // For example, "70000" and "-1" both throw here, before the cast, so no out-of-range port can
    // wrap around into a valid-looking one.
    if (port < 0 || port > 65535)
        throw std::invalid_argument("A porta " + text + " está fora do intervalo de 0 a 65535");
    return static_cast<std::uint16_t>(port);
}

}  // namespace

std::string programVersion() {
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", TARVENTO_VERSION_MAJOR, TARVENTO_VERSION_MINOR,
                  TARVENTO_VERSION_PATCH, TARVENTO_VERSION_BUILD);
    return text;
}

std::string httpLibraryVersion() {
    return BOOST_BEAST_VERSION_STRING;
}

ServerController::ServerController(std::filesystem::path workingDirectory,
                                   std::shared_ptr<const server::EventRegistry> registry)
    : workingDirectory_(std::move(workingDirectory)), registry_(std::move(registry)) {}

// The service is stopped here, and nothing is saved to the file.
ServerController::~ServerController() {
    shutdown();
}

void ServerController::loadConfiguration() {
    IniFile ini = IniFile::load(configFile());
    ConnectionFields f;
    f.caminho = ini.get(kConexao, "Caminho");
    f.porta = ini.get(kConexao, "Porta");
    f.servidor = ini.get(kConexao, "Servidor");
    f.loginBanco = ini.get(kConexao, "LoginBanco");
    f.senhaBanco = ini.get(kConexao, "SenhaBanco");
    f.completo = ini.get(kConexao, "Completo");
    f.portaLocal = ini.get(kConexao, "PortaLocal");
    // The fields go in through setFields so that they are stored under the holder's lock, where a
    // running service's request threads read them.
    setFields(std::move(f));

    // Defaults come from a fresh PlatformSettings, so a key missing from the file falls back to
    // the struct's initial value, not to a value read by an earlier load.
    PlatformSettings defaults;
    PlatformSettings& p = platform_;
    p.pastaBancos = ini.get(kServidor, "PastaBancos", defaults.pastaBancos);
    p.pastaDownload = ini.get(kServidor, "PastaDownload", defaults.pastaDownload);
    p.usuarioHttp = ini.get(kServidor, "UsuarioHttp", defaults.usuarioHttp);
    p.senhaHttp = ini.get(kServidor, "SenhaHttp", defaults.senhaHttp);
    p.firebirdServidor = ini.get(kServidor, "FirebirdServidor", defaults.firebirdServidor);
    p.firebirdPorta = ini.get(kServidor, "FirebirdPorta", defaults.firebirdPorta);
    p.firebirdUsuario = ini.get(kServidor, "FirebirdUsuario", defaults.firebirdUsuario);
    p.firebirdSenha = ini.get(kServidor, "FirebirdSenha", defaults.firebirdSenha);
    p.enderecoEscuta = ini.get(kServidor, "EnderecoEscuta", defaults.enderecoEscuta);
    p.maxRequisicoes = ini.get(kServidor, "MaxRequisicoes", defaults.maxRequisicoes);
    p.poolConexoes = ini.get(kServidor, "PoolConexoes", defaults.poolConexoes);
    p.conexoesPorBanco = ini.get(kServidor, "ConexoesPorBanco", defaults.conexoesPorBanco);
    p.conexaoOciosaSegundos =
        ini.get(kServidor, "ConexaoOciosaSegundos", defaults.conexaoOciosaSegundos);
    // The [BANCOS] list is replaced as a whole by what the file holds now.
    p.bancos = ini.entries(kBancos);
}

ConnectionFields ServerController::fields() const {
    // A copy is returned under the lock, so the caller gets all seven fields from one single
    // setFields.
    std::lock_guard lock(shared_->mutex);
    return shared_->fields;
}

void ServerController::setFields(ConnectionFields fields) {
    std::lock_guard lock(shared_->mutex);
    shared_->fields = std::move(fields);
}

void ServerController::toggleService() {
    // The port is converted before anything else happens, so a bad text throws while the service
    // and the file are still untouched.
    std::uint16_t port = portNumber(fields().portaLocal);
    if (online())
        shutdown();
    else
        start(port);
    // Saving is reached only if start or shutdown returned; when start throws, the file is not
    // written.
    saveConfiguration();
}

void ServerController::shutdown() {
    // http_ may be null here; resetting it makes online() false and makes a second call do
    // nothing, which matters because the destructor calls shutdown as well.
    if (http_)
        http_->stop();
    http_.reset();
}

void ServerController::start(std::uint16_t port) {
    const PlatformSettings& p = platform_;
    if (p.senhaHttp.empty())
        throw std::runtime_error(
            "Nenhuma senha HTTP configurada: defina SenhaHttp na seção [SERVIDOR] de " +
            configFile().string() + " (scripts/run-server.sh gera uma)");
    // Every conversion runs before any object is built, so a bad value throws while http_ still
    // holds its previous state.
    std::int64_t cap = atLeast("MaxRequisicoes", p.maxRequisicoes, 1);
    db::PoolOptions pool = poolOptions(p);

    server::DispatcherSettings settings;
    settings.httpUser = p.usuarioHttp;
    settings.httpPassword = p.senhaHttp;
    // Relative folders are resolved against the controller's working directory, not the process's;
    // for example, "data" under /srv/t becomes /srv/t/data, and "a/../b" is reduced to "b" without
    // touching the disk.
    auto folder = [this](const std::string& text) {
        std::filesystem::path path(text);
        return (path.is_absolute() ? path : workingDirectory_ / path).lexically_normal();
    };
    settings.tenant.databaseFolder = folder(p.pastaBancos);
    settings.tenant.downloadFolder = folder(p.pastaDownload);
    settings.tenant.firebirdServer = p.firebirdServidor;
    settings.tenant.firebirdPort = p.firebirdPorta;
    settings.tenant.firebirdUser = p.firebirdUsuario;
    settings.tenant.firebirdPassword = p.firebirdSenha;
    settings.tenant.placements = placements(p);
    // Request threads read the fields through the shared holder, which outlives this controller
    // if a request is still running when it goes away.
    settings.fallback = [shared = shared_] {
        // The lock is held while the six values are copied, so a request never mixes fields from
        // two different edits.
        std::lock_guard lock(shared->mutex);
        const ConnectionFields& f = shared->fields;
        return server::FallbackConnection{f.caminho,    f.porta,      f.servidor,
                                          f.loginBanco, f.senhaBanco, f.completo};
    };
    // Each start builds a new pool from the options just read.
    settings.pool = std::make_shared<db::ConnectionPool>(pool);
    auto dispatcher = std::make_shared<server::Dispatcher>(registry_, std::move(settings));

    server::HttpServerOptions options;
    options.address = p.enderecoEscuta;
    options.port = port;
    options.maxConcurrentRequests = static_cast<std::size_t>(cap);
    // Both callbacks capture the dispatcher by shared pointer, which keeps it alive as long as the
    // server holds them.
    options.immediate = [dispatcher](std::string_view target) {
        return dispatcher->answersAtOnce(target);
    };
    auto http = std::make_unique<server::HttpServer>(
        options, [dispatcher](const server::HttpRequest& r) { return dispatcher->dispatch(r); });
    http->start();
    // http_ is assigned only after start() returns, so if starting throws, the new server is
    // destroyed and online() stays false.
    http_ = std::move(http);
}

void ServerController::saveConfiguration() const {
    ConnectionFields f = fields();
    // The file is read again instead of being written from memory, so only these seven keys are
    // set over whatever the file holds now.
    IniFile ini = IniFile::load(configFile());
    ini.set(kConexao, "PortaLocal", f.portaLocal);
    ini.set(kConexao, "Caminho", f.caminho);
    ini.set(kConexao, "Porta", f.porta);
    ini.set(kConexao, "Servidor", f.servidor);
    ini.set(kConexao, "LoginBanco", f.loginBanco);
    ini.set(kConexao, "SenhaBanco", f.senhaBanco);
    ini.set(kConexao, "Completo", f.completo);
    ini.save(configFile());
}

}  // namespace tarvento::app
