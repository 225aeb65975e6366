#pragma once
// The server's desktop window: the Online/Offline status, the start/stop button, the HTTP port
// and the fallback connection fields, the program's and the HTTP library's versions, and the
// notification-area icon the window hides into a second after start.
//
// The window keeps no state of the service: it drives a ServerController on the GUI thread, and
// every edit of a field is pushed into the controller's snapshot at once, so requests see what
// the user typed through the same consistent copy the configuration gives them.
//
// Child objects carry the names the tests and the support staff know the elements by:
// lbStatusServidor, btnLiga, lbVersao, lbVersaoRestDW, editPorta, editServidor,
// EditPortaFirebird, EditCaminhoBd, editLoginBanco, editSenhaBanco, editCaminhoCompleto, the
// timer TimerServidorTek and the tray icon trayIcon.

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QSystemTrayIcon;
class QTimer;
class QToolButton;

namespace tarvento::app {

class ServerController;

class MainWindow : public QWidget {
  public:
    static constexpr int kWidth = 331;
    // Heights with the connection fields hidden (the normal state) and shown.
    static constexpr int kCompactHeight = 170;
    static constexpr int kExpandedHeight = 320;
    // The start-up timer: armed when the window is created, it hides the window into the
    // notification area this long after the first show.
    static constexpr int kStartupDelayMs = 1000;
    static constexpr int kOpacity = 240;  // of 255
    // What the port field holds before the configuration is read; the tray hint is built from
    // it, so the hint shows this number whatever port is configured.
    static constexpr const char* kInitialPort = "8081";

    explicit MainWindow(ServerController& controller, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start/stop button. Starts or stops the service with the port field's text and saves
    // config.ini (ServerController::toggleService). A refusal (a port that is not an integer,
    // a port in use, an unwritable file) is shown in a dialog; the status label always shows the
    // state the service is in afterwards. Returns false when the action failed.
    bool toggleService();

    // The version label's click: shows the connection fields (320 pixels) or hides them (170).
    void toggleConnectionFields();

    // Hides the window and shows the tray icon. Where the desktop has no notification area the
    // window stays as it is, rather than disappearing with no way back.
    void hideToTray();
    // The tray icon's double click: the icon goes away and the window comes back, active.
    void restoreFromTray();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildElements();
    void firstShow();
    void startupTimeout();
    void pushFields();
    void showStatus();
    void showError(const QString& message);

    ServerController& controller_;
    bool shownOnce_ = false;
    bool minimiseAtStartup_ = false;  // set at the first show, consumed by the start-up timer

    QLabel* status_ = nullptr;
    QToolButton* button_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* httpVersion_ = nullptr;
    QLineEdit* port_ = nullptr;
    QWidget* connectionPanel_ = nullptr;
    QLineEdit* servidor_ = nullptr;
    QLineEdit* portaFirebird_ = nullptr;
    QLineEdit* caminho_ = nullptr;
    QLineEdit* login_ = nullptr;
    QLineEdit* senha_ = nullptr;
    QLineEdit* completo_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QTimer* startupTimer_ = nullptr;
};

}  // namespace tarvento::app
