// The tarvento-server program as a user runs it: options, the configuration in its working
// directory, serving over HTTP and stopping on a signal.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/server/http_test_client.h"
#include "tests/support/child_process.h"
#include "tests/support/test_database.h"

namespace tarvento::app {
namespace {

using namespace std::chrono_literals;

// A child process of the server program, its output read through pipes.
class Program {
  public:
    Program(const std::filesystem::path& workingDirectory, std::vector<std::string> args,
            const std::vector<std::string>& environmentChanges = {}) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        args.insert(args.begin(), TARVENTO_SERVER_PROGRAM);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = test::changedEnvironment(environmentChanges);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        int rc = posix_spawn(&pid_, TARVENTO_SERVER_PROGRAM, &actions, nullptr, argv.data(),
                             envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (rc != 0)
            throw std::runtime_error("posix_spawn failed");
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }

    // Reads standard output until a line starting with `prefix` (returned), or end of output.
    std::string waitForLine(std::string_view prefix) {
        for (;;) {
            auto nl = stdout_.find('\n', scanned_);
            while (nl != std::string::npos) {
                std::string line = stdout_.substr(scanned_, nl - scanned_);
                scanned_ = nl + 1;
                if (line.rfind(prefix, 0) == 0)
                    return line;
                nl = stdout_.find('\n', scanned_);
            }
            if (!readSome(out_, stdout_))
                return {};
        }
    }

    // Waits for the exit (bounded, so a hung program fails the test) and reads what is left.
    int exitCode() {
        while (readSome(out_, stdout_)) {
        }
        while (readSome(err_, stderr_)) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    void signal(int sig) { kill(pid_, sig); }
    const std::string& out() const { return stdout_; }
    const std::string& err() const { return stderr_; }

  private:
    static bool readSome(int fd, std::string& into) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0)
            return false;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        into.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool exited_ = false;
    std::string stdout_, stderr_;
    std::size_t scanned_ = 0;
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
