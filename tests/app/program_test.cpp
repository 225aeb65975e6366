// The tarvento-server program as a user runs it: options, the configuration in its working
// directory, serving over HTTP and stopping on a signal.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "tests/server/http_test_client.h"
#include "tests/support/child_process.h"
#include "tests/support/test_database.h"

namespace tarvento::app {
namespace {

using namespace std::chrono_literals;

// The server program as a child process.
class Program : public test::RunningProgram {
  public:
    Program(const std::filesystem::path& workingDirectory, std::vector<std::string> args,
            const std::vector<std::string>& environmentChanges = {})
        : RunningProgram(TARVENTO_SERVER_PROGRAM, workingDirectory, std::move(args),
                         environmentChanges) {}
};

TEST(Program, HelpAndVersionAnswerAndUnknownOptionsAreRefused) {
    test::TempDir dir;
    {
        Program p(dir.path(), {"--version"});
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_EQ(p.out().rfind("tarvento-server 0.", 0), 0u) << p.out();
    }
    {
        Program p(dir.path(), {"--help"});
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_NE(p.out().find("config.ini"), std::string::npos) << p.out();
    }
    {
        Program p(dir.path(), {"--porta=1"});
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_NE(p.err().find("--porta=1"), std::string::npos) << p.err();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.ini"));
}

TEST(Program, WithoutConfigurationItReportsTheEmptyPortAndStaysOffline) {
    test::TempDir dir;
    Program p(dir.path(), {});
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_NE(p.err().find("'' is not a valid integer value"), std::string::npos) << p.err();
    EXPECT_NE(p.out().find("Offline"), std::string::npos) << p.out();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.ini"));
}

// Without --gui nothing of the desktop is touched: a platform that does not exist and no display
// would make the window library abort at once. With --gui the same server runs behind the window
// (on the display-less platform here), and a stop signal closes it.
TEST(Program, ServesFromItsWorkingDirectoryWithOrWithoutTheWindowAndStopsCleanlyOnSignals) {
    struct Mode {
        std::vector<std::string> args;
        std::vector<std::string> environment;
    };
    const Mode modes[] = {
        {{}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=no-such-platform"}},
        {{"--gui"}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=offscreen"}},
    };
    for (const Mode& mode : modes) {
        for (int sig : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(mode.args.empty() ? "headless" : "window");
            test::TempDir dir;
            std::ofstream(dir.path() / "config.ini")
                << "[CONEXAO]\nPortaLocal=0\n[SERVIDOR]\n"
                   "SenhaHttp=Prog-1\nEnderecoEscuta=127.0.0.1\n";
            Program p(dir.path(), mode.args, mode.environment);
            std::string online = p.waitForLine("Online");
            ASSERT_FALSE(online.empty()) << p.out();
            int port = std::stoi(online.substr(online.rfind(' ') + 1));

            test::HttpTestClient client(static_cast<std::uint16_t>(port));
            EXPECT_EQ(client.get("/ServerEventsCusto/DateTime", test::basicAuth("custo", "Prog-1"))
                          .status,
                      200);
            EXPECT_EQ(client.get("/ServerEventsCusto/DateTime").status, 401);

            p.signal(sig);
            EXPECT_EQ(p.exitCode(), 0) << strsignal(sig) << "\n" << p.out() << p.err();
            EXPECT_NE(p.out().find("Offline"), std::string::npos) << p.out();
            // The start saved the seven keys in the program's working directory.
            std::ifstream saved(dir.path() / "config.ini");
            std::string text((std::istreambuf_iterator<char>(saved)), {});
            EXPECT_NE(text.find("Completo="), std::string::npos) << text;
        }
    }
}

TEST(Program, TheWindowWithoutADisplayIsRefusedWithAMessage) {
    test::TempDir dir;
    Program p(dir.path(), {"--gui"}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_NE(p.err().find("DISPLAY"), std::string::npos) << p.err();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.ini"));
}

}  // namespace
}  // namespace tarvento::app
