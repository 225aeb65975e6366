/*
 * Checks names that are spliced into SQL text. isPlainIdentifier accepts only a nonempty run of
 * ASCII letters, digits, "_" and "$". requirePlainIdentifier throws std::invalid_argument naming
 * the refused text when that check fails.
 */
#include "server/routes/sql_name.h"

#include <stdexcept>
#include <string>

namespace tarvento::server {

// identifier = ( letter | digit | "_" | "$" ) { letter | digit | "_" | "$" }   (ASCII letters)
bool isPlainIdentifier(std::string_view name) {
    // An empty name is refused; a leading digit is accepted.
    if (name.empty())
        return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '$';
        if (!ok)
            return false;
    }
    return true;
}

void requirePlainIdentifier(std::string_view name, std::string_view what) {
    if (isPlainIdentifier(name))
        return;
    throw std::invalid_argument("Nome de " + std::string(what) + " inválido: \"" +
                                std::string(name) +
                                "\" (use apenas letras, dígitos, \"_\" e \"$\")");
}

}  // namespace tarvento::server
