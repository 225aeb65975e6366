// Turns for operations on one database file: a second holder waits for the first, whatever
// spelling of the file's path it uses; other files do not wait.

#include "db/database_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>

#include "tests/support/test_database.h"

namespace tarvento::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Sets Server and Port only when a server name is given. This lets one local file be spelled
// either as a bare path or through a host.
db::ConnectionParams file(const fs::path& path, const std::string& server = {}) {
    db::ConnectionParams p{{"DriverID", "FB"}, {"Database", path.string()}};
    if (!server.empty()) {
        p.set("Server", server);
        p.set("Port", "3050");
    }
    return p;
}

class DatabaseLockTest : public ::testing::Test {
  protected:
    // The symlink gives a second spelling of the same directory. No database file is created, so
    // keys and locks are taken on paths alone.
    void SetUp() override {
        fs::create_directories(dir_.path() / "bancos");
        fs::create_directory_symlink(dir_.path() / "bancos", dir_.path() / "atalho");
    }
    fs::path bancos() const { return dir_.path() / "bancos"; }
    TempDir dir_;
};

// Each spelling below names the same file: one through "..", one through the symlink, and two
// through local host names that differ in case. Each must yield the first key. A different file,
// or the same path on another server, must not.
TEST_F(DatabaseLockTest, OneFileIsOneKeyWhateverItsSpelling) {
    const std::string key = db::DatabaseLock::keyOf(file(bancos() / "LOJA.FDB"));
    const db::ConnectionParams same[] = {
        file(bancos() / "sub" / ".." / "LOJA.FDB"),
        file(dir_.path() / "atalho" / "LOJA.FDB"),
        file(bancos() / "LOJA.FDB", "127.0.0.1"),
        file(bancos() / "LOJA.FDB", "LocalHost"),
    };
    for (const auto& p : same)
        EXPECT_EQ(db::DatabaseLock::keyOf(p), key) << p.get("Server") << " " << p.get("Database");
    const db::ConnectionParams other[] = {
        file(bancos() / "OUTRA.FDB"),
        file(bancos() / "LOJA.FDB", "srv"),
    };
    for (const auto& p : other)
        EXPECT_NE(db::DatabaseLock::keyOf(p), key) << p.get("Server") << " " << p.get("Database");
}

TEST_F(DatabaseLockTest, ASecondHolderOfTheSameFileWaitsForTheFirst) {
    // The first lock is held in an optional so that reset() can release it partway through the
    // test.
    std::optional<db::DatabaseLock> first(std::in_place, file(bancos() / "LOJA.FDB"));
    auto second = std::async(std::launch::async, [&] {
        db::DatabaseLock lock(file(dir_.path() / "atalho" / "LOJA.FDB"));
    });
    // Still running after 200 ms shows the second holder is blocked. It waits even though it
    // reaches the file through the symlink.
    EXPECT_EQ(second.wait_for(milliseconds(200)), std::future_status::timeout);
    first.reset();
    // Once the first lock is released, the waiting thread must acquire its lock and finish.
    EXPECT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(DatabaseLockTest, OtherFilesDoNotWait) {
    std::optional<db::DatabaseLock> first(std::in_place, file(bancos() / "LOJA.FDB"));
    auto other = std::async(std::launch::async,
                            [&] { db::DatabaseLock lock(file(bancos() / "OUTRA.FDB")); });
    // A lock on another file must not wait for LOJA.FDB's holder. The first lock is released only
    // after this check.
    EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    first.reset();
}

}  // namespace
}  // namespace tarvento::test
