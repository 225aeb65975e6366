/*
 * Turns formula text into tokens in one left-to-right pass, tracking a byte index and a separate
 * 1-based character position so that positions in messages count UTF-8 characters. The words and,
 * or and like become single operator characters, and the list always ends with End. describe turns
 * a token into the text used in messages.
 */
#include "formulas/scanner.h"

#include "formulas/row_source.h"
#include "formulas/utf8.h"
#include "formulas/value.h"

namespace tarvento::formulas {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isIdentifierStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isIdentifierPart(char c) {
    return isIdentifierStart(c) || isDigit(c);
}
bool isOperator(char c) {
    switch (c) {
        case '!':
        case '&':
        case '*':
        case '+':
        case '-':
        case '/':
        case '<':
        case '=':
        case '>':
        case '|':
        case '~':
            return true;
        default:
            return false;
    }
}

// The operator a word stands for, or 0 when the word is an identifier.
char wordOperator(std::string_view word) {
    // Matching ignores case, so AND, Or and like all become operators and can never be
    // identifiers.
    if (equalsIgnoringCase(word, "and")) {
        return '&';
    }
    if (equalsIgnoringCase(word, "or")) {
        return '|';
    }
    if (equalsIgnoringCase(word, "like")) {
        return '~';
    }
    return 0;
}

int countCharacters(std::string_view s) {
    int n = 0;
    // Steps by whole characters: a two-byte letter adds 1, and so does a byte that starts no valid
    // sequence.
    for (std::size_t i = 0; i < s.size(); i += charLength(s, i)) {
        ++n;
    }
    return n;
}

const char* tokenName(TokenKind kind) {
    switch (kind) {
        case TokenKind::End:
            return "End of expression";
        case TokenKind::LeftParen:
            return "(";
        case TokenKind::RightParen:
            return ")";
        case TokenKind::Comma:
            return ",";
        case TokenKind::Operator:
            return "Operator";
        case TokenKind::Identifier:
            return "Identifier";
        case TokenKind::Number:
            return "Number";
        case TokenKind::Integer:
            return "Integer";
        case TokenKind::Text:
            return "String";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

}  // namespace

std::string describe(const Token& token) {
    std::string d = tokenName(token.kind);
    // Punctuation and End carry no text, so only their kind name and position appear, as in "( at
    // pos: 4".
    switch (token.kind) {
        case TokenKind::Operator:
        case TokenKind::Identifier:
        case TokenKind::Number:
        case TokenKind::Integer:
        case TokenKind::Text:
            d.append(": ").append(token.text);
            break;
        default:
            break;
    }
    d.append(" at pos: ").append(std::to_string(token.position));
    return d;
}

// tokens = { blank | "(" | ")" | "," | operator | word-operator | integer | number | text
//            | identifier } end
// blank = " " | tab
// operator = "!" | "&" | "*" | "+" | "-" | "/" | "<" | "=" | ">" | "|" | "~"
// word-operator = "and" | "or" | "like"            (any letter case)
// integer = digit { digit }
// number = digit { digit } "." { digit } | "." digit { digit }
// text = "'" { any but "'" } "'" | '"' { any but '"' } '"'
// identifier = ( letter | "_" ) { letter | digit | "_" }   (ASCII letters only)
std::vector<Token> scan(std::string_view s) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    // pos counts characters and i counts bytes; they differ only after a multi-byte character
    // inside a text literal, since every other accepted token is ASCII.
    int pos = 1;
    const auto push = [&](TokenKind kind, std::string text, int start) {
        tokens.push_back(Token{kind, std::move(text), start});
    };
    while (i < s.size()) {
        const char c = s[i];
        const int start = pos;
        if (c == ' ' || c == '\t') {
            ++i;
            ++pos;
        } else if (c == '(' || c == ')' || c == ',') {
            push(c == '(' ? TokenKind::LeftParen
                          : (c == ')' ? TokenKind::RightParen : TokenKind::Comma),
                 std::string(1, c), start);
            ++i;
            ++pos;
        } else if (isOperator(c)) {
            push(TokenKind::Operator, std::string(1, c), start);
            ++i;
            ++pos;
        } else if (isDigit(c) || (c == '.' && i + 1 < s.size() && isDigit(s[i + 1]))) {
            std::size_t j = i;
            while (j < s.size() && isDigit(s[j])) {
                ++j;
            }
            TokenKind kind = TokenKind::Integer;
            // A point after the digits makes a Number even with no digit after it: "3." is a
            // Number with text "3.".
            if (j < s.size() && s[j] == '.') {
                kind = TokenKind::Number;
                ++j;
                while (j < s.size() && isDigit(s[j])) {
                    ++j;
                }
            }
            push(kind, std::string(s.substr(i, j - i)), start);
            pos += static_cast<int>(j - i);
            i = j;
        } else if (isIdentifierStart(c)) {
            std::size_t j = i + 1;
            while (j < s.size() && isIdentifierPart(s[j])) {
                ++j;
            }
            const std::string_view word = s.substr(i, j - i);
            // Word operators keep the position of the word, so "x and y" gives '&' at pos 3.
            if (const char op = wordOperator(word)) {
                push(TokenKind::Operator, std::string(1, op), start);
            } else {
                push(TokenKind::Identifier, std::string(word), start);
            }
            pos += static_cast<int>(j - i);
            i = j;
        } else if (c == '\'' || c == '"') {
            // There is no escape for the quote: the text ends at the next quote of the same kind,
            // so 'it''s' scans as two adjacent Text tokens.
            const std::size_t close = s.find(c, i + 1);
            if (close == std::string_view::npos) {
                throw FormulaError("No end of string found");
            }
            const std::string_view value = s.substr(i + 1, close - i - 1);
            push(TokenKind::Text, std::string(value), start);
            // Two for the quotes plus the characters between them; for a quoted two-byte letter
            // the position advances by 3 while i advances by 4.
            pos += 2 + countCharacters(value);
            i = close + 1;
        } else {
            // Reports the whole UTF-8 character, not only its first byte, so a stray multi-byte
            // symbol appears intact in the message.
            throw FormulaError("Bad character '" + std::string(s.substr(i, charLength(s, i))) +
                               "'");
        }
    }
    // End takes the position just past the last character, so an empty formula yields a single End
    // at pos 1.
    push(TokenKind::End, {}, pos);
    return tokens;
}

}  // namespace tarvento::formulas
