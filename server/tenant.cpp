/*
 * Decides which Firebird database a request opens and reads the audit fields of its access tag.
 * chooseDatabase checks the welcome message with isPlainDatabaseName. It then takes the server,
 * port and file from a configured placement, or the file from customerDatabasePath's
 * letter-case-blind search of the database folder. An empty message selects the fallback
 * connection fields instead. parsePlacement reads placement text, and readAccessTag pulls USUARIO
 * and FKVALUE from a JSON object.
 */
#include "server/tenant.h"

#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "server/ascii.h"

namespace tarvento::server {
namespace {

// The text an access-tag value stands for.
std::string valueText(const nlohmann::json& v) {
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_null())
        return {};
    return v.dump();  // numbers as their decimal text, true/false, nested JSON as written
}

// Walks the object in its iteration order and takes the first key equal to `key` ignoring case.
// With nlohmann::json's default sorted objects, "USUARIO" is met before "usuario". An absent key
// gives empty text.
std::string memberText(const nlohmann::json& object, std::string_view key) {
    for (auto it = object.begin(); it != object.end(); ++it)
        if (iequals(it.key(), key))
            return valueText(it.value());
    return {};
}

}  // namespace

// placement := host [ "/" port ] ":" path
DatabasePlacement parsePlacement(std::string_view text) {
    const std::string_view t = trimmed(text);
    // Splits at the first colon, so the path may hold colons of its own: "db1/3051:C:\dados\x.fdb"
    // gives server db1, port 3051 and path C:\dados\x.fdb.
    const std::size_t colon = t.find(':');
    if (colon == std::string_view::npos)
        throw std::invalid_argument("'" + std::string(t) +
                                    "' não tem a forma servidor/porta:caminho");
    DatabasePlacement p;
    const std::string_view host = t.substr(0, colon);
    const std::size_t slash = host.find('/');
    p.server = std::string(host.substr(0, slash));
    if (slash != std::string_view::npos)
        p.port = std::string(host.substr(slash + 1));
    p.path = std::string(t.substr(colon + 1));
    // The port is only checked when a slash is present, and then it must be nonempty and all
    // digits. So "db1/:x" and "db1/30a:x" are refused, as are an empty server or path.
    const bool portOk =
        slash == std::string_view::npos ||
        (!p.port.empty() && p.port.find_first_not_of("0123456789") == std::string::npos);
    if (p.server.empty() || p.path.empty() || !portOk)
        throw std::invalid_argument("'" + std::string(t) +
                                    "' não tem a forma servidor/porta:caminho");
    return p;
}

std::filesystem::path customerDatabasePath(const TenantSettings& settings, std::string_view name) {
    namespace fs = std::filesystem;
    const std::string fileName = std::string(name) + ".FDB";
    const fs::path asWritten = settings.databaseFolder / fileName;
    // The error_code overloads keep a missing or unreadable folder from throwing. The loop stops
    // at the first error, and the name as written is returned.
    std::error_code ec;
    if (fs::exists(asWritten, ec))
        return asWritten;
    // The clients were written against a file system that ignores letter case.
    std::optional<fs::path> found;
    fs::directory_iterator it(settings.databaseFolder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string candidate = it->path().filename().string();
        // Among matches that differ only in case, the one first in byte order wins, so the result
        // does not depend on directory order.
        if (iequals(candidate, fileName) && (!found || candidate < found->filename().string()))
            found = it->path();
    }
    return found.value_or(asWritten);
}

std::filesystem::path masterDatabasePath(const TenantSettings& settings) {
    return customerDatabasePath(settings, kMasterDatabaseName);
}

bool isFallbackWelcome(std::string_view welcomeMessage) {
    return welcomeMessage.empty();
}

bool isPlainDatabaseName(std::string_view name) {
    // Blanks alone name no file; they select nothing rather than the fallback connection, which
    // is only for clients that send no welcome message at all.
    if (trimmed(name).empty() || name == "." || name.find("..") != std::string_view::npos)
        return false;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return false;
        switch (c) {
            case '/':
            case '\\':
            case ':':
            case '<':
            case '>':
            case '"':
            case '|':
            case '?':
            case '*':
                return false;
            default:
                break;
        }
    }
    return true;
}

DatabaseChoice chooseDatabase(std::string_view welcomeMessage, const TenantSettings& settings,
                              const FallbackConnection& fallback) {
    DatabaseChoice choice;
    db::ConnectionParams& p = choice.params;
    p.add("DriverID=FB");
    if (!isFallbackWelcome(welcomeMessage)) {
        p.set("CharacterSet", "WIN1252");
        p.set("User_Name", settings.firebirdUser);
        p.set("Password", settings.firebirdPassword);
        // Without a configured server, no Server or Port is set here.
        if (!settings.firebirdServer.empty()) {
            p.set("Server", settings.firebirdServer);
            p.set("Port", settings.firebirdPort);
        }
        // A refused name still gets the customer settings: a handler that switches to the master
        // database replaces only the file and must reach it with them.
        if (!isPlainDatabaseName(welcomeMessage)) {
            choice.refusal = "A mensagem de boas-vindas '" + std::string(welcomeMessage) +
                             "' não é um nome de banco de dados válido";
            return choice;
        }
        // Placements are keyed in lower case, so the message is lowered before lookup, and "ACME"
        // and "acme" find the same placement. An empty placement port falls back to firebirdPort.
        if (auto placed = settings.placements.find(asciiLowerCopy(welcomeMessage));
            placed != settings.placements.end()) {
            const DatabasePlacement& where = placed->second;
            p.set("Server", where.server);
            p.set("Port", where.port.empty() ? settings.firebirdPort : where.port);
            p.set("Database", where.path);
            return choice;
        }
        p.set("Database", customerDatabasePath(settings, welcomeMessage).string());
        return choice;
    }

    p.set("CharacterSet", "ISO8859_1");
    p.set("User_Name", fallback.loginBanco);
    p.set("Password", fallback.senhaBanco);
    std::string path;
    if (!fallback.completo.empty()) {
        path = fallback.completo;
    } else {
        // A port of "0" counts as none. Servidor "srv", porta "3050" and caminho "/d/x.fdb" give
        // "srv/3050:/d/x.fdb"; with porta "0" they give "srv:/d/x.fdb"; with no server only the
        // path is used.
        if (!fallback.servidor.empty()) {
            path = fallback.servidor;
            if (!fallback.porta.empty() && fallback.porta != "0")
                path += "/" + fallback.porta;
            path += ":";
        }
        path += fallback.caminho;
    }
    p.set("Database", path);
    return choice;
}

AccessTag readAccessTag(std::string_view accessTag) {
    AccessTag tag;
    if (accessTag.empty())
        return tag;
    // A parse error is thrown as a std::exception and caught below. A document that parses but is
    // not an object leaves both fields empty.
    try {
        nlohmann::json doc = nlohmann::json::parse(accessTag);
        if (!doc.is_object())
            return tag;
        tag.usuario = memberText(doc, "USUARIO");
        tag.fkValue = memberText(doc, "FKVALUE");
    } catch (const std::exception&) {
        // A tag that cannot be read leaves the audit fields as they are; the request goes on.
    }
    return tag;
}

}  // namespace tarvento::server
