#pragma once
// The parsed form of a formula. Built once per formula text and never changed afterwards, so
// one tree serves any number of evaluations on any number of threads.

#include <memory>
#include <string>
#include <vector>

#include "formulas/value.h"
#include "formulas/variables.h"

namespace tarvento::formulas {

enum class NodeKind {
    Constant,         // value
    BadConstant,      // a literal that does not convert; text holds the conversion message
    Variable,         // variable
    UnknownVariable,  // text holds the name as written
    Unary,            // op applied to operands[0]
    Chain,            // operands[0] ops[0] (operands[1] ops[1] (... operands[n-1]))
    Area,             // AREA(operands...)
    UnknownFunction,  // text(operands...), fails once its arguments are evaluated
};

struct Node {
    NodeKind kind = NodeKind::Constant;
    FormulaValue value;
    std::string text;
    const VariableDef* variable = nullptr;
    char op = 0;
    std::string ops;
    std::vector<std::unique_ptr<const Node>> operands;
};

using NodePtr = std::unique_ptr<const Node>;

}  // namespace tarvento::formulas
