#pragma once
// Cuts formula text into tokens. Positions count characters from 1.

#include <string>
#include <string_view>
#include <vector>

namespace tarvento::formulas {

enum class TokenKind {
    End,         // after the last character
    LeftParen,   // (
    RightParen,  // )
    Comma,       // separates function arguments
    Operator,    // ! & * + - / < = > | ~ (and, or, like become & | ~)
    Identifier,  // variable or function name
    Number,      // literal with a decimal point
    Integer,     // literal of digits only
    Text,        // between two ' or two "
};

struct Token {
    TokenKind kind = TokenKind::End;
    // The operator character, the identifier or literal as written, or a text without quotes.
    std::string text;
    int position = 1;
};

// Throws FormulaError "Bad character '<c>'" or "No end of string found". The last token is
// always End.
std::vector<Token> scan(std::string_view formula);

// "Operator: + at pos: 3", "End of expression at pos: 1", "( at pos: 4", ...
std::string describe(const Token& token);

}  // namespace tarvento::formulas
