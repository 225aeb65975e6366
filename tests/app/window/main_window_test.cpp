// The server's window on a real X display (Xvfb), driven through Qt's test facilities: its
// elements, the start/stop button with the service answering over real HTTP, the connection
// fields reaching requests against real embedded databases, the refusals shown as dialogs, and
// the start-up timer with and without a notification area.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <boost/asio/ip/tcp.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/server_controller.h"
#include "app/window/main_window.h"
#include "tests/app/marked_databases.h"
#include "tests/server/http_test_client.h"
#include "tests/support/test_database.h"

namespace tarvento::app {
namespace {

using test::HttpTestClient;

const std::string kPassword = "Janela-42";
// Appended to each config. The button test also looks for this whole block in the saved file, to
// show the SERVIDOR section came back unchanged.
const std::string kServidor = "[SERVIDOR]\nSenhaHttp=" + kPassword + "\nEnderecoEscuta=127.0.0.1\n";

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Owns the notification-area selection of the display, which is how an X desktop says it has
// one. The icons it is asked to hold are never drawn: the tests look at the icon's own state.
class NotificationArea {
  public:
    // Connects to the display named by DISPLAY and learns the default screen number. It creates a
    // 1x1 input-only window and makes that window own the selection named _NET_SYSTEM_TRAY_S plus
    // the screen number.
    NotificationArea() : connection_(xcb_connect(nullptr, &screenNumber_)) {
        if (xcb_connection_has_error(connection_))
            throw std::runtime_error("cannot connect to the test display");
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        // The roots iterator starts at screen 0. It is advanced screenNumber_ times to reach the
        // default screen's root window.
        for (int i = 0; i < screenNumber_; ++i)
            xcb_screen_next(&screens);
        window_ = xcb_generate_id(connection_);
        // The window is never mapped; it only needs to exist to own the selection.
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screens.data->root, 0, 0, 1,
                          1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber_);
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr);
        // xcb allocates replies with malloc, so std::free releases them.
        selection_ = atom->atom;
        std::free(atom);
        xcb_set_selection_owner(connection_, window_, selection_, XCB_CURRENT_TIME);
        // This request waits for a reply. That ensures the server has handled the ownership change
        // before the constructor returns and Qt is asked about the area.
        std::free(xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
    }
    ~NotificationArea() {
        // Destroying the owner window ends the selection ownership.
        xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
        // Qt learns of it from an event: the next test must not meet the area still known.
        QDeadlineTimer deadline(5000);
        while (QSystemTrayIcon::isSystemTrayAvailable() && !deadline.hasExpired())
            QTest::qWait(10);
        xcb_disconnect(connection_);
    }
    NotificationArea(const NotificationArea&) = delete;
    NotificationArea& operator=(const NotificationArea&) = delete;

  private:
    // screenNumber_ is declared before connection_, so it is set to 0 before xcb_connect writes
    // the real screen number into it. Declared after, its default would overwrite that number.
    int screenNumber_ = 0;
    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
    xcb_atom_t selection_ = 0;
};

// Each test has its own working directory and builds the controller and the window itself through
// open().
class MainWindowTest : public ::testing::Test {
  protected:
    std::filesystem::path config() const { return dir_.path() / "config.ini"; }
    void writeConfig(const std::string& text) { std::ofstream(config(), std::ios::binary) << text; }

    // Creates the window and shows it, as the program does.
    MainWindow& open() {
        // open() replaces any earlier controller. The window, not the fixture, reads config.ini
        // and starts the service: right after open the tests find it Online or a refusal dialog
        // shown.
        controller_ =
            std::make_unique<ServerController>(dir_.path(), test::markedDatabaseRegistry());
        window_ = std::make_unique<MainWindow>(*controller_);
        window_->show();
        // Waits until the window is exposed, so visibility, geometry and grabs reflect what is
        // really on screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        return *window_;
    }

    template <typename T>
    T& child(const char* name) {
        // Looks the element up by object name. A missing one throws with its name rather than
        // giving a null pointer.
        T* found = window_->findChild<T*>(name);
        if (found == nullptr)
            throw std::runtime_error(std::string("no element ") + name);
        return *found;
    }
    QLabel& status() { return child<QLabel>("lbStatusServidor"); }
    QLineEdit& edit(const char* name) { return child<QLineEdit>(name); }
    QSystemTrayIcon& tray() { return child<QSystemTrayIcon>("trayIcon"); }

