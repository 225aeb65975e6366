#include "erp/posting_support.h"

#include <stdexcept>

#include "common/text.h"
#include "common/uteis.h"

namespace tarvento::erp {

std::string postRows(const std::function<std::size_t()>& readBatch,
                     const std::function<bool(std::size_t)>& postRow) {
    std::string resposta;
    try {
        const std::size_t rows = readBatch();
        for (std::size_t i = 0; i < rows; ++i) {
            if (!postRow(i))
                return std::string(kErroNoPost);
            resposta = kRespostaOk;
        }
    } catch (const std::exception&) {
        return std::string(kErroNoEvento);
    }
    return resposta;
}

long double readAmount(std::string_view text) {
    if (text.empty())
        return 0;
    return parseFloat(TUteis::TrocaCaracter(text, ".", ","), ',');
}

Currency toMoney(long double value) {
    // Rounding a currency to four decimals changes nothing; it is kept so that every money
    // value the ERP receives goes through the one rounding rule of its postings.
    return TUteis::RoundDCurrency(Currency::fromLongDouble(value), 4);
}

std::string moneyText(Currency value) {
    return formatFloat(value.toLongDouble(), '.');
}

// list = integer { "," integer }, integer as parseInteger reads it (blanks, a sign, digits)
bool isIntegerList(std::string_view text) {
    while (true) {
        const std::size_t comma = text.find(',');
        try {
            parseInteger(text.substr(0, comma));
        } catch (const std::invalid_argument&) {
            return false;
        }
        if (comma == std::string_view::npos)
            return true;
        text.remove_prefix(comma + 1);
    }
}

void requireIntegerList(std::string_view text, std::string_view what) {
    if (!isIntegerList(text))
        throw std::invalid_argument(std::string(what) + " '" + std::string(text) +
                                    "' is not an integer or a list of integers");
}

}  // namespace tarvento::erp
