/*
 * Supports the sales tests in four ways. It loads tab-separated case tables. It turns name=value
 * tokens into pairs. It seeds a company or an order from a short token description. It reads an
 * order and its items back as text keyed by short column names. Every seeded row goes through
 * insere, which writes through an empty result set and reads back the ID_<table> key that posting
 * fills. confereResposta judges either the reply or the exception of a computation against one
 * expected text.
 */
#include "tests/sales/sales_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <variant>

#include "common/text.h"

namespace tarvento::sales::test {

namespace {

// Empty parts are kept: "a,,b" gives "a", "", "b", and an empty text gives one empty part.
std::vector<std::string> separa(std::string_view texto, char separador) {
    std::vector<std::string> partes;
    std::size_t inicio = 0;
    while (true) {
        const std::size_t fim = texto.find(separador, inicio);
        // On the last part fim is npos, so the length is huge and substr takes the rest of the
        // text.
        partes.emplace_back(texto.substr(inicio, fim - inicio));
        if (fim == std::string_view::npos)
            return partes;
        inicio = fim + 1;
    }
}

// Splits on any whitespace; runs of blanks produce no empty words.
std::vector<std::string> palavras(std::string_view texto) {
    std::vector<std::string> out;
    std::istringstream in{std::string(texto)};
    for (std::string p; in >> p;)
        out.push_back(p);
    return out;
}

bool comeca(std::string_view texto, std::string_view prefixo) {
    return texto.substr(0, prefixo.size()) == prefixo;
}

// Ids for companies that have rows but no EMPRESA row: far above any id the identity gives.
std::atomic<std::int64_t> proximoSemCadastro{900000};

// Inserts one row through the write-back of an empty result set and returns its new key.
std::int64_t insere(db::Connection& connection, const std::string& tabela,
                    const std::vector<std::pair<std::string, db::Value>>& valores) {
    // The "1 = 0" filter opens an empty set that still has every column of the table, so append
    // can build a fresh row.
    db::Query q(connection, "select * from " + tabela + " where 1 = 0");
    q.open();
    q.append();
    for (const auto& [coluna, valor] : valores)
        q.field(coluna).set(valor);
    q.post();
    // The key is read after post, which is when the row's key column is filled.
    return q.field("ID_" + tabela).asInteger();
}

// A decimal written in a table ("12.5") as an exact value for a NUMERIC column.
db::Value decimal(const std::string& texto) {
    // The word null in a table stands for a NULL column value.
    if (texto == "null")
        return db::Null{};
    const std::size_t ponto = texto.find('.');
    // The scale is the number of digits after the point: "12.5" gives digits "125" and scale 1,
    // and "-0.25" gives -25 and scale 2. A text without a point has scale 0.
    const int escala = ponto == std::string::npos ? 0 : static_cast<int>(texto.size() - ponto - 1);
    std::string digitos = texto;
    if (ponto != std::string::npos)
        digitos.erase(ponto, 1);
    return db::Decimal{std::stoll(digitos), escala};
}

}  // namespace

// An expectation beginning "erro: " needs exactly that message and "erro~ " needs it as a
// substring; both prefixes are 6 characters. Any other expectation is an exact reply, and an
// exception then fails the check.
void confereResposta(const std::function<std::string()>& calcula, const std::string& esperado) {
    const bool erroExato = comeca(esperado, "erro: ");
    const bool erroParcial = comeca(esperado, "erro~ ");
    std::string resposta;
    try {
        resposta = calcula();
    } catch (const std::exception& e) {
        const std::string mensagem = e.what();
        if (erroExato)
            EXPECT_EQ(mensagem, esperado.substr(6));
        else if (erroParcial)
            EXPECT_NE(mensagem.find(esperado.substr(6)), std::string::npos) << mensagem;
        else
            ADD_FAILURE() << "failed with: " << mensagem;
        return;
    }
    if (erroExato || erroParcial)
        ADD_FAILURE() << "expected a failure, got the reply " << resposta;
    else
        EXPECT_EQ(resposta, esperado);
}

// Paths are relative to TARVENTO_SALES_TEST_DATA, and a file that cannot be opened throws. Blank
// lines and lines starting with '#' are skipped. Each case keeps its 1-based line number, and its
// columns are split on tabs with empty columns kept.
std::vector<Caso> carregaCasos(const std::string& arquivo) {
    const std::string caminho = std::string(TARVENTO_SALES_TEST_DATA) + "/" + arquivo;
    std::ifstream in(caminho);
    if (!in)
        throw std::runtime_error("cannot read " + caminho);
    std::vector<Caso> casos;
    int linha = 0;
    for (std::string texto; std::getline(in, texto);) {
        ++linha;
        if (texto.empty() || texto[0] == '#')
            continue;
        casos.push_back({linha, separa(texto, '\t')});
    }
    return casos;
}

// Only the first '=' splits, so "a=b=c" gives name "a" and value "b=c". A word without '=' throws.
std::vector<std::pair<std::string, std::string>> pares(std::string_view texto) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& p : palavras(texto)) {
        const std::size_t igual = p.find('=');
        if (igual == std::string::npos)
            throw std::invalid_argument("expected name=value: " + p);
        out.emplace_back(p.substr(0, igual), p.substr(igual + 1));
    }
    return out;
}

