#include <cmath>

#include "tests/db/db_test_util.h"

namespace tarvento::test {
namespace {

using db::Decimal;
using db::FieldType;
using db::Query;
using db::Value;

class QueryTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        db::runScript(conn(), R"(
            create table KINDS (
              ID_KINDS integer not null primary key,
              S_KINDS smallint, I_KINDS integer, B_KINDS bigint,
              F_KINDS float, D_KINDS double precision,
              N_KINDS decimal(18,6), C_KINDS numeric(18,4), N2_KINDS numeric(9,2),
              L_KINDS boolean, CH_KINDS char(5), V_KINDS varchar(20),
              T_KINDS blob sub_type text, BIN_KINDS blob sub_type binary,
              DT_KINDS date, TM_KINDS time, TS_KINDS timestamp);
            insert into KINDS values (1, -7, 123456, 9007199254740993, 0.1, 0.1,
              12.5, 1.2346, -3.05, true, 'ab', 'ação', 'texto longo', x'00FF10',
              '2026-12-31', '23:59:58', '2026-02-03 04:05:06');
            insert into KINDS (ID_KINDS) values (2);
        )");
    }
};

TEST_P(QueryTest, EachKindReadsAsStored) {
    Query q(conn(), "select * from KINDS where ID_KINDS = 1");
    q.open();
    ASSERT_FALSE(q.eof());
    struct Expect {
        const char* column;
        FieldType type;
        const char* text;
    };
    const Expect cases[] = {
        {"S_KINDS", FieldType::SmallInt, "-7"},
        {"I_KINDS", FieldType::Integer, "123456"},
        {"B_KINDS", FieldType::BigInt, "9007199254740993"},
        {"F_KINDS", FieldType::Float, "0,100000001490116"},
        {"D_KINDS", FieldType::Double, "0,1"},
        {"N_KINDS", FieldType::Numeric, "12,5"},
        {"C_KINDS", FieldType::Numeric, "1,2346"},
        {"N2_KINDS", FieldType::Numeric, "-3,05"},
        {"L_KINDS", FieldType::Boolean, "True"},
        {"CH_KINDS", FieldType::Char, "ab"},
        {"V_KINDS", FieldType::VarChar, "ação"},
        {"T_KINDS", FieldType::TextBlob, "texto longo"},
        {"BIN_KINDS", FieldType::BinaryBlob, std::string("\x00\xff\x10", 3).c_str()},
        {"DT_KINDS", FieldType::Date, "31/12/2026"},
        {"TM_KINDS", FieldType::Time, "23:59:58"},
        {"TS_KINDS", FieldType::Timestamp, "03/02/2026 04:05:06"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        auto f = q.field(c.column);
        EXPECT_EQ(f.type(), c.type);
        EXPECT_FALSE(f.isNull());
        if (c.type != FieldType::BinaryBlob) {
            EXPECT_EQ(f.asString(), c.text);
        }
    }
    EXPECT_EQ(q.field("BIN_KINDS").asString(), std::string("\x00\xff\x10", 3));
    EXPECT_EQ(q.field("V_KINDS").size(), 20);
    EXPECT_EQ(q.field("N_KINDS").scale(), 6);
    EXPECT_EQ(q.field("C_KINDS").scale(), 4);
}

TEST_P(QueryTest, NumbersKeepTheirPrecision) {
    Query q(conn(), "select * from KINDS where ID_KINDS = 1");
    q.open();
    // A 32-bit float column holding 0.1 reads as that float widened, not as 0.1.
    EXPECT_EQ(q.field("F_KINDS").asFloat(), static_cast<long double>(0.1f));
    EXPECT_EQ(q.field("D_KINDS").asFloat(), static_cast<long double>(0.1));
    // Exact numerics come as their scaled integers.
    EXPECT_EQ(std::get<Decimal>(q.field("N_KINDS").value()), (Decimal{12500000, 6}));
    EXPECT_EQ(q.field("C_KINDS").asCurrency().raw(), 12346);
    EXPECT_EQ(q.field("N_KINDS").asCurrency().raw(), 125000);
    EXPECT_EQ(q.field("B_KINDS").asInteger(), 9007199254740993LL);
    EXPECT_EQ(q.field("N2_KINDS").asInteger(), -3);
    EXPECT_TRUE(q.field("L_KINDS").asBoolean());
    EXPECT_EQ(std::get<Date>(q.field("DT_KINDS").value()), (Date{2026, 12, 31}));
}

TEST_P(QueryTest, NullReadsAsZeroFalseOrEmpty) {
    Query q(conn(), "select * from KINDS where ID_KINDS = 2");
    q.open();
    for (int i = 1; i < q.fieldCount(); ++i) {
        auto f = q.field(i);
        SCOPED_TRACE(f.name());
        EXPECT_TRUE(f.isNull());
        EXPECT_TRUE(db::isNull(f.value()));
        EXPECT_EQ(f.asString(), "");
        if (f.type() != FieldType::Date && f.type() != FieldType::Time &&
            f.type() != FieldType::Timestamp && f.type() != FieldType::BinaryBlob) {
            EXPECT_EQ(f.asInteger(), 0);
            EXPECT_EQ(f.asFloat(), 0);
            EXPECT_FALSE(f.asBoolean());
        }
    }
    // The sum of no rows is NULL too.
    Query sum(conn(), "select sum(I_KINDS) from KINDS where ID_KINDS < 0");
    sum.open();
    EXPECT_EQ(sum.field(0).asFloat(), 0);
}

TEST_P(QueryTest, NamedParametersBindByNameIgnoringCase) {
    Query q(conn(),
            "select ID_KINDS from KINDS where ID_KINDS = :id or (I_KINDS = :Value and "
            "ID_KINDS <> :ID) order by ID_KINDS");
    q.setParam("ID", std::int64_t{2});
    q.setParam("value", std::string("123456"));
    q.open();
    ASSERT_EQ(q.recordCount(), 2u);
    EXPECT_EQ(q.field("id_kinds").asInteger(), 1);
    q.next();
    EXPECT_EQ(q.field(0).asInteger(), 2);
    q.next();
    EXPECT_TRUE(q.eof());

    // A colon inside a literal is text, not a parameter.
    Query lit(conn(), "select ':x' as T from rdb$database");
    lit.open();
    EXPECT_EQ(lit.field("T").asString(), ":x");

    Query missing(conn(), "select 1 from KINDS where ID_KINDS = :nothere");
    EXPECT_THROW(
        {
            try {
                missing.open();
            } catch (const db::DbError& e) {
                EXPECT_STREQ(e.what(), "Parameter 'NOTHERE' has no value");
                throw;
            }
        },
        db::DbError);
}

TEST_P(QueryTest, ParametersConvertToTheColumnType) {
    struct Case {
        Value value;
        const char* column;
        const char* expected;  // the stored value as text, or nullptr for an error
    };
    const Case cases[] = {
        {std::string("12,5"), "N_KINDS", "12,5"},
        {std::string("12.5"), "N_KINDS", nullptr},  // regional settings: "," only
        {Decimal{5, 5}, "C_KINDS", "0"},            // 0.00005: half to even
        {Decimal{15, 5}, "C_KINDS", "0,0002"},
        {1.23456L, "C_KINDS", "1,2346"},
        {Decimal{125, 1}, "I_KINDS", "12"},  // 12.5 → 12, half to even
        {std::string("abc"), "I_KINDS", nullptr},
        {std::string("31/01/2027"), "DT_KINDS", "31/01/2027"},
        {true, "L_KINDS", "True"},
        {std::int64_t{70000}, "S_KINDS", nullptr},  // out of range
        {1e39L, "F_KINDS", nullptr},                // beyond a 32-bit float
        {0.1L, "F_KINDS", "0,100000001490116"},     // the float the column holds
    };
    int id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " from " + (c.expected ? c.expected : "(error)"));
        Query ins(conn(),
                  std::string("insert into KINDS (ID_KINDS, ") + c.column + ") values (:id, :v)");
        ins.setParam("id", std::int64_t{++id});
        ins.setParam("v", c.value);
        if (!c.expected) {
            EXPECT_THROW(ins.exec(), db::DbError);
            continue;
        }
        EXPECT_EQ(ins.exec(), 1);
        Query back(conn(), std::string("select ") + c.column + " from KINDS where ID_KINDS = :id");
        back.setParam("id", std::int64_t{id});
        back.open();
        EXPECT_EQ(back.field(0).asString(), c.expected);
    }
}

