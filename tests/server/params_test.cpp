// Parameter reading and conversion, the form decoder, base64 and the typed (dataware) answer.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/base64.h"
#include "server/params.h"

namespace tarvento::server {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Each case pairs body text with the exact pairs parseUrlEncoded must return, in order. '+'
// becomes a space and %XX escapes become bytes. A name without '=' gets an empty value, and empty
// segments between '&' are dropped. Only the first '=' splits, so "eq=a=b" keeps "a=b" as its
// value.
TEST(UrlEncoded, DecodesPairsInOrder) {
    struct Case {
        const char* text;
        Pairs expected;
    };
    const Case cases[] = {
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"pSql=select+*+from+T&x=%C3%A7%2C", {{"pSql", "select * from T"}, {"x", "ç,"}}},
        {"flag&empty=&=v", {{"flag", ""}, {"empty", ""}, {"", "v"}}},
        {"&&a=1&", {{"a", "1"}}},
        {"bad=%zz%4", {{"bad", "%zz%4"}}},  // malformed escapes stay as written
        {"eq=a=b", {{"eq", "a=b"}}},
        {"", {}},
    };
    // The input text goes into the failure message so that a failing case can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(parseUrlEncoded(c.text), c.expected) << c.text;
}

// Names match ignoring case, and a later addInput for the same name doesn't replace the first.
// PCODEMPRESA=8 arrives after pCodEmpresa=7, yet the reading is still 7.
TEST(Params, NamesIgnoreCaseAndTheFirstValueSentWins) {
    Params p;
    p.addInput("pCodEmpresa", "7");
    p.addInput("PCODEMPRESA", "8");
    EXPECT_TRUE(p.has("pcodempresa"));
    EXPECT_EQ(p.asString("PcOdEmPrEsA"), "7");
    EXPECT_EQ(p.asInteger("pCodEmpresa"), 7);
    // has matches the whole name, not a prefix. An absent name reads as empty text instead of
    // throwing.
    EXPECT_FALSE(p.has("pCod"));
    EXPECT_EQ(p.asString("pCod"), "");
}

TEST(Params, ConvertsOnReading) {
    Params p;
    p.addInput("empty", "");
    p.addInput("blank", "  ");
    p.addInput("int", " 42 ");
    p.addInput("neg", "-3");
    p.addInput("comma", "12,5");
    p.addInput("dot", "12.5");
    p.addInput("text", "abc");
    p.addInput("t", "TRUE");
    p.addInput("f", "false");
    p.addInput("one", "1");
    p.addInput("zero", "0");
    p.addInput("date", "05/03/2024 14:07:09");
    p.addInput("iso", "2024-03-05");

    // Integer: absent, empty and blank give 0.
    EXPECT_EQ(p.asInteger("absent"), 0);
    EXPECT_EQ(p.asInteger("empty"), 0);
    // Spaces around the text are trimmed before conversion, so "  " reads as 0 and " 42 " reads as
    // 42.
    EXPECT_EQ(p.asInteger("blank"), 0);
    EXPECT_EQ(p.asInteger("int"), 42);
    EXPECT_EQ(p.asInteger("neg"), -3);
    // try/catch is used here instead of EXPECT_THROW so that the exact message, which quotes the
    // offending text, can be checked too.
    try {
        p.asInteger("comma");
        ADD_FAILURE() << "12,5 read as an integer";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "'12,5' is not a valid integer value");
    }

    // Float: the regional "," is the decimal separator.
    EXPECT_EQ(p.asFloat("absent"), 0);
    EXPECT_EQ(p.asFloat("empty"), 0);
    // "12,5" is refused as an integer but accepted as a float, because the float reader takes ','
    // as the decimal point. Integer text reads as a float too.
    EXPECT_EQ(p.asFloat("comma"), 12.5L);
    EXPECT_EQ(p.asFloat("int"), 42);
    EXPECT_THROW(p.asFloat("text"), std::invalid_argument);

    // Boolean.
    EXPECT_FALSE(p.asBoolean("absent"));
    EXPECT_FALSE(p.asBoolean("empty"));
    // Booleans take true/false in any letter case, and 1/0. Absent and empty values read as false.
    EXPECT_TRUE(p.asBoolean("t"));
    EXPECT_FALSE(p.asBoolean("f"));
    EXPECT_TRUE(p.asBoolean("one"));
    EXPECT_FALSE(p.asBoolean("zero"));
    try {
        p.asBoolean("text");
        ADD_FAILURE() << "abc read as a boolean";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid boolean value");
    }

    // Date and time.
    EXPECT_EQ(p.asDateTime("date"), (DateTime{{2024, 3, 5}, {14, 7, 9, 0}}));
    EXPECT_EQ(p.asDateTime("iso"), (DateTime{{2024, 3, 5}, {0, 0, 0, 0}}));
    EXPECT_EQ(p.asDateTime("absent"), DateTime{});
    EXPECT_THROW(p.asDateTime("text"), std::invalid_argument);
}

