#include "server/changes/apply_changes.h"

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "db/query.h"
#include "server/changes/audit_log.h"
#include "server/routes/json_column_value.h"

namespace tarvento::server {
namespace {

struct Column {
    std::string name;  // as the table has it
    db::FieldType type = db::FieldType::Unknown;
    int size = 0;   // characters of a text column
    int scale = 0;  // decimals of an exact numeric
};

struct Table {
    std::string name;  // as the database has it
    std::vector<Column> columns;

    // The column a client's name means: the same name, or failing that the name in upper case
    // (how the database reads a name written without quotes); -1 when none.
    int find(std::string_view clientName) const {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].name == clientName)
                return static_cast<int>(i);
        const std::string upper = upperAscii(clientName);
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].name == upper)
                return static_cast<int>(i);
        return -1;
    }

    static std::string upperAscii(std::string_view s) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
};

// "ID_CLIENTE" as a quoted identifier; names here were found in the table, so they hold no quote.
std::string sqlName(const std::string& name) {
    return "\"" + name + "\"";
}

// The table a client names, with its columns in the table's order. Only user tables and views:
// the engine's own tables are never a client's to change.
Table describeTable(db::Connection& connection, const std::string& clientName,
                    const std::string& where) {
    db::Query lookup(connection,
                     "select trim(rdb$relation_name) from rdb$relations "
                     "where coalesce(rdb$system_flag, 0) = 0 "
                     "and (rdb$relation_name = :EXATO or rdb$relation_name = :MAIUSCULO)");
    lookup.setParam("EXATO", clientName);
    lookup.setParam("MAIUSCULO", Table::upperAscii(clientName));
    lookup.open();
    Table table;
    for (; !lookup.eof(); lookup.next()) {
        std::string found = lookup.field(0).asString();
        if (table.name.empty() || found == clientName)
            table.name = found;
    }
    if (table.name.empty())
        refuseChange(where, "a tabela \"" + clientName + "\" não existe");

    db::Query shape(connection, "select first 0 * from " + sqlName(table.name));
    shape.open();
    for (int i = 0; i < shape.fieldCount(); ++i) {
        const db::Field f = shape.field(i);
        table.columns.push_back({f.name(), f.type(), f.size(), f.scale()});
    }
    return table;
}

// utf8 text cut after `limit` characters.
std::string firstCharacters(std::string text, int limit) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;  // continuation byte of the character before
        if (chars == static_cast<std::size_t>(limit)) {
            text.resize(i);
            break;
        }
        ++chars;
    }
    return text;
}

