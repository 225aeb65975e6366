// tarvento-server: loads config.ini from the working directory, starts the HTTP service on
// PortaLocal, reports Online or Offline, and serves until SIGINT or SIGTERM. With --gui the same
// happens behind the server's desktop window.

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string_view>

#include "app/event_handlers.h"
#include "app/server_controller.h"
#include "app/window/window_program.h"

namespace {

constexpr const char* kUsage =
    "Uso: tarvento-server [--gui | --openapi | --help | --version]\n"
    "\n"
    "Servidor Tarvento: atende os eventos HTTP (/grupo/evento) com autenticação Basic.\n"
    "Lê config.ini na pasta de trabalho atual:\n"
    "  [CONEXAO]  PortaLocal (porta HTTP) e a conexão de reserva (Caminho, Porta, Servidor,\n"
    "             LoginBanco, SenhaBanco, Completo), regravadas a cada partida e parada;\n"
    "  [SERVIDOR] PastaBancos, PastaDownload, UsuarioHttp, SenhaHttp (obrigatória),\n"
    "             FirebirdServidor, FirebirdPorta, FirebirdUsuario, FirebirdSenha,\n"
    "             EnderecoEscuta, MaxRequisicoes, PoolConexoes, ConexoesPorBanco,\n"
    "             ConexaoOciosaSegundos.\n"
    "  [BANCOS]   NOME=servidor/porta:caminho coloca o banco NOME num servidor Firebird.\n"
    "Para com SIGINT (Ctrl+C) ou SIGTERM.\n"
    "\n"
    "  --gui      abre a janela do servidor (precisa de uma tela); fechá-la para o servidor\n"
    "  --openapi  escreve a descrição OpenAPI 3 de todos os eventos e rotas e termina\n"
    "  --help     mostra esta ajuda\n"
    "  --version  mostra a versão\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace tarvento;
    bool gui = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--gui") {
            gui = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--openapi") {
            std::cout << app::apiDescription().dump(2) << "\n";
            return 0;
        }
        if (arg == "--version" || arg == "-V") {
            std::cout << "tarvento-server " << app::programVersion() << " ("
                      << app::httpLibraryVersion() << ")\n";
            return 0;
        }
        std::cerr << "tarvento-server: opção desconhecida '" << arg << "'\n\n" << kUsage;
        return 2;
    }

    // The stop signals are taken by sigwait below; every thread started from here on inherits
    // the blocked mask, so none of them is interrupted by them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Every open connection takes a descriptor; the usual soft limit (often 1,024) is far below
    // the connections the service keeps, so it is raised to what the system allows.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    std::cout << "Servidor Tarvento " << app::programVersion() << " (" << app::httpLibraryVersion()
              << ")" << std::endl;
    if (gui)
        return app::runWindow(argc, argv, stopSignals);
    try {
        auto registry = std::make_shared<server::EventRegistry>();
        app::registerEventHandlers(*registry);
        app::ServerController controller(std::filesystem::current_path(), registry);
        controller.loadConfiguration();
        try {
            controller.toggleService();
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
        }
        if (!controller.online()) {
            // Without a window there is no button to try again: the program ends.
            std::cout << "Offline" << std::endl;
            return 1;
        }
        std::cout << "Online na porta " << controller.listeningPort() << std::endl;

        int signal = 0;
        sigwait(&stopSignals, &signal);
        std::cout << "Parando (" << strsignal(signal) << ")..." << std::endl;
        controller.shutdown();
        std::cout << "Offline" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        std::cout << "Offline" << std::endl;
        return 1;
    }
}
