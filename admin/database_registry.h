#pragma once
// Lookups in the registry of customer databases (table BANCO): the sales app asks, by its
// customer's name, for the database name it must send as its welcome message. The lookups run
// on the request's own database (clients select the master database, HALVORO), with the name
// bound as a parameter.

#include <string>
#include <string_view>

#include "db/connection.h"

namespace tarvento::admin {

inline constexpr std::string_view kFalha = "FALHA";

class DatabaseRegistry {
  public:
    // The database name registered for the customer `pDatabaseDesc` (decoded from base64 first
    // when `pDecodeDatabase`; text that is not base64 of UTF-8 is used as sent), as
    // [{"BANCO":"<name>","BASE64":"<base64 of the name>"}] with the name a JSON string; "FALHA"
    // when no row has that description. A statement error is thrown.
    static std::string getBanco(db::Connection& c, std::string_view pDatabaseDesc,
                                bool pDecodeDatabase);

    // The database name registered for the customer `pDatabaseDesc`, as plain text; "FALHA"
    // when there is none. A statement error is thrown.
    static std::string getbancodataware(db::Connection& c, std::string_view pDatabaseDesc);
};

}  // namespace tarvento::admin