TEST_P(QueryTest, TextTravelsAsUtf8AndStopsAtTheDatabaseCharacterSet) {
    Query ins(conn(), "insert into KINDS (ID_KINDS, V_KINDS, T_KINDS) values (3, :v, :t)");
    ins.setParam("v", std::string("Pão de açúcar €"));
    ins.setParam("t", std::string("coração"));
    ins.exec();
    Query q(conn(),
            "select V_KINDS, T_KINDS, octet_length(V_KINDS) as BYTES from KINDS "
            "where ID_KINDS = 3");
    q.open();
    EXPECT_EQ(q.field("V_KINDS").asString(), "Pão de açúcar €");
    EXPECT_EQ(q.field("T_KINDS").asString(), "coração");
    EXPECT_EQ(q.field("BYTES").asInteger(), 15);  // one byte per character in WIN1252

    // A character the customer database cannot hold is refused, not mangled.
    Query bad(conn(), "insert into KINDS (ID_KINDS, V_KINDS) values (4, :v)");
    bad.setParam("v", std::string("中"));
    EXPECT_THROW(bad.exec(), db::DbError);
}

// Databases made by older tools keep text in columns of no character set (NONE): the bytes are
// in the client's set, WIN1252 here. They read and write as that text, and so do names and the
// engine's messages, whatever the set of the column they come from.
TEST_P(QueryTest, TextTravelsInTheConnectionsCharacterSet) {
    db::runScript(conn(), R"(
        create table LEGADO (ID_LEGADO integer not null primary key,
          NOME_LEGADO varchar(10) character set none, OBS_LEGADO blob sub_type text character set none,
          UNI_LEGADO varchar(10) character set utf8, BIN_LEGADO varchar(10) character set octets);
        insert into LEGADO (ID_LEGADO, NOME_LEGADO, OBS_LEGADO) values (1, x'61E7E36F', x'E0E9');
        create exception PROIBIDO 'Ação inválida';
    )");
    // Bytes an older client wrote read as its text.
    Query old(conn(), "select NOME_LEGADO, OBS_LEGADO from LEGADO where ID_LEGADO = 1");
    old.open();
    EXPECT_EQ(old.field(0).asString(), "ação");
    EXPECT_EQ(old.field(1).asString(), "àé");

    // Written through parameters and literals, every column but octets keeps the text, and a
    // column of no set holds the client's bytes.
    Query ins(conn(), "insert into LEGADO values (2, :n, :o, 'Coração', 'é')");
    ins.setParam("n", std::string("maçã"));
    ins.setParam("o", std::string("pão"));
    ins.exec();
    Query back(conn(),
               "select NOME_LEGADO as \"NOMÉ\", OBS_LEGADO, UNI_LEGADO, BIN_LEGADO, "
               "cast(NOME_LEGADO as varchar(10) character set octets) as CRU, "
               "octet_length(UNI_LEGADO) as BYTES_UNI from LEGADO where ID_LEGADO = 2");
    back.open();
    EXPECT_EQ(back.field("NOMÉ").asString(), "maçã");
    EXPECT_EQ(back.field("OBS_LEGADO").asString(), "pão");
    EXPECT_EQ(back.field("UNI_LEGADO").asString(), "Coração");
    EXPECT_EQ(back.field("BIN_LEGADO").asString(), "\xE9");  // octets: the bytes as sent
    EXPECT_EQ(back.field("CRU").asString(), "ma\xE7\xE3");
    EXPECT_EQ(back.field("BYTES_UNI").asInteger(), 9);  // stored as UTF-8 by its declared set

    // The engine's messages name values in the connection's set.
    try {
        conn().execute("execute block as begin exception PROIBIDO; end");
        FAIL() << "expected the exception";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("Ação inválida"), std::string::npos) << e.what();
    }

    // What the set cannot hold is refused with the character, in a value or in the statement.
    Query bad(conn(), "update LEGADO set NOME_LEGADO = :n where ID_LEGADO = 1");
    bad.setParam("n", std::string("a中"));
    try {
        bad.exec();
        FAIL() << "expected a refusal";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("'中', which the character set WIN1252 cannot hold"),
                  std::string::npos)
            << e.what();
    }
    Query badSql(conn(), "select '中' from RDB$DATABASE");
    EXPECT_THROW(badSql.open(), db::DbError);
    Query kept(conn(), "select NOME_LEGADO from LEGADO where ID_LEGADO = 1");
    kept.open();
    EXPECT_EQ(kept.field(0).asString(), "ação");
}