// I= and T= take comma lists of percentages. DF, DI and DU set the three EMPRESA flags, "nulos"
// writes the unset flags as NULL instead of false, and "-" stands for no option. "sem-cadastro"
// skips the EMPRESA row. "id=" replaces the text sent as the company code. Any other word throws.
EmpresaSemeada semeiaEmpresa(db::Connection& connection, std::string_view descricao) {
    std::vector<std::string> insidentes, tributos;
    bool df = false, di = false, du = false, nulos = false, cadastrada = true;
    std::optional<std::string> idEnviado;
    for (const std::string& p : palavras(descricao)) {
        if (p == "-")
            continue;
        else if (comeca(p, "I="))
            insidentes = separa(std::string_view(p).substr(2), ',');
        else if (comeca(p, "T="))
            tributos = separa(std::string_view(p).substr(2), ',');
        else if (p == "DF")
            df = true;
        else if (p == "DI")
            di = true;
        else if (p == "DU")
            du = true;
        else if (p == "nulos")
            nulos = true;
        else if (p == "sem-cadastro")
            cadastrada = false;
        else if (comeca(p, "id="))
            idEnviado = p.substr(3);
        else
            throw std::invalid_argument("unknown company token: " + p);
    }

    EmpresaSemeada e;
    if (cadastrada) {
        // A set flag is true even with "nulos".
        auto flag = [nulos](bool set) -> db::Value {
            if (set)
                return true;
            if (nulos)
                return db::Null{};
            return false;
        };
        e.id = insere(connection, "EMPRESA",
                      {{"DESC_EMPRESA", std::string("Empresa de teste")},
                       {"DEDUZFRETECOMISSAO_EMPRESA", flag(df)},
                       {"DEDUZIMPOSTOCOMISSAO_EMPRESA", flag(di)},
                       {"UMDOZE_AVOSCOMISSAO_EMPRESA", flag(du)}});
    } else {
        // Each company without a row takes the next counter value, from 900000 upward.
        e.id = proximoSemCadastro++;
    }
    // INSIDENTESVEND and TRIBCOMERCIAL rows are written under e.id even when no EMPRESA row
    // exists.
    for (const std::string& v : insidentes)
        insere(connection, "INSIDENTESVEND",
               {{"ID_EMPRESA_INSIDENTESVEND", e.id}, {"PER_INSIDENTESVEND", decimal(v)}});
    for (const std::string& v : tributos)
        insere(connection, "TRIBCOMERCIAL",
               {{"ID_EMPRESA_TRIBCOMERCIAL", e.id}, {"PER_TRIBCOMERCIAL", decimal(v)}});
    e.idEnviado = idEnviado.value_or(std::to_string(e.id));
    return e;
}

