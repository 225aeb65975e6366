#include "formulas/production_capacity.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/datetime.h"
#include "common/numeric.h"
#include "common/text.h"
#include "db/error.h"
#include "db/query.h"
#include "formulas/time_formulas.h"
#include "formulas/utf8.h"

namespace tarvento::formulas {
namespace {

// Order numbers a workstation may have: one time column and one figure column each.
constexpr int kWorkstationOrders = 50;

// The stand-in for a sum, productivity or working time that is not positive: a millionth (of
// a day, for a working time: 0.0864 s, which a time column holds exactly).
constexpr long double kStandIn = 0.000001L;
constexpr std::int64_t kStandInTicks = kTimeTicksPerDay / 1000000;

// Runs `body` with every statement committed on its own, or inside one transaction that is
// committed when `body` returns (and, should it throw, when the exception leaves the scope).
template <class Body>
void run(db::Connection& connection, CommitMode mode, Body&& body) {
    if (mode == CommitMode::EachStatement) {
        body();
        return;
    }
    db::TransactionScope scope(connection);
    body();
    scope.commit();
}

// A time column's value as a count of ten-thousandths of a second; NULL counts 0.
std::int64_t ticksOf(const db::Field& field) {
    if (field.isNull()) {
        return 0;
    }
    return timeTicks(std::get<Time>(field.value()));
}

// The time of day a sum of times makes, refused when a time column cannot hold it.
Time storable(std::int64_t ticks, std::string_view column) {
    if (ticks >= kTimeTicksPerDay) {
        throw db::DbError("'" +
                          TFormulasTime::ConverteSegundoToTime(
                              static_cast<std::uint32_t>(ticks / kTimeTicksPerSecond)) +
                          "' is not a valid time: column " + std::string(column) +
                          " holds a time of day");
    }
    return timeFromTicks(ticks);
}

// The first `count` characters of UTF-8 text.
std::string firstCharacters(std::string_view text, int count) {
    std::size_t end = 0;
    for (int n = 0; n < count && end < text.size(); ++n) {
        end += charLength(text, end);
    }
    return std::string(text.substr(0, end));
}

std::string matrixColumn(std::string_view prefix, int order) {
    return std::string(prefix) + std::to_string(order) + "_CAPACPRODUTIVA";
}

// An edit of the current row that is posted only when one of the columns it may change holds a
// new value; otherwise it is cancelled, and the row stays as it was, which is what posting its
// own values would leave. A run over unchanged data then rewrites no workstation and no
// process: rewriting the 10,000 processes of a large manufacturer with the values they held
// took 20 to 40 s with forced writes on, nearly all of it in page writes the engine made while
// replacing the previous run's record versions.
class RowEdit {
  public:
    RowEdit(db::Query& query, std::initializer_list<db::Field> columns)
        : query_(query), columns_(columns) {
        for (const db::Field& column : columns_) {
            before_.push_back(column.value());
        }
        query_.edit();
    }

    void post() {
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (columns_[i].value() != before_[i]) {
                query_.post();
                return;
            }
        }
        query_.cancel();
    }

  private:
    db::Query& query_;
    std::vector<db::Field> columns_;
    std::vector<db::Value> before_;
};

// ------------------------------------------------------------------------- settings and reset

int workingDays(db::Connection& c) {
    db::Query settings(c, "select * from CUSTOCOMPLEMENTOS");
    settings.open();
    if (settings.isEmpty()) {
        return 0;
    }
    return static_cast<int>(settings.field("DIASUTEIS_CUSTOCOMPLEMENTOS").asInteger());
}

// Empties the matrix and restarts its identity. Each statement commits on its own: the restart
// takes effect for inserts only once committed.
void resetMatrix(db::Connection& c) {
    c.execute("delete from CAPACPRODUTIVA");
    c.execute("Alter table CAPACPRODUTIVA alter column ID_CAPACPRODUTIVA restart");
}

// ------------------------------------------------------------------------------ workstations

// One sum per workstation; the workstation goes in as a bound parameter so that the statement
// is prepared once for all of them. A sum of no rows is NULL and reads as 0.
class WorkstationSum {
  public:
    WorkstationSum(db::Connection& c, std::string sql) : query_(c, std::move(sql)) {}

