#pragma once
// What the two ERP postings share: their reply texts, how a cost or price text becomes the
// money text written into the ERP's tables, and the checks on the codes that a statement
// carries unquoted.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/currency.h"

namespace tarvento::erp {

// Replies of the postings. The event-level failure text names the balance posting also in the
// price-table posting: the ERP's client recognises that one text for both.
inline constexpr std::string_view kRespostaOk = "True";
inline constexpr std::string_view kErroNoPost = "Erro no Post";
inline constexpr std::string_view kErroNoEvento = "Erro no evento Post Item Saldo";

// Posts a batch row by row and answers the event's reply: "True" when every row was written,
// "Erro no Post" at the first row whose update failed (no later row is posted), "Erro no evento
// Post Item Saldo" when anything else fails on the way, reading the batch included, and an
// empty text for a batch without rows. `readBatch` reads the batch and answers how many rows it
// has; `postRow(i)` posts row i and answers false when its update failed. Rows posted before a
// failure stay written.
std::string postRows(const std::function<std::size_t()>& readBatch,
                     const std::function<bool(std::size_t)>& postRow);

// A cost or price as the ERP posts it: an empty text is 0; "." and "," are both the decimal
// mark (every "." is read as ","), so "1.5" and "1,5" are the same value. Read in extended
// precision. Throws std::invalid_argument "'<text>' is not a valid floating point value".
long double readAmount(std::string_view text);

// A value as the money the ERP stores: a currency (rounded to the nearest ten-thousandth, a
// half to the even neighbour), then rounded to four decimals. Throws ArithmeticError when the
// value does not fit a currency.
Currency toMoney(long double value);

// The text a money value enters a statement with: the 15-digit general format with "." as
// decimal point ("4", "0.5", "149.9").
std::string moneyText(Currency value);

// True for an integer or a comma-separated list of integers ("12", "11,12", " -3 , 4"): what
// may stand unquoted in a statement, as a value or inside IN (...).
bool isIntegerList(std::string_view text);

// Throws std::invalid_argument naming `what` unless isIntegerList(text).
void requireIntegerList(std::string_view text, std::string_view what);

}  // namespace tarvento::erp
