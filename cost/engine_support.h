#pragma once
// Small helpers the cost engine's operations share: statements made of lines, the commit mode,
// and the number forms the engine hands to the consumption calculation.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/text.h"
#include "cost/calcula_custo.h"
#include "db/connection.h"
#include "db/query.h"

namespace tarvento::cost::detail {

// Statement text made of lines joined by line breaks.
std::string linhas(std::initializer_list<std::string_view> partes);

// A value as a quoted SQL literal: in single quotes, inner single quotes doubled.
inline std::string quotado(std::string_view texto) {
    return sqlQuoted(texto);
}

// A numeric column as a double, an exact decimal rounded once; NULL reads as 0.
double comoDouble(const db::Field& campo);

// A value stored into a column and read back as the column keeps it, in extended precision.
long double grava(const db::Field& campo, long double valor);

// Runs `corpo` with every statement committed on its own, or inside one transaction scope that
// commits as its bound asks and when `corpo` returns (and, should it throw, when the exception
// leaves the scope).
template <class Corpo>
auto executa(db::Connection& conexao, CommitMode modo, Corpo&& corpo) {
    if (modo == CommitMode::EachStatement)
        return corpo();
    db::TransactionScope escopo(conexao);
    auto resultado = corpo();
    escopo.commit();
    return resultado;
}

}  // namespace tarvento::cost::detail