    Currency of(std::int64_t workstation) {
        query_.setParam("posto", workstation);
        query_.open();
        const Currency sum = query_.field(0).asCurrency();
        query_.close();
        return sum;
    }

  private:
    db::Query query_;
};

// Labour and fixed cost of every workstation, and both per productive hour of a month.
void workstationCosts(db::Connection& c, int days) {
    WorkstationSum labour(c,
                          "select sum(TOTALCUSTO_FUNCIONARIO) from postotrabalho \n"
                          "inner join funcionario on (postotrabalho.id_postotrabalho = "
                          "funcionario.postotrabalho_funcionario) \n"
                          "where id_postotrabalho = :posto \n"
                          "and funcionario.tipocusto_funcionario = 0");
    WorkstationSum fixed(c,
                         "select sum(VLR_CUSTFIXO) from postotrabalho \n"
                         "inner join custfixo on (postotrabalho.id_postotrabalho = "
                         "custfixo.postotrabalho_custfixo) \n"
                         "where id_postotrabalho = :posto \n"
                         "and CUSTFIXO.TIPO_CUSTFIXO = 'CDF'");
    const long double monthDays = days < 1 ? 1 : days;

    db::Query stations(c, "select * from POSTOTRABALHO");
    stations.open();
    const db::Field id = stations.field("ID_POSTOTRABALHO");
    const db::Field productivity = stations.field("PERPRODUTIVIDADE_POSTOTRABALHO");
    const db::Field workingTime = stations.field("HORASTRABALHO_POSTOTRABALHO");
    const db::Field labourTotal = stations.field("TOTALCUSTOMOD_POSTOTRABALHO");
    const db::Field fixedTotal = stations.field("TOTALCUSTOCDF_POSTOTRABALHO");
    const db::Field labourPerHour = stations.field("TOTALCUSTOHORAMOD_POSTOTRABALHO");
    const db::Field fixedPerHour = stations.field("TOTALCUSTOHORACDF_POSTOTRABALHO");
    for (; !stations.eof(); stations.next()) {
        const Currency labourSum = labour.of(id.asInteger());
        const Currency fixedSum = fixed.of(id.asInteger());

        RowEdit edit(stations, {labourTotal, fixedTotal, productivity, workingTime, labourPerHour,
                                fixedPerHour});
        labourTotal.set(db::currencyValue(labourSum));
        fixedTotal.set(db::currencyValue(fixedSum));
        const long double labourBase = labourSum > Currency() ? labourSum.toLongDouble() : kStandIn;
        const long double fixedBase = fixedSum > Currency() ? fixedSum.toLongDouble() : kStandIn;

        // Stand-ins for a productivity or working time that is not positive are stored with
        // the workstation, so that its processes divide by the same values.
        if (productivity.asFloat() <= 0) {
            productivity.set(db::Decimal{1, 6});
        }
        if (ticksOf(workingTime) <= 0) {
            workingTime.set(timeFromTicks(kStandInTicks));
        }
        const long double base =
            (productivity.asFloat() / 100) *
            (static_cast<long double>(dayFraction(std::get<Time>(workingTime.value()))) *
             monthDays);
        labourPerHour.set(labourBase / base);
        fixedPerHour.set(fixedBase / base);
        edit.post();
    }
}

// -------------------------------------------------------------------------------- processes

// Standard time (the measured time over the workstation's productivity), pieces per hour and
// pieces per day of every process.
void processTimes(db::Connection& c) {
    db::Query processes(
        c,
        "select * from PECAS_PROCESSOS \n"
        "inner join postotrabalho on (PECAS_PROCESSOS.postotrabalho_PECAS_PROCESSOS "
        "= \npostotrabalho.id_postotrabalho)");
    processes.open();
    const db::Field measured = processes.field("TEMPOPROCESSO_PECAS_PROCESSOS");
    const db::Field standard = processes.field("TEMPOPADRAO_PECAS_PROCESSOS");
    const db::Field perHour = processes.field("VOLUMEHORA_PECAS_PROCESSOS");
    const db::Field perDay = processes.field("CAPACIDADEDIA_PECAS_PROCESSOS");
    const db::Field productivity = processes.field("PERPRODUTIVIDADE_POSTOTRABALHO");
    const db::Field workingTime = processes.field("HORASTRABALHO_POSTOTRABALHO");
    for (; !processes.eof(); processes.next()) {
        const long double seconds = TFormulasTime::ConverteHoraSegundo(measured.asString()) /
                                    (productivity.asFloat() / 100);
        // Whole seconds; a standard time of 2^31 seconds or more is no time at all.
        const std::int64_t whole = roundHalfEven(seconds);
        if (whole > std::numeric_limits<std::int32_t>::max()) {
            throw ArithmeticError(kInvalidOperationMessage);
        }
        RowEdit edit(processes, {standard, perHour, perDay});
        standard.set(TFormulasTime::ConverteSegundoToTime(static_cast<std::uint32_t>(whole)));
        // Pieces per hour from the standard time as stored.
        perHour.set(3600 / static_cast<long double>(
                               TFormulasTime::ConverteHoraSegundo(standard.asString())));
        perDay.set(perHour.asFloat() *
                   TFormulasTime::ConverteTimeToDecimal(workingTime.asString()));
        edit.post();
    }
}

// --------------------------------------------------------------------------- capacity matrix

// One matrix row as it builds up over the processes of its piece.
struct MatrixRow {
    std::string item;
    std::int64_t totalTicks = 0;
    std::array<std::optional<std::int64_t>, kWorkstationOrders + 1> ticksAt{};  // by order
    std::array<std::optional<std::int64_t>, kWorkstationOrders + 1> centsAt{};
    std::int64_t totalCents = 0;
    int processes = 0;
};

// The hours a process takes over the workstation's working hours, as two-decimal text read
// back (rounded half away from zero), in hundredths.
std::int64_t figureCents(const std::string& standardTime, const std::string& workingTime) {
    const long double figure =
        static_cast<long double>(TFormulasTime::ConverteTimeToDecimal(standardTime)) *
        TFormulasTime::ConverteTimeToDecimal(workingTime);
    const std::string text = formatPattern(figure, "#0.00");
    std::int64_t value = 0;
    int scale = 0;
    if (!parseExactDecimal(text, ",", value, scale) || scale != 2) {
        throw std::invalid_argument("'" + text + "' is not a valid floating point value");
    }
    return value;
}

// The matrix query, with every column it writes.
class Matrix {
  public:
    explicit Matrix(db::Connection& c)
        : query_(c, "select * from CAPACPRODUTIVA \norder by ID_CAPACPRODUTIVA asc") {
        query_.open();
        item_.emplace(query_.field("ITEM_CAPACPRODUTIVA"));
        total_.emplace(query_.field("TEMPOTOTAL_CAPACPRODUTIVA"));
        totalCost_.emplace(query_.field("CUSTOTOTAL_CAPACPRODUTIVA"));
        for (int k = 1; k <= kWorkstationOrders; ++k) {
            time_[k].emplace(query_.field(matrixColumn("POSTOTRAB", k)));
            cost_[k].emplace(query_.field(matrixColumn("CUSTOHORA", k)));
        }
    }