// setString overrides an input of the same name, found ignoring case. A float that was set reads
// back as regional text, so 2.5 reads as "2,5". A boolean set to true reads as the integer 1.
TEST(Params, AnAssignedValueIsWhatTheHandlerReadsBack) {
    Params p(findEvent("ServerEventsCusto", "AtualizaSistema"));
    p.addInput("pDataVersao", "01/01/2024");
    p.setString("pDataVersao", "02/02/2024");
    p.setFloat("x", 2.5L);
    p.setBoolean("b", true);
    EXPECT_EQ(p.asString("pdataversao"), "02/02/2024");
    EXPECT_EQ(p.asString("x"), "2,5");
    EXPECT_EQ(p.asFloat("x"), 2.5L);
    EXPECT_TRUE(p.asBoolean("b"));
    EXPECT_EQ(p.asInteger("b"), 1);
}

// Each pair is checked in both directions. The cases cover two '=' of padding, one '=', none, and
// bytes 0x00 and 0xFF. The last plain string is built with an explicit length of 3 so that the
// leading NUL is kept.
TEST(Base64, RoundTripsAndRejectsForeignText) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"custo:s3nh@", "Y3VzdG86czNuaEA="},
        {std::string("\0\xff\x10", 3), "AP8Q"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64Encode(plain), encoded);
        EXPECT_EQ(base64Decode(encoded), plain);
    }
    EXPECT_EQ(base64Decode("Zm9v\r\nYmFy"), "foobar");  // line breaks ignored
    EXPECT_EQ(base64Decode("Zm8"), "fo");               // padding optional
    // Rejection is an empty result, checked through its bool conversion, not an exception.
    EXPECT_FALSE(base64Decode("Zm9v!"));
    EXPECT_FALSE(base64Decode("Zg==Zg"));  // data after padding
    EXPECT_FALSE(base64Decode("Z"));       // a lone character is no byte
}

// Binary parameters travel as base64 text, and asBinary decodes them. The explicit length 4 keeps
// the embedded NUL in the std::string.
TEST(Params, BinaryInputArrivesAsBase64) {
    Params p;
    p.addInput("pEntrada", base64Encode(std::string("\x01\x02\x00z", 4)));
    p.addInput("bad", "not base64!");
    EXPECT_EQ(p.asBinary("pEntrada").bytes, std::string("\x01\x02\x00z", 4));
    EXPECT_EQ(p.asBinary("absent").bytes, "");
    // Text that can't be decoded throws like other failed conversions, while an absent name gives
    // empty bytes.
    EXPECT_THROW(p.asBinary("bad"), std::invalid_argument);
}

