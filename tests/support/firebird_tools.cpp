/*
 * Runs gfix through the shell on a test database and returns its combined output, with a note
 * added when it does not exit with 0.
 */
#include "tests/support/firebird_tools.h"

#include <sys/wait.h>

#include <cstdio>
#include <memory>

namespace tarvento::test {

namespace {

// Wraps text in single quotes, turning each quote into '\'' to close, escape and reopen, so it's
// becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace

std::string validateDatabase(const db::ConnectionParams& params) {
    std::string command = "gfix -v -full -user " + shellQuoted(params.get("User_Name"));
    if (!params.get("Password").empty())
        command += " -password " + shellQuoted(params.get("Password"));
    command += " " + shellQuoted(params.connectionString()) + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return "cannot run gfix";
    std::string output;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        output.append(buffer, n);
    // release() comes before the manual pclose, so the deleter does not close the stream a second
    // time.
    int status = pclose(pipe.release());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        output += "gfix ended with status " + std::to_string(status);
    return output;
}

}  // namespace tarvento::test
