/*
 * Implements the desktop clients' services: comparing a version date with the master's VERSAO
 * table, reading one whole file from the download folder through a POSIX descriptor, and reading
 * the PROXY row. FileDescriptor closes the descriptor on every return and throw of DownloadFile.
 * The calls share no state and need no order.
 */
#include "admin/client_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "db/query.h"
#include "server/ascii.h"
#include "server/tenant.h"

namespace tarvento::admin {

namespace {

// Owns one descriptor; a negative value (a failed open) is never closed, and copying is deleted so
// no descriptor is closed twice.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::string ClientServices::AtualizaSistema(db::Connection& master, std::string_view pDataVersao) {
    db::Query qryConsulta(master,
                          "select TARVENTO_DATA_VERSAO, TARVENTO_ZIPBYTES_VERSAO from VERSAO");
    qryConsulta.open();
    // Only the first row's first column is compared, as exact text; the second selected column is
    // not read.
    if (!qryConsulta.eof() && qryConsulta.field(0).asString() == pDataVersao)
        return "NAO";
    return "SIM";
}

std::optional<std::string> ClientServices::DownloadFile(const std::filesystem::path& folder,
                                                        std::string_view arquivo) {
    // For example, "  planilha.xlsx " becomes "planilha.xlsx"; a name of blanks only returns
    // nullopt instead of throwing.
    const std::string_view name = server::trimmed(arquivo);
    if (name.empty())
        return std::nullopt;
    // The same rule as for database names: one plain file name, nothing that leaves the folder.
    if (!server::isPlainDatabaseName(name))
        throw std::invalid_argument("'" + std::string(name) +
                                    "' não é um nome de arquivo válido: use um nome sem pasta, "
                                    "sem \"..\" e sem os caracteres <>:\"/\\|?*");
    const std::string path = (folder / std::string(name)).string();
    // No link is followed and nothing but a regular file is read (a pipe would never end).
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // Any open failure returns nullopt: a missing file, no permission, or a symbolic link refused
    // by O_NOFOLLOW.
    if (fd.get() < 0)
        return std::nullopt;
    struct stat info {};
    // fstat on the open descriptor, not on the path, so the type checked is that of the file
    // actually read.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    std::string bytes;
    // The size is only a capacity hint; the loop reads until end of file whatever the size
    // becomes.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        // Reads in 64 KiB chunks: a 150,000-byte file takes 65536, 65536 and 18928 bytes, then 0
        // ends the loop.
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Part of a file is not the file: the client must not take it for the whole.
            throw std::runtime_error("Erro ao ler o arquivo " + std::string(name) + ": " +
                                     std::strerror(errno));
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

ProxySettings ClientServices::ProxyEmpresa(db::Connection& c) {
    db::Query q(c, "select * from PROXY");
    q.open();
    ProxySettings proxy;
    if (q.eof())
        return proxy;
    // Columns are read by name, so the order of the select * columns does not matter; only the
    // first row is used.
    proxy.username = q.field("USERNAME_PROXY").asString();
    proxy.password = q.field("PASSWORD_PROXY").asString();
    proxy.port = q.field("PORT_PROXY").asString();
    proxy.server = q.field("SERVER_PROXY").asString();
    return proxy;
}

}  // namespace tarvento::admin