std::int64_t pow10(int n) {
    std::int64_t r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

std::int64_t fitting64(__int128 v, const Column& c) {
    if (v > std::numeric_limits<std::int64_t>::max() ||
        v < std::numeric_limits<std::int64_t>::min())
        throw std::invalid_argument("o valor não cabe na coluna " + c.name);
    return static_cast<std::int64_t>(v);
}

// An exact decimal at the column's scale, a half going to the even neighbour, as the database
// stores it.
db::Decimal atScale(const db::Value& v, const Column& c) {
    const int scale = c.scale;
    if (const auto* d = std::get_if<db::Decimal>(&v)) {
        if (d->scale <= scale)
            return {fitting64(static_cast<__int128>(d->value) * pow10(scale - d->scale), c), scale};
        const __int128 div = pow10(d->scale - scale);
        __int128 q = d->value / div;
        const __int128 r = d->value % div;
        const __int128 twice = (r < 0 ? -r : r) * 2;
        if (twice > div || (twice == div && q % 2 != 0))
            q += d->value < 0 ? -1 : 1;
        return {fitting64(q, c), scale};
    }
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return {fitting64(static_cast<__int128>(*i) * pow10(scale), c), scale};
    if (const auto* b = std::get_if<bool>(&v))
        return {(*b ? 1 : 0) * pow10(scale), scale};
    const long double x = std::get<long double>(v) * static_cast<long double>(pow10(scale));
    if (!std::isfinite(x) || std::fabs(x) >= 9.2e18L)
        throw std::invalid_argument("o valor não cabe na coluna " + c.name);
    return {static_cast<std::int64_t>(std::nearbyintl(x)), scale};
}

long double asFloat(const db::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<long double>(*i);
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? 1 : 0;
    if (const auto* d = std::get_if<db::Decimal>(&v))
        return static_cast<long double>(d->value) / static_cast<long double>(pow10(d->scale));
    return std::get<long double>(v);
}

// The value as its column will hold it, so that what is logged is what was stored.
db::Value storedForm(db::Value v, const Column& c) {
    if (db::isNull(v))
        return v;
    switch (c.type) {
        case db::FieldType::Char:
        case db::FieldType::VarChar:
            if (auto* s = std::get_if<std::string>(&v); s && c.size > 0)
                return firstCharacters(std::move(*s), c.size);
            return v;
        case db::FieldType::SmallInt:
        case db::FieldType::Integer:
        case db::FieldType::BigInt:
            if (const auto* b = std::get_if<bool>(&v))
                return std::int64_t{*b ? 1 : 0};
            return v;
        case db::FieldType::Float:
            return static_cast<long double>(static_cast<float>(asFloat(v)));
        case db::FieldType::Double:
            return static_cast<long double>(static_cast<double>(asFloat(v)));
        case db::FieldType::Numeric:
            return atScale(v, c);
        default:
            return v;
    }
}

// Runs a conversion; its refusal becomes the 400 of the member at `where`.
template <class Convert>
db::Value convertedAt(const std::string& where, Convert&& convert) {
    try {
        return convert();
    } catch (const std::invalid_argument& e) {
        refuseChange(where, e.what());
    } catch (const std::overflow_error& e) {
        refuseChange(where, e.what());
    }
}

db::Value columnValue(const nlohmann::ordered_json& json, const Column& c,
                      const std::string& where) {
    return convertedAt(where, [&] { return storedForm(jsonColumnValue(c.name, c.type, json), c); });
}

// A key value must find its row as sent: a text cut to the column or a number rounded to its
// scale could find another row, and that row would be updated or deleted in its place.
db::Value keyValue(const nlohmann::ordered_json& json, const Column& c, const std::string& where) {
    const db::Value given =
        convertedAt(where, [&] { return jsonColumnValue(c.name, c.type, json); });
    const db::Value stored = convertedAt(where, [&] { return storedForm(given, c); });
    const auto* text = std::get_if<std::string>(&given);
    const bool changed =
        text ? *text != std::get<std::string>(stored)
             : c.type == db::FieldType::Numeric && asFloat(given) != asFloat(stored);
    if (changed)
        refuseChange(where, "o valor " + json.dump() + " não cabe na coluna " + c.name +
                                ": nenhuma linha pode ter essa chave");
    return stored;
}

struct PlannedRow {
    const ChangeRow* source = nullptr;
    std::vector<int> columns;       // insert and update: table columns in the client's order
    std::vector<db::Value> values;  // their stored forms
    std::vector<db::Value> key;     // update and delete: the key values, by the key columns' types
};

struct PlannedBatch {
    const ChangeBatch* source = nullptr;
    std::shared_ptr<const Table> table;
    std::vector<int> keyColumns;
    int sequenceColumn = -1;
    std::vector<PlannedRow> rows;
};

int requireColumn(const Table& table, const std::string& name, const std::string& where) {
    const int i = table.find(name);
    if (i < 0)
        refuseChange(where, "a coluna \"" + name + "\" não existe na tabela " + table.name);
    return i;
}

// Checks every name against the database and converts every value, before anything is applied.
std::vector<PlannedBatch> plan(db::Connection& connection, const ChangeRequest& request) {
    std::map<std::string, std::shared_ptr<const Table>> tables;  // by the client's name
    std::vector<PlannedBatch> batches;
    batches.reserve(request.batches.size());
    for (const ChangeBatch& batch : request.batches) {
        PlannedBatch out;
        out.source = &batch;
        auto& table = tables[batch.table];
        if (!table)
            table = std::make_shared<Table>(
                describeTable(connection, batch.table, batch.where + ".table"));
        out.table = table;
        for (const std::string& k : batch.keys)
            out.keyColumns.push_back(requireColumn(*table, k, batch.where + ".keys"));
        if (!batch.sequence.empty())
            out.sequenceColumn = requireColumn(*table, batch.sequence, batch.where + ".sequence");

        out.rows.reserve(batch.rows.size());
        for (const ChangeRow& row : batch.rows) {
            PlannedRow p;
            p.source = &row;
            for (std::size_t k = 0; k < row.key.size(); ++k) {
                const Column& c = table->columns[static_cast<std::size_t>(out.keyColumns[k])];
                p.key.push_back(keyValue(row.key[k], c, row.where + ".key"));
            }
            for (const auto& [name, json] : row.values) {
                const std::string where = row.where + ".values." + name;
                const int i = requireColumn(*table, name, where);
                for (int seen : p.columns)
                    if (seen == i)
                        refuseChange(where, "a coluna " +
                                                table->columns[static_cast<std::size_t>(i)].name +
                                                " aparece mais de uma vez");
                p.columns.push_back(i);
                p.values.push_back(
                    columnValue(json, table->columns[static_cast<std::size_t>(i)], where));
            }
            out.rows.push_back(std::move(p));
        }
        batches.push_back(std::move(out));
    }
    return batches;
}

// One audit row waiting for its commit point.
struct PendingLog {
    ChangeAction action = ChangeAction::Insert;
    const std::string* table = nullptr;  // as the batch names it
    std::int64_t key = kNoKey;
    std::vector<std::pair<const std::string*, std::string>> columns;  // name, value text
};

std::string_view actionText(ChangeAction a) {
    switch (a) {
        case ChangeAction::Insert:
            return kIncluiu;
        case ChangeAction::Update:
            return kAlterou;
        case ChangeAction::Delete:
            return kExcluiu;
    }
    return kIncluiu;
}

void writeLog(db::Connection& connection, const AuditIdentity& who, const PendingLog& log) {
    for (const auto& [column, text] : log.columns)
        TfdmLog::GravaLogNoBanco(connection, who.usuario, actionText(log.action), *log.table,
                                 log.key, *column, text, who.fkValue);
}

std::string keyText(const PlannedBatch& batch, const PlannedRow& row) {
    std::string out;
    for (std::size_t k = 0; k < row.key.size(); ++k) {
        const Column& c = batch.table->columns[static_cast<std::size_t>(batch.keyColumns[k])];
        out += (k ? ", " : "") + c.name + " = " + row.source->key[k].dump();
    }
    return out;
}

// Applies the rows of one batch, each statement prepared once for its shape.
class BatchWriter {
  public:
    BatchWriter(db::Connection& connection, const PlannedBatch& batch)
        : connection_(connection), batch_(batch), table_(*batch.table) {}

    // Applies one row; returns its audit entry (without columns when nothing is to be logged) and,
    // for an insert, sets `insertedKey`.
    PendingLog apply(const PlannedRow& row, db::Value& insertedKey) {
        PendingLog log;
        log.action = row.source->action;
        log.table = &batch_.source->table;
        switch (row.source->action) {
            case ChangeAction::Insert:
                insertedKey = insert(row);
                log.key = auditKey(insertedKey);
                addValues(log, row);
                break;
            case ChangeAction::Update:
                update(row);
                log.key = auditKey(row.key.front());
                addValues(log, row);
                break;
            case ChangeAction::Delete:
                remove(row, log);
                break;
        }
        return log;
    }

  private:
    // insert = INSERT INTO t (c...) VALUES (:P0...) [ RETURNING key ]
    // The key returned is the sequence column's, else the first key column's.
    db::Value insert(const PlannedRow& row) {
        const int returned = batch_.sequenceColumn >= 0
                                 ? batch_.sequenceColumn
                                 : (batch_.keyColumns.empty() ? -1 : batch_.keyColumns.front());
        db::Query& q = statement('I', row.columns, [&] {
            std::string sql = "INSERT INTO " + sqlName(table_.name);
            if (row.columns.empty()) {
                sql += " DEFAULT VALUES";
            } else {
                sql += " (";
                for (std::size_t i = 0; i < row.columns.size(); ++i)
                    sql += (i ? ", " : "") + sqlName(column(row.columns[i]).name);
                sql += ") VALUES (";
                for (std::size_t i = 0; i < row.columns.size(); ++i)
                    sql += (i ? ", :P" : ":P") + std::to_string(i);
                sql += ")";
            }
            if (returned >= 0)
                sql += " RETURNING " + sqlName(column(returned).name);
            return sql;
        });
        bindValues(q, row);
        if (returned < 0) {
            q.exec();
            return db::Null{};
        }
        q.open();
        return q.field(0).value();
    }

    // update = UPDATE t SET c = :P0, ... WHERE k = :K0 AND ...
    void update(const PlannedRow& row) {
        db::Query& q = statement('U', row.columns, [&] {
            std::string sql = "UPDATE " + sqlName(table_.name) + " SET ";
            for (std::size_t i = 0; i < row.columns.size(); ++i)
                sql += (i ? ", " : "") + sqlName(column(row.columns[i]).name) + " = :P" +
                       std::to_string(i);
            return sql + keyCondition();
        });
        bindValues(q, row);
        bindKey(q, row);
        if (q.exec() == 0)
            throw db::DbError(notFound(row));
    }

    // delete = DELETE FROM t WHERE k = :K0 AND ... RETURNING every column in the table's order
    // (a blob as whether it is NULL: its content is logged as a fixed text anyway).
    void remove(const PlannedRow& row, PendingLog& log) {
        db::Query& q = statement('D', {}, [&] {
            std::string sql =
                "DELETE FROM " + sqlName(table_.name) + keyCondition() + " RETURNING ";
            for (std::size_t i = 0; i < table_.columns.size(); ++i) {
                const Column& c = table_.columns[i];
                sql += i ? ", " : "";
                sql += isBlob(c) ? "(" + sqlName(c.name) + " IS NULL)" : sqlName(c.name);
            }
            return sql;
        });
        bindKey(q, row);
        q.open();
        // A deleted row's key columns are never NULL: it matched them.
        if (q.field(batch_.keyColumns.front()).isNull())
            throw db::DbError(notFound(row));
        log.key =
            batch_.sequenceColumn >= 0 ? auditKey(q.field(batch_.sequenceColumn).value()) : kNoKey;
        for (std::size_t i = 0; i < table_.columns.size(); ++i) {
            const Column& c = table_.columns[i];
            const db::Field f = q.field(static_cast<int>(i));
            std::string text;
            if (isBlob(c))
                text = f.asBoolean() ? std::string() : auditValueText(db::Bytes{}, c.type);
            else
                text = auditValueText(f.value(), c.type);
            if (!text.empty())
                log.columns.emplace_back(&c.name, std::move(text));
        }
    }

    static bool isBlob(const Column& c) {
        return c.type == db::FieldType::BinaryBlob || c.type == db::FieldType::TextBlob;
    }

    const Column& column(int i) const { return table_.columns[static_cast<std::size_t>(i)]; }

    std::string keyCondition() const {
        std::string sql = " WHERE ";
        for (std::size_t k = 0; k < batch_.keyColumns.size(); ++k)
            sql += (k ? " AND " : "") + sqlName(column(batch_.keyColumns[k]).name) + " = :K" +
                   std::to_string(k);
        return sql;
    }

    void bindValues(db::Query& q, const PlannedRow& row) {
        for (std::size_t i = 0; i < row.values.size(); ++i)
            q.setParam(parameterName('P', i), row.values[i]);
    }

    void bindKey(db::Query& q, const PlannedRow& row) {
        for (std::size_t k = 0; k < row.key.size(); ++k)
            q.setParam(parameterName('K', k), row.key[k]);
    }

    static std::string parameterName(char prefix, std::size_t i) {
        return prefix + std::to_string(i);
    }

    void addValues(PendingLog& log, const PlannedRow& row) const {
        for (std::size_t i = 0; i < row.columns.size(); ++i) {
            const Column& c = column(row.columns[i]);
            std::string text = auditValueText(row.values[i], c.type);
            if (!text.empty())
                log.columns.emplace_back(&c.name, std::move(text));
        }
    }

    std::string notFound(const PlannedRow& row) const {
        return "Nenhuma linha de " + table_.name + " tem a chave " + keyText(batch_, row) + " (" +
               row.source->where + "): ela foi excluída ou sua chave mudou";
    }

    // The statement of a shape, made the first time the shape is seen.
    template <class MakeSql>
    db::Query& statement(char action, const std::vector<int>& columns, MakeSql&& makeSql) {
        std::string shape(1, action);
        for (int c : columns)
            shape += "," + std::to_string(c);
        auto& q = statements_[shape];
        if (!q)
            q = std::make_unique<db::Query>(connection_, makeSql());
        return *q;
    }

    db::Connection& connection_;
    const PlannedBatch& batch_;
    const Table& table_;
    std::map<std::string, std::unique_ptr<db::Query>> statements_;
};

}  // namespace