// "politica=min..max" adds a commercial policy, and "politica=nenhuma" adds none. "tabela=nenhuma"
// leaves the order's table NULL. "itens=nenhum" is a placeholder that adds nothing. An item such
// as "10.5*3@7-1" has price 10.5, quantity 3, cost 7 and discount 1; without "-", the discount is
// NULL.
std::int64_t semeiaPedido(db::Connection& connection, std::string_view descricao) {
    struct Item {
        std::string preco, custo, desconto;
        std::int64_t quantidade;
    };
    std::vector<Item> itens;
    std::optional<std::pair<std::string, std::string>> politica;
    bool comPolitica = false, comTabela = true;
    for (const std::string& p : palavras(descricao)) {
        if (comeca(p, "politica=")) {
            const std::string v = p.substr(9);
            if (v != "nenhuma") {
                const std::size_t sep = v.find("..");
                politica.emplace(v.substr(0, sep), v.substr(sep + 2));
            }
            comPolitica = v != "nenhuma";
        } else if (p == "tabela=nenhuma") {
            comTabela = false;
        } else if (p == "itens=nenhum") {
        } else {
            // price*quantity@cost[-discount]
            const std::size_t vezes = p.find('*'), arroba = p.find('@');
            // The '-' is looked for only after '@', so a price is never cut at a minus sign.
            const std::size_t menos = p.find('-', arroba);
            if (vezes == std::string::npos || arroba == std::string::npos)
                throw std::invalid_argument("unknown order token: " + p);
            itens.push_back({p.substr(0, vezes),
                             p.substr(arroba + 1, menos == std::string::npos ? std::string::npos
                                                                             : menos - arroba - 1),
                             menos == std::string::npos ? "null" : p.substr(menos + 1),
                             std::stoll(p.substr(vezes + 1, arroba - vezes - 1))});
        }
    }

    // A price table is inserted even for "tabela=nenhuma"; the order just does not point to it.
    const std::int64_t tabela =
        insere(connection, "TABPRECO", {{"DESC_TABPRECO", std::string("Tabela de teste")}});
    if (comPolitica)
        insere(connection, "POLITICACOMERCIAL",
               {{"TABPRECO_POLITICACOMERCIAL", tabela},
                {"LUCROMIN_POLITICACOMERCIAL", decimal(politica->first)},
                {"LUCROMAX_POLITICACOMERCIAL", decimal(politica->second)}});
    // Every seeded order starts with status P.
    const std::int64_t pedido =
        insere(connection, "COMERCIALIZACAO",
               {{"TABPRECO_COMERCIALIZACAO", comTabela ? db::Value{tabela} : db::Value{db::Null{}}},
                {"STATUS_COMERCIALIZACAO", std::string("P")}});
    for (const Item& i : itens)
        insere(connection, "ITENSCOMERCIALIZADOS",
               {{"COMER_ITENSCOMERCIALIZADOS", pedido},
                {"QTD_ITENSCOMERCIALIZADOS", i.quantidade},
                {"PRECOTAB_ITENSCOMERCIALIZADOS", decimal(i.preco)},
                {"CUSTOITEM_ITENSCOMERCIALIZADOS", decimal(i.custo)},
                {"DESCONTO_ITENSCOMERCIALIZADOS", decimal(i.desconto)}});
    return pedido;
}

// Decimals and floats are written with a '.' point and NULL as "null". Any value kind not listed
// throws.
std::string textoColuna(const db::Field& field) {
    const db::Value v = field.value();
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, db::Null>)
                return "null";
            else if constexpr (std::is_same_v<T, db::Decimal>)
                return formatScaled(x.value, x.scale, '.');
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return std::to_string(x);
            else if constexpr (std::is_same_v<T, long double>)
                return formatFloat(x, '.');
            else if constexpr (std::is_same_v<T, bool>)
                return x ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::string>)
                return x;
            else
                throw std::invalid_argument("column kind not used by the sales tests");
        },
        v);
}

// Each name loses its table suffix. Order columns keep the bare rest, e.g. STATUS. Item columns
// get their 1-based position in key order as a prefix, e.g. "2.PRECOTAB".
std::map<std::string, std::string> colunasPedido(db::Connection& connection, std::int64_t pedido) {
    std::map<std::string, std::string> out;
    auto guarda = [&out](db::Query& q, const std::string& sufixo, const std::string& prefixo) {
        for (int i = 0; i < q.fieldCount(); ++i) {
            const db::Field f = q.field(i);
            const std::string& nome = f.name();
            // The size check skips a column named exactly the suffix, which would leave an empty
            // key.
            if (nome.size() > sufixo.size() &&
                nome.compare(nome.size() - sufixo.size(), sufixo.size(), sufixo) == 0)
                out[prefixo + nome.substr(0, nome.size() - sufixo.size())] = textoColuna(f);
        }
    };
    const std::string id = std::to_string(pedido);
    db::Query ordem(connection, "select * from COMERCIALIZACAO where ID_COMERCIALIZACAO = " + id);
    ordem.open();
    // A missing order adds no keys, leaving only items that point at that id.
    if (!ordem.isEmpty())
        guarda(ordem, "_COMERCIALIZACAO", "");
    db::Query itens(connection,
                    "select * from ITENSCOMERCIALIZADOS where COMER_ITENSCOMERCIALIZADOS = " + id +
                        " order by ID_ITENSCOMERCIALIZADOS");
    itens.open();
    for (int n = 1; !itens.eof(); ++n, itens.next())
        guarda(itens, "_ITENSCOMERCIALIZADOS", std::to_string(n) + ".");
    return out;
}

}  // namespace tarvento::sales::test