TEST_P(QueryTest, NavigationAndFieldLookup) {
    Query q(conn(), "select ID_KINDS from KINDS order by ID_KINDS");
    q.open();
    EXPECT_FALSE(q.isEmpty());
    EXPECT_EQ(q.field(0).asInteger(), 1);
    q.next();
    q.next();
    EXPECT_TRUE(q.eof());
    EXPECT_EQ(q.field(0).asInteger(), 2);  // past the end the last row stays current
    q.first();
    EXPECT_FALSE(q.eof());
    EXPECT_EQ(q.field(0).asInteger(), 1);
    // Straight to a row by its position, also from past the end.
    q.next();
    q.next();
    q.moveTo(1);
    EXPECT_FALSE(q.eof());
    EXPECT_EQ(q.field(0).asInteger(), 2);
    q.moveTo(0);
    EXPECT_EQ(q.field(0).asInteger(), 1);
    EXPECT_THROW(q.moveTo(2), db::DbError);
    EXPECT_FALSE(q.findField("NOPE"));
    try {
        q.field("NOPE");
        FAIL() << "expected an error";
    } catch (const db::DbError& e) {
        EXPECT_STREQ(e.what(), "Field 'NOPE' not found");
    }

    Query none(conn(), "select ID_KINDS from KINDS where 1 = 0");
    none.open();
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(none.eof());
    EXPECT_EQ(none.field(0).asInteger(), 0);
}

