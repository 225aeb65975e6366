// TRotas on real databases: the key rules of GetIDJson, every key case of Post with its answers,
// the conversions of a posted row, and Delete; a failure either throws (the request fails with
// 500) or is the answer (the request succeeds), never both.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/routes/rotas.h"
#include "tests/server/routes/routes_fixture.h"

namespace tarvento::server {
namespace {

// The member is found ignoring case. A missing member, null and -1 all give -1, so those three
// can't be told apart. Other negatives such as -2 come back as written, and the int32 maximum
// passes.
TEST(GetIDJson, KeyFoundIgnoringCaseOrMinusOne) {
    struct Case {
        const char* json;
        std::int32_t key;
    };
    const Case cases[] = {
        {R"({"ID_CLIENTE": 5, "NOME_CLIENTE": "x"})", 5},
        {R"({"nome_cliente": "x", "id_cliente": 12})", 12},
        {R"({"NOME_CLIENTE": "x"})", -1},
        {R"({"ID_CLIENTE": null})", -1},
        {R"({"ID_CLIENTE": -1})", -1},
        {R"({"ID_CLIENTE": -2})", -2},
        {R"({"ID_CLIENTE": 2147483647})", 2147483647},
        {R"({})", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TRotas::GetIDJson(c.json, "ID_CLIENTE"), c.key) << c.json;
}

// Only a JSON integer that fits in int32, inside an object, is accepted. A quoted number, a
// fraction even written 5.0, 2^31, a boolean, an array value, a top-level array or scalar, broken
// text and empty text all throw invalid_argument.
TEST(GetIDJson, AnythingButABareIntegerOrAnObjectIsRefused) {
    for (const char* json :
         {R"({"ID_CLIENTE": "5"})", R"({"ID_CLIENTE": 5.0})", R"({"ID_CLIENTE": 2147483648})",
          R"({"ID_CLIENTE": true})", R"({"ID_CLIENTE": [5]})", R"([{"ID_CLIENTE": 5}])", "5", "{",
          "not json", ""}) {
        EXPECT_THROW(TRotas::GetIDJson(json, "ID_CLIENTE"), std::invalid_argument) << json;
    }
}

// Each test gets a fresh RoutesDatabase. conn_ is declared after db_, so it is opened from a
// database that already exists and closed before that database goes away.
class RotasPost : public ::testing::Test {
  protected:
    std::string post(std::string_view table, std::string_view json) {
        return TRotas::Post(*conn_, table, json);
    }
    // Returns one row in the fixture's text form: columns joined by '|', each row ended by ';',
    // NULL shown as <null>. The key is pasted into the SQL as written, so callers pass digits.
    std::string cliente(const std::string& key) {
        return db_.rows(
            "select NOME_CLIENTE, REPRESENTANTE_CLIENTE, REGIAO_CLIENTE from CLIENTE "
            "where ID_CLIENTE = " +
            key);
    }

    test::RoutesDatabase db_;
    std::unique_ptr<db::Connection> conn_ = db_.connect();
};

// With no key member, a null key or -1, Post inserts the row and answers the generated key as
// text. Member names match columns ignoring case, and unnamed columns stay NULL. Keys 1, 2 and 3
// follow because the table starts empty.
TEST_F(RotasPost, WithoutAUsableKeyItInsertsAndAnswersTheNewRowsKey) {
    struct Case {
        const char* body;
        const char* key;
        const char* row;
    };
    const Case cases[] = {
        {R"({"NOME_CLIENTE": "sem chave", "REPRESENTANTE_CLIENTE": 3})", "1",
         "sem chave|3|<null>;"},
        {R"({"ID_CLIENTE": null, "NOME_CLIENTE": "nula"})", "2", "nula|<null>|<null>;"},
        {R"({"id_cliente": -1, "nome_cliente": "menos um", "Regiao_Cliente": 4})", "3",
         "menos um|<null>|4;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(post("CLIENTE", c.body), c.key) << c.body;
        EXPECT_EQ(cliente(c.key), c.row) << c.body;
    }
}

// The answer comes from the inserted row itself: the explicitly written key 1000 doesn't move the
// generated key, which is still 1.
TEST_F(RotasPost, AnInsertAnswersItsOwnKeyNotTheTablesGreatest) {
    // A row with a far greater key already exists: the new row's generated key is still 1.
    db_.run("insert into CLIENTE (ID_CLIENTE, NOME_CLIENTE) values (1000, 'antigo')");
    EXPECT_EQ(post("CLIENTE", R"({"NOME_CLIENTE": "novo"})"), "1");
    EXPECT_EQ(cliente("1"), "novo|<null>|<null>;");
}

TEST_F(RotasPost, WithTheKeyOfARowItUpdatesOnlyTheNamedColumns) {
    db_.run(R"(insert into CLIENTE values (7, 'sete', 1, 2);
               insert into CLIENTE values (8, 'oito', 1, 2);)");
    // NADA names no column and is ignored. Only REGIAO_CLIENTE changes, and the other columns keep
    // their values.
    EXPECT_EQ(post("CLIENTE", R"({"ID_CLIENTE": 7, "REGIAO_CLIENTE": 9, "NADA": 1})"), "7");
    EXPECT_EQ(cliente("7"), "sete|1|9;");
    // null clears a column; the other row is untouched.
    EXPECT_EQ(post("CLIENTE", R"({"ID_CLIENTE": 7, "nome_cliente": null})"), "7");
    // The full table shows row 7 with a NULL name and row 8 exactly as inserted.
    EXPECT_EQ(db_.rows("select * from CLIENTE order by 1"), "7|<null>|1|9;8|oito|1|2;");
}

// A key that matches no row turns the write into an insert that doesn't write the key. The
// database generates 2, and the answer is still the posted 7.
TEST_F(RotasPost, WithTheKeyOfNoRowItInsertsANewRowAndStillAnswersThatKey) {
    db_.run("insert into CLIENTE (NOME_CLIENTE) values ('um')");
    EXPECT_EQ(post("CLIENTE", R"({"ID_CLIENTE": 7, "NOME_CLIENTE": "novo"})"), "7");
    // The database gave the row its own key; nothing was written at 7.
    EXPECT_EQ(db_.rows("select ID_CLIENTE, NOME_CLIENTE from CLIENTE order by 1"), "1|um;2|novo;");
}

// Input that can't be understood throws invalid_argument before anything is written. That covers a
// quoted or fractional key, a top-level array, non-JSON text, a table name that isn't a bare
// identifier, and an empty name. A well-formed but unknown table reaches the database and throws
// DbError instead. The final count shows nothing was inserted.
TEST_F(RotasPost, WhatCannotBeUnderstoodThrowsAndNothingIsWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"CLIENTE", R"({"ID_CLIENTE": "7", "NOME_CLIENTE": "x"})"},  // quoted key
        {"CLIENTE", R"({"ID_CLIENTE": 7.5})"},
        {"CLIENTE", R"([{"NOME_CLIENTE": "x"}])"},
        {"CLIENTE", "NOME_CLIENTE=x"},
        {"CLIENTE where 1=1 --", R"({"NOME_CLIENTE": "x"})"},
        {"", R"({"NOME_CLIENTE": "x"})"},
    };
    for (const auto& [table, body] : cases)
        EXPECT_THROW(post(table, body), std::invalid_argument) << table << " " << body;
    EXPECT_THROW(post("NAO_EXISTE", R"({"NOME": "x"})"), db::DbError);
    EXPECT_EQ(db_.rows("select count(*) from CLIENTE"), "0;");
}

// A refusal by the database, on insert (-1) and on update (7), is returned as the answer instead
// of thrown. The answer carries the database's truncation text.
TEST_F(RotasPost, ARefusedWriteIsTheAnswer) {
    db_.run("insert into CLIENTE values (7, 'sete', 1, 2)");
    // Too long for VARCHAR(100), on insert and on update.
    const std::string longName(150, 'x');
    for (const char* key : {"-1", "7"}) {
        std::string answer = post("CLIENTE", std::string(R"({"ID_CLIENTE": )") + key +
                                                 R"(, "NOME_CLIENTE": ")" + longName + "\"}");
        EXPECT_NE(answer.find("truncation"), std::string::npos) << answer;
    }
    // A value the column's type cannot take.
    std::string answer = post("CLIENTE", R"({"ID_CLIENTE": 7, "REGIAO_CLIENTE": "norte"})");
    // A value the column's type can't take is also answered, with the same wording Params uses.
    // The row stays as it was.
    EXPECT_EQ(answer, "'norte' is not a valid integer value");
    EXPECT_EQ(db_.rows("select * from CLIENTE"), "7|sete|1|2;");
}

// A row read by Get, with its key removed, is posted back and must produce an identical row. The
// key name is lower case because Get answers column names in lower case. The row covers every
// column type, text with quotes, a backslash and a line break, non-ASCII text and binary bytes.
TEST_F(RotasPost, ARowReadByGetPostsBackAsTheSameRow) {
    db_.run(R"(insert into AMOSTRA (PEQ_AMOSTRA, INT_AMOSTRA, GRANDE_AMOSTRA, REAL_AMOSTRA,
            DUPLO_AMOSTRA, VALOR_AMOSTRA, PRECO_AMOSTRA, ATIVO_AMOSTRA, SIGLA_AMOSTRA, NOME_AMOSTRA,
            UNI_AMOSTRA, OBS_AMOSTRA, BIN_AMOSTRA, DIA_AMOSTRA, HORA_AMOSTRA, MOMENTO_AMOSTRA)
            values (-3, 7, -9000000000, 12.5, 0.1, 12.50, 1.2345, true,
            'ab', 'x"y\z, <b/>', 'ção', 'multi' || ascii_char(10) || 'line', x'00FF10',
            '2024-03-05', '13:04:05', '2024-03-05 13:04:05'))");
    auto rows = nlohmann::json::parse(TRotas::Get(*conn_, "select * from AMOSTRA"));
    nlohmann::json row = rows.at(0);
    row.erase("id_amostra");
    // The new row's key is 2, because the seed insert got 1.
    EXPECT_EQ(post("AMOSTRA", row.dump()), "2");
    auto both =
        nlohmann::json::parse(TRotas::Get(*conn_, "select * from AMOSTRA order by ID_AMOSTRA"));
    ASSERT_EQ(both.size(), 2u);
    both[0].erase("id_amostra");
    both[1].erase("id_amostra");
    EXPECT_EQ(both[1], both[0]);
}

