#pragma once
// The formula evaluator the rest of the server calls.
//
// TfrmCalc keeps every formula it has prepared, by text, so a formula applied to many rows is
// scanned and parsed once. Prepared formulas are immutable and each call brings its own row
// sources, so any number of threads evaluate at the same time without waiting for one another;
// only the first preparation of a new text takes the cache's write lock briefly. No process
// setting is touched: literals are read with "." by the evaluator itself.

#include <cstddef>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "formulas/formula.h"
#include "formulas/row_source.h"
#include "formulas/value.h"

namespace tarvento::formulas {

class TfrmCalc {
  public:
    // The message of a successful evaluation.
    static constexpr std::string_view kMensagemSucesso = "calculado com sucesso";
    static constexpr std::size_t kDefaultCacheCapacity = 4096;
    static constexpr std::size_t kDefaultCacheCharacters = 1 << 20;

    // When another formula would take the cache beyond `cacheCapacity` formulas or beyond
    // `cacheCharacters` bytes of formula text in all, the cache is emptied first (formulas in
    // use keep their trees alive until their callers let go). Stored formulas are short, so
    // the limits only matter against a flood of distinct or very long texts.
    explicit TfrmCalc(std::size_t cacheCapacity = kDefaultCacheCapacity,
                      std::size_t cacheCharacters = kDefaultCacheCharacters);
    TfrmCalc(const TfrmCalc&) = delete;
    TfrmCalc& operator=(const TfrmCalc&) = delete;

    // The evaluator shared by the whole process.
    static TfrmCalc& instance();

    // Evaluates `aExpressao` against the current rows of `sources`. On success returns the
    // value and sets `aMensagemRetorno` to "calculado com sucesso"; on failure returns the
    // formula text itself (a text value) and sets `aMensagemRetorno` to the reason. Never
    // throws.
    FormulaValue Calcular(std::string_view aExpressao, const RowSources& sources,
                          std::string& aMensagemRetorno) const;

    // The prepared form of a text, from the cache or prepared now (also when it does not parse:
    // then it holds the message). The same text gives the same object while it stays cached.
    std::shared_ptr<const PreparedFormula> prepare(std::string_view text) const;

    std::size_t cachedFormulas() const;

  private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };

    std::size_t capacity_;
    std::size_t characterBudget_;
    mutable std::size_t cachedCharacters_ = 0;  // guarded by mutex_
    mutable std::shared_mutex mutex_;
    mutable std::unordered_map<std::string, std::shared_ptr<const PreparedFormula>, TextHash,
                               std::equal_to<>>
        cache_;
};

}  // namespace tarvento::formulas
