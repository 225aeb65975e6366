#include "formulas/parser.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "common/text.h"
#include "formulas/scanner.h"

namespace tarvento::formulas {
namespace {

bool isBinaryOperator(const Token& t) {
    return t.kind == TokenKind::Operator && t.text[0] != '!';
}

bool isUnaryOperator(const Token& t) {
    return t.kind == TokenKind::Operator &&
           (t.text[0] == '!' || t.text[0] == '+' || t.text[0] == '-');
}

NodePtr makeNode(Node&& n) {
    return std::make_unique<const Node>(std::move(n));
}

// A literal is converted here but a conversion failure is only reported when the formula is
// evaluated, after whatever the formula evaluates before it.
NodePtr badConstant(std::string message) {
    Node n;
    n.kind = NodeKind::BadConstant;
    n.text = std::move(message);
    return makeNode(std::move(n));
}

NodePtr constant(FormulaValue v) {
    Node n;
    n.kind = NodeKind::Constant;
    n.value = std::move(v);
    return makeNode(std::move(n));
}

// integer = digit { digit }            (32-bit signed value)
NodePtr integerLiteral(const std::string& digits) {
    try {
        return constant(FormulaValue::fromInteger(parseInt32(digits)));
    } catch (const std::invalid_argument& e) {
        return badConstant(e.what());
    }
}

// number = digit { digit } "." { digit } | "." digit { digit }   (read with "." as the decimal
// separator, whatever the rest of the process uses)
NodePtr realLiteral(const std::string& text) {
    long double v = 0;
    try {
        v = parseFloat(text, '.');
    } catch (const std::invalid_argument& e) {
        return badConstant(e.what());
    }
    if (!(std::fabs(v) <= DBL_MAX)) {
        return badConstant("'" + text + "' is not a valid floating point value");
    }
    return constant(FormulaValue::fromReal(static_cast<double>(v)));
}

class Parser {
  public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    // formula = expression end
    NodePtr parseFormula() {
        NodePtr root = parseExpression();
        if (peek().kind != TokenKind::End) {
            unexpected(peek());
        }
        return root;
    }

  private:
    // expression = term [ ( "+" | "-" ) expression ]
    // term       = factor [ ( "*" | "/" | "&" | "|" | "<" | "=" | ">" | "~" ) expression ]
    //
    // Every two-operand operator takes one factor on its left and a whole expression on its
    // right, so all of them share one precedence and group to the right: 2*3+4 is 2*(3+4) and
    // 10-2-3 is 10-(2-3). That is the same as factor { operator factor } folded from the
    // right, which is how the chain is kept (iteratively, so long formulas need no deep stack).
    NodePtr parseExpression() {
        NodePtr first = parseFactor();
        if (!isBinaryOperator(peek())) {
            return first;
        }
        Node chain;
        chain.kind = NodeKind::Chain;
        chain.operands.push_back(std::move(first));
        while (isBinaryOperator(peek())) {
            chain.ops.push_back(take().text[0]);
            chain.operands.push_back(parseFactor());
        }
        return makeNode(std::move(chain));
    }

    // factor = "(" expression ")"
    //        | ( "!" | "+" | "-" ) factor
    //        | integer | number | text
    //        | identifier
    //        | identifier "(" [ expression { "," expression } ] ")"
    NodePtr parseFactor() {
        const Token& t = peek();
        if (t.kind == TokenKind::LeftParen) {
            const Nesting nesting(*this, t);
            take();
            NodePtr inner = parseExpression();
            expectClosingParenthesis();
            return inner;
        }
        if (isUnaryOperator(t)) {
            const Nesting nesting(*this, t);
            Node n;
            n.kind = NodeKind::Unary;
            n.op = take().text[0];
            n.operands.push_back(parseFactor());
            return makeNode(std::move(n));
        }
        switch (t.kind) {
            case TokenKind::Integer:
                return integerLiteral(take().text);
            case TokenKind::Number:
                return realLiteral(take().text);
            case TokenKind::Text:
                return constant(FormulaValue::fromText(take().text));
            case TokenKind::Identifier:
                return parseIdentifier();
            default:
                unexpected(t);
        }
    }

    // identifier-factor = identifier [ "(" [ expression { "," expression } ] ")" ]
    NodePtr parseIdentifier() {
        const Token& name = take();
        Node n;
        n.text = name.text;
        if (peek().kind != TokenKind::LeftParen) {
            n.variable = findVariable(name.text);
            n.kind = n.variable != nullptr ? NodeKind::Variable : NodeKind::UnknownVariable;
            return makeNode(std::move(n));
        }
        const Nesting nesting(*this, name);
        n.kind = equalsIgnoringCase(name.text, "AREA") ? NodeKind::Area : NodeKind::UnknownFunction;
        take();
        if (peek().kind != TokenKind::RightParen) {
            n.operands.push_back(parseExpression());
            while (peek().kind == TokenKind::Comma) {
                take();
                n.operands.push_back(parseExpression());
            }
        }
        expectClosingParenthesis();
        return makeNode(std::move(n));
    }

    void expectClosingParenthesis() {
        if (peek().kind != TokenKind::RightParen) {
            throw FormulaError("Expected closing parenthesis instead of " + describe(peek()));
        }
        take();
    }

    [[noreturn]] static void unexpected(const Token& t) {
        throw FormulaError("Unexpected  " + describe(t));
    }

    // Counts one level of nesting for as long as it lives.
    class Nesting {
      public:
        Nesting(Parser& p, const Token& at) : parser_(p) {
            if (++parser_.depth_ > kMaxNesting) {
                throw FormulaError("Formula nested more than " + std::to_string(kMaxNesting) +
                                   " levels deep at pos: " + std::to_string(at.position));
            }
        }
        ~Nesting() { --parser_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

      private:
        Parser& parser_;
    };

    const Token& peek() const { return tokens_[next_]; }
    // Never moves past the final End token.
    const Token& take() {
        const Token& t = tokens_[next_];
        if (next_ + 1 < tokens_.size()) {
            ++next_;
        }
        return t;
    }

    std::vector<Token> tokens_;
    std::size_t next_ = 0;
    int depth_ = 0;
};

}  // namespace

NodePtr parseFormula(std::string_view formula) {
    return Parser(scan(formula)).parseFormula();
}

}  // namespace tarvento::formulas
