/*
 * Builds the lookups the cost engine reads instead of querying row by row. CostRows opens CUSTO
 * ordered by ID_CUSTO and walks it once to index each row's position by identity and by ID, to
 * group active rows by kind and item, and to learn the next ID; editOrInsert and moveToId then
 * position that same result set for writing. PlantFiguresTable, SumsByKey and CurrencySumsByKey
 * each read their statement fully in the constructor and afterwards only answer lookups, with
 * zeros for absent keys. setSqlForItem builds the text those statements run, narrowed to one
 * volume when asked.
 */
#include "cost/cost_rows.h"

#include <utility>

#include "common/numeric.h"
#include "cost/calcula_custo.h"

namespace tarvento::cost::detail {

// Only lead bytes are counted, so the cut falls before a whole character and never splits one. For
// example, with limit 2 and "aé b", 'a' counts 1, the two bytes of 'é' count 2, and at the space
// the count already equals the limit, so 3 bytes remain. A limit of 0 empties the text, and a text
// that fits is returned unchanged.
std::string cutToColumn(const db::Field& column, std::string text) {
    const auto limit = static_cast<std::size_t>(column.size());
    // Characters, not bytes: a UTF-8 character starts at every byte that is not a continuation.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (characters == limit) {
            text.resize(i);
            break;
        }
        ++characters;
    }
    return text;
}

std::optional<long double> quotient(long double a, long double b) {
    // Only an exact zero gives no quotient; a tiny divisor still divides.
    if (b == 0)
        return std::nullopt;
    return a / b;
}

db::Value numberOrZero(const db::Field& column) {
    return column.isNull() ? db::Value(std::int64_t{0}) : column.value();
}

CostRows::CostRows(db::Connection& connection)
    : rows_(connection, "select * from custo order by ID_CUSTO") {
    rows_.open();
    // Marks ID_CUSTO as the key and sets the usage of every other column by whether its name
    // contains "_CUSTO", before any row is edited.
    TCalculCusto::SetaFkNoID(rows_, "CUSTO");
    const db::Field id = rows_.field("ID_CUSTO");
    const db::Field identity = rows_.field("IDENTIFICADOR_CUSTO");
    const db::Field tipo = rows_.field("TIPO_CUSTO");
    const db::Field item = rows_.field("ITEM_CUSTO");
    const db::Field ativo = rows_.field("ATIVO_CUSTO");
    // Kept by index so editOrInsert can number an appended row without a lookup by name.
    idColumn_ = id.index();
    for (; !rows_.eof(); rows_.next()) {
        const std::size_t at = rows_.recNo();
        // The first row of an identity is the one found, as a search from the top would.
        byIdentity_.emplace(identity.asString(), at);
        // emplace keeps the first row for a repeated ID, as it does for a repeated identity.
        byId_.emplace(id.asInteger(), at);
        if (ativo.asBoolean())
            active_[{tipo.asInteger(), item.asInteger()}].push_back(at);
        // Rows arrive in ID order, so the last one read holds the highest ID: IDs 3, 7 and 9 leave
        // 10. An empty table leaves 1.
        nextId_ = id.asInteger() + 1;
    }
}

void CostRows::editOrInsert(const std::string& identity) {
    if (const auto found = byIdentity_.find(identity); found != byIdentity_.end()) {
        rows_.moveTo(found->second);
        rows_.edit();
        return;
    }
    // Both maps gain the appended row, so a later call for the same identity in this run edits it
    // instead of appending a second row.
    rows_.append();
    // The appended row is taken to be the last record of the result set.
    const std::size_t at = rows_.recordCount() - 1;
    rows_.field(idColumn_).set(nextId_);
    byIdentity_.emplace(identity, at);
    byId_.emplace(nextId_, at);
    ++nextId_;
}

// Only rows known to this object are found: those read at construction and those appended through
// editOrInsert.
bool CostRows::moveToId(std::int64_t id) {
    const auto found = byId_.find(id);
    if (found == byId_.end())
        return false;
    rows_.moveTo(found->second);
    return true;
}

