/*
 * Runs the tarvento-db command line: run picks init, create/demo or calc from the first argument,
 * and turns any exception into a single line on `err` with exit code 1. Before anything is
 * written, the name, folder, target file and scripts are all checked. createDatabase then creates
 * the file with forced writes off, runs the scripts over one connection, closes it, and finally
 * turns forced writes on through a separate Firebird attachment. CreatedFile guards delete any
 * file that a failing run had already created. For calc, this file only parses the options and
 * passes them to calc().
 */
#include "tools/db_tool.h"

#include <firebird/Interface.h>
#include <ibase.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <ostream>
#include <system_error>

#include "db/connection.h"
#include "db/error.h"
#include "db/script.h"
#include "tools/calc.h"

namespace tarvento::tools {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: tarvento-db init FOLDER          create the master database HALVORO.FDB and the\n"
    "                                         empty template ZERADO.FDB in FOLDER\n"
    "       tarvento-db create FOLDER NAME   create the customer database NAME.FDB in FOLDER\n"
    "       tarvento-db demo FOLDER NAME     create NAME.FDB and load the demo data set\n"
    "       tarvento-db calc FOLDER NAME [--server HOST[/PORT]] [--dias N] [--report FILE.html]\n"
    "                                        run the whole cost calculation of NAME.FDB, step\n"
    "                                        by step, and show the rows written per table\n"
    "       tarvento-db --help               show this text\n"
    "\n"
    "NAME is made of letters, digits, \"_\" and \"-\". Databases are created with the embedded\n"
    "Firebird engine (user SYSDBA, character set WIN1252). The SQL scripts are read from the\n"
    "folder named by TARVENTO_SCHEMA_DIR, or else from share/tarvento/schema beside the tool's\n"
    "bin folder when installed, or else from the schema folder of the source tree.\n"
    "\n"
    "calc opens NAME.FDB in FOLDER with the embedded engine, or, with --server, on that Firebird\n"
    "server (FOLDER as the server sees it; user and password from ISC_USER and ISC_PASSWORD).\n"
    "The working days are DIASUTEIS_CUSTOCOMPLEMENTOS unless --dias gives them. It waits for\n"
    "the cost events running on the same database on this machine, and they wait for it.\n"
    "--report writes an HTML page with each product's unit cost by part, the products whose\n"
    "cost changed most since the previous complete run, and the step times.\n";

constexpr const char* kMasterFile = "HALVORO.FDB";
constexpr const char* kTemplateFile = "ZERADO.FDB";

// Lengths are compared first. Each byte is cast to unsigned char before toupper, because passing a
// negative char to toupper is undefined.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The folder must exist and take new files: checked before anything is created, so that the
// user gets the reason instead of the engine's I/O error.
void checkFolder(const fs::path& folder) {
    // A missing path, or a path component that is not a folder, is left to the exists/is_directory
    // checks below so that those give the message. Any other status error is reported with the
    // system's text.
    std::error_code ec;
    fs::file_status status = fs::status(folder, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        throw ToolError("cannot reach the folder " + folder.string() + ": " + ec.message());
    if (!fs::exists(status))
        throw ToolError("the folder " + folder.string() + " does not exist");
    if (!fs::is_directory(status))
        throw ToolError(folder.string() + " is not a folder");
    // Creating a file needs both write and search permission on the folder.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        throw ToolError("cannot write to the folder " + folder.string() + ": " +
                        std::strerror(errno));
}

// Never overwrites a database: a customer's data must not be lost to a mistyped command.
void checkAbsent(const fs::path& file) {
    std::error_code ec;
    // symlink_status makes a link with this name count as present, even when its target does not
    // exist.
    if (fs::exists(fs::symlink_status(file, ec)))
        throw ToolError("the file " + file.string() +
                        " already exists; remove it or choose another name");
}

void checkName(std::string_view name) {
    if (!validDatabaseName(name))
        throw ToolError("invalid database name \"" + std::string(name) +
                        "\": use only letters, digits, \"_\" and \"-\"");
    // The reserved names are compared case-insensitively, so "halvoro" is refused too.
    if (equalsIgnoreCase(name, "HALVORO") || equalsIgnoreCase(name, "ZERADO"))
        throw ToolError(
            "HALVORO is the master database and ZERADO the template: \"tarvento-db "
            "init\" creates them");
}

// Callers look up every script before creating anything, so a missing script leaves no file
// behind.
fs::path script(const char* fileName) {
    fs::path path = schemaDir() / fileName;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        throw ToolError("the script " + path.string() +
                        " is missing (set TARVENTO_SCHEMA_DIR to the schema folder)");
    return path;
}

db::ConnectionParams embeddedParams(const fs::path& file) {
    // No Server: the engine inside this process opens the file directly.
    return db::ConnectionParams{{"DriverID", "FB"},
                                {"CharacterSet", "WIN1252"},
                                {"User_Name", "SYSDBA"},
                                {"Database", file.string()}};
}

// Turns forced writes on for good: an attachment by the owner that asks for them changes the
// database's own setting. The scripts run with forced writes off, because with every commit
// waiting for the disk a demo database takes half a minute instead of one second, but the
// databases must not be left that way: without forced writes a power cut can damage them.
void enableForcedWrites(const fs::path& file) {
    // On failure the catch formats the engine's message, releases whatever handles were obtained
    // and disposes the status before throwing ToolError.
    Firebird::IMaster* master = Firebird::fb_get_master_interface();
    Firebird::ThrowStatusWrapper status(master->getStatus());
    Firebird::IXpbBuilder* dpb = nullptr;
    Firebird::IAttachment* attachment = nullptr;
    try {
        dpb = master->getUtilInterface()->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB,
                                                        nullptr, 0);
        dpb->insertString(&status, isc_dpb_user_name, "SYSDBA");
        // Asking for forced writes at attach time changes the database's own setting, which is why
        // only an attach and a detach are needed.
        dpb->insertInt(&status, isc_dpb_force_write, 1);
        attachment = master->getDispatcher()->attachDatabase(
            &status, file.c_str(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
        attachment->detach(&status);
        attachment = nullptr;  // a successful detach releases it
        dpb->dispose();
        status.dispose();
    } catch (const Firebird::FbException& e) {
        char text[1024];
        master->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        if (attachment)
            attachment->release();
        if (dpb)
            dpb->dispose();
        status.dispose();
        throw ToolError("cannot turn forced writes on for " + file.string() + ": " + text);
    }
}

// Errors are ignored and nothing can throw, because this is called from a destructor that may run
// while an exception unwinds.
void removeQuietly(const fs::path& file) noexcept {
    std::error_code ec;
    fs::remove(file, ec);
}

// Removes a file this run created unless the run got to the end.
class CreatedFile {
  public:
    explicit CreatedFile(fs::path file) : file_(std::move(file)) {}
    // Runs on every way out, including exceptions; only an explicit keep() spares the file.
    ~CreatedFile() {
        if (!kept_)
            removeQuietly(file_);
    }
    // Not copyable, so one file never has two guards that could delete it.
    CreatedFile(const CreatedFile&) = delete;
    CreatedFile& operator=(const CreatedFile&) = delete;
    void keep() { kept_ = true; }

  private:
    fs::path file_;
    bool kept_ = false;
};

// Both files are checked absent and both scripts located before either database is created.
void init(const fs::path& folder, std::ostream& out) {
    checkFolder(folder);
    fs::path master = folder / kMasterFile;
    fs::path templ = folder / kTemplateFile;
    checkAbsent(master);
    checkAbsent(templ);
    fs::path masterScript = script("master.sql");
    fs::path customerScript = script("customer.sql");

    createDatabase(master, {masterScript});
    CreatedFile masterGuard(master);  // a failed template leaves no half-done init behind
    createDatabase(templ, {customerScript});
    masterGuard.keep();
    out << "created " << master.string() << "\n";
    out << "created " << templ.string() << "\n";
}

// The name is checked before the folder, so a bad name is reported without touching the
// filesystem.
void create(const fs::path& folder, std::string_view name, bool withDemo, std::ostream& out) {
    checkName(name);
    checkFolder(folder);
    fs::path file = folder / (std::string(name) + ".FDB");
    checkAbsent(file);
    std::vector<fs::path> scripts{script("customer.sql")};
    if (withDemo)
        scripts.push_back(script("demo.sql"));
    createDatabase(file, scripts);
    out << "created " << file.string() << "\n";
}

// calc := "calc" folder name { "--server" host [ "/" port ] | "--dias" integer
//                             | "--report" file }
CalcOptions calcOptions(const std::vector<std::string>& args, bool terminal) {
    // run calls this only with at least three arguments, so args[1] and args[2] exist. Options are
    // read in pairs, and a repeated option overrides the earlier one.
    CalcOptions o;
    o.folder = args[1];
    o.name = args[2];
    o.terminal = terminal;
    checkName(o.name);
    for (std::size_t i = 3; i < args.size(); i += 2) {
        const std::string& option = args[i];
        if (i + 1 >= args.size())
            throw ToolError(option + " needs a value; \"tarvento-db --help\" shows its form");
        const std::string& value = args[i + 1];
        if (option == "--server") {
            // The split is at the first "/": "HOST/3050" gives port "3050". Both "HOST/" and
            // "/3050" are rejected.
            const std::size_t slash = value.find('/');
            o.server = value.substr(0, slash);
            if (slash != std::string::npos)
                o.port = value.substr(slash + 1);
            if (o.server.empty() || (slash != std::string::npos && o.port.empty()))
                throw ToolError("--server takes HOST or HOST/PORT, not \"" + value + "\"");
        } else if (option == "--report") {
            o.report = fs::path(value);
        } else if (option == "--dias") {
            std::size_t used = 0;
            int dias = 0;
            try {
                // `used` must cover the whole value, so "5x" is refused. Text that is not a
                // number, or that is out of range, throws and is treated as nothing read.
                dias = std::stoi(value, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used != value.size() || dias <= 0)
                throw ToolError("--dias takes a whole number of working days above 0, not \"" +
                                value + "\"");
            o.diasUteis = dias;
        } else {
            throw ToolError("unknown option \"" + option + "\" for calc");
        }
    }
    return o;
}

// Messages from the engine can span several lines; run prints them as one.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

}  // namespace

// name := 1*( ASCII letter | digit | "_" | "-" )
bool validDatabaseName(std::string_view name) {
    if (name.empty())
        return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        // The u < 0x80 test keeps letters that a locale might accept above ASCII out of names.
        bool asciiAlnum = u < 0x80 && std::isalnum(u);
        if (!asciiAlnum && c != '_' && c != '-')
            return false;
    }
    return true;
}

fs::path schemaDir() {
    // An empty value counts as unset.
    if (const char* dir = std::getenv("TARVENTO_SCHEMA_DIR"); dir && *dir)
        return fs::path(dir);
    // An installed tool (bin/tarvento-db) finds the scripts installed beside it, wherever the
    // package was unpacked.
    std::error_code ec;
    // The executable sits in bin, so its grandparent folder is the install prefix. The installed
    // folder is used only when it holds customer.sql. A failed link read or check falls through to
    // the build-time folder.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path installed = exe.parent_path().parent_path() / "share" / "tarvento" / "schema";
        if (fs::exists(installed / "customer.sql", ec))
            return installed;
    }
    return fs::path(TARVENTO_SCHEMA_DIR);
}

