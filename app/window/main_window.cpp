/*
 * Builds the server's window at fixed positions and drives a ServerController from the GUI thread.
 * The constructor creates the widgets and the tray icon, and arms a single-shot timer. On the
 * first show, the window loads the configuration, fills the fields and pushes them into the
 * controller; if the timer is still running, it also starts the service and marks the window to be
 * hidden into the tray when the timer fires. Every user edit pushes all seven fields into the
 * controller again, and closing the window stops the service.
 */
#include "app/window/main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <exception>
#include <iostream>

#include "app/server_controller.h"
#include "app/window/window_icons.h"

namespace tarvento::app {
namespace {

// The two colours are used for both the status text and the power icon of the button.
const QColor kOnlineColour(0x1b, 0x8a, 0x2e);
const QColor kOfflineColour(0xc0, 0x1e, 0x1e);
constexpr const char* kCaption = "Servidor Tarvento";
// The tray hint is cut where the notification area of the oldest desktops cuts it.
constexpr int kTrayHintLength = 64;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

std::string str(const QLineEdit* edit) {
    return edit->text().toStdString();
}

// The families are tried in the order given, so where the first one is missing, the second one is
// used.
QFont statusFont() {
    QFont f;
    f.setFamilies({"Tahoma", "DejaVu Sans"});
    f.setPixelSize(31);
    f.setBold(true);
    return f;
}

QFont smallFont(int pixels) {
    QFont f;
    f.setPixelSize(pixels);
    return f;
}

}  // namespace

// Because CustomizeWindowHint is set, only the listed decorations appear: a title, a system menu,
// minimise and close, and no maximise button.
MainWindow::MainWindow(ServerController& controller, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      controller_(controller) {
    setObjectName("fPrincipal");
    setWindowTitle(kCaption);
    setWindowIcon(serverIcon());
    // 240 of 255 gives an opacity of about 0.94.
    setWindowOpacity(kOpacity / 255.0);
    setCursor(Qt::PointingHandCursor);
    // The size is fixed; only toggleConnectionFields and firstShow change it, and only its height.
    setFixedSize(kWidth, kCompactHeight);
    buildElements();

    // The window is centred on the primary screen's usable area; without a screen it keeps Qt's
    // default position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The hint is taken now, before the configuration is read.
    tray_ = new QSystemTrayIcon(serverIcon(), this);
    tray_->setObjectName("trayIcon");
    // With the initial port, this gives "Servidor Tarvento 8081", which is 22 characters, well
    // under the 64-character cut.
    tray_->setToolTip((QString(kCaption) + " " + port_->text()).left(kTrayHintLength));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // Only a double click restores the window; single clicks on the icon are ignored.
        if (r == QSystemTrayIcon::DoubleClick)
            restoreFromTray();
    });

