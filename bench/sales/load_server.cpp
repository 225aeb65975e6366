// The HTTP service with the sales events on an embedded customer database, for load checks with
// wrk (see wrk_calc_preco_venda.sh).
//
// Builds a customer database in a temporary folder (removed at exit) named LOJA.FDB, so that
// the welcome message LOJA selects it, seeds one company with sales incidentals, commercial
// taxes and every commission flag, starts the service on a free port of 127.0.0.1 and prints
// "PORT <port> EMPRESA <company id>". Serves until SIGINT or SIGTERM. The HTTP password is
// the first argument.
//
// One connection stays attached for the whole run: a database server keeps its databases open
// between requests, while the embedded engine would close the file whenever its last
// attachment goes and reopen it at the next request.

#include <signal.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include "sales/sales_events.h"
#include "server/dispatcher.h"
#include "server/http_server.h"
#include "tests/support/test_database.h"

int main(int argc, char** argv) {
    using namespace tarvento;
    if (argc != 2 || std::string(argv[1]).empty()) {
        std::cerr << "usage: " << argv[0] << " <http password>\n";
        return 2;
    }
    // Signals are taken by sigwait below, never by a handler; the service threads inherit the
    // blocked mask.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

    try {
        test::TestDatabase banco = test::TestDatabase::customer();
        const std::filesystem::path arquivo = banco.folder() / "LOJA.FDB";
        std::filesystem::rename(banco.path(), arquivo);
        db::ConnectionParams params = banco.params();
        params.set("Database", arquivo.string());
        db::Connection mantida(params);
        mantida.execute(
            "insert into EMPRESA (ID_EMPRESA, DESC_EMPRESA, DEDUZFRETECOMISSAO_EMPRESA, "
            "DEDUZIMPOSTOCOMISSAO_EMPRESA, UMDOZE_AVOSCOMISSAO_EMPRESA) "
            "values (1, 'Empresa de carga', true, true, true)");
        mantida.execute(
            "insert into INSIDENTESVEND (ID_EMPRESA_INSIDENTESVEND, PER_INSIDENTESVEND) "
            "values (1, 1.25)");
        mantida.execute(
            "insert into INSIDENTESVEND (ID_EMPRESA_INSIDENTESVEND, PER_INSIDENTESVEND) "
            "values (1, 0.75)");
        mantida.execute(
            "insert into TRIBCOMERCIAL (ID_EMPRESA_TRIBCOMERCIAL, PER_TRIBCOMERCIAL) "
            "values (1, 3.65)");

        auto registry = std::make_shared<server::EventRegistry>();
        sales::registerSalesEvents(*registry);
        server::DispatcherSettings s;
        s.httpPassword = argv[1];
        s.tenant.databaseFolder = banco.folder();
        auto dispatcher = std::make_shared<server::Dispatcher>(registry, s);
        server::HttpServerOptions o;
        o.address = "127.0.0.1";
        server::HttpServer servidor(
            o, [dispatcher](const server::HttpRequest& r) { return dispatcher->dispatch(r); });
        servidor.start();
        std::cout << "PORT " << servidor.port() << " EMPRESA 1" << std::endl;

        int sinal = 0;
        sigwait(&sinais, &sinal);
        servidor.stop();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
