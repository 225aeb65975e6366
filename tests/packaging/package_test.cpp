// The Debian package, made by CPack from this build tree and unpacked into a throw-away root with
// dpkg -x: the files where the service unit and the tools expect them, the dependencies it
// declares, and the setup the package runs after install, run inside that root.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_database.h"

namespace tarvento::test {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool executable(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

// The value of the first "Key=value" line of an INI-like text, empty when absent.
std::string keyValue(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return {};
}

bool lettersAndDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Builds the package once for all the checks: it takes a while.
class Package : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        work_ = new TempDir();
        const fs::path scratch = work_->path() / "scratch";
        fs::create_directories(scratch);
        const ProcessResult made =
            runProcess({"cpack", "-G", "DEB", "--config", TARVENTO_CPACK_CONFIG, "-B",
                        (work_->path() / "out").string()},
                       scratch);
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
        for (const auto& entry : fs::directory_iterator(work_->path() / "out"))
            if (entry.path().extension() == ".deb")
                deb_ = new fs::path(entry.path());
        ASSERT_NE(deb_, nullptr) << made.out;
        const ProcessResult unpacked =
            runProcess({"dpkg", "-x", deb_->string(), root().string()}, scratch);
        ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
    }
    static void TearDownTestSuite() {
        delete deb_;
        deb_ = nullptr;
        delete work_;
        work_ = nullptr;
    }
    void SetUp() override {
        if (deb_ == nullptr)
            GTEST_SKIP() << "the package was not built (see the first failure)";
        fs::create_directories(scratch());
    }

    static fs::path root() { return work_->path() / "root"; }
    static fs::path scratch() { return work_->path() / "scratch"; }
    static ProcessResult run(const std::vector<std::string>& argv,
                             const std::vector<std::string>& environment = {}) {
        ProcessOptions options;
        options.environment = environment;
        return runProcess(argv, scratch(), options);
    }

    static inline TempDir* work_ = nullptr;
    static inline fs::path* deb_ = nullptr;
};

TEST_F(Package, InstallsTheProgramsSchemaUnitAndFolders) {
    const char* programs[] = {"usr/bin/tarvento-server", "usr/bin/tarvento-db",
                              "usr/lib/tarvento/tarvento-setup"};
    for (const char* p : programs)
        EXPECT_TRUE(executable(root() / p)) << p;
    const char* files[] = {
        "usr/share/tarvento/schema/customer.sql", "usr/share/tarvento/schema/master.sql",
        "usr/share/tarvento/schema/demo.sql",     "usr/share/tarvento/config.ini",
        "usr/share/doc/tarvento/README.md",       "lib/systemd/system/tarvento.service"};
    for (const char* f : files)
        EXPECT_TRUE(fs::is_regular_file(root() / f)) << f;
    for (const char* d : {"etc/tarvento", "var/lib/tarvento"})
        EXPECT_TRUE(fs::is_directory(root() / d)) << d;
    // The configuration is made by the setup, never shipped: an upgrade must not replace it.
    EXPECT_FALSE(fs::exists(root() / "etc/tarvento/config.ini"));
    // Same schema as the source tree.
    EXPECT_EQ(readText(root() / "usr/share/tarvento/schema/customer.sql"),
              readText(sourceDir() / "schema/customer.sql"));

    // The unit starts a program the package holds, in a folder it holds, as the setup's user.
    const std::string unit = readText(root() / "lib/systemd/system/tarvento.service");
    const std::string start = keyValue(unit, "ExecStart");
    ASSERT_FALSE(start.empty()) << unit;
    EXPECT_TRUE(executable(root() / fs::path(start).relative_path())) << start;
    EXPECT_TRUE(
        fs::is_directory(root() / fs::path(keyValue(unit, "WorkingDirectory")).relative_path()))
        << unit;
    EXPECT_EQ(keyValue(unit, "User"), "tarvento");
    EXPECT_EQ(keyValue(unit, "WantedBy"), "multi-user.target");
    EXPECT_EQ(keyValue(readText(root() / "usr/share/tarvento/config.ini"), "PastaBancos"),
              "/var/lib/tarvento");

    const ProcessResult version = run({(root() / "usr/bin/tarvento-server").string(), "--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
}

TEST_F(Package, DeclaresItsDependenciesAndMaintainerScripts) {
    const ProcessResult fields = run({"dpkg-deb", "-f", deb_->string(), "Package", "Depends"});
    ASSERT_EQ(fields.exitCode, 0) << fields.err;
    EXPECT_NE(fields.out.find("Package: tarvento"), std::string::npos) << fields.out;
    // The client library from the binaries' own links, the embedded engine by name.
    for (const char* dependency : {"libfbclient2", "firebird3.0-server-core", "adduser"})
        EXPECT_NE(fields.out.find(dependency), std::string::npos) << fields.out;

    const fs::path control = scratch() / "control";
    ASSERT_EQ(run({"dpkg-deb", "-e", deb_->string(), control.string()}).exitCode, 0);
    for (const char* script : {"postinst", "prerm", "postrm"})
        EXPECT_TRUE(executable(control / script)) << script;
    EXPECT_NE(readText(control / "postinst").find("/usr/lib/tarvento/tarvento-setup"),
              std::string::npos);
}

// The setup writes the configuration with a password of its own and creates the master and
// template databases with the installed tool and schema; run again, it changes nothing.
TEST_F(Package, TheSetupPreparesConfigurationAndDatabasesOnce) {
    const passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    const std::vector<std::string> environment = {"ROOT=" + root().string(),
                                                  std::string("TARVENTO_USER=") + me->pw_name,
                                                  "TARVENTO_SCHEMA_DIR"};
    const std::string setup = (root() / "usr/lib/tarvento/tarvento-setup").string();
    const ProcessResult first = run({setup}, environment);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;

    const fs::path config = root() / "etc/tarvento/config.ini";
    const std::string written = readText(config);
    const std::string password = keyValue(written, "SenhaHttp");
    EXPECT_EQ(password.size(), 12u) << written;
    EXPECT_TRUE(lettersAndDigits(password)) << written;
    EXPECT_NE(first.out.find(password), std::string::npos) << first.out;
    EXPECT_EQ(fs::status(config).permissions() & fs::perms::others_all, fs::perms::none);
    for (const char* db : {"HALVORO.FDB", "ZERADO.FDB"})
        EXPECT_GT(fs::file_size(root() / "var/lib/tarvento" / db), 0u) << db;

    const auto masterTime = fs::last_write_time(root() / "var/lib/tarvento/HALVORO.FDB");
    const ProcessResult second = run({setup}, environment);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(readText(config), written);
    EXPECT_EQ(fs::last_write_time(root() / "var/lib/tarvento/HALVORO.FDB"), masterTime);
}

}  // namespace
}  // namespace tarvento::test
