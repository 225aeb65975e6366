#include "admin/customer_databases.h"

#include <fcntl.h>
#include <ibase.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "db/database_copy.h"
#include "db/error.h"
#include "db/pool.h"
#include "db/query.h"

namespace tarvento::admin {

namespace fs = std::filesystem;
using server::TenantSettings;

namespace {

// How long a deletion waits for the server's own requests to give back the attachments they
// borrowed on the database before it answers that the database is in use.
constexpr std::chrono::milliseconds kReleaseWait{5'000};

// One provisioning at a time: the registry number is read and used under it.
std::mutex registryMutex;
// Copies take turns: each holds its source under the engine's backup lock for its whole run,
// and copies are rare administrative work.
std::mutex copyMutex;

std::string twoDigits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n % 100);
    return text;
}

void checkPlainName(std::string_view name) {
    if (!server::isPlainDatabaseName(name))
        throw std::invalid_argument(
            "'" + std::string(name) +
            "' não é um nome de banco de dados válido: use um nome de "
            "arquivo sem pasta, sem \"..\" e sem os caracteres <>:\"/\\|?*");
}

bool fileExists(const fs::path& file) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(file, ec));
}

// The connection parameters of a database of the folder, as a request naming it would get.
db::ConnectionParams paramsOf(const TenantSettings& settings, std::string_view name) {
    return server::chooseDatabase(name, settings, server::FallbackConnection{}).params;
}

// A name for work files beside `file`, unique in this process and among processes.
std::string workFileName(const fs::path& file, std::string_view suffix) {
    static std::atomic<unsigned> counter{0};
    return file.string() + "." + std::to_string(getpid()) + "-" + std::to_string(++counter) +
           std::string(suffix);
}

void removeQuietly(const fs::path& file) noexcept {
    std::error_code ec;
    fs::remove(file, ec);
}

// Copies the database `source` of the folder to the new database `destination` there, through
// the engine. The copy is built under a work name and renamed to its own only when complete,
// never over an existing file. Returns false when `destination` exists (also when another copy
// made it meanwhile), leaving it as it is. The attachments the pool keeps on `source` are let go
// first (the idle ones at once, the lent ones when their requests end), so that the server
// itself does not keep the file open around its copy.
bool copyDatabase(const TenantSettings& settings, db::ConnectionPool* pool, std::string_view source,
                  std::string_view destination) {
    fs::path target = server::customerDatabasePath(settings, destination);
    std::lock_guard lock(copyMutex);
    if (fileExists(target))
        return false;
    if (pool)
        pool->releaseDatabase(server::customerDatabasePath(settings, source).string());
    std::string work = workFileName(target, ".partial");
    std::string image = workFileName(target, ".nbk");
    try {
        db::copyDatabase(paramsOf(settings, source), work, image);
    } catch (...) {
        removeQuietly(work);
        throw;
    }
    if (renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        int error = errno;
        removeQuietly(work);
        if (error == EEXIST)
            return false;
        throw std::runtime_error("Não foi possível gravar a cópia " + target.string() + ": " +
                                 std::strerror(error));
    }
    return true;
}

// Deletes a database of the folder through the engine, which refuses while it is open. The pool
// closes what it keeps on the file and lends nothing of it until the deletion is over; requests
// of the server still using the file make the deletion fail as in use, like any other user.
void deleteDatabase(const TenantSettings& settings, db::ConnectionPool* pool,
                    std::string_view name) {
    std::optional<db::ConnectionPool::DatabaseHold> hold;
    try {
        if (pool)
            hold.emplace(pool->holdDatabase(server::customerDatabasePath(settings, name).string(),
                                            kReleaseWait));
    } catch (const db::DbError& e) {
        throw std::runtime_error("O banco de dados " + std::string(name) +
                                 " está em uso e não foi apagado: " + e.what());
    }
    try {
        db::Connection::dropDatabase(paramsOf(settings, name));
    } catch (const db::DbError& e) {
        // The engine waits a moment for the other users of the file, then gives up.
        if (e.gdsCode() == isc_lock_timeout)
            throw std::runtime_error("O banco de dados " + std::string(name) +
                                     " está em uso e não foi apagado: " + e.what());
        throw std::runtime_error("O banco de dados " + std::string(name) +
                                 " não foi apagado: " + e.what());
    }
}

}  // namespace

std::string CustomerDatabases::LiberaBdNovo(db::Connection& master, const TenantSettings& settings,
                                            db::ConnectionPool* pool, std::string_view nomeCliente,
                                            std::string_view nomeBanco, const DateTime& now) {
    const std::string banco = std::string(nomeBanco) + twoDigits(now.date.year) +
                              twoDigits(now.date.month) + twoDigits(now.date.day);
    checkPlainName(banco);
    std::lock_guard lock(registryMutex);
    std::int64_t codBanco = 1;
    {
        db::Query max(master, "select MAX(COD_BANCO) as crescente from BANCO");
        max.open();
        codBanco = max.field("crescente").asInteger() + 1;
    }
    // A new customer gets an empty database: registering a file that exists would hand it
    // whatever that database holds.
    if (fileExists(server::customerDatabasePath(settings, banco)))
        throw std::runtime_error("O banco de dados " + banco + " já existe");
    if (!fileExists(server::customerDatabasePath(settings, kTemplateDatabaseName)))
        throw std::runtime_error(
            "O banco de dados modelo " +
            server::customerDatabasePath(settings, kTemplateDatabaseName).string() + " não existe");
    if (!copyDatabase(settings, pool, kTemplateDatabaseName, banco))
        throw std::runtime_error("O banco de dados " + banco + " já existe");
    try {
        db::Query insert(master,
                         "INSERT INTO BANCO (DESC_BANCO, BANCO_BANCO, SQL_BANCO, COD_BANCO, "
                         "DATALIBERACAO_BANCO, SISTEMA_BANCO) VALUES (:pNomeCliente, :pNomeBanco, "
                         ":SqlBanco, :CodBanco, :DataLiberacao, :Sistema)");
        insert.setParam("pNomeCliente", std::string(nomeCliente));
        insert.setParam("pNomeBanco", banco);
        insert.setParam("SqlBanco", true);
        insert.setParam("CodBanco", codBanco);
        insert.setParam("DataLiberacao", now);
        insert.setParam("Sistema", std::string("TARVENTO"));
        insert.exec();
    } catch (...) {
        try {
            deleteDatabase(settings, pool, banco);
        } catch (...) {
            // The insert's error is the one to report; nothing else has the new file open.
        }
        throw;
    }
    return banco;
}

bool CustomerDatabases::CopiaBD(const TenantSettings& settings, db::ConnectionPool* pool,
                                std::string_view banco) {
    checkPlainName(banco);
    if (!fileExists(server::customerDatabasePath(settings, banco)))
        return false;
    return copyDatabase(settings, pool, banco, std::string(kSideCopyPrefix) + std::string(banco));
}

bool CustomerDatabases::DeletaBD(const TenantSettings& settings, db::ConnectionPool* pool,
                                 std::string_view banco) {
    checkPlainName(banco);
    const std::string copia = std::string(kSideCopyPrefix) + std::string(banco);
    if (!fileExists(server::customerDatabasePath(settings, copia)))
        return false;
    deleteDatabase(settings, pool, copia);
    return true;
}

}  // namespace tarvento::admin
