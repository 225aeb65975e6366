#include "admin/customer_databases.h"

#include <fcntl.h>
#include <ibase.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "db/database_copy.h"
#include "db/error.h"
#include "db/query.h"

namespace tarvento::admin {

namespace fs = std::filesystem;
using server::TenantSettings;

namespace {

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
// made it meanwhile), leaving it as it is.
bool copyDatabase(const TenantSettings& settings, std::string_view source,
                  std::string_view destination) {
    fs::path target = server::customerDatabasePath(settings, destination);
    std::lock_guard lock(copyMutex);
    if (fileExists(target))
        return false;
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

// Deletes a database of the folder through the engine, which refuses while it is open.
void deleteDatabase(const TenantSettings& settings, std::string_view name) {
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
                                            std::string_view nomeCliente,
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
    if (!copyDatabase(settings, kTemplateDatabaseName, banco))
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
            deleteDatabase(settings, banco);
        } catch (...) {
            // The insert's error is the one to report; nothing else has the new file open.
        }
        throw;
    }
    return banco;
}

bool CustomerDatabases::CopiaBD(const TenantSettings& settings, std::string_view banco) {
    checkPlainName(banco);
    if (!fileExists(server::customerDatabasePath(settings, banco)))
        return false;
    return copyDatabase(settings, banco, std::string(kSideCopyPrefix) + std::string(banco));
}

bool CustomerDatabases::DeletaBD(const TenantSettings& settings, std::string_view banco) {
    checkPlainName(banco);
    const std::string copia = std::string(kSideCopyPrefix) + std::string(banco);
    if (!fileExists(server::customerDatabasePath(settings, copia)))
        return false;
    deleteDatabase(settings, copia);
    return true;
}

}  // namespace tarvento::admin