    int itemCharacters() const { return item_->size(); }

    // Inserts the row. Every column is assigned, empty ones as NULL, so that all rows share
    // one INSERT statement.
    void write(const MatrixRow& row) {
        query_.append();
        item_->set(row.item);
        total_->set(timeFromTicks(row.totalTicks));
        totalCost_->set(db::Decimal{row.totalCents, 2});
        for (int k = 1; k <= kWorkstationOrders; ++k) {
            const auto& ticks = row.ticksAt[static_cast<std::size_t>(k)];
            const auto& cents = row.centsAt[static_cast<std::size_t>(k)];
            time_[k]->set(ticks ? db::Value(timeFromTicks(*ticks)) : db::Value());
            cost_[k]->set(cents ? db::Value(db::Decimal{*cents, 2}) : db::Value());
        }
        query_.post();
    }

  private:
    db::Query query_;
    std::optional<db::Field> item_, total_, totalCost_;
    std::array<std::optional<db::Field>, kWorkstationOrders + 1> time_, cost_;
};

// The columns of a process row the matrix reads.
struct ProcessColumns {
    explicit ProcessColumns(db::Query& q)
        : piece(q.field("ID_PECAS")),
          description(q.field("DESC_PECAS")),
          order(q.field("IDORDEM_POSTOTRABALHO")),
          measured(q.field("TEMPOPROCESSO_PECAS_PROCESSOS")),
          standard(q.field("TEMPOPADRAO_PECAS_PROCESSOS")),
          workingTime(q.field("HORASTRABALHO_POSTOTRABALHO")) {}