void createDatabase(const fs::path& file, const std::vector<fs::path>& scripts) {
    db::ConnectionParams params = embeddedParams(file);
    db::CreateOptions options;
    options.forcedWrites = false;  // turned on once the scripts have run
    try {
        db::Connection::createDatabase(params, options);
    } catch (const db::DbError& e) {
        throw ToolError("cannot create " + file.string() + ": " + e.what());
    }
    // The guard is made only after creation succeeds, so a failed create never deletes a file that
    // was already there. It is declared before the connection, so on a failing script the
    // connection is destroyed first and the file is removed after that.
    CreatedFile guard(file);
    {
        db::Connection connection(params);
        for (const fs::path& s : scripts) {
            try {
                db::runScriptFile(connection, s);
            } catch (const db::DbError& e) {
                throw ToolError(s.filename().string() + ": " + e.what());
            }
        }
        connection.close();  // the file is removed on failure only once it is closed
    }
    // A failure here still removes the file, because keep() comes after it.
    enableForcedWrites(file);
    guard.keep();
}

// arguments := "init" folder
//            | ( "create" | "demo" ) folder name
//            | calc
//            | "--help" | "-h" | "help"
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        if (args.empty())
            throw ToolError("missing command; \"tarvento-db --help\" lists the commands");
        const std::string& command = args[0];
        if (command == "--help" || command == "-h" || command == "help") {
            out << kUsage;
            return 0;
        }
        // A known command with the wrong count of arguments falls through to the "wrong number of
        // arguments" branch.
        if (command == "init" && args.size() == 2) {
            init(args[1], out);
        } else if ((command == "create" || command == "demo") && args.size() == 3) {
            create(args[1], args[2], command == "demo", out);
        } else if (command == "calc" && args.size() >= 3) {
            // Redrawing bars are used only when writing to std::cout and stdout is a terminal.
            // Output into any other stream, or through a pipe, gets plain lines.
            calc(calcOptions(args, &out == &std::cout && isatty(STDOUT_FILENO)), out);
        } else if (command == "init" || command == "create" || command == "demo" ||
                   command == "calc") {
            throw ToolError("wrong number of arguments for " + command +
                            "; \"tarvento-db --help\" shows its form");
        } else {
            throw ToolError("unknown command \"" + command +
                            "\"; \"tarvento-db --help\" lists the commands");
        }
        return 0;
    } catch (const std::exception& e) {
        err << "tarvento-db: " << oneLine(e.what()) << "\n";
        return 1;
    }
}

}  // namespace tarvento::tools