    void press() { QTest::mouseClick(&child<QToolButton>("btnLiga"), Qt::LeftButton); }
    void clickVersion() { QTest::mouseClick(&child<QLabel>("lbVersao"), Qt::LeftButton); }
    // selectAll first, so the typed keys replace the whole content instead of being added to it.
    void type(const char* field, const QString& text) {
        QLineEdit& e = edit(field);
        e.selectAll();
        QTest::keyClicks(&e, text);
    }

    // The texts of the error dialogs on screen.
    std::vector<std::string> errors() const {
        std::vector<std::string> texts;
        // Only visible QMessageBox top-level widgets count, so closed dialogs are not reported.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible())
                texts.push_back(box->text().toStdString());
        return texts;
    }

    test::HttpReply get(const std::string& target) {
        HttpTestClient client(controller_->listeningPort());
        return client.get(target, test::basicAuth("custo", kPassword));
    }

    // Loose tests of the hue: pure green (0,128,0) passes green, and (255,0,0) passes red,
    // whatever exact shade the window uses.
    static bool green(const QColor& c) { return c.green() > 2 * c.red() && c.green() > c.blue(); }
    static bool red(const QColor& c) { return c.red() > 2 * c.green() && c.red() > c.blue(); }
    QColor statusColour() { return status().palette().color(QPalette::WindowText); }

    test::TempDir dir_;
    std::unique_ptr<ServerController> controller_;
    std::unique_ptr<MainWindow> window_;  // goes before the controller it drives
};

// The window must be 331x170, minimisable but not maximisable, at opacity 240/255 (about 0.941),
// and centred on the available screen area within 2 pixels.
TEST_F(MainWindowTest, StartsOnlineShowingEveryElementWithTheHintOfTheInitialPort) {
    writeConfig(
        "[CONEXAO]\nPortaLocal=0\nCaminho=/dados/loja.fdb\nPorta=3051\nServidor=fbhost\n"
        "LoginBanco=ana\nSenhaBanco=s3nh@\nCompleto=fbhost/3051:/dados/loja.fdb\n" +
        kServidor);
    MainWindow& w = open();

    EXPECT_EQ(w.windowTitle(), "Servidor Tarvento");
    EXPECT_EQ(w.size(), QSize(331, 170));
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_NEAR(w.windowOpacity(), 240.0 / 255.0, 0.005);
    QPoint offCentre = w.geometry().center() - w.screen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 2) << offCentre.x() << "," << offCentre.y();

    // Online in green, and really serving on the configured port.
    EXPECT_EQ(status().text(), "Online");
    EXPECT_TRUE(green(statusColour())) << statusColour().name().toStdString();
    EXPECT_TRUE(status().font().bold());
    EXPECT_EQ(status().font().pixelSize(), 31);
    EXPECT_EQ(get("/ServerEventsCusto/DateTime").status, 200);

    // The port field holds the configured port; the hint was made before it was read.
    EXPECT_EQ(edit("editPorta").text(), "0");
    EXPECT_EQ(tray().toolTip(), "Servidor Tarvento 8081");

