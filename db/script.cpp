/*
 * Splits SQL script text into statements and runs them on a Connection. splitScript scans
 * character by character: quoted text is copied whole, comments are dropped, and each match of the
 * current terminator hands the gathered text to a flush step. That step trims the text, skips it
 * when empty, and for SET TERM only changes the terminator instead of emitting a statement.
 * runScript executes the split statements in order, and runScriptFile reads a whole file and hands
 * its text to runScript.
 */
#include "db/script.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "db/error.h"

namespace tarvento::db {

namespace {

// True when s begins, after optional whitespace, with word a and then word b. Only s is
// upper-cased, so a and b must be passed in upper case; "  set   term ^" matches "SET", "TERM".
bool startsWithWordsIgnoreCase(std::string_view s, std::string_view a, std::string_view b) {
    auto skipSpace = [&](std::size_t i) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
        return i;
    };
    auto word = [&](std::size_t i, std::string_view w) {
        if (s.size() < i + w.size())
            return std::string_view::npos;
        for (std::size_t k = 0; k < w.size(); ++k)
            if (std::toupper(static_cast<unsigned char>(s[i + k])) != w[k])
                return std::string_view::npos;
        std::size_t e = i + w.size();
        // A word must be followed by whitespace or the end of s, so "SETTING" does not match
        // "SET".
        if (e < s.size() && !std::isspace(static_cast<unsigned char>(s[e])))
            return std::string_view::npos;
        return e;
    };
    std::size_t i = word(skipSpace(0), a);
    if (i == std::string_view::npos)
        return false;
    return word(skipSpace(i), b) != std::string_view::npos;
}

// Text made only of whitespace gives an empty string, which flush then skips.
std::string trim(std::string s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

// script    := { statement terminator }
// statement := any text; quotes ('..', "..") and comments (-- .., /* .. */) are opaque
// "SET TERM <new> <old-terminator>" switches the terminator and is not run.
std::vector<std::string> splitScript(std::string_view script) {
    std::vector<std::string> out;
    std::string terminator = ";";
    std::string current;
    std::size_t i = 0;
    auto flush = [&] {
        std::string stmt = trim(current);
        current.clear();
        if (stmt.empty())
            return;
        if (startsWithWordsIgnoreCase(stmt, "SET", "TERM")) {
            // "SET TERM ^" (the old terminator already removed): the last word is the new one.
            auto pos = stmt.find_last_of(" \t\r\n");
            terminator = trim(stmt.substr(pos + 1));
            return;
        }
        out.push_back(std::move(stmt));
    };
    while (i < script.size()) {
        char ch = script[i];
        // A doubled quote ('it''s') closes and reopens, so the text passes through unchanged. An
        // unclosed quote takes the rest of the script: substr clamps and i passes the end.
        if (ch == '\'' || ch == '"') {
            std::size_t j = i + 1;
            while (j < script.size() && script[j] != ch)
                ++j;
            current.append(script.substr(i, j + 1 - i));
            i = j + 1;
            continue;
        }
        // Stops at the newline without consuming it, so the newline stays in the statement and
        // keeps the words around the comment apart.
        if (ch == '-' && i + 1 < script.size() && script[i + 1] == '-') {
            std::size_t j = script.find('\n', i);
            i = j == std::string_view::npos ? script.size() : j;
            continue;
        }
        if (ch == '/' && i + 1 < script.size() && script[i + 1] == '*') {
            std::size_t j = script.find("*/", i + 2);
            i = j == std::string_view::npos ? script.size() : j + 2;
            continue;
        }
        // Tested after quotes and comments, so a terminator inside them never ends a statement. A
        // terminator of several characters must match in full.
        if (script.compare(i, terminator.size(), terminator) == 0) {
            flush();
            i += terminator.size();
            continue;
        }
        current += ch;
        ++i;
    }
    // Emits any text after the last terminator, so a script without a final terminator still runs
    // its last statement.
    flush();
    return out;
}

void runScript(Connection& connection, std::string_view script) {
    auto statements = splitScript(script);
    for (std::size_t n = 0; n < statements.size(); ++n) {
        try {
            connection.execute(statements[n]);
        } catch (const DbError& e) {
            // Only the first line goes into the message; a single-line statement is quoted whole,
            // since find gives npos. The GDS code and the lost-connection flag are kept.
            std::string first = statements[n].substr(0, statements[n].find('\n'));
            throw DbError(
                "Statement " + std::to_string(n + 1) + " (" + first + ") failed: " + e.what(),
                e.gdsCode(), e.connectionLost());
        }
    }
}

void runScriptFile(Connection& connection, const std::filesystem::path& file) {
    // The whole file is read into memory as raw bytes before any statement runs.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw DbError("Cannot read the script " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    runScript(connection, text.str());
}

}  // namespace tarvento::db
