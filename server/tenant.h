#pragma once
// Which database a request works on. The welcome message names a customer database file in the
// database folder; without one, the connection fields of the configuration are used. The access
// tag carries the audit user and master key.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace tarvento::server {

// Where one customer database lives when it is not in the database folder: a file on a given
// Firebird server.
struct DatabasePlacement {
    std::string server;
    std::string port;  // empty: the settings' firebirdPort
    std::string path;  // the file as that server names it
};

// Reads "host/port:path" or "host:path". Throws std::invalid_argument saying what is wrong.
DatabasePlacement parsePlacement(std::string_view text);

// Fixed settings of customer databases: where the files are and how to reach the engine; and
// the folder of the files clients download.
struct TenantSettings {
    std::filesystem::path databaseFolder;  // absolute
    std::string firebirdServer;            // empty: embedded engine, the file opened in-process
    std::string firebirdPort = "3050";
    std::string firebirdUser = "SYSDBA";
    std::string firebirdPassword;
    std::filesystem::path downloadFolder;  // absolute
    // Databases placed on a server of their own, by name in lower case (ASCII letters); a name not
    // here is a file of databaseFolder, reached as firebirdServer says.
    std::map<std::string, DatabasePlacement> placements;
};

// The connection fields of the configuration, used when a request sends no welcome message.
struct FallbackConnection {
    std::string caminho;     // database path
    std::string porta;       // Firebird port
    std::string servidor;    // Firebird server name
    std::string loginBanco;  // user
    std::string senhaBanco;  // password
    std::string completo;    // complete connection string; wins over server, port and path
};

// Gives a consistent copy of the current connection fields (they may change while serving).
using FallbackProvider = std::function<FallbackConnection()>;

inline constexpr std::string_view kMasterDatabaseName = "HALVORO";

// The customer database file a welcome message names: folder / (name + ".FDB"), the name
// looked up without regard to letter case (ASCII letters), as the clients' file system does:
// "acme" opens ACME.FDB. A file of exactly that name wins over files that differ only in case;
// among those, the first in byte order. With no such file, the name as written, so that an open
// fails naming the file the client asked for.
std::filesystem::path customerDatabasePath(const TenantSettings& settings, std::string_view name);
std::filesystem::path masterDatabasePath(const TenantSettings& settings);

// A welcome message may only name a file inside the database folder: no path separators, no
// "..", no control characters and none of the characters a file name cannot hold on the
// machines the clients come from (< > : " | ? *).
bool isPlainDatabaseName(std::string_view welcomeMessage);

// An empty welcome message selects the configured fallback connection; one of blanks alone is
// not a plain file name and selects nothing.
bool isFallbackWelcome(std::string_view welcomeMessage);

// The outcome of choosing a database: connection parameters, or the reason nothing was chosen.
struct DatabaseChoice {
    db::ConnectionParams params;
    std::string refusal;  // not empty: no database file selected (params lack "Database"), and
                          // this says why
};

// Builds the connection parameters for a welcome message. Customer database:
//   DriverID=FB, CharacterSet=WIN1252, User_Name, Password, [Server, Port,] Database=<file>,
//   the server, port and file of its placement when the name (any letter case) has one.
// Fallback (empty welcome message):
//   DriverID=FB, CharacterSet=ISO8859_1, User_Name, Password, Database=<complete string, or
//   server/port:path, server:path (port empty or "0") or path>.
DatabaseChoice chooseDatabase(std::string_view welcomeMessage, const TenantSettings& settings,
                              const FallbackConnection& fallback);

// The audit fields an access tag carries.
struct AccessTag {
    std::string usuario;  // "USUARIO"
    std::string fkValue;  // "FKVALUE"
};

// Reads the access tag, a JSON object whose keys are matched without regard to letter case.
// A number becomes its decimal text; an absent key, a tag that is not a JSON object, or any
// other reading failure leaves the field empty. Never throws.
AccessTag readAccessTag(std::string_view accessTag);

}  // namespace tarvento::server