const std::vector<std::size_t>& CostRows::activeRowsOf(std::int64_t tipo, std::int64_t item) const {
    // A static empty vector lets an unknown pair still be answered with a reference.
    static const std::vector<std::size_t> kNone;
    const auto found = active_.find({tipo, item});
    return found == active_.end() ? kNone : found->second;
}

// Each Field reads and writes whichever row of the result set is current, so one lookup per column
// serves every row.
CostColumns::CostColumns(CostRows& rows)
    : desc(rows.field("DESC_CUSTO")),
      tipo(rows.field("TIPO_CUSTO")),
      item(rows.field("ITEM_CUSTO")),
      detalhamentoProd(rows.field("DETALHAMENTOPROD_CUSTO")),
      detProdMest(rows.field("DETPRODMEST_CUSTO")),
      identificador(rows.field("IDENTIFICADOR_CUSTO")),
      identificador2(rows.field("IDENTIFICADOR2_CUSTO")),
      ref(rows.field("REF_CUSTO")),
      descReduz(rows.field("DESCREDUZ_CUSTO")),
      linha(rows.field("LINHA_CUSTO")),
      grupo(rows.field("GRUPO_CUSTO")),
      undFabril(rows.field("UNDFABRIL_CUSTO")),
      vlrtMatPrima(rows.field("VLRTMATPRIMA_CUSTO")),
      totMatPrima(rows.field("TOTMATPRIMA_CUSTO")),
      totServicos(rows.field("TOTSERVICOSTERCEIRIZADOS_CUSTO")),
      perMatPrimaCpv(rows.field("PERMATPRIMACPV_CUSTO")),
      perMatPrimaServTerc(rows.field("PERMATPRIMASERVTERC_CUSTO")),
      vlrCif(rows.field("VLRCIF_CUSTO")),
      vlrCdf(rows.field("VLRCDF_CUSTO")),
      vlrMod(rows.field("VLRMOD_CUSTO")),
      vlrMoi(rows.field("VLRMOI_CUSTO")),
      perCif(rows.field("PERCIF_CUSTO")),
      perCdf(rows.field("PERCDF_CUSTO")),
      perMod(rows.field("PERMOD_CUSTO")),
      perMoi(rows.field("PERMOI_CUSTO")),
      perCustoFixoMarkup(rows.field("PERCUSTOFIXOMARKUP_CUSTO")),
      vlrCpvBase(rows.field("VLRCPVBASECALCULOCF_CUSTO")),
      perCustoFixoItem(rows.field("PERCUSTOFIXOITEM_CUSTO")),
      vlrTotal(rows.field("VLRTOTAL_CUSTO")),
      itemLucroMin(rows.field("ITEMLUCROMIN_CUSTO")),
      itemPeso(rows.field("ITEMPESO_CUSTO")),
      itemIncidentes(rows.field("ITEMINCIDENTES_CUSTO")),
      prodEmDesenvolvimento(rows.field("PRODEMDESENVOLVIMENTO_CUSTO")),
      ativo(rows.field("ATIVO_CUSTO")) {}

PlantFiguresTable::PlantFiguresTable(db::Connection& connection) {
    db::Query q(connection,
                "select undfabril.ID_UNDFABRIL, TOTALCIF_UNDFABRIL, TOTALCDF_UNDFABRIL, "
                "TOTALMOD_UNDFABRIL, TOTALMOI_UNDFABRIL, PERCUSTOFIXOMARKUP_UNDFABEMP, "
                "VLRRATFATSOBCUSTOFIXO_UNDFABEMP, PARAMFATURAMENTO_EMPRESA from undfabril "
                "left join unidfabril_empresa on (undfabril.id_undfabril = "
                "unidfabril_empresa.id_undfabril_unidfabril_empresa) "
                "left join empresa on (unidfabril_empresa.id_empresa_unidfabril_empresa = "
                "empresa.id_empresa) "
                "order by undfabril.ID_UNDFABRIL, unidfabril_empresa.ID_UNIDFABRIL_EMPRESA");
    q.open();
    for (; !q.eof(); q.next()) {
        PlantFigures f;
        f.cif = q.field(1).asFloat();
        f.cdf = q.field(2).asFloat();
        f.mod = q.field(3).asFloat();
        f.moi = q.field(4).asFloat();
        f.markup = q.field(5).asCurrency();
        f.revenueShare = q.field(6).asCurrency();
        f.revenue = q.field(7).asCurrency();
        // emplace ignores later rows of the same plant, so the query's order by link number
        // decides which link's figures are kept.
        plants_.emplace(q.field(0).asInteger(), f);
    }
}

