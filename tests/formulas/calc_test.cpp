// The evaluator around the language: prepared trees shared by text, row sources per call,
// many threads at once, limits on size and nesting, and the variable and function handlers.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "formulas/calc.h"
#include "formulas/parser.h"
#include "formulas/variables.h"

namespace tarvento::formulas {
namespace {

// The formula uses variable names, which the row sources resolve to their own columns, for example
// PECA_LARGURA to LARG_PECAS.
constexpr const char* kTypicalFormula =
    "(PECA_COMPRIMENTO/1000)*(PECA_LARGURA/1000)*PECA_PINTURA_LADOS*MATPRIMA_CONSUMO_PADRAO";

// A source tagged "pecas" holding the three piece columns that the PECA_ variables read.
MapRowSource pieceRow(double length, double width, double sides) {
    MapRowSource row("pecas");
    row.set("COMP_PECAS", length);
    row.set("LARG_PECAS", width);
    row.set("LINHAPINTURA_PECAS", sides);
    return row;
}

MapRowSource materialRow(double consumption) {
    MapRowSource row("matprima");
    row.set("CONSUMOPAD_MATPRIMA", consumption);
    return row;
}

// The typical formula as the language groups it: every operator takes the rest on its right.
double typicalValue(double length, double width, double sides, double consumption) {
    // Grouped as the evaluator groups them, so the exact double comparisons match its rounding.
    // For example, 2500, 600, 2 and 0.5 give 2.5 * (0.6 * 1) = 1.5.
    return (length / 1000) * ((width / 1000) * (sides * consumption));
}

std::string evaluateText(TfrmCalc& calc, const std::string& formula, const RowSources& sources,
                         std::string& message) {
    // The result is rendered with '.' as the decimal separator, so the expected strings do not
    // depend on locale.
    return toText(calc.Calcular(formula, sources, message), '.');
}

TEST(PreparedFormulas, SameTextSharesOneTreeThatEvaluatesAgainstEachCallsRows) {
    TfrmCalc calc;
    // prepare returns a shared handle, and the same text returns the same pointer.
    const auto first = calc.prepare(kTypicalFormula);
    EXPECT_EQ(calc.prepare(kTypicalFormula), first);
    EXPECT_TRUE(first->valid());
    EXPECT_EQ(calc.cachedFormulas(), 1u);

    // Different text, even if only in blanks, is a formula of its own.
    EXPECT_NE(calc.prepare(std::string(kTypicalFormula) + " "), first);
    EXPECT_EQ(calc.cachedFormulas(), 2u);

    const MapRowSource pieceA = pieceRow(2500, 600, 2);
    const MapRowSource pieceB = pieceRow(1200, 300, 1);
    const MapRowSource material = materialRow(0.5);
    // One tree, two row sets: the rows are given per evaluate call, never kept in the tree.
    EXPECT_EQ(first->evaluate({&pieceA, &material}).real(), typicalValue(2500, 600, 2, 0.5));
    EXPECT_EQ(first->evaluate({&pieceB, &material}).real(), typicalValue(1200, 300, 1, 0.5));
}

TEST(PreparedFormulas, TextThatDoesNotParseIsCachedWithItsMessage) {
    TfrmCalc calc;
    const auto bad = calc.prepare("(1+2");
    EXPECT_FALSE(bad->valid());
    // Position 5 is one past the end of the four-character text.
    EXPECT_EQ(bad->error(), "Expected closing parenthesis instead of End of expression at pos: 5");
    EXPECT_EQ(calc.prepare("(1+2"), bad);
    EXPECT_THROW(bad->evaluate({}), FormulaError);

    std::string message;
    // On failure Calcular returns the formula text as a text value and fills the message with the
    // cached error.
    EXPECT_EQ(calc.Calcular("(1+2", {}, message), FormulaValue::fromText("(1+2"));
    EXPECT_EQ(message, bad->error());
}

TEST(PreparedFormulas, EmptyFormulaFailsAlsoAsTheFirstOneEvaluated) {
    TfrmCalc fresh;
    std::string message;
    EXPECT_EQ(fresh.Calcular("", {}, message), FormulaValue::fromText(""));
    // A fresh calculator with nothing cached still reports the empty formula at position 1.
    EXPECT_EQ(message, "Unexpected  End of expression at pos: 1");
}

TEST(PreparedFormulas, FullCacheStartsOverAndKeepsWorking) {
    std::string message;
    // With room for two formulas, the cache starts over once full, and each result stays right.
    TfrmCalc fewFormulas(2);
    for (int i = 0; i < 5; ++i) {
        const std::string formula = std::to_string(i) + "+1";
        EXPECT_EQ(evaluateText(fewFormulas, formula, {}, message), std::to_string(i + 1));
        EXPECT_LE(fewFormulas.cachedFormulas(), 2u);
    }

    // Room for 100 characters of text: two long formulas never stay cached together.
    TfrmCalc fewCharacters(100, 100);
    const std::string longA = "1" + std::string(60, ' ');
    const std::string longB = "2" + std::string(60, ' ');
    EXPECT_EQ(evaluateText(fewCharacters, longA, {}, message), "1");
    EXPECT_EQ(evaluateText(fewCharacters, longB, {}, message), "2");
    EXPECT_EQ(fewCharacters.cachedFormulas(), 1u);
    EXPECT_EQ(evaluateText(fewCharacters, "3", {}, message), "3");
    EXPECT_EQ(fewCharacters.cachedFormulas(), 2u);
}

// Eight threads share one calculator but each has its own rows. Failures are counted in an atomic
// and checked once after every thread has joined.
TEST(Concurrency, ThreadsEvaluateTheirOwnRowsAtTheSameTime) {
    // A small cache so that new texts keep emptying it while other threads evaluate.
    TfrmCalc calc(8);
    constexpr int kThreads = 8;
    constexpr int kRounds = 1500;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const double length = 1000 + t * 100;
            const double width = 500 + t;
            const MapRowSource piece = pieceRow(length, width, t % 3);
            const MapRowSource material = materialRow(0.25 * (t + 1));
            const RowSources sources{&piece, &material};
            std::string message;
            for (int i = 0; i < kRounds; ++i) {
                const FormulaValue shared = calc.Calcular(kTypicalFormula, sources, message);
                // A shared result is correct only if this thread's rows were used. Rows from
                // another thread would give another value.
                if (message != TfrmCalc::kMensagemSucesso || shared.kind() != ValueKind::Real ||
                    shared.real() != typicalValue(length, width, t % 3, 0.25 * (t + 1))) {
                    ++failures;
                }
                // A text only this thread uses, prepared while the others read the cache.
                const std::string own = "PECA_LARGURA+" + std::to_string(t * kRounds + i);
                const FormulaValue mine = calc.Calcular(own, sources, message);
                if (message != TfrmCalc::kMensagemSucesso || mine.kind() != ValueKind::Real ||
                    mine.real() != width + (t * kRounds + i)) {
                    ++failures;
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

// A 100000-term chain, evaluated without nesting one call per term.
TEST(Limits, LongChainsEvaluateWithoutDeepRecursion) {
    constexpr int kTerms = 100000;
    std::string sum = "1";
    std::string difference = "1";
    for (int i = 1; i < kTerms; ++i) {
        sum += "+1";
        difference += "-1";
    }
    std::string message;
    TfrmCalc calc;
    EXPECT_EQ(evaluateText(calc, sum, {}, message), std::to_string(kTerms));
    EXPECT_EQ(message, TfrmCalc::kMensagemSucesso);
    // Grouped to the right, 1-1-1-1 is 1-(1-(1-1)): it alternates between 0 and 1.
    EXPECT_EQ(evaluateText(calc, difference, {}, message), kTerms % 2 == 0 ? "0" : "1");
}

TEST(Limits, NestingDeeperThanTheLimitFailsWithItsPosition) {
    TfrmCalc calc;
    std::string message;
    const auto nested = [](int depth) {
        return std::string(depth, '(') + "2" + std::string(depth, ')');
    };
    // Exactly kMaxNesting parentheses still evaluate.
    EXPECT_EQ(evaluateText(calc, nested(kMaxNesting), {}, message), "2");
    EXPECT_EQ(message, TfrmCalc::kMensagemSucesso);

    const std::string tooDeep = nested(kMaxNesting + 1);
    EXPECT_EQ(evaluateText(calc, tooDeep, {}, message), tooDeep);
    // Position kMaxNesting + 1 is the opening parenthesis that goes one level too deep.
    EXPECT_EQ(message, "Formula nested more than " + std::to_string(kMaxNesting) +
                           " levels deep at pos: " + std::to_string(kMaxNesting + 1));

    // Unary minus signs count toward the same nesting limit and fail at the same position.
    const std::string signs = std::string(kMaxNesting + 1, '-') + "1";
    evaluateText(calc, signs, {}, message);
    EXPECT_EQ(message, "Formula nested more than " + std::to_string(kMaxNesting) +
                           " levels deep at pos: " + std::to_string(kMaxNesting + 1));
}

TEST(Limits, NumbersBeyondTheRealRangeFail) {
    TfrmCalc calc;
    std::string message;
    // A literal near 1e400 is beyond a double's range and is refused while parsing, with the
    // literal quoted in the message.
    const std::string huge = "1" + std::string(400, '0') + ".0";
    EXPECT_EQ(evaluateText(calc, "1+" + huge, {}, message), "1+" + huge);
    EXPECT_EQ(message, "'" + huge + "' is not a valid floating point value");

    const std::string big = "1" + std::string(200, '0') + ".0";
    // Each factor near 1e200 parses, but their product overflows during evaluation.
    evaluateText(calc, big + "*" + big, {}, message);
    EXPECT_EQ(message, "Floating point overflow");
}

// A row source whose reads fail the way a lost database connection would.
class FailingRowSource final : public RowSource {
  public:
    // Every read throws, standing for a failed query.
    std::optional<double> readNumber(std::string_view) const override {
        throw std::runtime_error("connection lost");
    }
};

TEST(Calcular, ErrorsOfTheRowSourceBecomeTheMessage) {
    TfrmCalc calc;
    const FailingRowSource failing;
    std::string message;
    // The exception text becomes the message, and the formula text is returned.
    EXPECT_EQ(calc.Calcular("PECA_LARGURA*2", {&failing, nullptr}, message),
              FormulaValue::fromText("PECA_LARGURA*2"));
    EXPECT_EQ(message, "connection lost");
    // A formula that does not read the source never touches it.
    EXPECT_EQ(calc.Calcular("2*3", {&failing, &failing}, message), FormulaValue::fromInteger(6));
}

// A variable name is matched ignoring case and read from the source its prefix names. A column
// name such as LARG_PECAS is not a variable. An unknown name returns false and leaves the value
// null.
TEST(Handlers, VariableHandlerReadsFromTheRightSourceIgnoringCase) {
    const MapRowSource piece = pieceRow(2500, 600, 2);
    const MapRowSource material = materialRow(0.75);
    const RowSources sources{&piece, &material};
    struct Case {
        const char* name;
        bool known;
        double value;
    };
    const Case cases[] = {
        {"PECA_LARGURA", true, 600},
        {"peca_largura", true, 600},
        {"Matprima_Consumo_Padrao", true, 0.75},
        {"PECA_LARGURA_X", false, 0},
        {"LARG_PECAS", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormulaValue value;
        EXPECT_EQ(CustomVariable(c.name, value, sources), c.known);
        if (c.known) {
            EXPECT_EQ(value, FormulaValue::fromReal(c.value));
        } else {
            EXPECT_TRUE(value.isNull());
        }
    }
}

TEST(Handlers, FunctionHandlerKnowsOnlyArea) {
    FormulaValue result;
    EXPECT_TRUE(CustomFunction("area", result,
                               {FormulaValue::fromInteger(2500), FormulaValue::fromReal(0.6)}));
    // 2500 * 0.6 = 1500, returned as a currency whose raw value is 1500 * kScale.
    EXPECT_EQ(result, FormulaValue::fromCurrency(Currency::fromRaw(1500 * Currency::kScale)));

    // Function names ignore case, and an unknown name returns false. A known name with too few
    // arguments throws FormulaError instead.
    EXPECT_FALSE(CustomFunction("VOLUME", result, {FormulaValue::fromInteger(1)}));
    try {
        CustomFunction("AREA", result, {FormulaValue::fromInteger(1)});
        // Reached only if the call did not throw.
        ADD_FAILURE() << "AREA with one argument must fail";
    } catch (const FormulaError& e) {
        EXPECT_EQ(std::string(e.what()), kMissingArgumentsMessage);
    }
}

}  // namespace
}  // namespace tarvento::formulas