    QString version = child<QLabel>("lbVersao").text();
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(version).hasMatch())
        << version.toStdString();
    EXPECT_EQ(version.toStdString(), programVersion());
    EXPECT_EQ(child<QLabel>("lbVersaoRestDW").text().toStdString(), httpLibraryVersion());

    // The connection fields, read from the file, each with its caption, hidden for now.
    struct Field {
        const char* name;
        const char* caption;
        const char* value;
    };
    // Each field is checked by object name, value from the file, and caption.
    for (const Field& f :
         {Field{"editServidor", "Servidor", "fbhost"}, Field{"EditPortaFirebird", "Porta", "3051"},
          Field{"EditCaminhoBd", "Caminho do Banco", "/dados/loja.fdb"},
          Field{"editLoginBanco", "Login Banco", "ana"},
          Field{"editSenhaBanco", "Senha Banco", "s3nh@"},
          Field{"editCaminhoCompleto", "Caminho Completo", "fbhost/3051:/dados/loja.fdb"}}) {
        SCOPED_TRACE(f.name);
        QLineEdit& e = edit(f.name);
        EXPECT_EQ(e.text(), f.value);
        EXPECT_FALSE(e.isVisible());
        QString caption;
        // The caption is the text of the label whose buddy is this field. If no label points to
        // it, caption stays empty and the check fails.
        for (QLabel* label : w.findChildren<QLabel*>())
            if (label->buddy() == &e)
                caption = label->text();
        EXPECT_EQ(caption, f.caption);
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(MainWindowTest, TheButtonStopsAndStartsTheServiceSavingTheFieldsEachTime) {
    writeConfig("[CONEXAO]\nPortaLocal=0\n" + kServidor);
    open();
    ASSERT_EQ(status().text(), "Online");
    std::uint16_t firstPort = controller_->listeningPort();

    type("editServidor", "srv-um");
    press();
    // One press while online stops the service, shown as Offline in red.
    EXPECT_EQ(status().text(), "Offline");
    EXPECT_TRUE(red(statusColour())) << statusColour().name().toStdString();
    EXPECT_THROW(HttpTestClient{firstPort}, boost::system::system_error);
    std::string saved = readFile(config());
    // The stop wrote all seven CONEXAO keys right after the header. Empty ones are written as
    // "Key=", and only the typed Servidor carries a value.
    EXPECT_NE(saved.find("[CONEXAO]\nPortaLocal=0\nCaminho=\nPorta=\nServidor=srv-um\n"
                         "LoginBanco=\nSenhaBanco=\nCompleto=\n"),
              std::string::npos)
        << saved;

    type("editLoginBanco", "joao");
    // The second press starts again. That start also saves, now with both typed fields.
    press();
    EXPECT_EQ(status().text(), "Online");
    EXPECT_TRUE(green(statusColour()));
    EXPECT_EQ(get("/ServerEventsCusto/DateTime").status, 200);
    saved = readFile(config());
    EXPECT_NE(saved.find("Servidor=srv-um\nLoginBanco=joao\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find(kServidor), std::string::npos) << saved;
    EXPECT_TRUE(errors().empty());
}

// Each click on the version label toggles the height between 170 and 320 and shows or hides the
// six connection fields.
TEST_F(MainWindowTest, TheVersionLabelShowsAndHidesTheConnectionFields) {
    writeConfig(
        "[CONEXAO]\nPortaLocal=0\nServidor=localhost\nPorta=3050\n"
        "Caminho=/srv/bancos/DEMO.FDB\nLoginBanco=SYSDBA\nSenhaBanco=masterkey\n" +
        kServidor);
    MainWindow& w = open();
    const char* fields[] = {"editServidor",   "EditPortaFirebird", "EditCaminhoBd",
                            "editLoginBanco", "editSenhaBanco",    "editCaminhoCompleto"};

    clickVersion();
    EXPECT_EQ(w.height(), 320);
    for (const char* name : fields) {
        EXPECT_TRUE(edit(name).isVisible()) << name;
        // The bottom edge of each field, in window coordinates, must fit within the 320-pixel
        // height, so no field is cut off.
        EXPECT_LE(edit(name).mapTo(&w, QPoint(0, edit(name).height())).y(), 320) << name;
    }

    // The picture of the window with everything on it, its port field showing the usual port
    // (the service keeps the free one it started on until the next press).
    type("editPorta", "8081");
    // The screenshot goes to the path in the environment variable if set, otherwise to the
    // build-time default.
    const char* path = std::getenv("TARVENTO_WINDOW_SCREENSHOT");
    std::string file = path != nullptr ? path : TARVENTO_WINDOW_SCREENSHOT_DEFAULT;
    QImage shot = w.grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString(file), "PNG")) << file;
    QImage reread(QString::fromStdString(file));
    // grab() gives device pixels, so the expected size is the logical size times the pixel ratio.
    EXPECT_EQ(reread.size(), QSize(331, 320) * shot.devicePixelRatio());
    EXPECT_NE(reread.pixel(5, 5), reread.pixel(5, 300));  // painted, not blank

    clickVersion();
    EXPECT_EQ(w.height(), 170);
    for (const char* name : fields)
        EXPECT_FALSE(edit(name).isVisible()) << name;
}

// Typing alone changes the database of the next request: no press is needed while online.
TEST_F(MainWindowTest, TypedConnectionFieldsReachTheNextRequest) {
    test::createMarkedDatabase(dir_.path() / "um.fdb", "um");
    test::createMarkedDatabase(dir_.path() / "dois.fdb", "dois");
    writeConfig("[CONEXAO]\nPortaLocal=0\n" + kServidor);
    open();
    ASSERT_EQ(status().text(), "Online");

    type("EditCaminhoBd", QString::fromStdString((dir_.path() / "um.fdb").string()));
    EXPECT_EQ(get("/mobile/getBanco").body, "um");
    type("EditCaminhoBd", QString::fromStdString((dir_.path() / "dois.fdb").string()));
    EXPECT_EQ(get("/mobile/getBanco").body, "dois");
    // The complete connection string wins over the path.
    type("editCaminhoCompleto", QString::fromStdString((dir_.path() / "um.fdb").string()));
    EXPECT_EQ(get("/mobile/getBanco").body, "um");
}

// The three cases are no file, a port that is not an integer, and a port held by the acceptor
// below for the whole test.
TEST_F(MainWindowTest, RefusedStartsAreShownInADialogAndLeaveTheServiceOfflineAndUnsaved) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    std::string busy = std::to_string(taken.local_endpoint().port());
    struct Case {
        std::string config;  // empty: no file
        std::string message;
    };
    for (const Case& c :
         {Case{"", "'' is not a valid integer value"},
          Case{"[CONEXAO]\nPortaLocal=80a\n" + kServidor, "'80a' is not a valid integer value"},
          Case{"[CONEXAO]\nPortaLocal=" + busy + "\n" + kServidor, busy}}) {
        SCOPED_TRACE(c.config);
        // The window goes first. open() replaces the controller, and the old window must not
        // outlive the controller it drives.
        window_.reset();
        // Removing a file that is not there does not throw, so each case starts without a config
        // of its own.
        std::filesystem::remove(config());
        if (!c.config.empty())
            writeConfig(c.config);
        MainWindow& w = open();

        std::vector<std::string> shown = errors();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(c.message), std::string::npos) << shown[0];
        EXPECT_EQ(status().text(), "Offline");
        EXPECT_TRUE(red(statusColour()));
        EXPECT_FALSE(controller_->online());
        EXPECT_EQ(w.height(), 170);
        // A refused start neither creates the file nor rewrites it.
        EXPECT_EQ(std::filesystem::exists(config()), !c.config.empty());
        if (!c.config.empty()) {
            EXPECT_EQ(readFile(config()), c.config);
        }
    }

    // The user mends the port and presses the button.
    type("editPorta", "0");
    press();
    EXPECT_EQ(status().text(), "Online");
    EXPECT_EQ(get("/ServerEventsCusto/DateTime").status, 200);
    EXPECT_NE(readFile(config()).find("PortaLocal=0\n"), std::string::npos);
}

