#include "tests/app/window/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace tarvento::test {
namespace {

// Xvfb writes the display number it chose to this descriptor once it accepts clients.
constexpr int kDisplayFd = 3;

}  // namespace

XvfbDisplay::XvfbDisplay(int& argc, char** argv) : argc_(argc), argv_(argv) {}

XvfbDisplay::~XvfbDisplay() {
    TearDown();
}

void XvfbDisplay::SetUp() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], kDisplayFd);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(kDisplayFd),
                                     "-screen",   "0",          "1280x800x24",
                                     "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&server_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (rc != 0) {
        close(ready[0]);
        server_ = -1;
        throw std::runtime_error("cannot start Xvfb (Debian package xvfb)");
    }

    std::string display;
    pollfd p{ready[0], POLLIN, 0};
    while (display.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0) {
        char buf[16];
        ssize_t n = read(ready[0], buf, sizeof buf);
        if (n <= 0)
            break;
        display.append(buf, static_cast<std::size_t>(n));
    }
    close(ready[0]);
    if (display.find('\n') == std::string::npos)
        throw std::runtime_error("Xvfb did not report its display");
    display = ":" + display.substr(0, display.find('\n'));

    // The tests see only the private display: no desktop session's bus (whose notification area
    // would change what the window does), no Wayland.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    // An address that leads nowhere: without one the bus library would launch a bus of its own.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarvento-test-bus", 1);
    application_ = std::make_unique<QApplication>(argc_, argv_);
}

void XvfbDisplay::TearDown() {
    application_.reset();
    if (server_ > 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
        server_ = -1;
    }
}

}  // namespace tarvento::test