// Values are converted by column type. 12.345 reads back as 12,34, "0,5" takes the regional comma
// and 1 becomes True. 42 is stored as text, "08:30" gains :00 seconds, a day/month/year timestamp
// is accepted, "17" fills an integer column, and base64 gives 3 bytes of binary.
TEST_F(RotasPost, PostedValuesAreConvertedByColumnType) {
    const char* body = R"({"VALOR_AMOSTRA": 12.345, "PRECO_AMOSTRA": "0,5", "ATIVO_AMOSTRA": 1,
        "NOME_AMOSTRA": 42, "DIA_AMOSTRA": "2024-03-05", "HORA_AMOSTRA": "08:30",
        "MOMENTO_AMOSTRA": "05/03/2024 08:30:15", "BIN_AMOSTRA": "AP8Q", "INT_AMOSTRA": "17"})";
    ASSERT_EQ(post("AMOSTRA", body), "1");
    EXPECT_EQ(db_.rows("select VALOR_AMOSTRA, PRECO_AMOSTRA, ATIVO_AMOSTRA, NOME_AMOSTRA, "
                       "DIA_AMOSTRA, HORA_AMOSTRA, MOMENTO_AMOSTRA, INT_AMOSTRA from AMOSTRA"),
              "12,34|0,5|True|42|05/03/2024|08:30:00|05/03/2024 08:30:15|17;");
    EXPECT_EQ(db_.rows("select octet_length(BIN_AMOSTRA) from AMOSTRA"), "3;");

    // Each bad value (day 32, bytes outside base64, a number for a date, a fraction for an
    // integer) is answered with a message instead of a key. The check is that the answer doesn't
    // start with a digit.
    for (const char* bad : {R"({"DIA_AMOSTRA": "32/01/2024"})", R"({"BIN_AMOSTRA": "@@"})",
                            R"({"DIA_AMOSTRA": 5})", R"({"INT_AMOSTRA": 1.5})"}) {
        std::string answer = post("AMOSTRA", bad);
        EXPECT_FALSE(answer.empty()) << bad;
        EXPECT_EQ(answer.find_first_not_of("0123456789"), 0u) << bad << ": " << answer;
    }
    // None of the refused posts added a row.
    EXPECT_EQ(db_.rows("select count(*) from AMOSTRA"), "1;");
}

