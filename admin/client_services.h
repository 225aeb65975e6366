#pragma once
// Small services of the desktop clients: whether the installed version is the one the master
// database publishes, the spreadsheet files of the download folder, and the customer's HTTP
// proxy settings.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace tarvento::admin {

struct ProxySettings {
    std::string username;
    std::string password;
    std::string port;
    std::string server;
};

class ClientServices {
  public:
    // "NAO" when `pDataVersao` is, as text, the version date of the first VERSAO row of
    // `master` (its regional form dd/mm/yyyy; a NULL is the empty text); "SIM" otherwise,
    // also for an empty table. A statement error is thrown.
    static std::string AtualizaSistema(db::Connection& master, std::string_view pDataVersao);

    // The bytes of the file `arquivo` (blanks at both ends removed) of `folder`, or nullopt
    // when there is no regular file of that name there (a symbolic link is not followed).
    // Throws when the name is not a plain file name (a path separator, "..", ...) or the file
    // cannot be read whole.
    static std::optional<std::string> DownloadFile(const std::filesystem::path& folder,
                                                   std::string_view arquivo);

    // The first PROXY row's user name, password, port and server as text (NULL as empty
    // text; four empty texts without a row). A statement error is thrown.
    static ProxySettings ProxyEmpresa(db::Connection& c);
};

}  // namespace tarvento::admin
