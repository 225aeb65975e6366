// Arbitrary bytes as the JSON bodies clients send: a change batch, the row of a generic table
// route, and the rows of an ERP posting. Each reader either refuses the text with the error it
// documents or returns something that keeps its contract; column values convert to every column
// type or are refused by name.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "db/value.h"
#include "erp/json_rows.h"
#include "server/changes/change_request.h"
#include "server/error_answer.h"
#include "server/routes/json_column_value.h"
#include "server/routes/rotas.h"
#include "server/routes/sql_name.h"

namespace {

using namespace tarvento;
using namespace tarvento::server;

void check(bool condition) {
    if (!condition)
        std::abort();
}

constexpr db::FieldType kTypes[] = {
    db::FieldType::SmallInt, db::FieldType::Integer,    db::FieldType::BigInt,
    db::FieldType::Float,    db::FieldType::Double,     db::FieldType::Numeric,
    db::FieldType::Boolean,  db::FieldType::Char,       db::FieldType::VarChar,
    db::FieldType::TextBlob, db::FieldType::BinaryBlob, db::FieldType::Date,
    db::FieldType::Time,     db::FieldType::Timestamp,  db::FieldType::Unknown,
};

void convertToEveryType(std::string_view column, const nlohmann::ordered_json& value) {
    for (db::FieldType type : kTypes) {
        try {
            (void)jsonColumnValue(column, type, value);
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {
        }
    }
}

void changeBatch(std::string_view text) {
    ChangeRequest request;
    try {
        request = parseChangeRequest(text);
    } catch (const RequestError& e) {
        check(e.status() == 400);
        return;
    }
    // Names reach SQL text: the reader lets only plain identifiers through.
    for (const ChangeBatch& batch : request.batches) {
        check(isPlainIdentifier(batch.table));
        for (const std::string& key : batch.keys)
            check(isPlainIdentifier(key));
        check(batch.sequence.empty() || isPlainIdentifier(batch.sequence));
        for (const ChangeRow& row : batch.rows) {
            if (row.action != ChangeAction::Insert)
                check(row.key.size() == batch.keys.size());
            for (const auto& [column, value] : row.values) {
                check(isPlainIdentifier(column));
                convertToEveryType(column, value);
            }
            for (const auto& value : row.key)
                convertToEveryType(batch.keys.front(), value);
        }
    }
}

void routeRow(std::string_view text) {
    for (std::string_view key : {"ID_CLIENTE", "id", ""}) {
        try {
            (void)TRotas::GetIDJson(text, key);
        } catch (const std::invalid_argument&) {
        }
    }
}

void erpRows(std::string_view text) {
    erp::JsonRows rows;
    try {
        rows = erp::JsonRows::parse(text);
    } catch (const std::invalid_argument&) {
        return;
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows.columns().size(); ++c) {
            check(&rows.text(r, c) == &rows.text(r, rows.columns()[c]) ||
                  rows.find(rows.columns()[c]) != c);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    changeBatch(text);
    routeRow(text);
    erpRows(text);
    return 0;
}