// Delete answers OK whether or not a row matched; key 99 matches none. A foreign-key refusal, a
// table name that isn't an identifier and an unknown table are all answered as text, not thrown.
// The final queries show that only row 1 went and that FILHO was left untouched.
TEST(RotasDelete, DeletesByKeyAnswersOkEvenForNoRowAndAnswersARefusal) {
    test::RoutesDatabase db;
    auto conn = db.connect();
    db.run(R"(insert into PAI values (1, 'um'); insert into PAI values (2, 'dois');
              insert into FILHO values (1, 2);)");
    EXPECT_EQ(TRotas::Delete(*conn, "PAI", 1), "OK");
    EXPECT_EQ(TRotas::Delete(*conn, "PAI", 99), "OK");
    // Still referenced by FILHO: the database's refusal is the answer.
    std::string refused = TRotas::Delete(*conn, "PAI", 2);
    EXPECT_NE(refused.find("FOREIGN KEY"), std::string::npos) << refused;
    std::string badName = TRotas::Delete(*conn, "PAI; delete from FILHO", 2);
    EXPECT_NE(badName.find("inválido"), std::string::npos) << badName;
    EXPECT_NE(TRotas::Delete(*conn, "NAO_EXISTE", 1), "OK");
    EXPECT_EQ(db.rows("select ID_PAI from PAI"), "2;");
    EXPECT_EQ(db.rows("select count(*) from FILHO"), "1;");
}

}  // namespace
}  // namespace tarvento::server
