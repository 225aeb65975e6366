// The HTTP service with the sales events on an embedded customer database, for load checks with
// wrk (see wrk_calc_preco_venda.sh).
//
// Builds a customer database in a temporary folder (removed at exit) named LOJA.FDB, so that
// the welcome message LOJA selects it, seeds one company with sales incidentals, commercial
// taxes and every commission flag, starts the service on a free port of 127.0.0.1 and prints
// "PORT <port> EMPRESA <company id>". Serves until SIGINT or SIGTERM.
//
//   tarvento_sales_load_server PASSWORD [embedded|tcp] [pool|nopool] [ATTACHMENTS]
//
// PASSWORD is the HTTP password. "tcp" reaches the database through the Firebird server on
// 127.0.0.1:3050 (SYSDBA, its password in TARVENTO_TEST_FB_PASSWORD) instead of the embedded
// engine; "nopool" makes every request attach and detach on its own. ATTACHMENTS: the pool's
// cap per database (ConexoesPorBanco), the pool's default when absent.
//
// One connection stays attached for the whole run: a database server keeps its databases open
// between requests, while the embedded engine would close the file whenever its last
// attachment goes and reopen it at the next request.

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "sales/sales_events.h"
#include "server/dispatcher.h"
#include "server/http_server.h"
#include "tests/support/test_database.h"

int main(int argc, char** argv) {
    using namespace tarvento;
    const std::string engine = argc > 2 ? argv[2] : "embedded";
    const std::string pooling = argc > 3 ? argv[3] : "pool";
    const int attachments = argc > 4 ? std::atoi(argv[4]) : 0;
    const char* serverPassword = std::getenv("TARVENTO_TEST_FB_PASSWORD");
    if (argc < 2 || argc > 5 || std::string(argv[1]).empty() || (argc > 4 && attachments < 1) ||
        (engine != "embedded" && engine != "tcp") || (pooling != "pool" && pooling != "nopool") ||
        (engine == "tcp" && !serverPassword)) {
        std::cerr << "usage: " << argv[0]
                  << " <http password> [embedded|tcp] [pool|nopool] [attachments]\n"
                     "  tcp needs the server's SYSDBA password in TARVENTO_TEST_FB_PASSWORD\n";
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
        server::TenantSettings tenant;
        tenant.databaseFolder = banco.folder();
        if (engine == "tcp") {
            // Files the server opens must belong to its own user.
            if (passwd* pw = getpwnam("firebird")) {
                for (const auto& f : {banco.folder(), arquivo})
                    if (chown(f.c_str(), pw->pw_uid, pw->pw_gid) != 0)
                        throw std::runtime_error("cannot hand " + f.string() + " to firebird");
            }
            // The kept connection goes through the server too: the server and the embedded
            // engine cannot both have the file open.
            tenant.firebirdServer = "127.0.0.1";
            tenant.firebirdPassword = serverPassword;
            params.set("Server", tenant.firebirdServer);
            params.set("Port", tenant.firebirdPort);
            params.set("User_Name", tenant.firebirdUser);
            params.set("Password", tenant.firebirdPassword);
        }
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
        s.tenant = tenant;
        db::PoolOptions pool;
        pool.enabled = pooling == "pool";
        if (attachments > 0)
            pool.maxPerDatabase = static_cast<std::size_t>(attachments);
        s.pool = std::make_shared<db::ConnectionPool>(pool);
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