// The area exists before the window opens, so Qt finds a notification area at start-up.
TEST_F(MainWindowTest, AtStartupTheWindowGoesToTheNotificationAreaAndADoubleClickBringsItBack) {
    NotificationArea area;
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    writeConfig("[CONEXAO]\nPortaLocal=0\n" + kServidor);
    MainWindow& w = open();
    EXPECT_FALSE(tray().isVisible());  // no icon while the window is on screen

    // Up to 5 s for the start-up timer to hide the window into the tray.
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 5000);
    EXPECT_TRUE(tray().isVisible());
    EXPECT_EQ(tray().toolTip(), "Servidor Tarvento 8081");
    EXPECT_EQ(get("/ServerEventsCusto/DateTime").status, 200);  // still serving

    // A single click leaves the window hidden; only a double-click shows it and removes the icon.
    Q_EMIT tray().activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(w.isVisible());
    Q_EMIT tray().activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(tray().isVisible());

    // The timer fired once: the window stays. Minimising sends it to the tray again.
    QTest::qWait(MainWindow::kStartupDelayMs + 200);
    EXPECT_TRUE(w.isVisible());
    w.showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 5000);
    EXPECT_TRUE(tray().isVisible());
}

TEST_F(MainWindowTest, WithoutANotificationAreaTheWindowStaysOnScreen) {
    // This relies on no notification area being left from an earlier test, which the
    // NotificationArea destructor waits for.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    // PortaLocal=x makes the start fail with one dialog.
    writeConfig("[CONEXAO]\nPortaLocal=x\n" + kServidor);
    MainWindow& w = open();
    EXPECT_EQ(errors().size(), 1u);
    QTest::qWait(MainWindow::kStartupDelayMs + 500);
    // Without an area, the start-up timer is not left running and the window is never hidden.
    EXPECT_FALSE(child<QTimer>("TimerServidorTek").isActive());
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(tray().isVisible());
}

// Closing stops the service and frees its port, but the typed Servidor value is not written to
// config.ini.
TEST_F(MainWindowTest, ClosingTheWindowStopsTheServiceWithoutSaving) {
    writeConfig("[CONEXAO]\nPortaLocal=0\n" + kServidor);
    MainWindow& w = open();
    ASSERT_TRUE(controller_->online());
    std::uint16_t port = controller_->listeningPort();
    type("editServidor", "nao-salvo");
    std::string before = readFile(config());

    EXPECT_TRUE(w.close());
    EXPECT_FALSE(controller_->online());
    EXPECT_THROW(HttpTestClient{port}, boost::system::system_error);
    EXPECT_EQ(readFile(config()), before);
}

}  // namespace
}  // namespace tarvento::app