// Each case builds Params from a declared event, makes its assignments, and compares
// toDatawareJson byte for byte, including the space after ':' and ','. It then confirms that the
// text parses as JSON. Outputs are written under their declared spelling, so "presult" comes out
// as "pResult".
TEST(DatawareAnswer, WritesAssignedOutputsAsTheirDeclaredTypes) {
    struct Case {
        const char* group;
        const char* event;
        std::function<void(Params&)> assign;
        const char* result;
        const char* expected;
    };
    const Case cases[] = {
        {"ServerEventsCusto", "custoLimpTabCusto", [](Params& p) { p.setBoolean("result", true); },
         "", R"({"result": true})"},
        // Declared boolean, assigned as text: written as a boolean.
        {"ServerEventsCusto", "LiberaBdNovo", [](Params& p) { p.setString("presult", "false"); },
         "", R"({"pResult": false})"},
        {"ServerEventsCusto", "postoTrabQtdOperadoresAuxiliares",
         [](Params& p) {
             p.setInteger("resultAuxiliares", 2);  // order of the answer is the declared order
             p.setInteger("resultOperadores", 5);
         },
         "", R"({"resultOperadores": 5, "resultAuxiliares": 2})"},
        {"ServerEventsCusto", "GenericCalculaConsumoComposicao",
         [](Params& p) {
             p.setFloat("pResultTempPerda", 0.1L);
             p.setFloat("pResultTempConsumo", 1234567.125L);
             // Text "3,5" assigned to a numeric output is written as the JSON number 3.5. 0.1L is
             // written as 0.1, and 1234567.125 keeps all its digits.
             p.setString("pResultTempVlrTotal", "3,5");
             p.setInteger("pResultTempVlrConsumo", 3);
         },
         "",
         R"({"pResultTempPerda": 0.1, "pResultTempVlrConsumo": 3, "pResultTempVlrTotal": 3.5, )"
         R"("pResultTempConsumo": 1234567.125})"},
        {"ServerEventsCusto", "DateTime",
         [](Params& p) {
             // Dates are written as day/month/year text with the time.
             p.setDateTime("result", DateTime{{2024, 1, 2}, {3, 4, 5, 0}});
         },
         "", R"({"result": "02/01/2024 03:04:05"})"},
        {"ServerEventsCusto", "DownloadFile",
         [](Params& p) { p.setBinary("Result", Binary{"foo"}); }, "", R"({"Result": "Zm9v"})"},
        // In-out parameters appear only when assigned; in parameters never.
        {"ServerEventsCusto", "AtualizaSistema",
         [](Params& p) {
             // Inputs alone don't appear in the answer; only the set call makes pAtualizar an
             // output. The quotes in its value are escaped in the JSON string.
             p.addInput("pDataVersao", "x");
             p.addInput("pAtualizar", "y");
             p.setString("pAtualizar", "S \"novo\"");
         },
         "", R"({"pAtualizar": "S \"novo\""})"},
        // Nothing assigned and a message: the message alone.
        {"ServerEventsCusto", "custoCalcCustoPecas", [](Params&) {}, "falhou: ç",
         R"({"MESSAGE": "falhou: ç"})"},
        {"ServerEventsCusto", "custoCalcCustoPecas", [](Params&) {}, "", "{}"},
        // Undeclared assignments are not part of the answer.
        {"ServerEventsCusto", "custoCalcCustoPecas",
         [](Params& p) {
             // "result" is declared, so it is written. "extra" is not, so it is dropped. The
             // message follows the outputs under MESSAGE.
             p.setBoolean("result", false);
             p.setString("extra", "x");
         },
         "ok", R"({"result": false, "MESSAGE": "ok"})"},
    };
    for (const Case& c : cases) {
        const EventDef* event = findEvent(c.group, c.event);
        // ASSERT stops the test here, so Params is never built from a null definition.
        ASSERT_NE(event, nullptr) << c.event;
        Params p(event);
        c.assign(p);
        // c.result is the message argument; an empty message adds no MESSAGE member.
        std::string json = p.toDatawareJson(c.result);
        EXPECT_EQ(json, c.expected) << c.event;
        EXPECT_TRUE(nlohmann::json::accept(json)) << json;
    }
}

// Conversion to the declared type happens when the answer is written, not on set. setString with
// non-numeric text succeeds, and toDatawareJson then throws.
TEST(DatawareAnswer, AValueThatIsNotOfTheDeclaredTypeFails) {
    Params p(findEvent("ServerEventsCusto", "postoTrabQtdOperadoresAuxiliares"));
    p.setString("resultOperadores", "muitos");
    EXPECT_THROW(p.toDatawareJson(""), std::invalid_argument);

    Params q(findEvent("ServerEventsCusto", "GenericCalculaConsumoComposicao"));
    // Infinity has no JSON number form, so a float output holding it makes toDatawareJson throw.
    q.setFloat("pResultTempPerda", std::numeric_limits<long double>::infinity());
    EXPECT_THROW(q.toDatawareJson(""), std::invalid_argument);
}

}  // namespace
}  // namespace tarvento::server
