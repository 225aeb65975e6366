#pragma once
// Case tables and database seeding for the sales tests. The tables live in tests/sales/data:
// tab-separated, one case per line, "#" lines and blank lines ignored; each file's header says
// what its columns mean.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <memory>

#include "db/connection.h"
#include "db/query.h"
#include "tests/support/test_database.h"

namespace tarvento::sales::test {

struct Caso {
    int linha = 0;
    std::vector<std::string> campos;

    // A missing trailing column reads as empty.
    std::string operator[](std::size_t i) const { return i < campos.size() ? campos[i] : ""; }
};

// Runs `calcula` and checks its outcome against a table's expected column: the reply text, or
// "erro: message" for a failure with exactly that message, or "erro~ text" for a failure whose
// message contains the text.
void confereResposta(const std::function<std::string()>& calcula, const std::string& esperado);

// The cases of a file of tests/sales/data; throws when the file cannot be read.
std::vector<Caso> carregaCasos(const std::string& arquivo);

// Test name of a case: "linha_<n>".
struct NomeCaso {
    template <class Info>
    std::string operator()(const Info& info) const {
        return "linha_" + std::to_string(info.param.linha);
    }
};

inline void PrintTo(const Caso& c, std::ostream* os) {
    *os << "line " << c.linha << ":";
    for (const auto& f : c.campos)
        *os << " [" << f << "]";
}

// "a=1 b= c=x" as name/value pairs, in order.
std::vector<std::pair<std::string, std::string>> pares(std::string_view texto);

// A company described by the tokens of the tables:
//   I=a,b      its sales incidental rows (percentages as SQL decimals)
//   T=a,b      its commercial tax rows
//   DF DI DU   commission flags set; the others false, or null with "nulos"
//   sem-cadastro  no EMPRESA row (the incidental and tax rows still name its id)
//   id=text    the text the request sends as the company id
//   -          nothing of the above
struct EmpresaSemeada {
    std::int64_t id = 0;
    std::string idEnviado;  // what the request sends as pCodEmpresa
};
EmpresaSemeada semeiaEmpresa(db::Connection& connection, std::string_view descricao);

// A sales order described by the tokens of lucro_pedido.tsv (items "price*qty@cost[-discount]",
// "politica=MIN..MAX" or "politica=nenhuma", "tabela=nenhuma", "itens=nenhum"). The order
// starts with status "P". Returns the order's id.
std::int64_t semeiaPedido(db::Connection& connection, std::string_view descricao);

// Column as the tables write it: "null", the exact decimal with "." and no trailing zeros, an
// integer in decimal, text as it is.
std::string textoColuna(const db::Field& field);

// What the order and its items hold: "TOTALFAT" -> TOTALFAT_COMERCIALIZACAO, "2.FAT" ->
// FAT_ITENSCOMERCIALIZADOS of the second item by id.
std::map<std::string, std::string> colunasPedido(db::Connection& connection, std::int64_t pedido);

// One customer database shared by every case of a table; each case seeds rows of its own.
class BancoCompartilhado : public ::testing::TestWithParam<Caso> {
  protected:
    static void SetUpTestSuite() {
        banco_.emplace(tarvento::test::TestDatabase::customer());
        conexao_ = banco_->connect();
    }
    static void TearDownTestSuite() {
        conexao_.reset();
        banco_.reset();
    }

    inline static std::optional<tarvento::test::TestDatabase> banco_;
    inline static std::unique_ptr<db::Connection> conexao_;
};

}  // namespace tarvento::sales::test