    startupTimer_ = new QTimer(this);
    startupTimer_->setObjectName("TimerServidorTek");
    // The countdown starts here, at construction, and firstShow later checks isActive to tell
    // whether the first show came within the delay.
    startupTimer_->setSingleShot(true);
    startupTimer_->setInterval(kStartupDelayMs);
    connect(startupTimer_, &QTimer::timeout, this, [this] { startupTimeout(); });
    startupTimer_->start();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildElements() {
    // Fixed positions: the window has one size per state and never reflows.
    button_ = new QToolButton(this);
    button_->setObjectName("btnLiga");
    button_->setAutoRaise(true);
    button_->setIconSize(QSize(56, 56));
    button_->setGeometry(14, 18, 68, 68);
    button_->setFocusPolicy(Qt::NoFocus);
    connect(button_, &QToolButton::clicked, this, [this] { toggleService(); });

    status_ = new QLabel(this);
    status_->setObjectName("lbStatusServidor");
    status_->setFont(statusFont());
    status_->setGeometry(92, 30, 134, 42);

    auto* portCaption = new QLabel("Porta HTTP", this);
    portCaption->setFont(smallFont(11));
    portCaption->setGeometry(233, 14, 82, 16);
    port_ = new QLineEdit(kInitialPort, this);
    port_->setObjectName("editPorta");
    port_->setGeometry(233, 32, 82, 26);
    // textEdited fires only on user typing, not on setText, so the fields filled by firstShow have
    // to be pushed there explicitly.
    connect(port_, &QLineEdit::textEdited, this, [this] { pushFields(); });

    version_ = new QLabel(qs(programVersion()), this);
    version_->setObjectName("lbVersao");
    version_->setFont(smallFont(12));
    version_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    version_->setGeometry(131, 126, 184, 18);
    version_->setToolTip("Mostrar ou ocultar a conexão de reserva");
    // A QLabel has no click signal, so clicks on the version label reach eventFilter instead.
    version_->installEventFilter(this);

    httpVersion_ = new QLabel(qs(httpLibraryVersion()), this);
    httpVersion_->setObjectName("lbVersaoRestDW");
    httpVersion_->setFont(smallFont(10));
    httpVersion_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    httpVersion_->setGeometry(131, 146, 184, 16);
    QPalette muted = httpVersion_->palette();
    muted.setColor(QPalette::WindowText, QColor(0x55, 0x60, 0x6e));
    httpVersion_->setPalette(muted);

    // The fallback connection, below the normal height; shown on demand.
    connectionPanel_ = new QWidget(this);
    // The panel lies below the compact height, so it becomes visible only once the window grows to
    // 320 pixels; 320 − 170 leaves it 150 pixels.
    connectionPanel_->setGeometry(0, kCompactHeight, kWidth, kExpandedHeight - kCompactHeight);
    connectionPanel_->hide();
    struct Row {
        const char* caption;
        const char* name;
        QLineEdit** edit;
    };
    const Row rows[] = {
        {"Servidor", "editServidor", &servidor_},
        {"Porta", "EditPortaFirebird", &portaFirebird_},
        {"Caminho do Banco", "EditCaminhoBd", &caminho_},
        {"Login Banco", "editLoginBanco", &login_},
        {"Senha Banco", "editSenhaBanco", &senha_},
        {"Caminho Completo", "editCaminhoCompleto", &completo_},
    };
    // Six rows start at y 8 and step by 24, so the last one starts at 128 and ends at 150, the
    // panel's bottom edge.
    int y = 8;
    for (const Row& row : rows) {
        auto* caption = new QLabel(row.caption, connectionPanel_);
        caption->setFont(smallFont(12));
        caption->setGeometry(16, y, 120, 22);
        auto* edit = new QLineEdit(connectionPanel_);
        edit->setObjectName(row.name);
        edit->setGeometry(138, y, 177, 22);
        caption->setBuddy(edit);
        connect(edit, &QLineEdit::textEdited, this, [this] { pushFields(); });
        *row.edit = edit;
        y += 24;
    }
    senha_->setEchoMode(QLineEdit::Password);

    // Before any start, the controller reports Offline, so the window opens red.
    showStatus();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        firstShow();
    }
}

// The configuration is read once: from then on the fields are what the user typed.
void MainWindow::firstShow() {
    try {
        // If loading fails, the error is shown and the fields stay empty, and the service is not
        // started.
        controller_.loadConfiguration();
    } catch (const std::exception& e) {
        // Starting on defaults would hide the broken file; the user mends it and restarts.
        showError(e.what());
        return;
    }
    ConnectionFields f = controller_.fields();
    servidor_->setText(qs(f.servidor));
    portaFirebird_->setText(qs(f.porta));
    caminho_->setText(qs(f.caminho));
    login_->setText(qs(f.loginBanco));
    senha_->setText(qs(f.senhaBanco));
    completo_->setText(qs(f.completo));

    // If the timer is no longer running, the first show came late: the port field keeps its
    // initial text and the service is not started.
    bool atStartup = startupTimer_->isActive();
    minimiseAtStartup_ = atStartup;
    if (atStartup)
        port_->setText(qs(f.portaLocal));
    // This push is needed because the setText calls above did not trigger textEdited.
    pushFields();  // the controller holds what the window shows

    // A failed start-up returns early; the error dialog is already open by then.
    if (atStartup && !toggleService())
        return;
    setFixedHeight(kCompactHeight);
}

bool MainWindow::toggleService() {
    bool ok = true;
    try {
        controller_.toggleService();
    } catch (const std::exception& e) {
        ok = false;
        showError(e.what());
    }
    // The status and the console line are updated whether or not the action threw, so they always
    // show the real state.
    showStatus();
    if (controller_.online())
        std::cout << "Online na porta " << controller_.listeningPort() << std::endl;
    else
        std::cout << "Offline" << std::endl;
    return ok;
}

