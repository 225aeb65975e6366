#include "app/window/window_program.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "app/event_handlers.h"
#include "app/server_controller.h"
#include "app/window/main_window.h"

namespace tarvento::app {
namespace {

// The stop signals as a descriptor the event loop can watch.
class SignalDescriptor {
  public:
    explicit SignalDescriptor(const sigset_t& stopSignals)
        : fd_(signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK)) {
        if (fd_ < 0)
            throw std::runtime_error(std::string("signalfd: ") + std::strerror(errno));
    }
    ~SignalDescriptor() { close(fd_); }
    SignalDescriptor(const SignalDescriptor&) = delete;
    SignalDescriptor& operator=(const SignalDescriptor&) = delete;

    int fd() const { return fd_; }
    // The signal that arrived, or 0.
    int take() const {
        signalfd_siginfo info{};
        if (read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            return 0;
        return static_cast<int>(info.ssi_signo);
    }

  private:
    int fd_;
};

bool hasDisplay() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
}

}  // namespace

int runWindow(int& argc, char** argv, const sigset_t& stopSignals) {
    if (!hasDisplay()) {
        // Qt would abort without a word a user can act on.
        std::cerr << "tarvento-server --gui: nenhuma tela disponível (DISPLAY não definido); "
                     "sem --gui o servidor roda sem janela"
                  << std::endl;
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("Servidor Tarvento");
    QApplication::setApplicationVersion(QString::fromStdString(programVersion()));
    // The window hides into the notification area and error dialogs outlive it there: only the
    // window's own closing ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    auto registry = std::make_shared<server::EventRegistry>();
    registerEventHandlers(*registry);
    ServerController controller(std::filesystem::current_path(), registry);

    QPointer<MainWindow> window = new MainWindow(controller);
    window->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(window, &QObject::destroyed, &application, &QCoreApplication::quit);

    SignalDescriptor stop(stopSignals);
    QSocketNotifier notifier(stop.fd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        if (int signal = stop.take()) {
            std::cout << "Parando (" << strsignal(signal) << ")..." << std::endl;
            if (window)
                window->close();
        }
    });

    window->show();
    int status = application.exec();
    delete window;  // when the loop ended otherwise than by closing the window
    controller.shutdown();
    std::cout << "Offline" << std::endl;
    return status;
}

}  // namespace tarvento::app