const PlantFigures& PlantFiguresTable::of(const db::Field& plant) const {
    if (plant.isNull())
        return none_;
    const auto found = plants_.find(plant.asInteger());
    return found == plants_.end() ? none_ : found->second;
}

SumsByKey::SumsByKey(db::Query& statement, int valueCount)
    : zeros_(static_cast<std::size_t>(valueCount), 0) {
    statement.open();
    for (; !statement.eof(); statement.next()) {
        const db::Field key = statement.field(0);
        if (key.isNull())
            continue;
        // A new key starts as a copy of zeros_. For example, rows (5, 2.5), (5, 1.0) and (NULL, 9)
        // with one value give of(5) = {3.5}, and the NULL row is skipped.
        auto& sums = sums_.try_emplace(key.asInteger(), zeros_).first->second;
        for (int i = 0; i < valueCount; ++i)
            sums[static_cast<std::size_t>(i)] += statement.field(i + 1).asFloat();
    }
    // Closed once read, so the caller may rebind and reopen the same statement.
    statement.close();
}

const std::vector<long double>& SumsByKey::of(std::int64_t key) const {
    const auto found = sums_.find(key);
    return found == sums_.end() ? zeros_ : found->second;
}

CurrencySumsByKey::CurrencySumsByKey(db::Query& statement) {
    statement.open();
    for (; !statement.eof(); statement.next()) {
        const db::Field key = statement.field(0);
        if (key.isNull())
            continue;
        // operator[] starts a new key at a default Currency, the same value of() answers for a
        // missing key.
        Currency& sum = sums_[key.asInteger()];
        sum = sum + statement.field(1).asCurrency();
    }
    statement.close();
}

Currency CurrencySumsByKey::of(std::int64_t key) const {
    const auto found = sums_.find(key);
    return found == sums_.end() ? Currency() : found->second;
}

CurrencySumsByKey salesChargesByVolume(db::Connection& connection, int item) {
    db::Query q(connection);
    // With item 12 the text becomes head, "where PRODUTO_INCIDENTESVEND = :pItem " and the group
    // by clause, with pItem bound to 12; with item 0 or less it covers every volume. The trailing
    // spaces keep the joined parts apart.
    setSqlForItem(q,
                  "select PRODUTO_INCIDENTESVEND, sum(PER_INCIDENTESVEND) from "
                  "PRODUTO_INCIDENTESVEND ",
                  "where PRODUTO_INCIDENTESVEND = :pItem ", "group by PRODUTO_INCIDENTESVEND",
                  item);
    return CurrencySumsByKey(q);
}

Currency percentOf(long double total, Currency divisor) {
    // The total is rounded to currency first, then the raw ten-thousandths of both operands are
    // divided, so the scale cancels. For example, a total of 250 over 1000 gives 2,500,000 /
    // 10,000,000 = 0.25, which times 100 is 25.0000.
    const Currency asCurrency = Currency::fromLongDouble(total);
    return Currency::fromLongDouble(divide(static_cast<long double>(asCurrency.raw()),
                                           static_cast<long double>(divisor.raw())) *
                                    100);
}

void setSqlForItem(db::Query& statement, std::string_view head, std::string_view itemCondition,
                   std::string_view tail, int item) {
    std::string sql(head);
    // The condition and its parameter are added under the same test, so :pItem is bound only when
    // the text contains it.
    if (item > 0)
        sql += itemCondition;
    sql += tail;
    statement.setSql(std::move(sql));
    if (item > 0)
        statement.setParam("pItem", std::int64_t{item});
}

}  // namespace tarvento::cost::detail