ChangeOutcome applyChanges(db::Connection& connection, const ChangeRequest& request,
                           const AuditIdentity& who, const ChangeOptions& options) {
    const std::vector<PlannedBatch> batches = plan(connection, request);

    ChangeOutcome outcome;
    std::optional<db::Transaction> tx;
    std::vector<PendingLog> pending;

    // Deletes are logged inside the transaction, so that a failure to log them undoes them;
    // inserts and updates after the commit, in a transaction of their own that keeps whatever
    // was logged before a failing audit row.
    auto commitPoint = [&] {
        if (!tx)
            return;
        if (options.audit)
            for (const PendingLog& log : pending)
                if (log.action == ChangeAction::Delete)
                    writeLog(connection, who, log);
        tx->commit();
        tx.reset();
        if (options.audit) {
            db::Transaction logTx(connection);
            try {
                for (const PendingLog& log : pending)
                    if (log.action != ChangeAction::Delete)
                        writeLog(connection, who, log);
            } catch (...) {
                try {
                    logTx.commit();
                } catch (...) {
                    // The audit failure is the one to report.
                }
                throw;
            }
            logTx.commit();
        }
        pending.clear();
    };

    for (const PlannedBatch& batch : batches) {
        BatchWriter writer(connection, batch);
        std::size_t appliedInBatch = 0;
        for (const PlannedRow& row : batch.rows) {
            if (!tx)
                tx.emplace(connection);
            db::Value key;
            PendingLog log = writer.apply(row, key);
            if (row.source->action == ChangeAction::Insert)
                outcome.keys.push_back(std::move(key));
            if (options.audit && !log.columns.empty())
                pending.push_back(std::move(log));
            ++outcome.rows;
            if (++appliedInBatch % kRowsPerCommit == 0)
                commitPoint();
        }
    }
    commitPoint();
    return outcome;
}

}  // namespace tarvento::server