TEST_P(QueryTest, UnidirectionalStreamsEveryRow) {
    conn().execute("create table MANY (ID_MANY integer primary key, T_MANY blob sub_type text)");
    // ":i" inside a PSQL body is the block's own variable, not a parameter.
    conn().execute(
        "execute block as declare i int = 0; begin while (i < 500) do begin "
        "insert into MANY values (:i, 'row ' || :i); i = i + 1; end end");
    Query q(conn(), "select * from MANY order by ID_MANY");
    q.setUnidirectional(true);
    q.open();
    long sum = 0;
    int n = 0;
    for (; !q.eof(); q.next()) {
        sum += static_cast<long>(q.field(0).asInteger());
        EXPECT_EQ(q.field(1).asString(), "row " + std::to_string(n));
        ++n;
    }
    EXPECT_EQ(n, 500);
    EXPECT_EQ(sum, 499L * 500 / 2);
    // The statement is free again once the stream ended.
    Query again(conn(), "select * from MANY order by ID_MANY");
    again.open();
    EXPECT_EQ(again.recordCount(), 500u);
}

TEST_P(QueryTest, FailedOpenSurfacesAtTheNextStatementWithFirebirdsMessage) {
    auto params = db_->params();
    params.set("Database", (db_->folder() / "missing.fdb").string());
    db::Connection missing(params);
    EXPECT_FALSE(missing.tryOpen());
    EXPECT_FALSE(missing.connected());
    Query q(missing, "select 1 from rdb$database");
    try {
        q.open();
        FAIL() << "expected an error";
    } catch (const db::DbError& e) {
        std::string message = e.what();
        EXPECT_NE(message.find("missing.fdb"), std::string::npos) << message;
        EXPECT_NE(message.find("I/O error"), std::string::npos) << message;
    }
}

TEST_P(QueryTest, ClosedConnectionReopensAtTheNextStatement) {
    Query q(conn(), "select count(*) from KINDS");
    q.open();
    EXPECT_EQ(q.field(0).asInteger(), 2);
    q.close();
    conn().close();
    EXPECT_FALSE(conn().connected());
    q.open();
    EXPECT_TRUE(conn().connected());
    EXPECT_EQ(q.field(0).asInteger(), 2);
}

TEST_P(QueryTest, DatabaseErrorsCarryFirebirdsText) {
    Query q(conn(), "select * from NO_SUCH_TABLE");
    try {
        q.open();
        FAIL() << "expected an error";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("Table unknown"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("NO_SUCH_TABLE"), std::string::npos) << e.what();
    }
    // The connection stays usable.
    Query ok(conn(), "select count(*) from KINDS");
    ok.open();
    EXPECT_EQ(ok.field(0).asInteger(), 2);
}

// Statements built with their values in the text are each prepared once; the engine must not
// keep them all until the connection closes.
TEST_P(QueryTest, PreparedStatementsStayBoundedPerConnection) {
    auto preparedInEngine = [this] {
        Query q(conn(),
                "select count(*) from MON$STATEMENTS "
                "where MON$ATTACHMENT_ID = current_connection");
        q.open();
        return q.field(0).asInteger();
    };
    for (int i = 0; i < 1000; ++i)
        conn().execute("update KINDS set I_KINDS = " + std::to_string(i) + " where ID_KINDS = 2");
    EXPECT_LE(preparedInEngine(), 260);

    // Reused statements still work after the cache started again.
    Query q(conn(), "select I_KINDS from KINDS where ID_KINDS = :id");
    q.setParam("id", 2);
    q.open();
    EXPECT_EQ(q.field(0).asInteger(), 999);
}

TARVENTO_BOTH_ENGINES(QueryTest);

}  // namespace
}  // namespace tarvento::test
