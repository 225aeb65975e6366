#pragma once
// Real Firebird databases for tests: each TestDatabase is a file of its own in a temporary
// folder, removed (with the folder) when the object goes away. Nothing is mocked.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "db/connection.h"
#include "db/pool.h"

namespace tarvento::test {

// A temporary folder removed with everything in it at the end of its scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    TempDir(TempDir&& other) noexcept;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// How a test reaches its database: the embedded engine, or the Firebird server on 127.0.0.1:3050
// that the test command starts (its SYSDBA password in TARVENTO_TEST_FB_PASSWORD).
enum class Engine { Embedded, Server };

// True when a server was configured for the tests; tests of the Server kind skip otherwise.
bool serverAvailable();

class TestDatabase {
  public:
    // A database with no tables.
    static TestDatabase empty(Engine engine = Engine::Embedded);
    // A database with the full customer schema and no rows (copied from a template that is
    // built once per test process, so it costs a file copy). The file gets the name given, so
    // that a welcome message can name it (LOJA.FDB for LOJA).
    static TestDatabase customer(const std::string& fileName = "test.fdb");
    // A database with the master schema (BANCO, VERSAO).
    static TestDatabase master();

    TestDatabase(TestDatabase&&) noexcept = default;
    ~TestDatabase();

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& folder() const { return dir_.path(); }
    db::ConnectionParams params() const;
    std::unique_ptr<db::Connection> connect() const;

    // Takes over a database file inside a temporary folder.
    TestDatabase(TempDir dir, std::filesystem::path path, Engine engine);

  private:
    TempDir dir_;
    std::filesystem::path path_;
    Engine engine_;
};

// The attachment pool of the tests' HTTP services: on, unless the environment variable
// TARVENTO_TEST_POOL is "off" (the test command runs the suite both ways).
db::PoolOptions poolOptions();
std::shared_ptr<db::ConnectionPool> makePool();
// The same switch as config.ini's [SERVIDOR] line, "PoolConexoes=1\n" or "PoolConexoes=0\n".
std::string poolConfigLine();

// The repository's root (schema scripts and test data live under it).
std::filesystem::path sourceDir();

}  // namespace tarvento::test
