#pragma once
// Table and column names that reach SQL text from a request. Statements here are built as text,
// so a name a client sends must be a plain identifier before it is spliced in: otherwise a
// "table name" could carry a whole statement of its own.

#include <string_view>

namespace tarvento::server {

// identifier = ( letter | digit | "_" | "$" ) { letter | digit | "_" | "$" }   (ASCII letters)
bool isPlainIdentifier(std::string_view name);

// Throws std::invalid_argument naming the refused text when `name` is not a plain identifier.
// `what` says which name it is ("tabela", "chave").
void requirePlainIdentifier(std::string_view name, std::string_view what);

}  // namespace tarvento::server