    db::Field piece, description, order, measured, standard, workingTime;
};

// Adds one process of the piece to its row. Everything that may fail is worked out before the
// row changes, so a process that fails leaves the row as the processes before it made it.
void addProcess(MatrixRow& row, const ProcessColumns& process, int itemCharacters) {
    const std::int64_t order = process.order.asInteger();
    if (order < 1 || order > kWorkstationOrders) {
        throw db::DbError("Field '" + matrixColumn("POSTOTRAB", static_cast<int>(order)) +
                          "' not found");
    }
    const auto k = static_cast<std::size_t>(order);
    const std::int64_t ticks = ticksOf(process.measured);
    const std::int64_t total =
        timeTicks(storable(row.totalTicks + ticks, "TEMPOTOTAL_CAPACPRODUTIVA"));
    const std::int64_t atStation = timeTicks(storable(
        row.ticksAt[k].value_or(0) + ticks, matrixColumn("POSTOTRAB", static_cast<int>(order))));
    const std::int64_t cents =
        figureCents(process.standard.asString(), process.workingTime.asString());

    row.item = firstCharacters(process.description.asString(), itemCharacters);
    row.totalTicks = total;
    row.ticksAt[k] = atStation;
    // Several processes at one workstation add their times; the last one's figure stands.
    row.centsAt[k] = cents;
    row.totalCents += cents;
    ++row.processes;
}

// One matrix row per piece with processes, in piece order. The processes of all pieces come in
// one statement, piece by piece: a statement per piece would scan the processes once per piece.
// Only the columns the matrix reads are selected, which keeps the sort of all processes small.
void capacityMatrix(db::Connection& c) {
    Matrix matrix(c);
    // The processes of a piece in the order they were recorded, so that the figure of the last
    // process at a workstation is the same on every run.
    db::Query processes(
        c,
        "select pecas.ID_PECAS, pecas.DESC_PECAS, "
        "postotrabalho.IDORDEM_POSTOTRABALHO, "
        "postotrabalho.HORASTRABALHO_POSTOTRABALHO, "
        "PECAS_PROCESSOS.TEMPOPROCESSO_PECAS_PROCESSOS, "
        "PECAS_PROCESSOS.TEMPOPADRAO_PECAS_PROCESSOS \n"
        "from pecas \n"
        "inner join PECAS_PROCESSOS on (pecas.id_pecas = "
        "PECAS_PROCESSOS.pecas_PECAS_PROCESSOS) \n"
        "inner join postotrabalho on (PECAS_PROCESSOS.postotrabalho_PECAS_PROCESSOS "
        "= \npostotrabalho.id_postotrabalho) \n"
        "order by pecas.id_pecas, PECAS_PROCESSOS.ID_PECAS_PROCESSOS");
    processes.open();
    const ProcessColumns columns(processes);
    while (!processes.eof()) {
        const std::int64_t piece = columns.piece.asInteger();
        MatrixRow row;
        try {
            for (; !processes.eof() && columns.piece.asInteger() == piece; processes.next()) {
                addProcess(row, columns, matrix.itemCharacters());
            }
        } catch (...) {
            // What the piece's earlier processes made stays written.
            if (row.processes > 0) {
                matrix.write(row);
            }
            throw;
        }
        matrix.write(row);
    }
}

}  // namespace

bool ProductionCapacity::calculate(db::Connection& pConnection, CommitMode pCommit) {
    try {
        const int days = workingDays(pConnection);
        resetMatrix(pConnection);
        run(pConnection, pCommit, [&] {
            workstationCosts(pConnection, days);
            processTimes(pConnection);
            capacityMatrix(pConnection);
        });
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace tarvento::formulas
