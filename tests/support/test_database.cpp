/*
 * Makes Firebird database files for tests, each in a TempDir that a TestDatabase owns, so the file
 * is deleted along with the object. empty creates a new file. customer and master instead copy a
 * template built once per process from a schema script with the embedded engine. Connection
 * parameters are rebuilt from path and engine on each call, and pool settings come from the
 * environment.
 */
#include "tests/support/test_database.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "db/script.h"

namespace tarvento::test {

namespace fs = std::filesystem;

std::filesystem::path sourceDir() {
    return fs::path(TARVENTO_SOURCE_DIR);
}

// mkdtemp replaces XXXXXX in place with a unique name and creates the folder, so the path is only
// known after this call.
TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tarvento-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

// Clearing the source path stops the moved-from destructor from deleting the folder.
TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
    if (path_.empty())
        return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

db::PoolOptions poolOptions() {
    db::PoolOptions o;
    const char* setting = std::getenv("TARVENTO_TEST_POOL");
    // Only the exact text "off" turns pooling off; an unset or any other value leaves it on.
    o.enabled = !(setting && std::string_view(setting) == "off");
    return o;
}

std::shared_ptr<db::ConnectionPool> makePool() {
    return std::make_shared<db::ConnectionPool>(poolOptions());
}

std::string poolConfigLine() {
    return poolOptions().enabled ? "PoolConexoes=1\n" : "PoolConexoes=0\n";
}

bool serverAvailable() {
    return std::getenv("TARVENTO_TEST_FB_PASSWORD") != nullptr;
}

namespace {

db::ConnectionParams paramsFor(const fs::path& file, Engine engine) {
    db::ConnectionParams p{{"DriverID", "FB"},
                           {"CharacterSet", "WIN1252"},
                           {"User_Name", "SYSDBA"},
                           {"Database", file.string()}};
    if (engine == Engine::Server) {
        const char* server = std::getenv("TARVENTO_TEST_FB_SERVER");
        const char* port = std::getenv("TARVENTO_TEST_FB_PORT");
        const char* password = std::getenv("TARVENTO_TEST_FB_PASSWORD");
        p.set("Server", server ? server : "127.0.0.1");
        p.set("Port", port ? port : "3050");
        p.set("Password", password ? password : "");
    }
    return p;
}

// Files a Firebird server opens must belong to its own user.
void handToServer(const fs::path& dir) {
    // Changes nothing when no "firebird" user exists.
    if (passwd* pw = getpwnam("firebird")) {
        if (chown(dir.c_str(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error("cannot hand " + dir.string() + " to the firebird user");
    }
}

// Builds a database from a schema script once per process and returns the template's path.
class Template {
  public:
    explicit Template(fs::path script) : script_(std::move(script)) {}
    // The mutex lets concurrent first callers build only one file. file_ is set after the script
    // runs and the connection closes, so a throw leaves it unset and the next call builds again.
    fs::path get() {
        std::lock_guard lock(mutex_);
        if (!file_) {
            dir_.emplace();
            fs::path file = dir_->path() / "template.fdb";
            auto params = paramsFor(file, Engine::Embedded);
            db::CreateOptions options;
            options.forcedWrites = false;  // test databases need no durability
            db::Connection::createDatabase(params, options);
            db::Connection c(params);
            db::runScriptFile(c, script_);
            c.close();
            file_ = file;
        }
        return *file_;
    }

  private:
    std::mutex mutex_;
    fs::path script_;
    std::optional<TempDir> dir_;
    std::optional<fs::path> file_;
};

// Every copy gets a TempDir of its own and always uses the embedded engine.
TestDatabase fromTemplate(Template& t, const std::string& fileName = "test.fdb") {
    fs::path source = t.get();
    TempDir dir;
    fs::path file = dir.path() / fileName;
    fs::copy_file(source, file);
    return {std::move(dir), file, Engine::Embedded};
}

}  // namespace

TestDatabase::TestDatabase(TempDir dir, fs::path path, Engine engine)
    : dir_(std::move(dir)), path_(std::move(path)), engine_(engine) {}

TestDatabase::~TestDatabase() = default;

TestDatabase TestDatabase::empty(Engine engine) {
    TempDir dir;
    if (engine == Engine::Server)
        handToServer(dir.path());
    fs::path file = dir.path() / "test.fdb";
    db::CreateOptions options;
    options.forcedWrites = false;
    db::Connection::createDatabase(paramsFor(file, engine), options);
    return {std::move(dir), file, engine};
}

TestDatabase TestDatabase::customer(const std::string& fileName) {
    // A function-local static, built on the first call, with one template per schema for each
    // process.
    static Template t(sourceDir() / "schema" / "customer.sql");
    return fromTemplate(t, fileName);
}

TestDatabase TestDatabase::master() {
    static Template t(sourceDir() / "schema" / "master.sql");
    return fromTemplate(t);
}

db::ConnectionParams TestDatabase::params() const {
    return paramsFor(path_, engine_);
}

std::unique_ptr<db::Connection> TestDatabase::connect() const {
    return std::make_unique<db::Connection>(params());
}

}  // namespace tarvento::test
