/*
 * Evaluates a parsed formula tree recursively against the caller's row sources. PreparedFormula
 * parses once in its constructor and keeps either the tree's root or the parse message; evaluate
 * then walks that tree. A chain of binary operators evaluates all its operands first and then
 * folds them from the right. A call evaluates all its arguments before it checks the function. Bad
 * constants and unknown names throw only when evaluation reaches them.
 */
#include "formulas/formula.h"

#include <array>
#include <vector>

#include "formulas/operators.h"
#include "formulas/parser.h"
#include "formulas/tree.h"

namespace tarvento::formulas {
namespace {

FormulaValue evaluateNode(const Node& node, const RowSources& sources);

// Operands are evaluated from left to right, then combined from the right.
FormulaValue foldChain(const Node& node, const RowSources& sources, FormulaValue* values) {
    const std::size_t n = node.operands.size();
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = evaluateNode(*node.operands[i], sources);
    }
    // Needs at least one operand. For operands a, b, c with ops o0, o1: acc = c, then b o1 c, then
    // a o0 (b o1 c).
    FormulaValue acc = std::move(values[n - 1]);
    // The post-decrement runs i from n-2 down to 0.
    for (std::size_t i = n - 1; i-- > 0;) {
        acc = applyBinary(node.ops[i], std::move(values[i]), std::move(acc));
    }
    return acc;
}

FormulaValue evaluateChain(const Node& node, const RowSources& sources) {
    if (node.operands.size() == 2) {
        FormulaValue left = evaluateNode(*node.operands[0], sources);
        return applyBinary(node.ops[0], std::move(left), evaluateNode(*node.operands[1], sources));
    }
    // Typical formulas chain a handful of operands; keep those off the heap.
    constexpr std::size_t kInline = 8;
    if (node.operands.size() <= kInline) {
        std::array<FormulaValue, kInline> values;
        return foldChain(node, sources, values.data());
    }
    std::vector<FormulaValue> values(node.operands.size());
    return foldChain(node, sources, values.data());
}

// Arguments are evaluated from left to right before the function looks at them.
FormulaValue evaluateCall(const Node& node, const RowSources& sources) {
    FormulaValue first;
    FormulaValue second;
    // Arguments after the second are still evaluated, so their errors surface, but their values
    // are dropped. An error in any argument comes before the unknown-function message.
    for (std::size_t i = 0; i < node.operands.size(); ++i) {
        FormulaValue v = evaluateNode(*node.operands[i], sources);
        if (i == 0) {
            first = std::move(v);
        } else if (i == 1) {
            second = std::move(v);
        }
    }
    if (node.kind == NodeKind::UnknownFunction) {
        throw FormulaError(unknownFunctionMessage(node.text));
    }
    // Fewer than two arguments fails only after those given were evaluated.
    if (node.operands.size() < 2) {
        throw FormulaError(std::string(kMissingArgumentsMessage));
    }
    return area(first, second);
}

FormulaValue evaluateNode(const Node& node, const RowSources& sources) {
    switch (node.kind) {
        case NodeKind::Constant:
            return node.value;
        case NodeKind::BadConstant:
            throw FormulaError(node.text);
        case NodeKind::Variable:
            return readVariable(*node.variable, sources);
        case NodeKind::UnknownVariable:
            throw FormulaError(unknownVariableMessage(node.text));
        case NodeKind::Unary:
            return applyUnary(node.op, evaluateNode(*node.operands[0], sources));
        case NodeKind::Chain:
            return evaluateChain(node, sources);
        case NodeKind::Area:
        case NodeKind::UnknownFunction:
            return evaluateCall(node, sources);
    }
    // Only a kind outside the cases above gets here, and it yields a default value.
    return {};
}

}  // namespace

PreparedFormula::PreparedFormula(std::string text) : text_(std::move(text)) {
    try {
        // Only FormulaError is turned into a stored message; any other exception leaves the
        // constructor.
        root_ = parseFormula(text_);
    } catch (const FormulaError& e) {
        error_ = e.what();
    }
}

PreparedFormula::~PreparedFormula() = default;

FormulaValue PreparedFormula::evaluate(const RowSources& sources) const {
    if (!root_) {
        // An invalid formula throws its stored parse message on every evaluation.
        throw FormulaError(error_);
    }
    return evaluateNode(*root_, sources);
}

}  // namespace tarvento::formulas