void MainWindow::showStatus() {
    bool online = controller_.online();
    status_->setText(qs(controller_.statusText()));
    QPalette p = status_->palette();
    p.setColor(QPalette::WindowText, online ? kOnlineColour : kOfflineColour);
    status_->setPalette(p);
    button_->setIcon(powerIcon(online ? kOnlineColour : kOfflineColour));
    button_->setToolTip(online ? "Parar o servidor" : "Iniciar o servidor");
}

// Every edit replaces the whole snapshot; a new port text reaches the service only at the next
// toggle.
void MainWindow::pushFields() {
    ConnectionFields f;
    f.portaLocal = str(port_);
    f.caminho = str(caminho_);
    f.porta = str(portaFirebird_);
    f.servidor = str(servidor_);
    f.loginBanco = str(login_);
    f.senhaBanco = str(senha_);
    f.completo = str(completo_);
    controller_.setFields(std::move(f));
}

void MainWindow::toggleConnectionFields() {
    // The current height decides the direction: at 170 the window expands to 320, and at any other
    // height it returns to 170.
    bool expand = height() == kCompactHeight;
    setFixedHeight(expand ? kExpandedHeight : kCompactHeight);
    connectionPanel_->setVisible(expand);
}

void MainWindow::startupTimeout() {
    // Stopping the timer lets firstShow's isActive check see that the start-up period is over.
    startupTimer_->stop();
    if (minimiseAtStartup_) {
        // The flag is cleared so that hiding into the tray happens at most once per start-up.
        minimiseAtStartup_ = false;
        hideToTray();
    }
}

void MainWindow::hideToTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    tray_->show();
    hide();
}

void MainWindow::restoreFromTray() {
    tray_->hide();
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Minimising sends the window to the notification area, as the start-up timer does; the
    // hide waits for the state change to finish.
    if (event->type() == QEvent::WindowStateChange && isMinimized() &&
        QSystemTrayIcon::isSystemTrayAvailable())
        QTimer::singleShot(0, this, [this] { hideToTray(); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing the window ends the server: requests in flight finish, nothing is saved.
    controller_.shutdown();
    // The tray icon is hidden so that it does not stay in the notification area after the window
    // closes.
    tray_->hide();
    event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release on the version label is consumed; every other event goes on to
    // QWidget as usual.
    if (watched == version_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        toggleConnectionFields();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The gradient covers only the compact area; the expanded part gets a flat fill below it.
    QLinearGradient top(0, 0, 0, kCompactHeight);
    top.setColorAt(0, QColor(0xf7, 0xf9, 0xfc));
    top.setColorAt(1, QColor(0xd8, 0xe1, 0xeb));
    p.fillRect(0, 0, width(), kCompactHeight, top);
    // A band under the status, as a background picture would have.
    QPainterPath band;
    band.moveTo(0, 108);
    // The curve runs from y 108 on the left edge to y 100 on the right edge, and is then closed
    // along the bottom of the compact area.
    band.cubicTo(110, 88, 220, 128, kWidth, 100);
    band.lineTo(kWidth, kCompactHeight);
    band.lineTo(0, kCompactHeight);
    band.closeSubpath();
    p.fillPath(band, QColor(0xc6, 0xd3, 0xe1, 150));
    // The height tells whether the connection panel is open, so the separator line is drawn only
    // then.
    if (height() > kCompactHeight) {
        p.fillRect(0, kCompactHeight, width(), height() - kCompactHeight, QColor(0xee, 0xf2, 0xf7));
        p.setPen(QColor(0xa9, 0xb8, 0xc9));
        p.drawLine(0, kCompactHeight, width(), kCompactHeight);
    }
}

void MainWindow::showError(const QString& message) {
    std::cerr << message.toStdString() << std::endl;
    // Modeless, so that the start-up timer, the tray and requests go on while it is open.
    auto* box = new QMessageBox(QMessageBox::Critical, kCaption, message, QMessageBox::Ok, this);
    // The box has this window as parent and deletes itself on close, so dialogs left open do not
    // pile up in memory.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

}  // namespace tarvento::app
