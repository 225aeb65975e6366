/*
 * Caches prepared formulas by their text and turns every evaluation outcome into a value plus a
 * message. prepare reads the cache under a shared lock, parses with no lock held, then looks again
 * under the exclusive lock before storing. Calcular goes through prepare and catches everything,
 * so a failure becomes the formula text with the reason.
 */
#include "formulas/calc.h"

#include <mutex>

namespace tarvento::formulas {

TfrmCalc::TfrmCalc(std::size_t cacheCapacity, std::size_t cacheCharacters)
    : capacity_(cacheCapacity > 0 ? cacheCapacity : 1), characterBudget_(cacheCharacters) {}

TfrmCalc& TfrmCalc::instance() {
    static TfrmCalc calc;
    return calc;
}

std::shared_ptr<const PreparedFormula> TfrmCalc::prepare(std::string_view text) const {
    {
        std::shared_lock lock(mutex_);
        if (auto it = cache_.find(text); it != cache_.end()) {
            return it->second;
        }
    }
    // Parse outside the lock; when two threads race on a new text, the first one stored wins
    // and both use it.
    auto prepared = std::make_shared<const PreparedFormula>(std::string(text));
    std::unique_lock lock(mutex_);
    if (auto it = cache_.find(text); it != cache_.end()) {
        return it->second;
    }
    // With capacity 16 and 16 texts cached, the 17th empties the map and becomes its only entry. A
    // single text longer than the character budget is still stored after the clear.
    if (cache_.size() >= capacity_ || cachedCharacters_ + text.size() > characterBudget_) {
        cache_.clear();
        cachedCharacters_ = 0;
    }
    cache_.emplace(std::string(text), prepared);
    cachedCharacters_ += text.size();
    return prepared;
}

std::size_t TfrmCalc::cachedFormulas() const {
    std::shared_lock lock(mutex_);
    return cache_.size();
}

FormulaValue TfrmCalc::Calcular(std::string_view aExpressao, const RowSources& sources,
                                std::string& aMensagemRetorno) const {
    try {
        FormulaValue value = prepare(aExpressao)->evaluate(sources);
        aMensagemRetorno = kMensagemSucesso;
        return value;
    } catch (const std::exception& e) {
        aMensagemRetorno = e.what();
    } catch (...) {
        aMensagemRetorno = "Unknown failure while evaluating the formula";
    }
    // Reached only after one of the catches above has set the message.
    return FormulaValue::fromText(std::string(aExpressao));
}

}  // namespace tarvento::formulas
